// Message 100000: the notices of the open-source libraries this build links.
// Each library's target defines its ZV_HAVE_ name for whatever links it,
// so a notice is here exactly when its library is.
#include "common/sjis.h"
#include "shell/shell.h"

namespace zv {

namespace {

struct LibraryNotice {
    const char* text;
};

constexpr LibraryNotice NOTICES[] = {
#ifdef ZV_HAVE_SDL
    {"SDL2\n"
     "Simple DirectMedia Layer, Copyright (C) 1997-2023 Sam Lantinga.\n"
     "This software is provided 'as-is', without any express or implied warranty. "
     "Distributed under the zlib license.\n"
     "https://www.libsdl.org/"},
#endif
#ifdef ZV_HAVE_ZLIB
    {"zlib\n"
     "(C) 1995-2022 Jean-loup Gailly and Mark Adler.\n"
     "https://zlib.net/"},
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
};

}  // namespace

std::string attribution_notice()
{
    std::string text = "This software uses the following open-source libraries.\n";
    for (const LibraryNotice& n : NOTICES) {
        text += "\n";
        text += n.text;
        text += "\n";
    }
    return utf8_to_sjis(text);
}

}  // namespace zv
