// The window commands run by the real zarven, headless: a sub-window is
// opened, changed and read back through the window query; the commands'
// errors; the tray icon's size check; the sub-windows' mouse variables.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/fixture_pictures.h"
#include "e2e/run_zarven.h"

using namespace zv::test;

TEST(Windows, ASubWindowOpensAndReportsItsStateThroughTheQuery)
{
    // The game's globals are read back after the run as numbers counted from 1000 in declaration
    // order, so before is 1000, real_exists, the last one declared, is 1026, and title, the first
    // str, is 1023.
    ScriptGame g("sub_window");
    // The layer set "sub/" is made before display 1 uses it as its display_root. The first query
    // runs before display 1 is opened, so before reads 0. Starting values of 9, 7 or "kept" show
    // whether a query wrote its variable: full_screen ends at 0, untouched stays 7, and
    // title_first becomes " ".
    g.source("main.zvs", R"(
global int before = 9, exists, opacity, shown, x, y, width, height, client_width, client_height
global int full_screen = 9, maximised = 9, monitor = 9, minimised_kept_shown, minimised_hidden, restored = 9
global int second_width, second_height, untouched = 7, first_selector, main_x = 9, main_y = 9, main_width
global str title, empty_title, title_first = "kept"
global real real_exists
*SYSTEM_START
layer_update name="sub/" width=320 height=240 order=1
window_query display=1 result=&before exists=1
window_command display=1 title="サブ画面" width=320 height=240 display_root="sub/" x=100 y=50 opacity=200
window_query display=1 result=&exists exists=1
window_query display=1 result=&real_exists exists=1
window_query display=1 result=&opacity opacity=1
window_query display=1 result=&shown shown=1
window_query display=1 result=&title title=1
window_query display=1 result=&x x=1
window_query display=1 result=&y y=1
window_query display=1 result=&width width=1
window_query display=1 result=&height height=1
window_query display=1 result=&client_width client_width=1
window_query display=1 result=&client_height client_height=1
window_query display=1 result=&full_screen full_screen=1
window_query display=1 result=&maximised maximised=1
window_query display=1 result=&monitor monitor=1
window_command display=1 minimise=2
window_query display=1 result=&minimised_kept_shown minimised=1
window_command display=1 minimise=0
window_command display=1 minimise=1
window_query display=1 result=&minimised_hidden minimised=1
window_command display=1 minimise=0
window_query display=1 result=&restored minimised=1
window_command display=1 title=""
window_query display=1 result=&empty_title title=1
window_query display=1 result=&title_first title=1 width=1
window_command display=2 title="二"
window_query display=2 result=&second_width width=1
window_query display=2 result=&second_height height=1
window_query display=1 result=&untouched unused_9=1
window_query display=1 result=&first_selector opacity=1 exists=1
window_command display=0 x=30 y=40
window_query display=0 result=&main_x x=1
window_query display=0 result=&main_y y=1
window_query display=0 result=&main_width client_width=1
end_program
)");
    // Compiler errors are printed with the failure, and nothing runs if the sources do not
    // compile.
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // No "[error" in the output means every command passed. This includes the title_first query,
    // whose width selector would raise an error on display 1 if it were used instead of title.
    EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
    // number is a global's index from 1000, want is its printed value (brackets, with strings
    // quoted), and what labels the failure.
    struct Case {
        int number;
        const char* want;
        const char* what;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1000, "[0]", "no window yet"},
             {1001, "[1]", "exists"},
             {1002, "[200]", "opacity"},
             {1003, "[1]", "shown once open"},
             {1004, "[100]", "left edge as last set"},
             {1005, "[50]", "top edge as last set"},
             {1006, "[320]", "logical width"},
             {1007, "[240]", "logical height"},
             {1008, "[320]", "client width"},
             {1009, "[240]", "client height"},
             {1010, "[0]", "full screen"},
             {1011, "[0]", "maximised"},
             {1012, "[0]", "monitor"},
             {1013, "[1]", "minimise 2 minimises"},
             {1014, "[1]", "minimise 1 minimises and hides"},
             {1015, "[0]", "minimise 0 restores"},
             {1016, "[128]", "a sub-window opened without a size is 128 wide"},
             {1017, "[128]", "and 128 high"},
             {1018, "[7]", "argument 9 selects nothing"},
             {1019, "[1]", "the first selector in the query's order wins"},
             {1020, "[30]", "the main window's left edge"},
             {1021, "[40]", "the main window's top edge"},
             {1022, "[640]", "the main window's client width"},
             {1023, "[\"サブ画面\"]", "title"},
             {1024, "[\" \"]", "an empty title becomes a space"},
             {1025, "[\" \"]", "the title selector comes before width, which would be an error here"},
             {1026, "[1]", "a real variable takes 1.0"}}) {
        SCOPED_TRACE(c.what);
        // Example: the opacity query runs after window_command set opacity=200 on display 1, so
        // global 1002 prints as "[200]".
        EXPECT_EQ(g.vars.values(c.number), c.want);
    }
}

