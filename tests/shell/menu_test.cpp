// The drawn menu bar on a headless engine: building it from the menu tree,
// choosing items by id, by keyboard and by mouse, and its picture.
#include <gtest/gtest.h>

#include "common/sjis.h"
#include "engine/engine.h"
#include "graphics/pixel/pixel_buffer.h"
#include "shell/menu_layout.h"
#include "shell/menus.h"
#include "support/engine_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr int ALT = 18, RETURN = 13, ESCAPE = 27, DOWN = 40, RIGHT = 39, F10 = 121;
constexpr int MENU_BAR = 103;  // the window command builds the bar

struct MenuRig : EngineFixture {
    MenuRig()
    {
        e.displays[0].width = 640;
        e.displays[0].height = 480;
        platform->create_main_window(WindowOptions{});
        EXPECT_EQ(create_object_trees(e), 0);
        init_text(e);
    }

    void item(std::string_view path, bool group, int64_t key, std::string_view utf8_text, int64_t id,
              uint8_t shown = 1, int16_t enabled = 256, uint8_t checked = 0)
    {
        ObjectNode* node = create_object(e, e.vm.trees.menus.root, path, group, key);
        ASSERT_NE(node, nullptr) << path;
        auto r = std::make_unique<MenuRecord>();
        r->text = utf8_to_sjis(utf8_text);
        r->command_id = id;
        r->item_shown = shown;
        r->item_enabled = enabled;
        r->item_checked = checked;
        node->payload = std::move(r);
    }

    // The bar "bar": File (Open, a hidden item, a separator, More > Exit,
    // Greyed) and a checked View item.
    void standard_bar()
    {
        item("bar", true, 1, "", 0);
        item("bar/file", true, 1, "ファイル", 0);
        item("bar/file/open", false, 1, "開く", 0x10003);
        item("bar/file/hidden", false, 2, "隠し", 4, 0);
        item("bar/file/line", false, 3, "", 0);
        item("bar/file/more", true, 4, "その他", 0);
        item("bar/file/more/exit", false, 1, "終了", 9);
        item("bar/file/grey", false, 5, "灰色", 11, 1, 0);
        item("bar/view", false, 2, "表示", 20, 1, 256, 1);
        ASSERT_EQ(build_menu_bar(e, "bar", MENU_BAR), 0);
    }

    // What the frame hands the scripts: the menu command signal, or none.
    std::optional<int64_t> signal()
    {
        e.display.signals.menu_command = -1;
        menus_frame_start(e);
        const int64_t v = e.display.signals.menu_command;
        return v == -1 ? std::nullopt : std::optional<int64_t>(v);
    }
    void key(int vk)
    {
        menus_key(e, vk, true);
        menus_key(e, vk, false);
    }
    // A click on the first title of the bar, which drops its menu.
    void click_first_title()
    {
        const int y = e.display.full_screen ? 5 : -menu_bar_height(e) / 2;
        menus_mouse_button(e, 1, true, 10, y);
        menus_mouse_button(e, 1, false, 10, y);
    }
};

}  // namespace

TEST(MenuBar, BuiltFromTheTreeAndChosenByIdentifier)
{
    MenuRig r;
    EXPECT_EQ(menu_bar_height(r.e), 0);
    r.standard_bar();
    EXPECT_GT(menu_bar_height(r.e), 0);
    EXPECT_TRUE(menus_choose(r.e, 0x10003));
    EXPECT_EQ(r.signal(), 3) << "the low 16 bits";
    EXPECT_TRUE(menus_choose(r.e, 9)) << "an item of a submenu";
    EXPECT_EQ(r.signal(), 9);
    EXPECT_FALSE(menus_choose(r.e, 4)) << "a hidden item is not in the menu";
    EXPECT_FALSE(menus_choose(r.e, 11)) << "a greyed item cannot be chosen";
    EXPECT_EQ(r.signal(), std::nullopt);
    EXPECT_FALSE(menus_dismiss(r.e)) << "nothing is open";

    EXPECT_EQ(build_menu_bar(r.e, "", MENU_BAR), 0);
    EXPECT_EQ(menu_bar_height(r.e), 0);
    EXPECT_FALSE(menus_choose(r.e, 9));
}

TEST(MenuBar, AMissingNodeIsReportedAndTooManyMenusLeaveNoBar)
{
    MenuRig r;
    EXPECT_EQ(build_menu_bar(r.e, "nothing", MENU_BAR), -1);
    EXPECT_TRUE(r.reported(101250));
    // 128 nested submenus: more than a group holds besides its root.
    std::string path = "deep";
    r.item(path, true, 1, "", 0);
    for (int i = 0; i < 128; ++i) {
        path += "/m";
        r.item(path, true, 1, "下", 0);
    }
    r.item(path + "/leaf", false, 1, "葉", 5);
    EXPECT_EQ(build_menu_bar(r.e, "deep", MENU_BAR), 0);
    EXPECT_EQ(menu_bar_height(r.e), 0) << "the bar is not attached";
}

