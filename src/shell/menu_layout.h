// Where the drawn menu bar, menus and dialogs lie in the main window, and the
// dialog handling the menu code calls. Shared by the menu, dialog and
// drawing code of the shell; positions are in pixels of the whole client
// area (the menu bar's top edge is 0).
#pragma once

#include <string_view>
#include <vector>

#include "shell/menus.h"

namespace zv {

constexpr int MENU_BAR_HEIGHT = 20;
constexpr int MENU_ITEM_HEIGHT = 20;
constexpr int MENU_SEPARATOR_HEIGHT = 7;
constexpr int MENU_FONT_SIZE = 12;

struct UiRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct LaidOutMenu {
    UiRect frame;
    std::vector<UiRect> items;
};

// The bar when it shows, and every open menu in the chain's order (in bar
// mode the first is the bar itself).
struct MenuLayout {
    bool has_bar = false;
    LaidOutMenu bar;
    std::vector<LaidOutMenu> menus;
};

// The parts of an open dialog.
struct DialogLayout {
    UiRect frame, caption, prompt, edit, ok, cancel;
    bool has_cancel = false;
};

// Pixels above the game's picture: the menu bar, while one is attached and
// the window is not in full screen. The caller holds the menu lock.
int top_inset(const Engine& e, const MenuState& m);
// The size of the whole client area.
void window_size(Engine& e, const MenuState& m, int& width, int& height);
// Width of Shift-JIS text in the menu font.
int ui_text_width(Engine& e, std::string_view sjis);
MenuLayout layout_menus(Engine& e, const MenuState& m);
DialogLayout layout_dialog(Engine& e, const MenuState& m);

// Dialog events and closing (shell/dialogs.cpp); the menu lock is held.
bool dialog_key(Engine& e, MenuState& m, int virtual_key, bool down);
bool dialog_mouse(Engine& e, MenuState& m, int button, bool down, int x, int y);
void close_dialog(MenuState& m, bool ok);
// On the frame thread: writes a closed dialog's results.
void finish_dialog(Engine& e, const DialogOutcome& outcome);

}  // namespace zv
