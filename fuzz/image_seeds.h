// Seed files of the image decoder fuzz targets, made with our writers and
// the codec libraries: each format in the variants its decoder branches on.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/image/image.h"
#include "zvwriter/image_writer.h"

namespace image_seeds {

namespace w = zv::writer;

// Creates the folder of one fuzz target if it is missing; when it already exists mkdir fails
// without harm and the write goes ahead, so several seeds of one format share a folder. The binary
// stream passes every byte unchanged.
inline void put(const std::string& dir, const std::string& name, const std::string& bytes)
{
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// Builds a small picture whose four bytes all vary: the top byte rises with x as x*255/width, the
// next two follow x*9 and y*7, and the low byte is x^y. For the 13x9 call, x 12 gives 235 in the
// top byte and 108 in the next, so the top byte never reaches 255.
inline zv::PixelImage gradient(int32_t width, int32_t height)
{
    zv::PixelImage image;
    image.allocate(width, height);
    image.has_alpha = true;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.set_pixel(x, y, uint32_t(x * 255 / width) << 24 | uint32_t(x * 9) << 16 | uint32_t(y * 7) << 8 |
                                      uint32_t(x ^ y));
    return image;
}

// A PNG through libpng's simple writer in one of its formats.
inline std::string simple_png(uint32_t format, const std::string& samples, uint32_t width, uint32_t height,
                              const std::string& colormap = {})
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // The colormap string holds four bytes per entry, so 12 bytes give 3 entries.
    image.colormap_entries = uint32_t(colormap.size() / 4);
    size_t size = 0;
    // A null buffer only asks libpng for the size needed; a zero row stride lets libpng derive
    // rows from the width and format. An empty string means the write failed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0,
                                   colormap.empty() ? nullptr : colormap.data()))
        return {};
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0,
                              colormap.empty() ? nullptr : colormap.data());
    // The second call reports the size it actually wrote, which the string is trimmed to.
    out.resize(size);
    return out;
}

// Makes a 24x16 single-channel progressive JPEG with libjpeg directly; the colour space must be
// set before jpeg_set_defaults, and the progression script after it.
inline std::string grey_progressive_jpeg()
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // jpeg_mem_dest allocates the output with malloc, hence the std::free once it is copied out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 24;
    c.image_height = 16;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(24);
    while (c.next_scanline < c.image_height) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = uint8_t(x * 10 + c.next_scanline * 3);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// Writes each format's seeds into a folder named after its fuzz target under root.
inline void write_image_seeds(const std::string& root)
{
    const std::string bmp = root + "/image_bmp";
    for (uint16_t bits : {1, 4, 8, 24, 32, 16}) {
        w::BmpImage b;
        b.width = 5;
        b.height = 3;
        b.bits = bits;
        // Palettes stop at 16 entries: 1 bit gives 2, and 4 or 8 bits give 16; colours_used tells
        // the 8-bit file that its palette is shorter than 256.
        if (bits <= 8)
            for (uint32_t i = 0; i < (1u << bits) && i < 16; ++i)
                b.palette.push_back(i * 0x0F0F0Fu);
        for (uint32_t i = 0; i < 15; ++i)
            b.pixels.push_back(bits <= 8 ? i % (1u << bits) % 16 : i * 0x11223344u);
        b.colours_used = bits == 8 ? 16 : 0;
        put(bmp, "bits" + std::to_string(bits), w::bmp(b));
    }

    const std::string gif = root + "/image_gif";
    w::GifImage g;
    g.width = 20;
    g.height = 12;
    g.global_palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    g.comment = "seed";
    g.looping = true;
    w::GifFrame f;
    f.left = 2;
    f.top = 1;
    f.width = 9;
    f.height = 7;
    f.control = w::GifControl{1, true, 2, 5};
    // The 9x7 frame at (2,1) fits the 20x12 screen, and its 63 indices stay below 4, the global
    // palette size.
    for (int i = 0; i < 63; ++i)
        f.indices.push_back(uint8_t(i * 7 / 5 % 4));
    g.frames.push_back(f);
    put(gif, "one_frame", w::gif(g));
    // The first frame stays in the list, so this file holds it plus an interlaced copy with a
    // local palette of 8.
    f.interlaced = true;
    f.local_palette = {0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060, 0x707070, 0x808080};
    g.frames.push_back(f);
    put(gif, "two_frames_interlaced", w::gif(g));

    const std::string zcg = root + "/image_zcg";
    w::ZcgImage z;
    z.width = 6;
    z.height = 5;
    for (uint32_t i = 0; i < 30; ++i)
        z.pixels.push_back(i * 0x01020304u);
    put(zcg, "two_streams", w::zcg(z));
    // Each later file keeps the fields set before it, so raw keeps the split of 13.
    z.split = 13;
    put(zcg, "odd_split", w::zcg(z));
    z.method = 0;
    put(zcg, "raw", w::zcg(z));

    const std::string png = root + "/image_png";
    zv::PixelImage image = gradient(13, 9);
    zv::Bytes bytes;
    for (int level : {0, 9})
        if (zv::encode_png(image, level, bytes))
            put(png, "rgba_level" + std::to_string(level), bytes);
    std::string grey(12 * 5, '\0');
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = char(i * 4);
    put(png, "grey", simple_png(PNG_FORMAT_GRAY, grey, 12, 5));
    std::string indices(12 * 5, '\0');
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = char(i % 3);
    put(png, "palette_alpha",
        simple_png(PNG_FORMAT_RGBA_COLORMAP, indices, 12, 5, std::string("\xFF\0\0\xFF\0\xFF\0\x80\0\0\xFF\0", 12)));

    const std::string jpeg = root + "/image_jpeg";
    // The same gradient is reused for the JPEG seeds with its alpha flag cleared.
    image.has_alpha = false;
    for (int quality : {50, 95})
        if (zv::encode_jpeg(image, quality, bytes))
            put(jpeg, "colour_q" + std::to_string(quality), bytes);
    put(jpeg, "grey_progressive", grey_progressive_jpeg());
}

}  // namespace image_seeds

using image_seeds::write_image_seeds;
