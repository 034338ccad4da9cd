// Menus and the engine's dialogs run by the real zarven, headless: menu
// items built from the menu tree and chosen through --input, the pop-up's
// dismissal, the input and comment dialogs typed into, the menu errors, and
// the window picture of --screenshot-window.
#include <gtest/gtest.h>

#include <string>

#include "e2e/fixture_pictures.h"
#include "e2e/run_zarven.h"
#include "graphics/image/image.h"

using namespace zv;
using namespace zv::test;

namespace {

// Writes the --input events beside the game and gives their path.
std::string input_file(const ScriptGame& g, std::string_view events)
{
    // Opened in binary mode, so the UTF-8 text of the events reaches the file unchanged. The path
    // is inside the game's own folder.
    const std::string path = g.root / "input.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(events.data(), 1, events.size(), f);
    std::fclose(f);
    return path;
}

// Only main.zvs is written; no project file is given. --input and its path go first, before any
// extra options the caller passes.
ScriptGame run_with_input(std::string_view tag, std::string_view script, std::string_view input, int frames,
                          std::vector<std::string> extra = {})
{
    ScriptGame g(tag);
    g.source("main.zvs", script);
    const std::string events = input_file(g, input);
    extra.insert(extra.begin(), {"--input", events});
    // ADD_FAILURE rather than ASSERT, because gtest's ASSERT cannot be used in a function that
    // returns a value. The game is returned anyway so the caller's checks still run.
    if (!g.play(frames, extra))
        ADD_FAILURE() << g.compile.err;
    return g;
}

// Keeps the low 24 bits, so pixels compare against colours written as 0xRRGGBB. The ink loops
// below test the low byte, blue, alone.
uint32_t rgb_at(const PixelImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

}  // namespace

// Input trace: frame 2 chooses 65541, frame 3 asks for hidden item 7 and fails, frame 4 dismisses
// that pop-up, and frame 5 chooses 9 from the submenu. The dismissal at frame 7 finds nothing
// open.
TEST(Menus, PopupChoicesReachTheScriptAsTheLow16Bits)
{
    auto g = run_with_input("menu_popup", R"(
global int first = -1, dismissed = -1, last = -1
*SYSTEM_START
menu_item path="file/" text="ファイル" order=1
menu_item path="file/open" text="開く" order=1 command_id=65541
menu_item path="file/hidden" text="隠し" order=2 shown=0 command_id=7
menu_item path="file/line" text="" order=3
menu_item path="file/more/" text="その他" order=4
menu_item path="file/more/exit" text="終了" order=1 command_id=9
popup_menu path="file/" show=1
wait 1
first = sys_menu_command
sys_menu_command = -1
popup_menu path="file/" show=1
wait 1
dismissed = sys_menu_command
popup_menu path="file/" show=1
wait 1
last = sys_menu_command
popup_menu path="file/" show=0
popup_menu path="nothing/" show=1
wait 3
end_program
)",
                            "2 menu 65541\n"
                            "3 menu 7\n"
                            "4 dismiss\n"
                            "5 menu 9\n"
                            "7 dismiss\n",
                            30);
    // The pop-up for the missing path "nothing/" does not end the run with an error.
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[5]") << "65536 + 5 reaches the script as 5";
    EXPECT_EQ(g.vars.values(1001), "[0]") << "dismissing the pop-up gives 0";
    EXPECT_EQ(g.vars.values(1002), "[9]") << "an item of a submenu can be chosen";
    // The failed choice at frame 3 leaves the second pop-up open. The frame-4 dismissal then
    // closes it with 0.
    EXPECT_NE(g.run.err.find("no item 7"), std::string::npos) << "a hidden item is not in the menu: " << g.run.err;
    EXPECT_NE(g.run.err.find("dismiss: no pop-up menu or dialog is open"), std::string::npos) << g.run.err;
}

