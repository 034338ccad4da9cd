// Checks shared by the image decoder fuzz targets: a decode either fails
// with a report the loader knows, or gives an image inside the size limit
// whose every pixel can be read.
#pragma once

#include <cstdlib>

#include "graphics/image/image.h"

namespace zv::fuzz {

inline void check_decode(const Status& status, const PixelImage& image, const DecodeNotices& notices = {})
{
    if (!status.ok()) {
        const Error& error = status.error();
        if (error.code == 0 && notices.failure.empty() && error.message.empty())
            std::abort();  // a failure must say something
        return;
    }
    if (image.width < 1 || image.width > MAX_IMAGE_SIDE || image.height < 1 || image.height > MAX_IMAGE_SIDE)
        std::abort();
    if (image.pixels.capacity() < pixel_buffer_bytes(image.width, image.height))
        std::abort();
    // Reading the first and last pixel of every row lets ASan see a buffer
    // that is too small; the volatile sum keeps the reads.
    volatile uint32_t sum = 0;
    for (int32_t y = 0; y < image.height; ++y)
        sum = sum + image.pixel(image.width - 1, y) + image.pixel(0, y);
}

}  // namespace zv::fuzz
