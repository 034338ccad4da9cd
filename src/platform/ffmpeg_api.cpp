#include "platform/ffmpeg_api.h"

#include <iterator>

// The shared-object names of the versions the engine was built against, and
// the Debian packages that install them ("libavcodec.so.59" comes with
// "libavcodec59").
#define ZV_STRING(x) ZV_STRING_OF(x)
#define ZV_STRING_OF(x) #x
#define ZV_SONAME(lib, major) "lib" #lib ".so." ZV_STRING(major)
#define ZV_PACKAGE(lib, major) "lib" #lib ZV_STRING(major)

namespace zv {

bool load_ffmpeg()
{
    using namespace ffmpeg_api;
    static const LazySymbol symbols[] = {ZV_FFMPEG_SYMBOLS(ZV_LAZY_ENTRY)};
    static constexpr const char* packages =
        ZV_PACKAGE(avformat, LIBAVFORMAT_VERSION_MAJOR) " " ZV_PACKAGE(avcodec, LIBAVCODEC_VERSION_MAJOR) " "
        ZV_PACKAGE(avutil, LIBAVUTIL_VERSION_MAJOR) " " ZV_PACKAGE(swscale, LIBSWSCALE_VERSION_MAJOR) " "
        ZV_PACKAGE(swresample, LIBSWRESAMPLE_VERSION_MAJOR);
    // The libraries the format library links come first.
    return load_lazy_library(LazyLibrary::Ffmpeg,
                             {ZV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), ZV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
                              ZV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), ZV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                              ZV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
                             packages, symbols, std::size(symbols));
}

}  // namespace zv