// Globals map in order: exists to 1000 through missing_text to 1011. When a query names several
// selectors, the earlier one in the engine's order wins.
TEST(Menus, QueriesReadTheRecordsAndDeletingRemovesThem)
{
    ScriptGame g("menu_query");
    // gone, deleted_child and missing_text start at non-zero or non-empty values. So a 0 or empty
    // string proves the query wrote them.
    g.source("main.zvs", R"(
global int exists, shown, enabled, order, checked, id, gone = 5, deleted_child = 5, unused
global real as_real
global str text, missing_text = "x"
*SYSTEM_START
menu_item path="top/" text="上" order=1
menu_item path="top/a" text="項目A" order=2 checked=1 enabled=0 command_id=77
menu_item path="top/b" text="項目B" order=1 shown=0
menu_item path="top/b" order+=5
menu_query result=&exists path="top/a" exists=1 text=1
menu_query result=&shown path="top/b" shown=1
menu_query result=&enabled path="top/a" enabled=1 order=1
menu_query result=&order path="top/b" order=1
menu_query result=&checked path="top/a" checked=1 command_id=1
menu_query result=&id path="top/a" command_id=1
menu_query result=&text path="top/a" text=1
menu_query result=&missing_text path="top/none" text=1
menu_query result=&as_real path="top/a" exists=1
delete_menu_item path="top/"
menu_query result=&gone path="top/" exists=1
menu_query result=&deleted_child path="top/a" exists=1
delete_menu_item path="never/there"
end_program
)");
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[1]") << "existence comes before the text";
    EXPECT_EQ(g.vars.values(1001), "[0]");
    EXPECT_EQ(g.vars.values(1002), "[0]") << "item_enabled comes before the order key";
    // "order+=5" on an existing item needs neither text nor order, unlike creating an item.
    EXPECT_EQ(g.vars.values(1003), "[6]") << "order+=5 moves the item from 1 to 6";
    EXPECT_EQ(g.vars.values(1004), "[1]");
    // checked was asked together with command_id and gave 1, while the query naming command_id
    // alone gives 77.
    EXPECT_EQ(g.vars.values(1005), "[77]");
    EXPECT_EQ(g.vars.values(1006), "[0]") << "the group went with its children";
    EXPECT_EQ(g.vars.values(1007), "[0]");
    EXPECT_EQ(g.vars.values(1009), "[1]") << "existence into a real variable";
    EXPECT_EQ(g.vars.values(1010), "[\"項目A\"]");
    EXPECT_EQ(g.vars.values(1011), "[\"\"]") << "a missing item reads as the empty text";
}

// Each bad line ends the run with a non-zero status and its error code in the output.
TEST(Menus, ErrorsOfTheMenuCommands)
{
    struct Case {
        const char* name;
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"new item without text", "menu_item path=\"a\" order=1", "[error 100260]"},
        {"new item without order", "menu_item path=\"a\" text=\"A\"", "[error 100240]"},
        {"existence into a string", "global str s\nmenu_item path=\"a\" text=\"A\" order=1\n"
                                    "menu_query result=&s path=\"a\" exists=1",
         "[error 101140]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.line);
        std::string globals;
        // A case whose line starts with "global" has its first line moved before *SYSTEM_START,
        // where declarations go. The rest runs as the command.
        if (text.starts_with("global")) {
            globals = text.substr(0, text.find('\n') + 1);
            text = text.substr(text.find('\n') + 1);
        }
        ScriptGame g("menu_error");
        g.source("main.zvs", globals + "*SYSTEM_START\n" + text + "\nend_program\n");
        ASSERT_TRUE(g.play(10)) << g.compile.err;
        EXPECT_NE(g.run.status, 0);
        EXPECT_NE(g.run.err.find(c.error), std::string::npos) << g.run.err;
    }
}

// Globals: result is 1000, waited 1001, cut_result 1002, name 1003 and cut 1004. Text typed over
// two frames is joined in the field before Return at frame 5 confirms it.
TEST(Dialogs, JapaneseTextTypedIntoTheInputDialogComesBackInShiftJis)
{
    auto g = run_with_input("input_dialog", R"(
global int result = -1, waited = 0, cut_result = -1
global str name = "none", cut = "none"
*SYSTEM_START
message_dialog caption="名前" text="名前を入力してください" input_dialog=1 initial_text="" input=&name result=&result
waited = sys_frame_counter
message_dialog caption="短く" text="四文字まで" input_dialog=1 max_length=4 initial_text="" input=&cut result=&cut_result
end_program
)",
                            "3 text \"山田\"\n"
                            "4 text \" 太郎\"\n"
                            "5 key down Return\n"
                            "6 key up Return\n"
                            "7 text \"あいう\"\n"
                            "8 key down Return\n",
                            40);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[1]");
    EXPECT_EQ(g.vars.values(1003), "[\"山田 太郎\"]") << "the dump shows the Shift-JIS text as UTF-8";
    // "あいう" typed at frame 7 is cut to the first two characters by max_length 4.
    EXPECT_EQ(g.vars.values(1004), "[\"あい\"]") << "4 bytes of Shift-JIS hold two characters";
    EXPECT_EQ(g.vars.values(1002), "[1]");
}