// Each case runs a fresh game, so one case's error cannot affect the next. The error codes are
// matched as plain text in the run's output.
TEST(Windows, CommandErrorsAreReportedWithTheirCodes)
{
    struct Case {
        const char* lines;
        const char* error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"window_command display=1 width=320 height=240", "[error 101320]"},
             {"window_command display=0 z_order=3", "[error 101310]"},
             {"window_command display=0 close_mode=3", "[error 101310]"},
             {"window_command display=0 close_mode=-1", "[error 101310]"},
             {"hide_window display=0", "[error 101330]"},
             {"window_command display=1 title=\"t\" display_root=\"missing/\"", "[error 101250]"},
             {"window_command display=0 shape_layer=\"missing\"", "[error 101250]"},
             {"window_command display=0 drag_layer=\"missing\"", "[error 101250]"},
             {"window_command display=0 menu=\"missing\"", "[error 101250]"},
             {"window_query display=0 result=&text width=1", "[error 101140]"},
             {"window_query display=0 result=&text exists=1", "[error 101140]"},
         }) {
        SCOPED_TRACE(c.lines);
        ScriptGame g("window_errors");
        // text is global 1000 and open is global 1001. The case's line runs straight after
        // *SYSTEM_START, and the display 1 query after it shows whether the run went on.
        g.source("main.zvs", std::string("global str text = \"kept\"\nglobal int open = 9\n*SYSTEM_START\n") + c.lines +
                                 "\nwindow_query display=1 result=&open exists=1\nend_program\n");
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        g.run_game(60);
        EXPECT_NE(g.run.err.find(c.error), std::string::npos) << g.run.err;
        // "kept" shows that the failing queries with a str result, in the last two cases, left the
        // variable unwritten.
        EXPECT_EQ(g.vars.values(1000), "[\"kept\"]");
        // Each error ends the run before the query.
        EXPECT_EQ(g.vars.values(1001), "[9]");
    }
}

