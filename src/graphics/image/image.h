// Image files: decoders for BMP, PNG, JPEG, GIF and the engine's own ZCG
// (pixels stored in their final layout, deflated in two halves) into a
// PixelImage, and writers for BMP, PNG and JPEG. Decoders work on the whole
// file in memory and never trust a size or count they have not checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/pack.h"
#include "common/byte_reader.h"
#include "common/result.h"
#include "graphics/pixel/pixel_buffer.h"

namespace zv {

// Notices a decode asks the player to see (Shift-JIS, each shown with an
// empty caption before any error report). `warning` is shown whatever the
// outcome: a ZCG file with a wrong magic is announced and still read.
// `failure` is shown before a failure is reported; for a damaged ZCG file
// it is the whole report. Only the ZCG decoder writes notices.
struct DecodeNotices {
    std::string warning;
    std::string failure;
};

// What the decoders may use from their caller.
struct DecodeContext {
    // Runs two jobs at once (ZCG's two halves); null or a pool of fewer
    // than two workers inflates both halves on the calling thread.
    std::function<void(std::function<void()>, std::function<void()>)> run_two;
    // The engine is shutting down: a PNG decode then counts as failed.
    const std::atomic<uint8_t>* quit = nullptr;
    // Where the notices go; null drops them.
    DecodeNotices* notices = nullptr;
};

// Decodes `data`, the whole file of the given kind, into `out` (which it
// resizes; a buffer already large enough is reused). Sets width, height and
// has_alpha. Does not apply the transparent normalisation; load paths call
// normalise_transparent after a success. On failure `out` may hold a
// partial image. The error's code is the engine code to report with the
// file name and its message says what was wrong, in words. Code 0 means
// nothing is reported beyond the notices: a damaged ZCG file (whose
// failure notice is the report) or a PNG read while the engine shuts down.
// The context's notices are reset first.
Status decode_image(FileKind kind, std::string_view data, PixelImage& out, const DecodeContext& context = {});

Status decode_bmp(std::string_view data, PixelImage& out);
Status decode_png(std::string_view data, PixelImage& out, const DecodeContext& context = {});
Status decode_jpeg(std::string_view data, PixelImage& out);
Status decode_gif(std::string_view data, PixelImage& out);
Status decode_zcg(std::string_view data, PixelImage& out, const DecodeContext& context = {});

// Writers: the encoded file, or false when the codec library failed.
// write_png with has_alpha 0 first sets every alpha byte of `image` to 255.
bool encode_bmp(const PixelImage& image, Bytes& out);
bool encode_png(PixelImage& image, int level, Bytes& out);
bool encode_jpeg(const PixelImage& image, int quality, Bytes& out);

}  // namespace zv
