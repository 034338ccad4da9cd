// Internal to the graphics room: the parts of the image command. The
// handler (image_process.cpp) reads the arguments and picks one operation;
// the operations on one layer's pixels (image_filters.cpp), resizing and
// rotation of layers (resize_layer.cpp) and the operations that combine or
// restructure layers (layer_combine.cpp) do the work.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/pixel/pixel_buffer.h"
#include "graphics/resample.h"

namespace zv {

struct Engine;
struct ObjectNode;
struct LayerRecord;

// A new picture of width x height by the canvas rule: a width above 8192
// shows the size notice and reports 100010; no memory, or pixels beyond
// MAX_PICTURE_BYTES, shows the memory notice and reports 104030. The picture is cleared to 0. 0, or -1 after
// the report (the picture is then left as it was).
int allocate_image(Engine& e, PixelImage& image, int64_t width, int64_t height);

// Resize methods 10, 21, 31, 41, 51; other method numbers draw nothing.
// 0, or -1 after a report (the target keeps its picture).
int resize_layer(Engine& e, ObjectNode* source, ObjectNode* destination, const ResizeRect& rect, int method);
// Rotation methods 11 and 12; other method numbers draw nothing.
int rotate_layer(Engine& e, ObjectNode* source, ObjectNode* destination, int64_t degrees, int method);

// The inclusive region of the image command, in source pixels.
struct Region {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int64_t width() const { return x1 - x0 + 1; }
    int64_t height() const { return y1 - y0 + 1; }
};

// Operation codes of process_image.
enum ProcessCode : int {
    PROCESS_BRIGHTNESS = 1,
    PROCESS_BLUR = 2,
    PROCESS_BLUR_HORIZONTAL = 3,
    PROCESS_BLUR_VERTICAL = 4,
    PROCESS_BLUR_RUNNING = 5,
    PROCESS_SHADOW = 6,
    PROCESS_SHADOW_OR_BLUR = 7,
    PROCESS_COPY_WITH_ATTRIBUTES = 8,
    PROCESS_COPY_MOVING_EMOTE = 9,
    PROCESS_SCATTER = 10,
    PROCESS_MIRROR = 11,
    PROCESS_TONE = 12,
    PROCESS_THRESHOLD = 19,
    PROCESS_MOSAIC = 20,
    PROCESS_WAVE_HORIZONTAL = 21,
    PROCESS_WAVE_VERTICAL = 22,
    PROCESS_WAVE = 23,
    PROCESS_FILL = 24,
    PROCESS_NEGATIVE = 27,
    PROCESS_SATURATION = 29,
    PROCESS_FLIP_VERTICAL = 37,
    PROCESS_SEPIA = 38,
    PROCESS_TWIRL = 39,
};

// What one operation on pixels reads and writes. `source` is the whole
// layer picture; `result` is region-sized (or, for fills and the threshold,
// a full-size copy of the source that may be the source itself).
struct FilterJob {
    const PixelImage* source = nullptr;
    PixelImage* result = nullptr;
    Region region;
    int32_t p1 = 0, p2 = 0;
    int fill_mode = 0;
    // The fills set this to the result's has_alpha (modes 2 and 3).
    bool has_alpha = false;
};
// Runs operation `code` (any but 8 and 9, which only copy).
void run_filter(Engine& e, int code, FilterJob& job);

// The operation on one layer's pixels with the result placement of the
// image command. 0, or -1 after a report.
int process_image(Engine& e, int code, ObjectNode* source, ObjectNode* destination, const Region& region,
                  int32_t p1, int32_t p2, int fill_mode);

// ---- combining and restructuring layers ----

// The placement operations of arguments 34 to 39. `layers` are the nodes of
// arguments 0 to 3 (none where absent); (x, y) places the source.
struct PlacementJob {
    int selector = 0;  // 34 to 39
    ObjectNode* layers[4] = {};
    int64_t x = 0, y = 0;
    int32_t p1 = 0, p2 = 0;
};
void run_placement(Engine& e, const PlacementJob& job);
int trim_layer(Engine& e, ObjectNode* source, ObjectNode* destination, int sides);
int extend_canvas(Engine& e, ObjectNode* source, ObjectNode* destination, int64_t left, int64_t right, int64_t top,
                  int64_t bottom);
int swap_layers(Engine& e, ObjectNode* a, ObjectNode* b, int mode);

}  // namespace zv
