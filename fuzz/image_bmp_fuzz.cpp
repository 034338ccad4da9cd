// Fuzzes the BMP decoder: any bytes decode or fail cleanly, within the
// size limit, without reading outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zv::PixelImage image;
    const zv::Status status = zv::decode_bmp(std::string_view(reinterpret_cast<const char*>(data), size), image);
    zv::fuzz::check_decode(status, image);
    return 0;
}
