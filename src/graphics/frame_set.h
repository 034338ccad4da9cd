// Frame sets: a sequence of JPEG frames, each with an optional JPEG alpha
// mask, kept in one file and shown in a layer one frame at a time.
//
// File layout, little-endian 32-bit words:
//   header       8 words; word 2 frame count n, word 3 = 1 when every frame
//                has a mask, words 4..6 three values scripts may query
//   offsets      n words: start of each frame from the start of the file
//   lengths      n words: length of each frame's colour JPEG
//   mask lengths n words: length of each frame's mask JPEG, which follows
//                the colour JPEG directly
// The bytes of each colour JPEG and each mask are scrambled with a XOR
// pattern that depends on the position inside that part.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/byte_reader.h"
#include "common/result.h"

namespace zv {

struct PixelImage;

struct FrameSet {
    Bytes data;  // the whole file, frames unscrambled
    uint32_t count = 0;
    bool has_masks = false;
    std::array<uint32_t, 3> header_values{};  // words 4, 5 and 6
    std::vector<uint32_t> offsets, lengths, mask_lengths;
};

// XORs `size` bytes with the pattern for positions 0..size-1 (its own inverse).
void scramble_frame_bytes(uint8_t* bytes, size_t size);

// Checks every table entry against the file's size and unscrambles the frames.
Result<FrameSet> parse_frame_set(Bytes data);

// Builds a frame set file from JPEG frames and their masks (an empty mask
// for none; a set has masks when every frame has one).
struct FrameSource {
    Bytes colour;
    Bytes mask;
};
Bytes build_frame_set(const std::vector<FrameSource>& frames, std::array<uint32_t, 3> header_values);

// Decodes frame `index` (clamped into 0..count-1) into `out`: colour from the
// frame's JPEG, alpha from the mask's blue bytes when the set has masks. A
// failure always carries the engine code to report with the file name.
Status decode_frame(const FrameSet& set, int64_t index, PixelImage& out);

}  // namespace zv
