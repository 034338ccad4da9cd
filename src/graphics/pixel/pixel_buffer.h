// Pixel storage shared by decoders, layers, composition and presentation:
// 32-bit pixels in the byte order blue, green, red, alpha (straight alpha,
// 255 opaque), rows top first without padding, so the pitch is width * 4.
// Every buffer has one spare row and 4 spare bytes after the image, which
// the row operations may read (never show).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zv {

// Widest image a decoder or canvas accepts; decoders also cap the height.
constexpr int32_t MAX_IMAGE_SIDE = 8192;
// The most pixel bytes one picture may hold (8192 x 65536): a canvas has no
// height limit of its own, and a 32-bit process could never allocate more.
constexpr uint64_t MAX_PICTURE_BYTES = uint64_t(1) << 31;
// The value every fully transparent pixel holds after a decode: mid grey,
// alpha 0, so filtering near transparent edges meets grey rather than black.
constexpr uint32_t TRANSPARENT_PIXEL = 0x00808080u;

// Bytes needed for a width x height image: width * 4 * (height + 1) + 4.
// Zero when either side is not positive or the pixels would take more than
// MAX_PICTURE_BYTES.
inline size_t pixel_buffer_bytes(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return 0;
    if (uint64_t(width) * 4u * uint64_t(height) > MAX_PICTURE_BYTES)
        return 0;
    const unsigned __int128 bytes = (unsigned __int128)(width) * 4u * (unsigned __int128)(height + 1) + 4u;
    if (bytes > (unsigned __int128)(PTRDIFF_MAX / 2))
        return 0;
    return size_t(bytes);
}

class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(PixelBuffer&&) noexcept = default;
    PixelBuffer& operator=(PixelBuffer&&) noexcept = default;

    // Makes room for width x height pixels plus the spare row and bytes.
    // A buffer that is already large enough is kept (its bytes unchanged);
    // a larger one is allocated fresh with unspecified contents. False when
    // the size is invalid or memory runs out; the old buffer then stays.
    bool allocate(int64_t width, int64_t height)
    {
        const size_t bytes = pixel_buffer_bytes(width, height);
        if (bytes == 0)
            return false;
        if (bytes <= capacity_)
            return true;
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[bytes]);
        if (!fresh)
            return false;
        data_ = std::move(fresh);
        capacity_ = bytes;
        return true;
    }
    void release()
    {
        data_.reset();
        capacity_ = 0;
    }
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t capacity() const { return capacity_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
};

// An image: its size, whether its alpha channel is used, and its pixels.
// Layers hold one; decoders write into one.
struct PixelImage {
    int32_t width = 0;
    int32_t height = 0;
    bool has_alpha = false;
    PixelBuffer pixels;

    // Sets the size and makes room; false (size unchanged) on failure.
    bool allocate(int32_t w, int32_t h)
    {
        if (!pixels.allocate(w, h))
            return false;
        width = w;
        height = h;
        return true;
    }
    size_t pitch() const { return size_t(width) * 4; }
    uint8_t* row(int32_t y) { return pixels.data() + size_t(y) * pitch(); }
    const uint8_t* row(int32_t y) const { return pixels.data() + size_t(y) * pitch(); }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        uint32_t v;
        std::memcpy(&v, row(y) + size_t(x) * 4, 4);
        return v;  // little-endian: 0xAARRGGBB
    }
    void set_pixel(int32_t x, int32_t y, uint32_t v) { std::memcpy(row(y) + size_t(x) * 4, &v, 4); }
    // Zero (transparent black) over width x height pixels.
    void clear()
    {
        if (pixels)
            std::memset(pixels.data(), 0, pitch() * size_t(height));
    }
};

// Every pixel whose alpha is 0 becomes TRANSPARENT_PIXEL.
inline void normalise_transparent(PixelImage& image)
{
    if (!image.pixels)
        return;
    uint8_t* p = image.pixels.data();
    const size_t count = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < count; ++i, p += 4)
        if (p[3] == 0) {
            const uint32_t v = TRANSPARENT_PIXEL;
            std::memcpy(p, &v, 4);
        }
}

}  // namespace zv
