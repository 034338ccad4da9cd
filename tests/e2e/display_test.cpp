// The window state scripts see, through the real zarven run headless: the
// monitor of the headless desktop, the window signals and the dropped-file
// count, written and read back by a script.
#include <gtest/gtest.h>

#include "e2e/run_zarven.h"

using namespace zv::test;

TEST(DisplayScripts, MonitorSignalsAndDroppedFiles)
{
    auto o = compile_and_run("display", {{"main.zvs", R"(
global int width, height, bits, close, menu, dropped, key, button, cleared
*SYSTEM_START
width = sys_monitor_width
height = sys_monitor_height
bits = sys_desktop_bits
sys_close_request = 1
sys_close_request += 2
close = sys_close_request
sys_menu_command = 30001
menu = sys_menu_command
sys_dropped_count = 3
dropped = sys_dropped_count
sys_last_key = 13
key = sys_last_key
sys_last_mouse_button = 4
button = sys_last_mouse_button
sys_maximise_request = 1
sys_maximise_request = 0
cleared = sys_maximise_request
end_program
)"}}, 60);
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    struct Case {
        int number;
        const char* want;
    };
    for (auto [number, want] : std::initializer_list<Case>{{1000, "[1920]"},
                                                            {1001, "[1080]"},
                                                            {1002, "[32]"},
                                                            {1003, "[3]"},
                                                            {1004, "[30001]"},
                                                            // Nothing was dropped: the count stays 0.
                                                            {1005, "[0]"},
                                                            {1006, "[13]"},
                                                            {1007, "[4]"},
                                                            {1008, "[0]"}}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(o.vars.values(number), want);
    }
    // The engine closed itself: no question was asked.
    EXPECT_EQ(o.run.err.find("[question"), std::string::npos) << o.run.err;
}
