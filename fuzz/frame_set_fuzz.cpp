// Fuzzes frame set files: the tables are checked against the file before any
// frame is touched, and decoding the first and last frames (clamped indexes
// included) fails cleanly, with a code to report, on anything that is not a
// JPEG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphics/frame_set.h"
#include "graphics/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto set = zv::parse_frame_set(std::string(reinterpret_cast<const char*>(data), size));
    if (!set.ok())
        return 0;
    for (int64_t index : {int64_t(-1), int64_t(0), int64_t(set->count)}) {
        zv::PixelImage image;
        if (const zv::Status status = zv::decode_frame(*set, index, image); !status.ok() && status.error().code == 0)
            std::abort();
    }
    return 0;
}
