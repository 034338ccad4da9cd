// Fixtures for the image tests: PNG and JPEG files written straight through
// libpng and libjpeg (so that colour types, bit depths, gamma and grey
// JPEGs our own writers never produce can be tested), and a decode helper.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/image/image.h"
#include "zvwriter/image_writer.h"

namespace zv::test {

struct Decoded {
    bool ok = false;
    PixelImage image;
    Error error;  // after a failure
    DecodeNotices notices;
};

inline Decoded decode(FileKind kind, std::string_view data, DecodeContext context = {})
{
    Decoded d;
    context.notices = &d.notices;
    Status status = decode_image(kind, data, d.image, context);
    d.ok = status.ok();
    if (!d.ok)
        d.error = status.take_error();
    return d;
}

// A PNG written with libpng's low-level writer. `rows` holds the packed
// sample bytes of each row as the colour type and bit depth lay them out.
struct PngLayout {
    uint32_t width = 1, height = 1;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    std::vector<std::string> rows;
    double gamma = 0;  // 0: no gAMA chunk
    bool interlaced = false;
    std::vector<png_color> palette;
    std::string transparency;  // tRNS alphas for palette images
    std::optional<png_color_16> transparent_colour;  // tRNS for grey and RGB
};

inline PngLayout png_layout(uint32_t width, uint32_t height, int colour_type, int bit_depth,
                        std::vector<std::string> rows)
{
    PngLayout s;
    s.width = width;
    s.height = height;
    s.colour_type = colour_type;
    s.bit_depth = bit_depth;
    s.rows = std::move(rows);
    return s;
}

inline void png_append(png_structp png, png_bytep data, size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

inline std::string png_file(const PngLayout& s)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (s.gamma > 0)
        png_set_gAMA(png, info, s.gamma);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.transparency.empty() || s.transparent_colour) {
        png_color_16 colour = s.transparent_colour.value_or(png_color_16{});
        png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(s.transparency.data()),
                     int(s.transparency.size()), s.transparent_colour ? &colour : nullptr);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const std::string& r : s.rows)
        rows.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(r.data())));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG written with libjpeg: 1 (grey), 3 (RGB) or 4 (CMYK) components.
inline std::string jpeg_file(uint32_t width, uint32_t height, int components, const std::string& samples,
                             int quality = 95)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data())) + size_t(c.next_scanline) * width * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// An image of the given size whose pixels are made by f(x, y).
template <typename F>
PixelImage make_image(int32_t width, int32_t height, bool has_alpha, F f)
{
    PixelImage image;
    EXPECT_TRUE(image.allocate(width, height));
    image.has_alpha = has_alpha;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.set_pixel(x, y, f(x, y));
    return image;
}

inline std::vector<uint32_t> pixels_of(const PixelImage& image)
{
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            v.push_back(image.pixel(x, y));
    return v;
}

// Every proper prefix of a good file fails to decode with one of the given
// codes (code 0: a notice instead), without a crash. Each prefix is its own
// allocation of exactly its length, so sanitizer runs catch reads past it.
inline void expect_every_prefix_fails(FileKind kind, const std::string& file, std::vector<int> codes)
{
    for (size_t n = 0; n < file.size(); ++n) {
        std::unique_ptr<char[]> copy(new char[n + 1]);
        std::memcpy(copy.get(), file.data(), n);
        Decoded d = decode(kind, std::string_view(copy.get(), n));
        if (d.ok) {
            ADD_FAILURE() << "prefix of " << n << " of " << file.size() << " bytes decoded";
            return;
        }
        const int code = d.error.code;
        const bool allowed = std::find(codes.begin(), codes.end(), code) != codes.end() &&
                             (code != 0 || !d.notices.failure.empty());
        if (!allowed) {
            ADD_FAILURE() << "prefix of " << n << " bytes: code " << code << " (" << d.error.message << ")";
            return;
        }
    }
}

}  // namespace zv::test
