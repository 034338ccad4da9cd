// The layer record, the payload of every node of the layer tree, and the
// layer model's operations: creation, sharing, image loading, dirty
// tracking, pending attributes and release. Other rooms reach layers
// through graphics/graphics.h; this header is for the graphics room, the
// GPU room that draws the records, and their tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "graphics/frame_set.h"
#include "graphics/graphics.h"
#include "graphics/pixel/pixel_buffer.h"
#include "vm/vm.h"

namespace zv {

struct Engine;

// Texts a record owns are held to the 260 bytes (plus the NUL) of the
// record's text fields.
constexpr size_t LAYER_TEXT_LIMIT = 260;

constexpr int64_t EMPTY_RECT_LOW = 999999999;
constexpr int64_t EMPTY_RECT_HIGH = -999999999;

// Inclusive rectangle (left, top, right, bottom).
struct LayerRect {
    int64_t left = EMPTY_RECT_LOW;
    int64_t top = EMPTY_RECT_LOW;
    int64_t right = EMPTY_RECT_HIGH;
    int64_t bottom = EMPTY_RECT_HIGH;

    bool empty() const { return left > right || top > bottom; }
    void set_empty() { *this = LayerRect{}; }
    void widen(const LayerRect& r)
    {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
    }
};


struct LayerRecord {
    uint8_t is_display_root = 0;
    uint8_t is_text_target = 0;
    int32_t mark_count = 0;
    LayerRect present_rect;
    LayerRect dirty_rect;
    uint8_t dirty = 0;
    uint8_t full_present = 0;
    uint8_t subtree_changed = 0;
    uint8_t drawn = 0;
    std::string rule_layer_path;
    int64_t share_count = 1;
    int64_t user_value_1 = 0;
    int64_t user_value_2 = 0;
    int64_t x = 0;
    int64_t y = 0;
    // image.width, image.height and image.has_alpha are the record's
    // `width`, `height` and `has_alpha`; image.pixels its `pixels`. An
    // empty layer is 1 x 1 without pixels.
    PixelImage image;
    int16_t opacity = 256;
    int16_t rule_progress = 256;
    int16_t rule_softness = 0;
    uint8_t blend_mode = 0;
    uint8_t visible = 1;
    uint8_t pending_visible = 0;
    uint8_t pending_visible_set = 0;
    int16_t pending_opacity = 0;
    uint8_t pending_opacity_set = 0;
    uint8_t shrink_in_place = 0;
    std::unique_ptr<FrameSet> frame_set;
    uint8_t texture_kind = 0;
    int64_t x_fine = 0;
    int64_t y_fine = 0;
    int64_t scale_x = 10000;
    int64_t scale_y = 10000;
    // Values the GPU renderer would use; stored and copied, never drawn.
    std::array<int64_t, 5> gpu_values{};
    std::array<float, 3> gpu_angles{};
    int32_t saturation = 128;
    uint32_t tone_color = 0x808080;
    uint8_t aux_flag = 0;
    std::string second_layer_path;
    int16_t aux_level = 0;
    std::string emote_file;
    float emote_level_1 = 1.0f;
    float emote_level_2 = 1.0f;
    float emote_level_3 = 1.0f;
    uint8_t emote_flag = 1;
    // The E-mote player and its settings, when the layer holds one.
    std::unique_ptr<EmoteAttachment> emote;
    // The layer's tile textures while GPU layer drawing has them.
    std::unique_ptr<GpuAttachment> gpu_tiles;

    int32_t width() const { return image.width; }
    int32_t height() const { return image.height; }
    bool has_alpha() const { return image.has_alpha; }
    // Pixels exist and hold at least width x height of them.
    bool has_pixels() const
    {
        return image.pixels && image.width > 0 && image.height > 0 &&
               image.pixels.capacity() >= pixel_buffer_bytes(image.width, image.height);
    }
    // The layer's rectangle in its parent's coordinates.
    LayerRect rect() const;
};

// Attaches a record to a layer node. Shared records are counted: the
// record goes when the last node that shows it is released.
struct LayerPayload final : ObjectPayload {
    explicit LayerPayload(LayerRecord* r) : record(r) {}
    ~LayerPayload() override;
    LayerPayload(const LayerPayload&) = delete;
    LayerPayload& operator=(const LayerPayload&) = delete;

    LayerRecord* record;
};

// The record a layer node shows, or none.
LayerRecord* layer_of(const ObjectNode* node);

// ---- the model ----

// A group node at `path` (normalised) with a cleared canvas, fully dirty.
LayerRecord* create_layer_set(Engine& e, std::string_view path, int32_t width, int32_t height, int64_t order_key);
// Makes an existing group node a layer set of that size.
LayerRecord* make_layer_set(Engine& e, ObjectNode* node, int32_t width, int32_t height);
LayerRecord* attach_new_record(ObjectNode* node);
LayerRecord* attach_shared_record(ObjectNode* node, LayerRecord* record);
// 0, or -1 after the failure was reported.
int load_layer_image(Engine& e, LayerRecord& record, std::string_view file_name);
// The image loader: resolution, the 1 x 1 stand-in for a missing file, the
// decoder by file kind, normalisation. 0, or -1 after a report.
int load_image(Engine& e, LayerRecord& record, std::string name);
// (Re)allocates a canvas or resized leaf buffer and clears it to 0. Sizes
// of 0 or less leave the layer without pixels. 0, or -1 after the notice
// and report.
int allocate_canvas(Engine& e, LayerRecord& record, int32_t width, int32_t height);

void mark_subtree_dirty(ObjectNode* node);
void mark_area_in_parents(ObjectNode* node);
// Pending visibility and opacity over the tree below `first`, which is the
// first child of the layer tree's root.
void apply_pending_attributes(Engine& e, ObjectNode* first);
void reset_frame_marks(ObjectNode* first);
// Unlinks and frees the node (a layer set with everything below it),
// clearing any display root that pointed into it.
void free_layer_node(Engine& e, ObjectNode* node);

// ---- composition ----

// Recomposes the dirty rectangle of a layer set's canvas. 0, or -1 after a
// report.
int compose_layer_set(Engine& e, ObjectNode* node, bool nested);

}  // namespace zv
