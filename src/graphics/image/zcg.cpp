// The engine's own image format: a 56-byte header and the finished BGRA
// pixels, either raw (method 0) or as two zlib streams (method 1) that
// inflate to the first and second part of the pixel buffer, so that two
// workers can share the work.
#include <libdeflate.h>

#include <cstring>
#include <memory>

#include "graphics/image/decoder_common.h"

namespace zv {

using namespace image_detail;

namespace {

constexpr size_t HEADER_SIZE = 56;

struct ZcgHeader {
    uint32_t width = 0, height = 0, method = 0;
    uint32_t size1 = 0, packed1 = 0, size2 = 0, packed2 = 0;
};

ZcgHeader read_header(const uint8_t* p)
{
    ZcgHeader h;
    h.width = get_u32(p + 4);
    h.height = get_u32(p + 8);
    h.method = get_u32(p + 16);
    h.size1 = get_u32(p + 32);
    h.packed1 = get_u32(p + 36);
    h.size2 = get_u32(p + 48);
    h.packed2 = get_u32(p + 52);
    return h;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates one zlib stream into exactly `capacity` bytes: a stream that
// gives fewer or more bytes, or fails its checksum, is damaged.
bool inflate_part(const uint8_t* packed, size_t packed_size, uint8_t* dest, size_t capacity)
{
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    if (!d)
        return false;
    return libdeflate_zlib_decompress(d.get(), packed, packed_size, dest, capacity, nullptr) == LIBDEFLATE_SUCCESS;
}

// A damaged file fails with a notice and no code. The check notice is shown
// once: a file whose magic was already announced is not announced again.
Error check_failed(const DecodeContext& context, const char* detail)
{
    if (DecodeNotices* n = context.notices) {
        n->failure = ZCG_CHECK_NOTICE;
        if (n->warning == n->failure)
            n->warning.clear();
    }
    return unreported(detail);
}

Error inflate_failed(const DecodeContext& context, int part)
{
    if (context.notices)
        context.notices->failure = part == 1 ? ZCG_INFLATE_NOTICE_1 : ZCG_INFLATE_NOTICE_2;
    return unreported(part == 1 ? "first stream does not inflate" : "second stream does not inflate");
}

}  // namespace

Status decode_zcg(std::string_view data, PixelImage& out, const DecodeContext& context)
{
    if (data.size() < HEADER_SIZE)
        return check_failed(context, "file shorter than the ZCG header");
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    if (std::memcmp(bytes, "ZCG\0", 4) != 0 && context.notices)
        context.notices->warning = ZCG_CHECK_NOTICE;  // shown, and the header is used as read
    const ZcgHeader h = read_header(bytes);
    ZV_TRY(check_size(h.width, h.height));
    const uint64_t image_bytes = uint64_t(h.width) * h.height * 4;
    const uint8_t* payload = bytes + HEADER_SIZE;
    const uint64_t payload_size = data.size() - HEADER_SIZE;
    // The header is checked against the file before the pixels are made.
    // With method 1 the two parts must tile the image exactly and both
    // streams must lie in the file, so neither inflate can write outside
    // the buffer or leave pixels unwritten.
    if (h.method == 0) {
        if (payload_size < image_bytes)
            return check_failed(context, "raw pixel data runs past the end of the file");
    } else if (h.method != 1) {
        return check_failed(context, "unknown ZCG method");
    } else if (uint64_t(h.size1) + h.size2 != image_bytes) {
        return check_failed(context, "part sizes do not add up to the image");
    } else if (uint64_t(h.packed1) + h.packed2 > payload_size) {
        return check_failed(context, "compressed parts run past the end of the file");
    }
    ZV_TRY(allocate_image(out, int32_t(h.width), int32_t(h.height)));
    out.has_alpha = true;
    uint8_t* pixels = out.pixels.data();
    if (h.method == 0) {
        std::memcpy(pixels, payload, image_bytes);
        return Ok{};
    }

    bool ok1 = false, ok2 = false;
    auto first = [&] { ok1 = inflate_part(payload, h.packed1, pixels, h.size1); };
    auto second = [&] { ok2 = inflate_part(payload + h.packed1, h.packed2, pixels + h.size1, h.size2); };
    if (context.run_two) {
        context.run_two(first, second);
    } else {
        first();
        if (!ok1)
            return inflate_failed(context, 1);
        second();
    }
    if (!ok1)
        return inflate_failed(context, 1);
    if (!ok2)
        return inflate_failed(context, 2);
    return Ok{};
}

}  // namespace zv
