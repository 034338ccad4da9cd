// Frame pacing: the frame loop keeps the configured frame rate with
// millisecond sleeps on a fixed-point schedule whose fraction carries over
// from frame to frame, counts frames and drawn frames per second, and tells
// the frame when it is so late that the next one should not draw.
#include "shell/frame_pacing.h"

#include <algorithm>
#include <climits>

#include "engine/engine.h"
#include "media/media.h"

namespace zv {

int pace_frame(FramePacing& p, Clock& clock)
{
    // 16.16 milliseconds: 60 frames a second alternate 16 and 17 ms.
    const uint32_t period = 65536000u / uint32_t(std::max(p.frame_rate, 1));
    p.accumulator = (p.accumulator & 0xFFFF) + period;
    const uint32_t w = p.accumulator >> 16;

    const uint32_t now = clock.now_ms();
    const uint32_t previous_frame_time = p.frame_time;
    p.frame_time = now;
    const uint32_t elapsed = now - p.reference;
    int skip = 0;
    if (elapsed < w) {
        // A real clock sleeps; a virtual one is moved on by the same amount,
        // so a headless frame takes exactly w ms.
        clock.sleep_ms(w - elapsed);
        clock.frame_elapsed(double(w - elapsed));
        p.reference += w;
        p.frame_time = clock.now_ms();
    } else {
        // A frame this late (a blocking dialog, a long load) starts a new
        // schedule; a smaller delay keeps the schedule, and the frames that
        // follow catch it up without sleeping.
        uint32_t late = elapsed - w;
        if (late >= 250)
            late = 0;
        skip = late >= 3 * w && p.frame_skip == 1 ? 1 : 0;
        p.reference = now - late;
        p.frame_time = p.reference;
    }

    // The whole time between frames, sleep included: the time before the
    // sleep is only this frame's work, which would leave animations
    // crawling.
    p.frame_period = p.paced ? p.frame_time - previous_frame_time : 0;
    p.paced = true;
    if (p.frame_time / 1000 != p.second_start / 1000) {
        p.frames_last_second = p.frames_this_second;
        p.drawn_last_second = p.drawn_this_second;
        p.drawn_this_second = 0;
        p.second_start = p.frame_time;
        p.frames_this_second = 0;
    }
    p.frames_this_second += 1;
    return skip;
}

int pace_frame(Engine& e)
{
    const int skip = pace_frame(e.input.pacing, e.platform.clock());
    // E-mote players move on by the time the frames take.
    advance_emote_players(e, e.input.pacing.frame_period);
    return skip;
}

void count_drawn_frame(Engine& e) { e.input.pacing.drawn_this_second += 1; }

void restart_frame_clock(Engine& e) { e.input.pacing.reference = e.now_ms(); }

void set_frame_rate(Engine& e, int64_t frames_per_second)
{
    // The rate divides the period; a project whose command file lets 0
    // through keeps the old rate.
    if (frames_per_second < 1)
        return;
    FramePacing& p = e.input.pacing;
    p.frame_rate = int32_t(std::min<int64_t>(frames_per_second, INT32_MAX));
    p.frames_last_second = p.frames_this_second;
    p.drawn_last_second = p.drawn_this_second;
    p.frames_this_second = 0;
    p.drawn_this_second = 0;
    p.second_start = e.now_ms();
}

}  // namespace zv
