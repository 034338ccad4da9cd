// Message 100000: the notices of the open-source libraries this build links.
// The file THIRD_PARTY_NOTICES is the same text (tests/notices keeps them
// equal).
// Each library's target defines its ZV_HAVE_ name for whatever links it,
// so a notice is here exactly when its library is. The libraries opened
// only when a feature first needs them say whether this run loaded them.
#include "common/sjis.h"
#include "platform/libraries.h"
#include "shell/shell.h"

namespace zv {

namespace {

// One notice in the list: its text, and the lazy library it belongs to when that library is opened
// only when a feature first needs it. The default, LazyLibrary::Count, marks a library linked into
// the build, which attribution_text gives no run-state line.
struct LibraryNotice {
    const char* text;
    LazyLibrary lazy = LazyLibrary::Count;  // Count: linked, always loaded
};

// Each entry is compiled in only under its ZV_HAVE_ macro, so the list holds exactly the notices
// for the libraries this build has. The order here is the order of the message. The vorbis macro
// adds two notices, one for libogg and one for libvorbis.
constexpr LibraryNotice NOTICES[] = {
#ifdef ZV_HAVE_SDL
    {"SDL2\n"
     "Simple DirectMedia Layer, Copyright (C) 1997-2023 Sam Lantinga.\n"
     "This software is provided 'as-is', without any express or implied warranty. "
     "Distributed under the zlib license.\n"
     "https://www.libsdl.org/",
     LazyLibrary::Sdl},
#endif
#ifdef ZV_HAVE_LIBSYSTEMD
    {"libsystemd\n"
     "Copyright (C) 2010-2022 the systemd authors. "
     "Distributed under the GNU Lesser General Public License version 2.1 or later.\n"
     "https://systemd.io/",
     LazyLibrary::Systemd},
#endif
#ifdef ZV_HAVE_ZLIB
    {"zlib\n"
     "(C) 1995-2022 Jean-loup Gailly and Mark Adler.\n"
     "https://zlib.net/"},
#endif
#ifdef ZV_HAVE_SNAPPY
    {"Snappy\n"
     "Copyright 2011 Google Inc. All rights reserved.\n"
     "Distributed under the BSD 3-Clause license.\n"
     "https://github.com/google/snappy"},
#endif
#ifdef ZV_HAVE_LIBDEFLATE
    {"libdeflate\n"
     "Copyright 2016 Eric Biggers. Distributed under the MIT license.\n"
     "https://github.com/ebiggers/libdeflate"},
#endif
#ifdef ZV_HAVE_PNG
    {"libpng\n"
     "Copyright (c) 1995-2022 The PNG Reference Library Authors.\n"
     "Distributed under the PNG Reference Library License version 2.\n"
     "http://www.libpng.org/pub/png/libpng.html"},
#endif
#ifdef ZV_HAVE_JPEG
    {"libjpeg\n"
     "This software is based in part on the work of the Independent JPEG Group.\n"
     "libjpeg-turbo, Copyright (C) 2009-2022 D. R. Commander and others. "
     "Distributed under the IJG License, the Modified (3-clause) BSD License and the zlib License.\n"
     "https://libjpeg-turbo.org/"},
#endif
#ifdef ZV_HAVE_VORBIS
    {"libogg\n"
     "Copyright (c) 2002-2020 Xiph.org Foundation. Distributed under the BSD 3-clause license.\n"
     "https://xiph.org/ogg/"},
    {"libvorbis\n"
     "libvorbis and libvorbisfile, Copyright (c) 2002-2020 Xiph.org Foundation. "
     "Distributed under the BSD 3-clause license.\n"
     "https://xiph.org/vorbis/"},
#endif
#ifdef ZV_HAVE_SNDFILE
    {"libsndfile\n"
     "Copyright (C) 1999-2021 Erik de Castro Lopo and others. "
     "Distributed under the GNU Lesser General Public License version 2.1.\n"
     "https://libsndfile.github.io/libsndfile/",
     LazyLibrary::Sndfile},
#endif
#ifdef ZV_HAVE_SAMPLERATE
    {"libsamplerate\n"
     "Copyright (c) 2002-2021 Erik de Castro Lopo. Distributed under the BSD 2-clause license.\n"
     "https://libsndfile.github.io/libsamplerate/"},
#endif
#ifdef ZV_HAVE_FFMPEG
    {"FFmpeg\n"
     "libavformat, libavcodec, libavutil, libswscale and libswresample, Copyright (c) 2000-2023 the FFmpeg "
     "developers. Distributed under the GNU Lesser General Public License version 2.1 or later.\n"
     "https://ffmpeg.org/",
     LazyLibrary::Ffmpeg},
#endif
#ifdef ZV_HAVE_FREETYPE
    {"FreeType\n"
     "Portions of this software are copyright (C) 2023 The FreeType Project (www.freetype.org). "
     "All rights reserved. Distributed under the FreeType License.\n"
     "https://freetype.org/"},
#endif
#ifdef ZV_HAVE_FONTCONFIG
    {"Fontconfig\n"
     "Copyright (C) 2000-2007 Keith Packard, 2005 Patrick Lam, 2009 Roozbeh Pournader, "
     "2008-2009 Red Hat, Inc. and others. Distributed under the MIT license.\n"
     "https://www.freedesktop.org/wiki/Software/fontconfig/"},
#endif
#ifdef ZV_HAVE_EGL
    {"libglvnd\n"
     "libEGL and libGLESv2, Copyright (c) 2013-2017 NVIDIA Corporation and others. "
     "Distributed under the MIT license.\n"
     "https://gitlab.freedesktop.org/glvnd/libglvnd",
     LazyLibrary::Egl},
#endif
};

}  // namespace

std::string attribution_text(bool with_run_state)
{
    std::string text = "This software uses the following open-source libraries.\n";
    for (const LibraryNotice& n : NOTICES) {
        text += "\n";
        text += n.text;
        text += "\n";
        // Only lazy libraries get the extra line; Count entries stay loaded for the whole run, so
        // the question does not arise for them.
        if (with_run_state && n.lazy != LazyLibrary::Count) {
            text += "Opened when first needed, for ";
            text += lazy_library_info(n.lazy).feature;
            // lazy_library_loaded is asked when the text is built, so the answer reflects the run
            // at that moment.
            text += lazy_library_loaded(n.lazy) ? "; loaded in this run.\n" : "; not loaded in this run.\n";
        }
    }
    return text;
}

// Uses attribution_text's default for the run-state flag, and converts the UTF-8 text to Shift JIS
// for the message.
std::string attribution_notice() { return utf8_to_sjis(attribution_text()); }

}  // namespace zv
