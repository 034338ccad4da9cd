// Menus and the engine's own dialogs. Scripts describe menus as records in
// the menu tree ("M0"); a menu bar or pop-up is built from the tree when it
// is shown and does not change until it is built again. There is no system
// menu bar on this platform, so the engine draws its own menu bar above the
// game's picture, its menus and its one-line input and comment dialogs, and
// takes the keyboard and mouse while one of them is open.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "vm/vm.h"

namespace zv {

struct Engine;
struct BoundArguments;
struct PixelImage;

// The payload of every node of the menu tree.
struct MenuRecord final : ObjectPayload {
    std::string text;  // Shift-JIS, at most MAX_MENU_TEXT bytes; empty: a separator
    uint8_t item_shown = 1;
    int16_t item_enabled = 256;
    uint8_t item_checked = 0;
    int64_t command_id = 0;
};

constexpr size_t MAX_MENU_TEXT = 260;
// A group holds its root menu and at most this many menus besides.
constexpr int MENU_GROUP_LIMIT = 128;
constexpr int MENU_BAR_GROUP = 0, POPUP_GROUP = 1, TRAY_GROUP = 2;
// The identifier of the one item of a pop-up group's root.
constexpr uint32_t POPUP_ROOT_ITEM = 1;

// One item of a built menu.
struct BuiltMenuItem {
    std::string text;  // Shift-JIS
    uint32_t id = 0;   // the low 32 bits of the record's command_id
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    int submenu = -1;  // slot in the group, or none
};

struct BuiltMenu {
    std::vector<BuiltMenuItem> items;
};

// The menus of one group: slot 0 is the root, further slots the submenus
// in the order they were made.
struct MenuGroup {
    std::vector<BuiltMenu> menus;
    int menu_count = 0;
};

// What the player is doing with the menus: nothing, the menu bar (with a
// chain of open menus), or a pop-up (with its open submenus).
enum class MenuMode : uint8_t { None, Bar, Popup };

// The dialogs the engine draws: the one-line input of the message dialog
// and the comment editor of the system call.
enum class DialogKind : uint8_t { None, Input, Comment };

// The element a dialog writes into when it closes.
struct DialogTarget {
    bool given = false;
    uint32_t variable = 0;
    int64_t element = 0;
};

struct DialogState {
    DialogKind kind = DialogKind::None;
    std::string title, prompt;  // Shift-JIS
    std::string text;           // Shift-JIS, the edit field
    size_t caret = 0;           // byte offset into `text`, on a character's start
    bool selected = false;      // the whole text is selected: typing replaces it
    std::string composing;      // UTF-8, what an input method is composing
    size_t max_bytes = 0;       // 0: no limit besides the buffer
    // 0 the edit field, 1 OK, 2 Cancel (comment dialog only).
    int focus = 0;
    DialogTarget text_target, result_target;
};

// A modal box: a notice, a question, a script's message box or the error
// dialog, drawn over the game's dimmed picture. The engine waits in the
// box's own loop (shell/boxes.cpp) until a button is pressed.
struct BoxState {
    std::string caption, text;         // Shift-JIS
    MessageIcon icon = MessageIcon::None;
    std::vector<std::string> buttons;  // labels, Shift-JIS, in their order
    int focus = 0;                     // the button Return presses
    int escape = -1;                   // the button Escape presses; -1 none
    int dismiss = 0;                   // the button "--input dismiss" presses
    int disabled = -1;                 // a greyed button; -1 none
    // A button that runs `keep_open_presses` up instead of closing the box
    // (the error dialog's Edit); -1 none.
    int keep_open = -1;
    int keep_open_presses = 0;
    int hover = -1, held = -1;  // the button under the mouse, the one pressed on
    int scroll = 0;             // the first text line shown
    int answer = -1;            // the button that closed the box
    // The box has a window of its own (none existed): its client size.
    int own_width = 0, own_height = 0;
    // The desktop's size, which limits a box in a window of its own.
    int desktop_width = 0, desktop_height = 0;
};

// A dialog's outcome, applied by the frame before the tasks run.
struct DialogOutcome {
    DialogKind kind = DialogKind::None;
    bool ok = false;
    std::string text;
    DialogTarget text_target, result_target;
};

struct MenuState {
    // Guards everything below: window events arrive on the main thread
    // while the frame may run on the engine thread.
    std::mutex lock;
    MenuGroup groups[3];
    bool bar_attached = false;
    // A pop-up asked for by the commands: 0 none, 1 the pop-up menu, 2 the
    // tray menu, at a point in client pixels of the main window.
    int popup_request = 0;
    int popup_x = 0, popup_y = 0;