// Globals: result is 1000, ok 1001, name 1002, comment 1003 and after 1004. Return at frame 21
// breaks the line inside the comment editor; Tab at frame 30 comes before the Return that closes
// it.
TEST(Dialogs, TheCaretMovesAndEditsInsideTheText)
{
    // One-line field: typed text goes in at the caret; Home, End, Left,
    // Right, Backspace and Delete work by whole characters. The comment
    // editor's Home and End keep to the caret's line, and a line break
    // goes as one character.
    auto g = run_with_input("dialog_caret", R"(
global int result = -1, ok = -1
global str name = "none", comment = "", after
*SYSTEM_START
message_dialog caption="名前" text="入力" input_dialog=1 initial_text="" input=&name result=&result
system_call function=10201 result=&ok comment=&comment
system_call function=10205 result=&after
end_program
)",
                            "3 text \"漢字\"\n"
                            "4 key down Left\n"
                            "5 text \"か\"\n"
                            "6 key down Home\n"
                            "7 key down Delete\n"
                            "8 key down Right\n"
                            "9 key down Right\n"
                            "10 text \"A\"\n"
                            "11 key down End\n"
                            "12 key down Backspace\n"
                            "13 key down Left\n"
                            "14 key down Left\n"
                            "15 key down Backspace\n"
                            "16 key down Return\n"
                            "17 key up Return\n"
                            "20 text \"一行\"\n"
                            "21 key down Return\n"
                            "22 text \"二行\"\n"
                            "23 key down Home\n"
                            "24 text \"第\"\n"
                            "25 key down Left\n"
                            "26 key down Left\n"
                            "27 key down Delete\n"
                            "28 key down End\n"
                            "29 text \"目\"\n"
                            "30 key down Tab\n"
                            "31 key down Return\n",
                            50);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // 漢字 -> 漢か字 -> か字 -> か字A -> か字; Backspace at the start
    // removes nothing.
    EXPECT_EQ(g.vars.values(1002), "[\"か字\"]");
    // 一行 / 二行 -> 一行 / 第二行 -> two Lefts step over 第 and the break
    // -> Delete joins the lines -> End and 目 at the very end.
    EXPECT_EQ(g.vars.values(1004), "[\"一行第二行目\"]") << g.run.err;
}

// Globals: ok is 1000, cancelled 1001, start 1002, after_ok 1003 and after_cancel 1004. Typed text
// lands after "最初", so the caret starts at the end of the initial text.
TEST(Dialogs, TheCommentDialogKeepsTheTextOnOkOnly)
{
    auto g = run_with_input("comment_dialog", R"(
global int ok = -1, cancelled = -1
global str start = "最初"
global str after_ok, after_cancel
*SYSTEM_START
system_call function=10201 result=&ok comment=&start
system_call function=10205 result=&after_ok
system_call function=10201 result=&cancelled comment=&start
system_call function=10205 result=&after_cancel
end_program
)",
                            "2 text \"の一行\"\n"
                            "3 key down Tab\n"
                            "4 key down Return\n"
                            "6 text \"捨てる\"\n"
                            "7 key down Escape\n",
                            30);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[1]");
    EXPECT_EQ(g.vars.values(1001), "[0]");
    EXPECT_EQ(g.vars.values(1003), "[\"最初の一行\"]");
    // Escape at frame 7 gives 0, and the text typed at frame 6 is dropped.
    EXPECT_EQ(g.vars.values(1004), "[\"最初の一行\"]") << "Cancel keeps the comment confirmed before";
}

