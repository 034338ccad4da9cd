// Screenshots for tests and automation: the main display root's canvas at
// its own size, written as PNG after a given frame or at the end of the run.
#include <cstdio>
#include <cstring>

#include "graphics/graphics.h"
#include "graphics/image/image.h"
#include "graphics/pixel/pixel_buffer.h"
#include "platform/files.h"
#include "engine/engine.h"

namespace zv {

namespace {

// The picture the main window shows: the root's canvas with every alpha
// byte 255 (the canvas alpha is never shown), or black at the main
// display's size when its root is missing or hidden. A playing movie's
// picture stands in for the canvas; when the GPU presents the frame, the
// picture is what its presentation pass drew at 1:1.
bool take_picture(Engine& e, PixelImage& out)
{
    const PixelImage* canvas = e.graphics.shown_picture ? e.graphics.shown_picture : display_canvas(e, 0);
    PixelImage presented;
    if (!e.graphics.shown_picture && canvas && e.hooks.gpu_picture && e.hooks.gpu_picture(e, *canvas, presented))
        canvas = &presented;
    int32_t width = canvas ? canvas->width : int32_t(std::min<uint32_t>(e.displays[0].width, MAX_IMAGE_SIDE));
    int32_t height = canvas ? canvas->height : int32_t(std::min<uint32_t>(e.displays[0].height, MAX_IMAGE_SIDE));
    if (!out.allocate(width, height))
        return false;
    out.has_alpha = false;
    if (!canvas) {
        out.clear();
    } else {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(out.row(y), canvas->row(y), out.pitch());
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = out.row(y);
        for (int32_t x = 0; x < width; ++x)
            p[size_t(x) * 4 + 3] = 255;
    }
    return true;
}

bool write_screenshot(Engine& e, const std::string& file)
{
    PixelImage picture;
    return write_screenshot_file(take_picture(e, picture) ? &picture : nullptr, file);
}

}  // namespace

void write_frame_screenshots(Engine& e)
{
    const auto& shots = e.options.screenshots_at;
    std::vector<bool>& written = e.graphics.screenshots_written;
    written.resize(shots.size(), false);
    // A frame that skipped drawing takes its pictures at the next drawn one.
    for (size_t i = 0; i < shots.size(); ++i) {
        if (written[i] || shots[i].first > int64_t(e.proc.frame_counter))
            continue;
        written[i] = true;
        if (!write_screenshot(e, shots[i].second))
            e.proc.exit_status = 1;
    }
}

bool write_final_screenshot(Engine& e)
{
    return write_screenshot(e, e.options.screenshot);
}

bool write_screenshot_file(PixelImage* picture, const std::string& file)
{
    std::string reason;
    Bytes png;
    if (!picture) {
        reason = "there is no picture of that size";
    } else if (!encode_png(*picture, 5, png)) {
        reason = "the PNG could not be encoded";
    } else if (auto written = write_whole_file(file, png); !written.ok()) {
        reason = written.error().message;
    } else {
        return true;
    }
    std::fprintf(stderr, "zarven: cannot write screenshot %s: %s\n", file.c_str(), reason.c_str());
    return false;
}

}  // namespace zv