    MenuMode mode = MenuMode::None;
    int mode_group = 0;
    // The chain of open menus (slots of mode_group) and the highlighted
    // item of each (-1 none). For the bar, chain[0] is the bar itself.
    std::vector<int> chain;
    std::vector<int> highlight;
    int popup_x_open = 0, popup_y_open = 0;
    // The bar was entered with Alt or F10: the first menu is highlighted,
    // not yet dropped down.
    bool bar_keyboard = false;
    // In full screen the bar shows only while the cursor is at the top.
    bool bar_revealed = false;

    DialogState dialog;
    // Open boxes, the last one on top (a box may open while another waits).
    std::vector<BoxState> boxes;
    // A signal or the end of --frames took boxes down: later ones are not
    // shown, as the run is ending.
    bool boxes_taken_down = false;
    bool box_alt_held = false;  // Alt is down while a box is open (Alt+Enter)
    // Counts the menu bar's rebuilds; with presented_key, what the platform
    // was last given to draw.
    uint64_t generation = 0;
    std::string presented_key;
    // Results waiting for the frame thread.
    std::optional<int> pending_command;
    std::optional<DialogOutcome> pending_dialog;
};

// ---- building ----

// Rebuilds the main window's menu bar from the menu node at `path` (already
// normalised; empty removes the bar). 0, or -1 after 101250 was reported for
// a missing node, reported in the name of command `command`.
int build_menu_bar(Engine& e, std::string_view path, int command);
// Builds the tray menu from the node at `path` and opens it at the cursor
// at the end of this frame (the tray icon asks for it on a click).
void open_tray_menu(Engine& e, std::string_view path);
// Destroys every group (at shutdown).
void destroy_menus(Engine& e);
// The height of the drawn menu bar while one is attached, else 0.
int menu_bar_height(Engine& e);

// ---- the frame ----

// Before the tasks run: applies a chosen menu command and a closed dialog's
// results. True while a menu or dialog is open, so that the game waits.
bool menus_frame_start(Engine& e);
// After presentation: opens a requested pop-up.
void menus_frame_end(Engine& e);
// The full-screen bar that drops down at the top edge of the screen.
void reveal_menu_bar(Engine& e);

// ---- events (window or --input); true when the engine's furniture took it ----
// (releases of keys and buttons go on to the game as well, which may have
// seen the press)

bool menus_key(Engine& e, int virtual_key, bool down);
// Positions in client pixels of the game's area (the menu bar above it
// has negative y).
bool menus_mouse_move(Engine& e, int client_x, int client_y);
bool menus_mouse_button(Engine& e, int button, bool down, int client_x, int client_y);
// Committed and composing input-method text (UTF-8).
bool menus_text(Engine& e, std::string_view utf8);
void menus_composition(Engine& e, std::string_view utf8);
// --input: chooses the item with that identifier from the open pop-up or
// the menu bar; false (with a warning) when no open menu holds it.
bool menus_choose(Engine& e, int64_t id);
// --input: closes an open pop-up or dialog as Cancel would.
bool menus_dismiss(Engine& e);
// Whether a menu or dialog is open (a text field waits for input).
bool dialog_open(Engine& e);
// Hands the platform what it draws over and above the game's picture, when
// that changed; called after presentation.
void present_window_furniture(Engine& e);

// ---- drawing ----

// The whole client area of the main window as the player sees it: the menu
// bar, the game's picture and any open menu or dialog. False when there is
// no picture of that size.
bool window_picture(Engine& e, PixelImage& out);
// Writes window_picture as PNG; false (with a message) when it failed.
bool write_window_screenshot(Engine& e, const std::string& file);

// ---- commands: menu item (63), pop-up (64), delete (65), query (66) ----

int cmd_menu_item(Engine& e, const BoundArguments& a);
int cmd_popup_menu(Engine& e, const BoundArguments& a);
int cmd_delete_menu_item(Engine& e, const BoundArguments& a);
int cmd_menu_query(Engine& e, const BoundArguments& a);

// Dialog openers for the message dialog and the system call: the game waits
// until the player closes the dialog; its results then go to the targets.
void open_input_dialog(Engine& e, std::string_view caption, std::string_view prompt, std::string_view initial,
                       size_t max_bytes, DialogTarget text, DialogTarget result);
void open_comment_dialog(Engine& e, std::string_view initial, DialogTarget result);

}  // namespace zv
