// Helpers shared by the image decoders of this folder (not part of the
// room's face): the notices they show and the size check every decoder
// makes before it allocates.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/image/image.h"
#include "engine/error_codes.h"

namespace zv::image_detail {

// Notices (Shift-JIS; these are plain ASCII) shown with an empty caption.
inline constexpr const char ZCG_CHECK_NOTICE[] = "File Check Error.";
inline constexpr const char ZCG_INFLATE_NOTICE_1[] = "Uncompress Status Error 1.";
inline constexpr const char ZCG_INFLATE_NOTICE_2[] = "Uncompress Status Error 2.";

// A failure the caller reports nothing more for: the notice already said
// it, or the engine is shutting down.
inline Error unreported(std::string detail) { return Error::coded(0, std::move(detail)); }

// Width and height from a header, 1 to MAX_IMAGE_SIDE each. Zero or
// negative sides are refused with the same report as oversized ones: no
// image of that size can be made.
inline bool side_ok(int64_t side) { return side >= 1 && side <= MAX_IMAGE_SIDE; }

inline Status check_size(int64_t width, int64_t height)
{
    if (side_ok(width) && side_ok(height))
        return Ok{};
    return Error::coded(ERROR_IMAGE_TOO_LARGE,
                        "image size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1..8192");
}

// Sets the image's size and makes room for its pixels (the size must have
// passed check_size).
inline Status allocate_image(PixelImage& out, int32_t width, int32_t height)
{
    if (out.allocate(width, height))
        return Ok{};
    return Error::coded(ERROR_NO_MEMORY_FOR_FILE, "no memory for the pixels");
}

}  // namespace zv::image_detail
