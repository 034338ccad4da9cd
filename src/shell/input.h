// Input sampling and frame pacing: the 1024 key slots scripts read, the
// mouse position per display in logical coordinates, scripted input from
// --input, and the frame clock that keeps the configured frame rate.
#pragma once

#include <cstdint>

namespace zv {

struct Engine;

struct InputState {
    // Raw window-side state, written by the platform events (or the
    // scripted input) and folded into the key slots once per frame.
    int32_t wheel_delta = 0;
    uint8_t mouse_moved = 0;
};

// Start-up: joysticks and the frame timer.
void init_input(Engine& e);
// Main loop, before every frame: the window-side state of this turn.
void sample_input(Engine& e);
// First input step of a frame: the key slots and the cursor.
void update_input_states(Engine& e);
// Sleeps to the next frame deadline; 1 when the next frame should not draw.
int pace_frame(Engine& e);
void count_drawn_frame(Engine& e);
void restart_frame_clock(Engine& e);

// Platform events, in the engine's terms (see WindowEvents).
void input_key(Engine& e, int virtual_key, bool down);
void input_mouse_move(Engine& e, int client_x, int client_y);
void input_mouse_button(Engine& e, int button, bool down);
void input_wheel(Engine& e, int notches);
void input_pad_state(Engine& e, int pad, uint32_t x, uint32_t y, uint32_t buttons);

}  // namespace zv
