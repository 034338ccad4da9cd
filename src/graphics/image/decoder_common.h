// Helpers shared by the image decoders of this folder (not part of the
// room's face): the error codes they report and the size check every
// decoder makes before it allocates.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/image/image.h"
#include "engine/error_codes.h"

namespace zv::image_detail {

// Error codes the decoders report (texts in the project's error table).

// Notices (Shift-JIS; these are plain ASCII) shown with an empty caption.
inline constexpr const char ZCG_CHECK_NOTICE[] = "File Check Error.";
inline constexpr const char ZCG_INFLATE_NOTICE_1[] = "Uncompress Status Error 1.";
inline constexpr const char ZCG_INFLATE_NOTICE_2[] = "Uncompress Status Error 2.";

inline bool fail(ImageFailure& failure, int code, std::string detail)
{
    failure.code = code;
    failure.detail = std::move(detail);
    return false;
}

// Width and height from a header, 1 to MAX_IMAGE_SIDE each. Zero or
// negative sides are refused with the same report as oversized ones: no
// image of that size can be made.
inline bool side_ok(int64_t side) { return side >= 1 && side <= MAX_IMAGE_SIDE; }

inline bool check_size(int64_t width, int64_t height, ImageFailure& failure)
{
    if (side_ok(width) && side_ok(height))
        return true;
    return fail(failure, ERROR_IMAGE_TOO_LARGE,
                "image size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1..8192");
}

// Sets the image's size and makes room for its pixels (the size must have
// passed check_size).
inline bool allocate_image(PixelImage& out, int32_t width, int32_t height, ImageFailure& failure)
{
    if (out.allocate(width, height))
        return true;
    return fail(failure, ERROR_NO_MEMORY_FOR_FILE, "no memory for the pixels");
}

}  // namespace zv::image_detail
