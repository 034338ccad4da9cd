// Display objects and presentation.
#include "shell/display.h"

#include "shell/engine.h"

namespace zv {

void init_displays(Engine&) {}
int present_display(Engine& e, int) { return e.quit_requested() ? 1 : 0; }
void display_client_resized(Engine&, int, int) {}
void display_minimised(Engine&, bool) {}
void display_maximise_requested(Engine&) {}
void display_files_dropped(Engine&, const std::vector<std::string>&) {}

}  // namespace zv
