#include "platform/sdl/sdl_api.h"

#include <iterator>

namespace zv {

bool load_sdl()
{
    static const LazySymbol symbols[] = {ZV_SDL_SYMBOLS(ZV_LAZY_ENTRY)};
    // SDL2 keeps one binary interface for the whole 2.x series.
    return load_lazy_library(LazyLibrary::Sdl, {"libSDL2-2.0.so.0"}, "libsdl2-2.0-0", symbols, std::size(symbols));
}

}  // namespace zv
