// The graphics room's face to the rest of the engine: the layer tree's
// records, composition of the display roots, and screenshots.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persist/persist.h"

namespace zv {

struct Engine;
struct BoundArguments;
struct ObjectNode;
struct PixelImage;

namespace pixel {
struct PixelOps;
}

// The bicubic kernel in 256ths over distances 0..512 (256ths of a pixel)
// and the distances of the four taps for each fraction.
struct BicubicTables {
    std::array<int32_t, 513> kernel{};
    std::array<std::array<int16_t, 256>, 4> distance{};
};

// What the image command keeps between commands: the text style slot it
// selects, the bicubic tables (built on first use) and the twirl's distance
// table with the region size it was built for.
struct ImageProcessState {
    int64_t text_style_slot = 0;
    bool bicubic_built = false;
    BicubicTables bicubic;
    std::vector<uint16_t> twirl_distance;
    int32_t twirl_width = 0, twirl_height = 0;
};

struct GraphicsState {
    bool redraw = false;  // the global redraw flag
    // The row operations of the instruction set chosen at start.
    const pixel::PixelOps* ops = nullptr;
    // The layer set each display object shows, or none.
    std::array<ObjectNode*, 4> display_roots{};
    // Which --screenshot-at entries were written.
    std::vector<bool> screenshots_written;
    ImageProcessState processing;
    // While a movie holds the window: the picture shown instead of the
    // main display's canvas (screenshots take it too).
    const PixelImage* shown_picture = nullptr;
};

// Start-up, after the object trees exist: tables, the root record and "W0"
// as display object 0's root. 0, or -1 after a report.
int init_graphics(Engine& e);
// Once per frame before drawing: pending visibility and opacity.
void apply_pending_attributes(Engine& e);
// Composes display `index`'s root: -1 on failure, else quit_requested.
int draw_display(Engine& e, int index);
// After presentation: every layer clean again.
void reset_frame_marks(Engine& e);
// The composed canvas of display `index`'s root; null when the display has
// no root or its root is hidden.
const PixelImage* display_canvas(const Engine& e, int index);
// Writes the --screenshot-at pictures due after this frame.
void write_frame_screenshots(Engine& e);
// Writes --screenshot at the end of the run; false when it failed.
bool write_final_screenshot(Engine& e);
// Writes a screenshot as PNG, saying on stderr why when it cannot: null
// `picture` means none could be taken. False when nothing was written.
bool write_screenshot_file(PixelImage* picture, const std::string& file);

// The layer commands (slots 1, 3 and 4).
int cmd_layer_update(Engine& e, const BoundArguments& a);
int cmd_file_operation(Engine& e, const BoundArguments& a);
int cmd_frame_set_load(Engine& e, const BoundArguments& a);
int cmd_frame_set_release(Engine& e, const BoundArguments& a);
int cmd_frame_set_query(Engine& e, const BoundArguments& a);
int cmd_layer_delete(Engine& e, const BoundArguments& a);
int cmd_layer_query(Engine& e, const BoundArguments& a);
// The image command (slot 2).
int cmd_image_process(Engine& e, const BoundArguments& a);

// What presentation needs to know about a display object's root.
struct DisplayRootInfo {
    bool exists = false;   // the display object has a root layer set
    bool visible = false;  // ... and it is visible
    bool subtree_changed = false;
    // Area of the canvas recomposed since the last presentation,
    // inclusive; empty when left > right.
    int64_t left = 0, top = 0, right = -1, bottom = -1;
    int64_t x = 0, y = 0;  // the root's position
    int32_t width = 0, height = 0;
};
DisplayRootInfo display_root_info(const Engine& e, int index);
// Empties the root's present_rect and clears its subtree_changed.
void clear_display_changes(Engine& e, int index);
// Makes a layer set the root of display object `index` (none clears it);
// the set is marked to be composed and presented whole.
void set_display_root(Engine& e, int index, ObjectNode* node);

// A layer's place on its display: its own position plus those of all its
// ancestors below the tree's root, and its pixels (null for a layer without
// any). False when the node is no layer.
bool layer_placement(const ObjectNode* node, int64_t& x, int64_t& y, const PixelImage*& pixels);

// ---- layers in save files ----

// The layer a save or load names (normalised against the current layer
// path into `path`), or none, without a report.
ObjectNode* find_named_layer(Engine& e, std::string_view name, std::string& path);
// The layer's picture (width x 4 x height bytes) and visible attributes.
bool saved_layer_of(const ObjectNode* node, SavedLayerAttributes& out, std::string& pixels);
// Replaces the layer (and everything below it) with a new leaf at `path`,
// order key 1, default attributes and the saved picture. 0, or -1 after a
// report (a width above the limit, no memory).
int restore_saved_layer(Engine& e, ObjectNode* node, const std::string& path, int32_t width, int32_t height,
                        std::string_view pixels);
// What the text room draws characters into: a leaf layer's pixels.
// The pixels of a layer node, or none when it is no layer or has none.
PixelImage* layer_pixels(ObjectNode* node);
// Sets or clears the layer's text-target flag.
void set_layer_text_target(ObjectNode* node, bool on);
// The layer's whole area changed after drawing into it.
void mark_layer_drawn(ObjectNode* node);
// ---- E-mote images ----

// What the E-mote host keeps with a layer that holds an E-mote player;
// released with the layer's record.
struct EmoteAttachment {
    virtual ~EmoteAttachment() = default;
};
// A layer's GPU textures, owned by the layer and made by the GPU room.
struct GpuAttachment {
    virtual ~GpuAttachment() = default;
};
// The attachment place of a layer node, none when it is no layer.
std::unique_ptr<EmoteAttachment>* layer_emote_attachment(ObjectNode* node);

// The argument operator on a stored value, held to lo..hi.
int64_t apply_clamped(int64_t current, uint8_t op, int64_t value, int64_t lo, int64_t hi);

}  // namespace zv
