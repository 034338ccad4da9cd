// Graphics state and the per-frame steps.
#include "graphics/graphics.h"

#include "shell/engine.h"

namespace zv {

int init_graphics(Engine&) { return 0; }
void apply_pending_attributes(Engine&) {}
int draw_display(Engine& e, int) { return e.quit_requested() ? 1 : 0; }
void reset_frame_marks(Engine&) {}
const PixelImage* display_canvas(const Engine&, int) { return nullptr; }
void write_frame_screenshots(Engine&) {}
bool write_final_screenshot(Engine&) { return true; }

}  // namespace zv
