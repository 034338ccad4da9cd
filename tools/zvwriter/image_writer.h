// Small writers of image files for tests, seeds and fixtures: bitmaps of 1,
// 4, 8, 24 and 32 bits (any header field can be set wrong on purpose), GIF
// files with a real LZW encoder, and ZCG files (raw or as two zlib
// streams). PNG and JPEG fixtures come from encode_png / encode_jpeg or the
// codec libraries themselves.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_reader.h"

namespace zv::writer {

// ---------------------------------------------------------------- BMP

struct BmpImage {
    int32_t width = 0;
    int32_t height = 0;  // written as given; negative makes a top-down header
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;              // the header's count; 0 means all
    std::vector<uint32_t> palette;          // 0x00RRGGBB, written at offset 54
    std::vector<uint32_t> pixels;           // top row first: indices for 1/4/8 bits, else 0xAARRGGBB
    std::optional<uint32_t> data_offset;    // default: right after the palette
    std::string magic = "BM";
};

inline Bytes bmp(const BmpImage& image)
{
    const int32_t rows = image.height < 0 ? -image.height : image.height;
    const size_t stride = (size_t(image.width) * image.bits + 31) / 32 * 4;
    Bytes palette;
    for (uint32_t c : image.palette)
        put_u32(palette, c & 0xFFFFFF);
    const uint32_t offset = image.data_offset.value_or(uint32_t(54 + palette.size()));
    Bytes pixels(stride * size_t(rows), '\0');
    for (int32_t r = 0; r < rows; ++r) {
        // Bottom-up files store the last row first.
        const int32_t y = image.height < 0 ? r : rows - 1 - r;
        char* dst = pixels.data() + size_t(r) * stride;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t v = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            switch (image.bits) {
            case 1:
            case 4:
            case 8: {
                const int per_byte = 8 / image.bits;
                const int shift = 8 - image.bits * (x % per_byte + 1);
                dst[x / per_byte] = char(uint8_t(dst[x / per_byte]) | (v & ((1u << image.bits) - 1)) << shift);
                break;
            }
            case 24:
                for (int i = 0; i < 3; ++i)
                    dst[size_t(x) * 3 + size_t(i)] = char(v >> (8 * i));
                break;
            case 32:
                for (int i = 0; i < 4; ++i)
                    dst[size_t(x) * 4 + size_t(i)] = char(v >> (8 * i));
                break;
            default:
                break;  // other bit counts: zero rows of the right length
            }
        }
    }
    Bytes out = image.magic;
    put_u32(out, uint32_t(54 + palette.size() + pixels.size()));
    put_u32(out, 0);
    put_u32(out, offset);
    put_u32(out, 40);
    put_u32(out, uint32_t(image.width));
    put_u32(out, uint32_t(image.height));
    put_u16(out, 1);
    put_u16(out, image.bits);
    put_u32(out, image.compression);
    put_u32(out, uint32_t(pixels.size()));
    put_u32(out, 2835);
    put_u32(out, 2835);
    put_u32(out, image.colours_used);
    put_u32(out, 0);
    out += palette;
    if (offset > out.size())
        out.append(offset - out.size(), '\0');
    return out + pixels;
}

// ---------------------------------------------------------------- GIF

struct GifControl {
    int disposal = 0;
    bool transparent = false;
    uint8_t transparent_index = 0;
    uint16_t delay = 0;
};

struct GifFrame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> local_palette;  // 0x00RRGGBB; empty for none
    bool interlaced = false;
    std::optional<GifControl> control;    // a graphic control extension before the image
    std::vector<uint8_t> indices;         // top row first, in display order
    int min_code_bits = 0;                // 0: from the palette size (at least 2)
};

struct GifImage {
    uint16_t width = 0, height = 0;
    std::vector<uint32_t> global_palette;
    std::vector<GifFrame> frames;
    std::string comment;          // a comment extension when not empty
    bool looping = false;         // the looping application extension
    bool trailer = true;
};

// The palette size field for a table of at least n entries, and the size.
inline int gif_table_bits(size_t n)
{
    int bits = 0;
    while ((size_t(2) << bits) < n && bits < 7)
        ++bits;
    return bits;
}

