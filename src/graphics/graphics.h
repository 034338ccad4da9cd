// The graphics room's face to the rest of the engine: the layer tree's
// records, composition of the display roots, and screenshots.
#pragma once

#include <cstdint>

namespace zv {

struct Engine;
struct PixelImage;

struct GraphicsState {
    bool redraw = false;  // the global redraw flag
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
// The composed canvas of display `index`'s root, or null.
const PixelImage* display_canvas(const Engine& e, int index);
// Writes the --screenshot-at pictures due after this frame.
void write_frame_screenshots(Engine& e);
// Writes --screenshot at the end of the run; false when it failed.
bool write_final_screenshot(Engine& e);

}  // namespace zv