TEST(Dialogs, WindowScreenshotShowsTheOpenInputDialog)
{
    ScriptGame g("dialog_picture");
    g.source("main.zvs", R"(
*SYSTEM_START
message_dialog caption="名前" text="入力" input_dialog=1 initial_text="" 
end_program
)");
    // Compiling and running are split so the screenshot paths, which depend on g.root, can be
    // passed to run_game.
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string events = input_file(g, "3 text \"漢字\"\n");
    const std::string window = g.root / "window.png", game = g.root / "game.png";
    g.run_game(6, {"--input", events, "--screenshot-window", window, "--screenshot", game});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    PixelImage win, pic;
    ASSERT_TRUE(decode_png(read_file(window), win).ok());
    ASSERT_TRUE(decode_png(read_file(game), pic).ok());
    EXPECT_EQ(win.width, pic.width);
    EXPECT_EQ(win.height, pic.height) << "no menu bar: the window is the game's size";
    // The dialog is centred: 233 x 159 with its caption.
    const int x = (win.width - 233) / 2, y = (win.height - 159) / 2;
    EXPECT_EQ(rgb_at(win, x, y), 0x979797u) << "the frame's corner";
    EXPECT_EQ(rgb_at(win, x + 100, y + 10), 0x0078D7u) << "the caption";
    EXPECT_EQ(rgb_at(win, x + 5, y + 80), 0xF0F0F0u) << "the dialog's face";
    EXPECT_EQ(rgb_at(win, x - 2, y - 2), rgb_at(pic, x - 2, y - 2)) << "the game's picture around it";
    // The typed text is drawn in the edit field: dark pixels on white.
    int ink = 0;
    // Dark means a blue channel under 0x80. The blue caption and white field do not count, so only
    // glyph pixels add up.
    for (int py = y + 22 + 67; py < y + 22 + 90; ++py)
        for (int px = x + 12; px < x + 60; ++px)
            if ((rgb_at(win, px, py) & 0xFF) < 0x80)
                ++ink;
    EXPECT_GT(ink, 10) << "the glyphs of the typed text";
    // The game's own picture shows nothing of it.
    EXPECT_NE(rgb_at(pic, x + 100, y + 10), 0x0078D7u);
}

