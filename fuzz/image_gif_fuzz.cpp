// Fuzzes the GIF decoder: any bytes decode or fail cleanly, within the
// size limit, without reading outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A tiny file may name a screen of 8192 x 8192 that must be cleared;
    // such inputs only slow the search (the size path has unit tests).
    if (size >= 10 && uint32_t(data[6] | data[7] << 8) * uint32_t(data[8] | data[9] << 8) > (1u << 22))
        return 0;
    zv::PixelImage image;
    const zv::Status status = zv::decode_gif(std::string_view(reinterpret_cast<const char*>(data), size), image);
    zv::fuzz::check_decode(status, image);
    return 0;
}
