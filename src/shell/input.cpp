// Input sampling and frame pacing.
#include "shell/input.h"

#include "shell/engine.h"

namespace zv {

void init_input(Engine&) {}
void sample_input(Engine&) {}
void update_input_states(Engine&) {}

// A plain 60 Hz schedule: a virtual clock advances one period per frame, a
// real one sleeps to the next deadline.
int pace_frame(Engine& e)
{
    constexpr double PERIOD_MS = 1000.0 / 60.0;
    Clock& clock = e.platform.clock();
    clock.frame_elapsed(PERIOD_MS);
    if (clock.is_virtual())
        return 0;
    static thread_local double next_deadline = 0;
    const double now = clock.now_ms();
    if (next_deadline == 0 || now - next_deadline > 100)
        next_deadline = now;
    next_deadline += PERIOD_MS;
    if (next_deadline > now)
        clock.sleep_ms(uint32_t(next_deadline - now));
    return 0;
}

void count_drawn_frame(Engine&) {}
void restart_frame_clock(Engine&) {}
void input_key(Engine&, int, bool) {}
void input_mouse_move(Engine&, int, int) {}
void input_mouse_button(Engine&, int, bool) {}
void input_wheel(Engine&, int) {}
void input_pad_state(Engine&, int, uint32_t, uint32_t, uint32_t) {}

}  // namespace zv
