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
#include "graphics/pixel/pixel_buffer.h"

namespace zv {

// Why a decode failed, in the engine's terms: the error code to report
// (with the file name) and, for some failures, a notice the player sees
// first (Shift-JIS, shown with an empty caption). code 0 with a notice only
// means "show the notice and fail"; code 0 without one (a PNG read while
// the engine shuts down) means "fail without a report".
struct ImageFailure {
    int code = 0;
    std::string notice;
    std::string detail;  // for logs and tests, in words
    // A notice to show even when the decode succeeds, before any failure's
    // notice: a ZCG file with a wrong magic is announced and still read.
    std::string warning_notice;
};

// What the decoders may use from their caller.
struct DecodeContext {
    // Runs two jobs at once (ZCG's two halves); null or a pool of fewer
    // than two workers inflates both halves on the calling thread.
    std::function<void(std::function<void()>, std::function<void()>)> run_two;
    // The engine is shutting down: a PNG decode then counts as failed.
    const std::atomic<uint8_t>* quit = nullptr;
};

// Decodes `data`, the whole file of the given kind, into `out` (which it
// resizes; a buffer already large enough is reused). Sets width, height and
// has_alpha. Does not apply the transparent normalisation; load paths call
// normalise_transparent after a success. On failure `out` may hold a
// partial image and the failure says what to report. `failure` is reset
// first; after a success only its warning_notice can be set.
bool decode_image(FileKind kind, std::string_view data, PixelImage& out, ImageFailure& failure,
                  const DecodeContext& context = {});

bool decode_bmp(std::string_view data, PixelImage& out, ImageFailure& failure);
bool decode_png(std::string_view data, PixelImage& out, ImageFailure& failure, const DecodeContext& context = {});
bool decode_jpeg(std::string_view data, PixelImage& out, ImageFailure& failure);
bool decode_gif(std::string_view data, PixelImage& out, ImageFailure& failure);
bool decode_zcg(std::string_view data, PixelImage& out, ImageFailure& failure, const DecodeContext& context = {});

// Writers: the encoded file, or false when the codec library failed.
// write_png with has_alpha 0 first sets every alpha byte of `image` to 255.
bool encode_bmp(const PixelImage& image, Bytes& out);
bool encode_png(PixelImage& image, int level, Bytes& out);
bool encode_jpeg(const PixelImage& image, int quality, Bytes& out);

}  // namespace zv