// The mouse move at frame 1 comes before the pop-up opens after wait 2, so the pop-up opens at
// (100, 80).
TEST(Menus, WindowScreenshotShowsThePopupAtTheCursor)
{
    ScriptGame g("popup_picture");
    g.source("main.zvs", R"(
*SYSTEM_START
menu_item path="m/" text="" order=1
menu_item path="m/a" text="最初" order=1 command_id=1
menu_item path="m/b" text="次の項目" order=2 command_id=2 checked=1
wait 2
popup_menu path="m/" show=1
wait 1
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string events = input_file(g, "1 mouse move 100 80\n");
    const std::string window = g.root / "window.png";
    g.run_game(8, {"--input", events, "--screenshot-window", window});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    PixelImage win;
    ASSERT_TRUE(decode_png(read_file(window), win).ok());
    EXPECT_EQ(rgb_at(win, 100, 80), 0x979797u) << "the pop-up's corner at the cursor";
    // Nothing is drawn by the game, so pixels outside the pop-up are black.
    EXPECT_EQ(rgb_at(win, 99, 79), 0u) << "the game's black picture outside it";
    EXPECT_EQ(rgb_at(win, 103, 83), 0xF0F0F0u) << "the menu's face";
    // The check mark of the second item: ink left of its label.
    int ink = 0;
    // This box lies left of the second item's label, one row below the first. The blue test skips
    // the light face colour.
    for (int y = 80 + 22; y < 80 + 42; ++y)
        for (int x = 104; x < 118; ++x)
            ink += (rgb_at(win, x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 5) << "the check mark";
}

// Globals map in order: by_id to 1000 through after_keys to 1004. The click at y -10 lies on the
// bar, above the game's picture.
TEST(Menus, AMenuBarAttachedByTheWindowCommandIsDrawnAndChosenFrom)
{
    // The bar is chosen from through --input and through the keyboard in a
    // menu the mouse opened (Right, Return); F10 and Alt alone are the
    // game's keys and open nothing; at the end its first menu is left open.
    // While a menu is open the script waits, as in the original's menu
    // loop, so the second round comes well after the script has read
    // the first.
    ScriptGame g("menu_bar");
    g.source("main.zvs", R"(
global int by_id = -1, by_keys = -1, f10_held = -1, alt_held = -1, after_keys = -1
*SYSTEM_START
menu_item path="bar/" text="" order=1
menu_item path="bar/file/" text="ファイル" order=1
menu_item path="bar/file/save" text="セーブ" order=1 command_id=11
menu_item path="bar/file/quit" text="終了" order=2 command_id=65548
menu_item path="bar/view/" text="表示" order=2
menu_item path="bar/view/full" text="全画面" order=1 command_id=21
window_command display=0 menu="bar/"
layer_update name="back" file="back.bmp" order=1
wait 3
by_id = sys_menu_command
sys_menu_command = -1
wait 8
by_keys = sys_menu_command
sys_menu_command = -1
wait 6
f10_held = sys_key_counter[121]
alt_held = sys_key_counter[18]
after_keys = sys_menu_command
wait 14
end_program
)");
    g.file("back.bmp", solid(640, 480, 0xff204060));
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    // Frames 5 to 8 choose "全画面" (21) through the mouse and the keyboard. Frames 14 and 15 press
    // F10, Alt, Down and Return with no menu open. The click at frame 24 leaves the first menu
    // open for the screenshots.
    const std::string events = input_file(g, "2 menu 65548\n"
                                              "5 mouse move 10 -10\n5 mouse down left\n5 mouse up left\n"
                                              "6 key down Right\n8 key down Return\n"
                                              "14 key down F10\n14 key down Left Alt\n15 key up Left Alt\n"
                                              "15 key down Down\n15 key down Return\n"
                                              "24 mouse down left\n24 mouse up left\n");
    const std::string window = g.root / "window.png", game = g.root / "game.png";
    g.run_game(30, {"--input", events, "--screenshot-window", window, "--screenshot", game});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[12]") << "65536 + 12 chosen by its id reaches the script as 12";
    EXPECT_EQ(g.vars.values(1001), "[21]") << "the item reached through the keyboard";
    ASSERT_TRUE(g.vars.integer(1002).has_value());
    // f10_held was read while F10 was still down, so it is positive. Alt was released at frame 15,
    // so its counter is negative.
    EXPECT_GT(*g.vars.integer(1002), 0) << "F10 is held in its key slot";
    ASSERT_TRUE(g.vars.integer(1003).has_value());
    EXPECT_LT(*g.vars.integer(1003), 0) << "Alt reached its slot and was let go";
    EXPECT_EQ(g.vars.values(1004), "[-1]") << "F10, Alt, Down and Return chose nothing";
    PixelImage win, pic;
    ASSERT_TRUE(decode_png(read_file(window), win).ok());
    ASSERT_TRUE(decode_png(read_file(game), pic).ok());
    ASSERT_EQ(win.width, pic.width);
    ASSERT_EQ(win.height, pic.height + 20) << "the window grows by the bar's height";
    EXPECT_EQ(rgb_at(win, win.width - 3, 5), 0xF0F0F0u) << "the bar's face";
    EXPECT_EQ(rgb_at(win, win.width - 3, 19), 0xD7D7D7u) << "the bar's bottom line";
    EXPECT_EQ(rgb_at(win, 4, 3), 0x3399FFu) << "the open menu's title is lit on the bar";
    // The labels on the bar: dark ink on the face, right of the lit title.
    int ink = 0;
    for (int y = 2; y < 18; ++y)
        for (int x = 70; x < 140; ++x)
            ink += (rgb_at(win, x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 10) << "the second title's glyphs";
    // The first menu hangs below its title, over the game's picture.
    EXPECT_EQ(rgb_at(win, 2, 20), 0x979797u) << "the drop-down's corner";
    EXPECT_EQ(rgb_at(win, 5, 23), 0x3399FFu) << "its first item highlighted";
    // Below and beside the menu the game's picture is shown unchanged, 20
    // pixels down.
    for (auto [x, y] : {std::pair{300, 100}, std::pair{639, 479}, std::pair{200, 0}})
        EXPECT_EQ(rgb_at(win, x, y + 20), rgb_at(pic, x, y)) << x << "," << y;
    EXPECT_EQ(rgb_at(pic, 300, 100), 0x204060u);
}