TEST(MenuBar, KeyboardNavigationInAMenuOpenedWithTheMouse)
{
    MenuRig r;
    r.standard_bar();
    // Alt and F10 alone are keys of the game: they never enter the bar.
    for (int vk : {ALT, F10}) {
        EXPECT_FALSE(menus_key(r.e, vk, true)) << vk;
        EXPECT_FALSE(menus_key(r.e, vk, false)) << vk;
        EXPECT_EQ(r.e.desk.menus.mode, MenuMode::None) << vk;
    }
    // The click drops the first menu with its first item lit; Down skips
    // the separator; Right opens the submenu; Return chooses.
    r.click_first_title();
    EXPECT_EQ(r.e.desk.menus.mode, MenuMode::Bar);
    EXPECT_TRUE(menus_key(r.e, DOWN, true)) << "the open menu has the keyboard";
    r.key(RIGHT);
    r.key(RETURN);
    EXPECT_EQ(r.signal(), 9);
    // Escape backs out one level at a time and leaves without a command.
    r.click_first_title();
    r.key(ESCAPE);
    r.key(ESCAPE);
    EXPECT_EQ(r.signal(), std::nullopt);
    EXPECT_FALSE(menus_key(r.e, 'A', true)) << "the bar is closed again: keys are the game's";
    // Alt together with another key is the game's shortcut, not the bar.
    menus_key(r.e, ALT, true);
    EXPECT_FALSE(menus_key(r.e, 'X', true));
    EXPECT_FALSE(menus_key(r.e, ALT, false));
}

TEST(MenuBar, MouseOpensTheMenuAndChoosesOnRelease)
{
    MenuRig r;
    r.standard_bar();
    const int top = menu_bar_height(r.e);
    // The bar lies above the game's area: negative client y.
    EXPECT_TRUE(menus_mouse_button(r.e, 1, true, 10, -top / 2));
    menus_mouse_button(r.e, 1, false, 10, -top / 2);
    // The first item of the dropped menu sits just below the bar.
    EXPECT_TRUE(menus_mouse_move(r.e, 20, 8));
    EXPECT_TRUE(menus_mouse_button(r.e, 1, true, 20, 8));
    menus_mouse_button(r.e, 1, false, 20, 8);
    EXPECT_EQ(r.signal(), 3);
    EXPECT_FALSE(menus_mouse_button(r.e, 1, true, 300, 300)) << "a click in the game's area is the game's";
}

TEST(MenuBar, WindowPictureHasTheBarAboveTheGameAndTheOpenMenu)
{
    MenuRig r;
    r.standard_bar();
    const int top = menu_bar_height(r.e);
    PixelImage closed;
    ASSERT_TRUE(window_picture(r.e, closed));
    EXPECT_EQ(closed.width, 640);
    EXPECT_EQ(closed.height, 480 + top) << "the window grows by the bar";
    EXPECT_EQ(closed.pixel(600, top / 2) & 0xFFFFFF, 0xF0F0F0u) << "the bar's face";
    EXPECT_EQ(closed.pixel(600, top + 5) & 0xFFFFFF, 0u) << "the game's area below it";
    int ink = 0;
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < 60; ++x)
            ink += (closed.pixel(x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 10) << "the label of the first menu";

    r.click_first_title();
    PixelImage open;
    ASSERT_TRUE(window_picture(r.e, open));
    EXPECT_EQ(open.pixel(2, top) & 0xFFFFFF, 0x979797u) << "the dropped menu's frame";
    EXPECT_EQ(open.pixel(6, top + 4) & 0xFFFFFF, 0x3399FFu) << "its first item lit";
    EXPECT_EQ(open.pixel(2, 2) & 0xFFFFFF, 0x3399FFu) << "the bar's menu lit";
}

TEST(Dialogs, TypedTextKeepsTheLimitInShiftJisBytes)
{
    MenuRig r;
    open_input_dialog(r.e, "", "", "", 5, {}, {});
    EXPECT_TRUE(dialog_open(r.e));
    EXPECT_TRUE(menus_key(r.e, 'A', true)) << "the dialog has the keyboard";
    menus_text(r.e, "ab日本");
    EXPECT_EQ(r.e.desk.menus.dialog.text, "ab" + utf8_to_sjis("日")) << "a character that does not fit is left out";
    menus_text(r.e, "c");
    EXPECT_EQ(r.e.desk.menus.dialog.text, "ab" + utf8_to_sjis("日") + "c") << "a single byte still fits";
    PixelImage pic;
    ASSERT_TRUE(window_picture(r.e, pic));
    menus_key(r.e, 8, true);  // Backspace
    menus_key(r.e, 8, true);  // takes the whole character
    EXPECT_EQ(r.e.desk.menus.dialog.text, "ab");
    menus_text(r.e, "x\ny");
    EXPECT_EQ(r.e.desk.menus.dialog.text, "abxy") << "one line only";
    EXPECT_TRUE(menus_dismiss(r.e));
    EXPECT_FALSE(dialog_open(r.e));
}

