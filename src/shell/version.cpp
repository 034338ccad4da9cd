// The version text and the versions of the libraries in use.
#include "shell/version.h"

#include <cstdio>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <samplerate.h>
#include <snappy-stubs-public.h>
#include <vorbis/codec.h>
#include <zlib.h>

#include "platform/ffmpeg_api.h"
#include "platform/sndfile_api.h"

namespace zv {

namespace {

// ZV_STRING alone would spell out the argument as written. Going through ZV_EXPAND_STRING expands
// a macro argument such as LIBJPEG_TURBO_VERSION first, so its value becomes the string.
#define ZV_STRING(x) #x
#define ZV_EXPAND_STRING(x) ZV_STRING(x)

// Joins three numbers as "MAJOR.MINOR.PATCH"; for example 2, 13, 2 gives "2.13.2".
std::string dotted(int major, int minor, int patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// FreeType reports its run-time version only through a library instance. One is started, asked and
// closed again, and a failed start gives "(cannot start)" in place of a number.
std::string freetype_version()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return "(cannot start)";
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    // The instance is freed before returning, so nothing stays allocated.
    FT_Done_FreeType(library);
    return dotted(major, minor, patch);
}

}  // namespace

// The list has a fixed order: FFmpeg and FreeType first, then the rest by name. libdeflate,
// libjpeg-turbo and Snappy give the version built against; the others ask the loaded library.
std::vector<std::string> library_versions()
{
    // Fontconfig counts its version as MAJOR * 10000 + MINOR * 100 + REVISION.
    const int fc = FcGetVersion();
    // libsndfile, libvorbis and libsamplerate name themselves:
    // "libsndfile-1.2.0", "Xiph.Org libVorbis 1.3.7",
    // "libsamplerate-0.2.2 (c) 2002-2008 ...".
    // FFmpeg and libsndfile are opened for this, as a movie or a WAV file
    // would open them.
    std::string sndfile = load_sndfile() ? sndfile_api::sf_version_string() : "(cannot be loaded)";
    // rfind with position 0 tests for a prefix. "libsndfile-1.2.0" loses its 11 prefix characters
    // and becomes "1.2.0", while "(cannot be loaded)" is kept as it is.
    if (sndfile.rfind("libsndfile-", 0) == 0)
        sndfile.erase(0, 11);
    std::string samplerate = src_get_version();
    if (samplerate.rfind("libsamplerate-", 0) == 0)
        samplerate.erase(0, 14);
    // Keeps the text up to the first space: "0.2.2 (c) ..." becomes "0.2.2". With no space, find
    // gives npos and substr keeps the whole string.
    samplerate = samplerate.substr(0, samplerate.find(' '));
    std::string vorbis = vorbis_version_string();
    // Keeps only the last word: "Xiph.Org libVorbis 1.3.7" becomes "1.3.7".
    if (auto space = vorbis.rfind(' '); space != std::string::npos)
        vorbis.erase(0, space + 1);
    return {
        std::string("FFmpeg ") + (load_ffmpeg() ? ffmpeg_api::av_version_info() : "(cannot be loaded)"),
        "FreeType " + freetype_version(),
        "Fontconfig " + dotted(fc / 10000, fc / 100 % 100, fc % 100),
        "libdeflate " LIBDEFLATE_VERSION_STRING,
        "libjpeg-turbo " ZV_EXPAND_STRING(LIBJPEG_TURBO_VERSION),
        std::string("libpng ") + png_get_libpng_ver(nullptr),
        "libsamplerate " + samplerate,
        "libsndfile " + sndfile,
        "libvorbis " + vorbis,
        "Snappy " + dotted(SNAPPY_MAJOR, SNAPPY_MINOR, SNAPPY_PATCHLEVEL),
        std::string("zlib ") + zlibVersion(),
    };
}

std::string version_text(const char* program, const std::vector<std::string>& libraries)
{
    // ZARVEN_VERSION is joined to the neighbouring literals at compile time, so it must be a
    // string literal.
    std::string text = std::string(program) + " " ZARVEN_VERSION "\n";
    text += std::string("revision: ") + build_revision() + "\n";
    text += std::string("build type: ") + build_type() + "\n";
    // With an empty list the text is just the three lines above.
    if (!libraries.empty()) {
        text += "libraries:\n";
        for (const std::string& l : libraries)
            text += "  " + l + "\n";
    }
    return text;
}

}  // namespace zv