// These are the same kinds of commands that fail in the error test, here with arguments the engine
// takes. Examples are close_mode=3 on display 3 against display 0, and hide_window on a display
// that is open or was never opened.
TEST(Windows, CommandsThatSucceedLeaveNoError)
{
    ScriptGame g("window_fine");
    // A 32 x 32 24-bit picture: pixels closer than 12 to (16, 16) are opaque white, the rest
    // opaque black. Example: (16, 28) gives dy = 12 and 144, not below 144, so it is black.
    g.file("shape.bmp", bmp(32, 32, 24, [](int x, int y) {
               const int dx = x - 16, dy = y - 16;
               return dx * dx + dy * dy < 144 ? 0xffffffffu : 0xff000000u;
           }));
    // The script hides display 2, which it never opens, and the run must still report no error.
    g.source("main.zvs", R"(
global int after_shape, after_hide = 9, shown_after_hide = 9, sub_closed = 9
*SYSTEM_START
layer_update name="shape" file="shape.bmp" order=1
window_command display=0 shape_layer="shape" drag_layer="shape" z_order=1 close_mode=0 flash_count=3 foreground=1
window_command display=0 z_order=2 maximise_box=0 sizing_border=1 maximise_allowed=0 minimise_allowed=1
after_shape = 1
window_command display=3 title="三" z_order=3 close_mode=3
hide_window display=3
window_query display=3 result=&after_hide exists=1
window_query display=3 result=&shown_after_hide shown=1
hide_window display=2
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
    // after_shape is only set once both display-0 commands have passed without ending the run.
    EXPECT_EQ(g.vars.values(1000), "[1]");
    EXPECT_EQ(g.vars.values(1001), "[1]") << "a hidden window still exists";
    EXPECT_EQ(g.vars.values(1002), "[1]") << "hiding leaves the shown value";
}

TEST(Windows, AnEmptyLayerSetAsDisplayRootEndsTheEngine)
{
    ScriptGame g("window_empty_root");
    // reached starts at 0 and is set only after the window_command. The layer set is given a size
    // of 0 x 0.
    g.source("main.zvs", R"(
global int reached = 0
*SYSTEM_START
layer_update name="empty/" width=0 height=0 order=1
window_command display=1 title="t" display_root="empty/"
reached = 1
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(60);
    // The engine prints this message, and reached still being 0 shows the run stopped at the
    // window_command.
    EXPECT_NE(g.run.err.find("サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"), std::string::npos)
        << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[0]");
}

TEST(Windows, TheTrayIconTakesOnlyASixteenPixelSquare)
{
    ScriptGame g("tray");
    g.file("big.bmp", solid(32, 32, 0xff2040c0));
    g.file("icon.bmp", solid(16, 16, 0xff2040c0));
    // The 16 x 16 layer is taken, the 32 x 32 layer is refused, and the missing layer gives no
    // size notice. The run still ends with status 0.
    g.source("main.zvs", R"(
*SYSTEM_START
layer_update name="icon" file="icon.bmp" order=1 visible=0
layer_update name="big" file="big.bmp" order=2 visible=0
tray_icon show=1 tooltip="ツール" icon_layer="icon"
tray_icon show=1 icon_layer="big"
tray_icon show=1 icon_layer="missing"
tray_icon show=0
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The notice is matched with its exact line breaks, including the "\r\n" inside the text.
    const std::string box = "[notice ]\nICON ERR.\r\nレイヤサイズが 16x16 ではありません。\n";
    const size_t first = g.run.err.find(box);
    EXPECT_NE(first, std::string::npos) << g.run.err;
    // A second search from just past the first match finds no other notice.
    EXPECT_EQ(g.run.err.find(box, first + 1), std::string::npos) << "only the 32 x 32 layer is refused";
}

TEST(Windows, SubWindowsReadTheMouseInTheirOwnClientArea)
{
    ScriptGame g("sub_mouse");
    g.source("main.zvs", R"(
global int x1, y1, x2 = 9, y2 = 9
*SYSTEM_START
window_command display=1 title="一" x=100 y=50 width=200 height=100
wait 3
x1 = sys_mouse_x_1
y1 = sys_mouse_y_1
x2 = sys_mouse_x_2
y2 = sys_mouse_y_2
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    // The input events file is written inside the game's root folder and passed to the engine with
    // --input.
    const std::string events = g.root / "events.txt";
    std::ofstream(events) << "1 mouse move 150 80\n";
    g.run_game(60, {"--input", events});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The mouse at (150, 80) reads as 150 - 100 = 50 and 80 - 50 = 30, measured from the window's
    // position at (100, 50).
    EXPECT_EQ(g.vars.values(1000), "[50]");
    EXPECT_EQ(g.vars.values(1001), "[30]");
    // Display 2 is never opened in this script.
    EXPECT_EQ(g.vars.values(1002), "[0]") << "a display without a window reads 0";
    EXPECT_EQ(g.vars.values(1003), "[0]");
}
