// Windows bitmaps with the 40-byte information header: 1, 4 and 8 bits
// through a colour table, 24 bits, and 32 bits with the fourth byte as
// alpha. Rows are bottom-up in the file and padded to 4 bytes.
#include <array>
#include <cstring>

#include "graphics/image/decoder_common.h"

namespace zv {

using namespace image_detail;

namespace {

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr size_t HEADERS_SIZE = 54;  // file header + information header
constexpr size_t COLOUR_TABLE_OFFSET = 54;

struct BmpHeader {
    uint32_t data_offset = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
};

BmpHeader read_header(const uint8_t* p)
{
    auto u16 = [&](size_t at) { return uint16_t(p[at] | p[at + 1] << 8); };
    BmpHeader h;
    h.data_offset = get_u32(p + 10);
    h.width = int32_t(get_u32(p + FILE_HEADER_SIZE + 4));
    h.height = int32_t(get_u32(p + FILE_HEADER_SIZE + 8));
    h.bits = u16(FILE_HEADER_SIZE + 14);
    h.compression = get_u32(p + FILE_HEADER_SIZE + 16);
    h.colours_used = get_u32(p + FILE_HEADER_SIZE + 32);
    return h;
}

// The colour table: as many entries as the header's count says (all 2^bits
// when it is 0), at most 2^bits. Indices past the table read opaque black.
Status read_colour_table(std::string_view data, const BmpHeader& h, std::array<uint32_t, 256>& table)
{
    const uint32_t limit = 1u << h.bits;
    const uint32_t count = (h.colours_used == 0 || h.colours_used > limit) ? limit : h.colours_used;
    table.fill(0xFF000000u);
    if (data.size() < COLOUR_TABLE_OFFSET || (data.size() - COLOUR_TABLE_OFFSET) / 4 < count)
        return Error::coded(ERROR_BMP_FORMAT, "colour table runs past the end of the file");
    const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + COLOUR_TABLE_OFFSET;
    for (uint32_t i = 0; i < count; ++i, p += 4)
        table[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    return Ok{};
}

void decode_indexed_row(const uint8_t* src, uint8_t* dst, int32_t width, int bits,
                        const std::array<uint32_t, 256>& table)
{
    const int per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % per_byte + 1);  // the left pixel is in the high bits
        const unsigned index = (src[x / per_byte] >> shift) & mask;
        std::memcpy(dst + size_t(x) * 4, &table[index], 4);
    }
}

void decode_rgb_row(const uint8_t* src, uint8_t* dst, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
    }
}

}  // namespace

Status decode_bmp(std::string_view data, PixelImage& out)
{
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M')
        return Error::coded(ERROR_BMP_SIGNATURE, "no \"BM\" signature");
    if (data.size() < HEADERS_SIZE)
        return Error::coded(ERROR_BMP_FORMAT, "file shorter than the bitmap headers");
    const BmpHeader h = read_header(reinterpret_cast<const uint8_t*>(data.data()));
    if (h.data_offset < 11)
        return Error::coded(ERROR_BMP_DATA_OFFSET, "pixel data offset below 11");
    if (h.width > MAX_IMAGE_SIDE || h.height > MAX_IMAGE_SIDE)
        return check_size(h.width, h.height);
    if (h.height < 0)
        return Error::coded(ERROR_BMP_TOP_DOWN, "top-down bitmap (negative height)");
    ZV_TRY(check_size(h.width, h.height));
    if ((h.bits == 4 || h.bits == 8) && h.compression != 0)
        return Error::coded(ERROR_BMP_FORMAT, "compressed colour-table bitmap");
    out.has_alpha = false;
    const bool indexed = h.bits == 1 || h.bits == 4 || h.bits == 8;
    if (!indexed && h.bits != 24 && h.bits != 32) {
        // Bit counts this decoder does not read give a transparent picture
        // rather than whatever the buffer held.
        ZV_TRY(allocate_image(out, h.width, h.height));
        out.clear();
        return Ok{};
    }
    std::array<uint32_t, 256> table;
    if (indexed)
        ZV_TRY(read_colour_table(data, h, table));

    // Every row is checked to lie in the file before the pixels are made.
    const uint64_t stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
    const uint64_t needed = uint64_t(h.data_offset) + stride * uint64_t(h.height);
    if (needed > data.size())
        return Error::coded(ERROR_BMP_FORMAT, "pixel data runs past the end of the file");
    ZV_TRY(allocate_image(out, h.width, h.height));

    const auto* base = reinterpret_cast<const uint8_t*>(data.data()) + h.data_offset;
    for (int32_t y = 0; y < h.height; ++y) {
        const uint8_t* src = base + size_t(h.height - 1 - y) * stride;
        uint8_t* dst = out.row(y);
        if (indexed)
            decode_indexed_row(src, dst, h.width, h.bits, table);
        else if (h.bits == 24)
            decode_rgb_row(src, dst, h.width);
        else
            std::memcpy(dst, src, out.pitch());
    }
    out.has_alpha = h.bits == 32;
    return Ok{};
}

}  // namespace zv
