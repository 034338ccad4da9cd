// Where the drawn menu bar, menus and dialogs lie in the main window, and the
// dialog handling the menu code calls. Shared by the menu, dialog and
// drawing code of the shell; positions are in pixels of the whole client
// area (the menu bar's top edge is 0).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menus.h"

namespace zv {

struct PixelImage;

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

// The parts of an open box, and its text wrapped into lines.
struct BoxLayout {
    UiRect frame, caption, icon, text, footer, scrollbar;
    std::vector<UiRect> buttons;
    std::vector<std::string> lines;  // Shift-JIS
    int line_height = 0;
    int visible_lines = 0;
    bool scrolls = false;
    int max_scroll() const { return std::max(0, int(lines.size()) - visible_lines); }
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
// The box `b` in a window of width x height (its own window when it has one).
BoxLayout layout_box(Engine& e, const BoxState& b, int width, int height);
// The top box as the window shows it now.
BoxLayout layout_top_box(Engine& e, const MenuState& m);

// Drawing pieces shared by the menus, dialogs and boxes (shell/menu_draw.cpp).
void ui_fill(PixelImage& img, UiRect r, uint32_t rgb);
void ui_outline(PixelImage& img, UiRect r, uint32_t rgb);
// Draws Shift-JIS text of `size` pixels with its top-left corner at (x, y),
// cut at `right`; returns the x after the last character.
int ui_draw_text(Engine& e, PixelImage& img, std::string_view sjis, int x, int y, uint32_t rgb, int right,
                 int size = MENU_FONT_SIZE);
int ui_text_width(Engine& e, std::string_view sjis, int size);
void ui_draw_button(Engine& e, PixelImage& img, UiRect r, std::string_view sjis, bool focused, bool enabled,
                    int size = MENU_FONT_SIZE);
// The box over what `img` holds (shell/box_draw.cpp).
void draw_box(Engine& e, PixelImage& img, const BoxState& b, const BoxLayout& l);

// Box events (shell/boxes.cpp); the menu lock is held.
bool box_key(Engine& e, MenuState& m, int virtual_key, bool down);
bool box_mouse_move(Engine& e, MenuState& m, int x, int y);
bool box_mouse_button(Engine& e, MenuState& m, int button, bool down, int x, int y);
void box_wheel(Engine& e, MenuState& m, int notches);
void box_dismiss(MenuState& m);

// Dialog events and closing (shell/dialogs.cpp); the menu lock is held.
bool dialog_key(Engine& e, MenuState& m, int virtual_key, bool down);
bool dialog_mouse(Engine& e, MenuState& m, int button, bool down, int x, int y);
void close_dialog(MenuState& m, bool ok);
// On the frame thread: writes a closed dialog's results.
void finish_dialog(Engine& e, const DialogOutcome& outcome);

}  // namespace zv