TEST(MenuBar, InFullScreenTheBarDropsDownAtTheTopEdge)
{
    MenuRig r;
    r.standard_bar();
    r.e.display.full_screen = true;
    auto bar_shown = [&] {
        PixelImage pic;
        EXPECT_TRUE(window_picture(r.e, pic));
        EXPECT_EQ(pic.height, 480) << "the bar lies over the picture";
        return (pic.pixel(600, 5) & 0xFFFFFF) == 0xF0F0F0u;
    };
    r.e.input.displays[0].mouse_y = 200;
    reveal_menu_bar(r.e);
    EXPECT_FALSE(bar_shown());
    EXPECT_FALSE(menus_key(r.e, F10, true)) << "a hidden bar takes no keys";
    r.e.input.displays[0].mouse_y = 3;
    reveal_menu_bar(r.e);
    EXPECT_TRUE(bar_shown());
    r.click_first_title();
    r.e.input.displays[0].mouse_y = 300;
    reveal_menu_bar(r.e);
    EXPECT_TRUE(bar_shown()) << "the bar stays while one of its menus is open";
    r.key(ESCAPE);
    r.key(ESCAPE);
    reveal_menu_bar(r.e);
    EXPECT_FALSE(bar_shown());
}

TEST(Dialogs, TheInitialTextIsSelectedAndTypingReplacesIt)
{
    MenuRig r;
    const std::string taro = utf8_to_sjis("太郎");
    DialogState& d = r.e.desk.menus.dialog;
    open_input_dialog(r.e, "", "", taro, 0, {}, {});
    EXPECT_TRUE(d.selected);
    PixelImage pic;
    ASSERT_TRUE(window_picture(r.e, pic));
    const DialogLayout l = layout_dialog(r.e, r.e.desk.menus);
    int lit = 0;
    for (int y = l.edit.y; y < l.edit.y + l.edit.h; ++y)
        for (int x = l.edit.x; x < l.edit.x + l.edit.w; ++x)
            lit += (pic.pixel(x, y) & 0xFFFFFF) == 0x3399FFu;
    EXPECT_GT(lit, 50) << "the selection is drawn on the highlight";
    menus_text(r.e, "花子");
    EXPECT_EQ(d.text, utf8_to_sjis("花子"));
    EXPECT_FALSE(d.selected);
    EXPECT_TRUE(menus_dismiss(r.e));

    // A caret key keeps the text and puts the caret at that end.
    constexpr int HOME = 36, BACKSPACE = 8;
    open_input_dialog(r.e, "", "", taro, 0, {}, {});
    r.key(RIGHT);
    menus_text(r.e, "x");
    EXPECT_EQ(d.text, taro + "x");
    EXPECT_TRUE(menus_dismiss(r.e));
    open_input_dialog(r.e, "", "", taro, 0, {}, {});
    r.key(HOME);
    menus_text(r.e, "x");
    EXPECT_EQ(d.text, "x" + taro);
    EXPECT_TRUE(menus_dismiss(r.e));
    // Backspace takes the selection whole; an empty start selects nothing.
    open_input_dialog(r.e, "", "", taro, 0, {}, {});
    r.key(BACKSPACE);
    EXPECT_EQ(d.text, "");
    EXPECT_TRUE(menus_dismiss(r.e));
    open_input_dialog(r.e, "", "", "", 0, {}, {});
    EXPECT_FALSE(d.selected);
    EXPECT_TRUE(menus_dismiss(r.e));
}

// Half-width letters follow each other at their own advance: between the
// ink of two letters of a word there are at most three blank columns.
TEST(Dialogs, HalfWidthLettersAreNotSpreadOut)
{
    MenuRig r;
    open_input_dialog(r.e, "", "KenKen", "", 0, {}, {});
    PixelImage pic;
    ASSERT_TRUE(window_picture(r.e, pic));
    const DialogLayout l = layout_dialog(r.e, r.e.desk.menus);
    std::vector<bool> ink;
    for (int x = l.prompt.x; x < l.prompt.x + l.prompt.w; ++x) {
        bool any = false;
        for (int y = l.prompt.y; y < l.prompt.y + 20; ++y)
            any = any || (pic.pixel(x, y) & 0xFF) < 0x80;
        ink.push_back(any);
    }
    int first = -1, last = -1, widest_gap = 0, gap = 0;
    for (int i = 0; i < int(ink.size()); ++i) {
        if (!ink[size_t(i)]) {
            ++gap;
            continue;
        }
        if (first < 0)
            first = i;
        else
            widest_gap = std::max(widest_gap, gap);
        last = i;
        gap = 0;
    }
    ASSERT_GE(first, 0) << "the prompt is drawn";
    EXPECT_LE(widest_gap, 3) << "a letter and one pixel, not the cell margin of message text";
    EXPECT_LT(last - first, 6 * 12) << "six letters in less than six full cells";
}
