// The display objects and the main window's display state: sizes, full
// screen, the presentation size and scale buffer, window signals, dropped
// files, and presenting a composed picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

struct Engine;

// Process-wide display state.
struct DisplayState {
    int32_t client_width = 0, client_height = 0;
    int32_t presentation_width = 0, presentation_height = 0;
};

// Start-up: resets the four display objects.
void init_displays(Engine& e);
// Copies display `index`'s composed root to its window; returns quit_requested.
int present_display(Engine& e, int index);

// Platform events.
void display_client_resized(Engine& e, int width, int height);
void display_minimised(Engine& e, bool minimised);
void display_maximise_requested(Engine& e);
void display_files_dropped(Engine& e, const std::vector<std::string>& paths);

}  // namespace zv