inline void gif_table(Bytes& out, const std::vector<uint32_t>& palette)
{
    const size_t entries = size_t(2) << gif_table_bits(palette.size());
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        put_u8(out, uint8_t(c >> 16));
        put_u8(out, uint8_t(c >> 8));
        put_u8(out, uint8_t(c));
    }
}

inline void gif_sub_blocks(Bytes& out, const Bytes& data)
{
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        put_u8(out, uint8_t(n));
        out.append(data, at, n);
    }
    put_u8(out, 0);
}

// LZW with variable code width (up to 12 bits) and a clear code whenever
// the table fills, in the order GIF decoders expect.
inline Bytes gif_lzw(const std::vector<uint8_t>& indices, int min_bits)
{
    Bytes out;
    uint32_t bits = 0;
    int bit_count = 0;
    auto emit = [&](int code, int width) {
        bits |= uint32_t(code) << bit_count;
        bit_count += width;
        while (bit_count >= 8) {
            put_u8(out, uint8_t(bits));
            bits >>= 8;
            bit_count -= 8;
        }
    };
    const int clear = 1 << min_bits, end = clear + 1;
    std::map<std::pair<int, uint8_t>, int> table;
    int next = clear + 2;
    // The decoder adds each entry one code later than the encoder, so the
    // width a code is written with follows next - 1.
    auto width_for = [&](int n) {
        int w = min_bits + 1;
        while ((1 << w) <= n && w < 12)
            ++w;
        return w;
    };
    emit(clear, min_bits + 1);
    int prefix = -1;
    bool first_after_clear = true;
    for (uint8_t c : indices) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        auto it = table.find({prefix, c});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix, first_after_clear ? min_bits + 1 : width_for(next - 1));
        first_after_clear = false;
        table[{prefix, c}] = next++;
        prefix = c;
        if (next == 4096) {
            emit(clear, 12);
            table.clear();
            next = clear + 2;
            first_after_clear = true;
        }
    }
    if (prefix >= 0) {
        emit(prefix, first_after_clear ? min_bits + 1 : width_for(next - 1));
        if (!first_after_clear)
            ++next;  // the decoder adds an entry for this last code too
        first_after_clear = false;
    }
    emit(end, first_after_clear ? min_bits + 1 : width_for(next - 1));
    if (bit_count > 0)
        put_u8(out, uint8_t(bits));
    return out;
}

inline Bytes gif(const GifImage& image)
{
    Bytes out = "GIF89a";
    put_u16(out, image.width);
    put_u16(out, image.height);
    const bool global = !image.global_palette.empty();
    put_u8(out, uint8_t(global ? 0x80 | gif_table_bits(image.global_palette.size()) : 0));
    put_u8(out, 0);
    put_u8(out, 0);
    if (global)
        gif_table(out, image.global_palette);
    if (image.looping) {
        out += "!\xFF\x0BNETSCAPE2.0";
        out += std::string("\x03\x01\x00\x00\x00", 5);
    }
    if (!image.comment.empty()) {
        out += "!\xFE";
        gif_sub_blocks(out, image.comment);
    }
    for (const GifFrame& f : image.frames) {
        if (f.control) {
            out += "!\xF9\x04";
            put_u8(out, uint8_t((f.control->disposal & 7) << 2 | (f.control->transparent ? 1 : 0)));
            put_u16(out, f.control->delay);
            put_u8(out, f.control->transparent_index);
            put_u8(out, 0);
        }
        put_u8(out, ',');
        put_u16(out, f.left);
        put_u16(out, f.top);
        put_u16(out, f.width);
        put_u16(out, f.height);
        const bool local = !f.local_palette.empty();
        put_u8(out, uint8_t((local ? 0x80 | gif_table_bits(f.local_palette.size()) : 0) | (f.interlaced ? 0x40 : 0)));
        if (local)
            gif_table(out, f.local_palette);
        // Interlaced images are stored in pass order.
        std::vector<uint8_t> stored;
        if (f.interlaced) {
            static constexpr int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = START[pass]; y < f.height; y += STEP[pass])
                    stored.insert(stored.end(), f.indices.begin() + ptrdiff_t(y) * f.width,
                                  f.indices.begin() + ptrdiff_t(y + 1) * f.width);
        } else {
            stored = f.indices;
        }
        const auto& palette = local ? f.local_palette : image.global_palette;
        const int min_bits = f.min_code_bits ? f.min_code_bits : std::max(2, gif_table_bits(palette.size()) + 1);
        put_u8(out, uint8_t(min_bits));
        gif_sub_blocks(out, gif_lzw(stored, min_bits));
    }
    if (image.trailer)
        put_u8(out, ';');
    return out;
}

