// Frame set files: parsing, unscrambling and decoding one frame.
#include "graphics/frame_set.h"

#include <algorithm>
#include <cstring>

#include "engine/error_codes.h"
#include "graphics/image/image.h"

namespace zv {

// The XOR value depends only on the position, so the same call both scrambles and unscrambles.
// Each part starts again at position 0.
void scramble_frame_bytes(uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[i] ^= uint8_t((i * 0x9Du + 0x5Au) ^ (i >> 8));
}

Result<FrameSet> parse_frame_set(Bytes data)
{
    FrameSet set;
    ByteReader in(data);
    uint32_t words[8];
    for (uint32_t& w : words)
        ZV_TRY(in.read_u32(w));
    // Header words 0, 1 and 7 are read but not kept.
    set.count = words[2];
    set.has_masks = words[3] == 1;
    set.header_values = {words[4], words[5], words[6]};
    // Three tables of n words must fit in what follows the header.
    if (set.count == 0 || uint64_t(set.count) * 12 > in.remaining())
        return Error::invalid("frame set: frame count " + std::to_string(set.count) + " does not fit the file");
    for (auto* table : {&set.offsets, &set.lengths, &set.mask_lengths}) {
        table->resize(set.count);
        for (uint32_t& w : *table)
            ZV_TRY(in.read_u32(w));
    }
    for (uint32_t i = 0; i < set.count; ++i) {
        // The sum is taken in 64 bits so that three 32-bit values cannot wrap past the file size.
        const uint64_t end = uint64_t(set.offsets[i]) + set.lengths[i] + set.mask_lengths[i];
        if (end > data.size())
            return Error::invalid("frame set: frame " + std::to_string(i) + " lies outside the file");
    }
    for (uint32_t i = 0; i < set.count; ++i) {
        // Frames are unscrambled in place before `data` moves into the set, because decode_frame
        // reads views straight from set.data.
        auto* base = reinterpret_cast<uint8_t*>(data.data()) + set.offsets[i];
        scramble_frame_bytes(base, set.lengths[i]);
        scramble_frame_bytes(base + set.lengths[i], set.mask_lengths[i]);
    }
    set.data = std::move(data);
    return set;
}

Bytes build_frame_set(const std::vector<FrameSource>& frames, std::array<uint32_t, 3> header_values)
{
    // Masks are written only when every frame has one; otherwise all masks are dropped and every
    // mask length is 0.
    const bool masks = !frames.empty() && std::all_of(frames.begin(), frames.end(),
                                                      [](const FrameSource& f) { return !f.mask.empty(); });
    const uint32_t n = uint32_t(frames.size());
    Bytes out;
    for (uint32_t w : {0u, 0u, n, masks ? 1u : 0u, header_values[0], header_values[1], header_values[2], 0u})
        put_u32(out, w);
    // The frame data starts after the 32-byte header and the three tables of 4n bytes; for
    // example, with 2 frames the first frame starts at byte 56.
    uint32_t offset = 32 + 12 * n;
    for (const FrameSource& f : frames) {
        put_u32(out, offset);
        offset += uint32_t(f.colour.size() + (masks ? f.mask.size() : 0));
    }
    for (const FrameSource& f : frames)
        put_u32(out, uint32_t(f.colour.size()));
    for (const FrameSource& f : frames)
        put_u32(out, masks ? uint32_t(f.mask.size()) : 0u);
    for (const FrameSource& f : frames) {
        for (const Bytes* part : {&f.colour, &f.mask}) {
            if (part == &f.mask && !masks)
                continue;
            Bytes scrambled = *part;
            scramble_frame_bytes(reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
            out += scrambled;
        }
    }
    return out;
}

Status decode_frame(const FrameSet& set, int64_t index, PixelImage& out)
{
    if (set.count == 0)
        return Error::coded(ERROR_JPEG_DECODE, "frame set without frames");
    // An out-of-range index picks the nearest frame: -1 gives frame 0, and 10 in a 3-frame set
    // gives frame 2.
    const uint32_t i = uint32_t(std::clamp<int64_t>(index, 0, int64_t(set.count) - 1));
    const std::string_view colour(set.data.data() + set.offsets[i], set.lengths[i]);
    ZV_TRY(decode_jpeg(colour, out));
    out.has_alpha = set.has_masks;
    if (!set.has_masks || set.mask_lengths[i] == 0)
        return Ok{};
    PixelImage mask;
    const std::string_view mask_bytes(set.data.data() + set.offsets[i] + set.lengths[i], set.mask_lengths[i]);
    ZV_TRY(decode_jpeg(mask_bytes, mask));
    // A mask of another size is used where it overlaps the frame.
    const int32_t w = std::min(out.width, mask.width), h = std::min(out.height, mask.height);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* dst = out.row(y);
        const uint8_t* src = mask.row(y);
        for (int32_t x = 0; x < w; ++x)
            dst[x * 4 + 3] = src[x * 4];
    }
    return Ok{};
}

}  // namespace zv
