// Pictures for end-to-end games, written by the fixture image writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvwriter/image_writer.h"

namespace zv::test {

// A Windows bitmap of 24 bits (opaque) or 32 bits (with alpha); pixel(x, y)
// gives 0xAARRGGBB.
inline std::string bmp(int width, int height, int bits, const std::function<uint32_t(int, int)>& pixel)
{
    zv::writer::BmpImage image;
    image.width = width;
    image.height = height;
    image.bits = uint16_t(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(pixel(x, y));
    return zv::writer::bmp(image);
}

inline std::string solid(int width, int height, uint32_t pixel, int bits = 24)
{
    return bmp(width, height, bits, [pixel](int, int) { return pixel; });
}

}  // namespace zv::test