// ---------------------------------------------------------------- ZCG

struct ZcgImage {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first; may be empty with raw_pixels set
    Bytes raw_pixels;              // used instead of pixels when not empty
    std::optional<uint8_t> fill;   // method 1 only: every pixel byte this value (huge images, small files)
    uint32_t method = 1;
    size_t split = SIZE_MAX;       // bytes in the first part; default half (rounded to whole pixels)
    int level = 6;
    std::string magic = std::string("ZCG\0", 4);
};

// Pieces of a method-1 file, so tests can damage one field.
struct ZcgParts {
    uint32_t size1 = 0, packed1 = 0, size2 = 0, packed2 = 0;
    Bytes stream1, stream2;
};

inline Bytes zlib_stream(const char* data, size_t size, int level)
{
    uLongf packed = compressBound(uLong(size));
    Bytes out(packed, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &packed, reinterpret_cast<const Bytef*>(data), uLong(size),
              level);
    out.resize(packed);
    return out;
}

// A zlib stream of `size` copies of one byte, made without holding them.
inline Bytes zlib_fill_stream(uint8_t value, size_t size, int level)
{
    z_stream z{};
    deflateInit(&z, level);
    const Bytes chunk(1 << 20, char(value));
    Bytes out;
    char buffer[1 << 16];
    size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const size_t n = std::min(left, chunk.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

inline Bytes zcg_pixel_bytes(const ZcgImage& image)
{
    if (!image.raw_pixels.empty())
        return image.raw_pixels;
    Bytes raw;
    raw.reserve(image.pixels.size() * 4);
    for (uint32_t p : image.pixels)
        put_u32(raw, p);
    return raw;
}

inline ZcgParts zcg_parts(const ZcgImage& image)
{
    if (image.fill) {
        const size_t total = size_t(image.width) * image.height * 4;
        const size_t split = image.split == SIZE_MAX ? total / 8 * 4 : std::min(image.split, total);
        ZcgParts p;
        p.stream1 = zlib_fill_stream(*image.fill, split, image.level);
        p.stream2 = zlib_fill_stream(*image.fill, total - split, image.level);
        p.size1 = uint32_t(split);
        p.size2 = uint32_t(total - split);
        p.packed1 = uint32_t(p.stream1.size());
        p.packed2 = uint32_t(p.stream2.size());
        return p;
    }
    const Bytes raw = zcg_pixel_bytes(image);
    const size_t split = image.split == SIZE_MAX ? raw.size() / 8 * 4 : std::min(image.split, raw.size());
    ZcgParts p;
    p.stream1 = zlib_stream(raw.data(), split, image.level);
    p.stream2 = zlib_stream(raw.data() + split, raw.size() - split, image.level);
    p.size1 = uint32_t(split);
    p.size2 = uint32_t(raw.size() - split);
    p.packed1 = uint32_t(p.stream1.size());
    p.packed2 = uint32_t(p.stream2.size());
    return p;
}

inline Bytes zcg_header(const ZcgImage& image, const ZcgParts& parts)
{
    Bytes out = image.magic.substr(0, 4);
    out.resize(4, '\0');
    put_u32(out, image.width);
    put_u32(out, image.height);
    put_u32(out, 0);
    put_u32(out, image.method);
    out.append(12, '\0');
    put_u32(out, parts.size1);
    put_u32(out, parts.packed1);
    out.append(8, '\0');
    put_u32(out, parts.size2);
    put_u32(out, parts.packed2);
    return out;
}

inline Bytes zcg(const ZcgImage& image)
{
    if (image.method != 1)
        return zcg_header(image, {}) + zcg_pixel_bytes(image);
    const ZcgParts parts = zcg_parts(image);
    return zcg_header(image, parts) + parts.stream1 + parts.stream2;
}

}  // namespace zv::writer
