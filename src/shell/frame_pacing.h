// Frame pacing: the frame clock that keeps the configured frame rate, the
// frames-per-second statistics and the decision to skip drawing a frame.
#pragma once

#include <cstdint>

namespace zv {

struct Engine;
class Clock;

struct FramePacing {
    int32_t frame_rate = 60;
    int32_t frame_skip = 1;
    uint32_t accumulator = 0;  // 16.16 milliseconds; the fraction carries over
    uint32_t reference = 0;    // base of the next deadline
    uint32_t frame_time = 0;   // clock value of the current frame
    // From the last frame's time to this one's: what E-mote players move on
    // by (0 on the first frame).
    uint32_t frame_period = 0;
    bool paced = false;  // a frame was paced before
    uint32_t frames_this_second = 0, drawn_this_second = 0;
    uint32_t frames_last_second = 0, drawn_last_second = 0;
    uint32_t second_start = 0;
};

// Sleeps to the next frame deadline; 1 when the next frame should not draw.
int pace_frame(Engine& e);
// The same with the clock and the pacing state alone (no E-mote players).
int pace_frame(FramePacing& p, Clock& clock);
void count_drawn_frame(Engine& e);
// The reference time becomes now, so that a long load is not a late frame.
void restart_frame_clock(Engine& e);
// Sets the frame rate (ignoring rates below 1) and restarts the statistics.
void set_frame_rate(Engine& e, int64_t frames_per_second);

}  // namespace zv
