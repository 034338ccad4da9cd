// Shutdown: the threads stop before anything they use is released, and the
// window goes last, after the display has left full screen.
#include "platform/instance_guard.h"
#include "shell/shell.h"

namespace zv {

void shutdown_engine(Engine& e)
{
    ProcessState& p = e.proc;
    // The engine thread finishes its last frame first: it may still be
    // drawing into the window or waiting for a call the main thread runs.
    for (;;) {
        int8_t state;
        {
            std::lock_guard lock(p.process_lock);
            state = p.engine_thread_state;
        }
        if (state != 0)
            break;
        e.main_thread_platform.run_queued_calls();
        sleep_real_time(1);
    }
    // The movie and the Flash host stop before the window they show in.
    stop_media(e);
    // The sound thread ends before anything it plays from goes.
    stop_sound_engine(e);
    // The workers see quit_requested when they wake and end.
    e.set_quit_requested();
    e.workers.stop();
    stop_gpu_drawing(e);
    // Full screen ends before the window goes, so the desktop gets its own
    // display mode back.
    set_full_screen(e, 0);
    destroy_menus(e);
    e.platform.destroy_main_window();
    e.raise_channel.reset();
}

}  // namespace zv
