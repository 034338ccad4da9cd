// The window commands: open a sub-window or change any window (103), hide a
// sub-window (104), read a window's properties (105); the tray icon (98);
// and the sub-windows' share of the window events: closing, activation,
// minimise and maximise, the drag by a layer and their pictures.
#include <algorithm>

#include "common/format.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "graphics/pixel/pixel_buffer.h"
#include "shell/display.h"
#include "shell/menus.h"
#include "vm/vm.h"

namespace zv {

// The argument tables of the four commands. Indexing one by an argument name gives the id that
// BoundArguments is asked with.
constexpr CommandArguments WINDOW{"window_command"};
constexpr CommandArguments HIDE{"hide_window"};
constexpr CommandArguments QUERY{"window_query"};
constexpr CommandArguments TRAY{"tray_icon"};

namespace {

// Limits, in bytes, on the Shift JIS title and tooltip texts.
constexpr size_t MAX_TITLE = 262;
constexpr size_t MAX_TOOLTIP = 63;
// The logical width and height of a sub-window opened without width or height arguments.
constexpr int SUB_WINDOW_SIZE = 128;
// A tray icon layer must be exactly this wide and high to be used.
constexpr int TRAY_ICON_SIZE = 16;

// Turns the UTF-8 literals of this file into the Shift JIS text that notices and message boxes
// take.
std::string sjis(const char* utf8) { return utf8_to_sjis(utf8); }

// Keeps the prefix of `s` whose length sjis_prefix_bytes gives for `limit`.
std::string cut_text(std::string_view s, size_t limit) { return std::string(s.substr(0, sjis_prefix_bytes(s, limit))); }

// Computed at compile time. It is used for the command name in error reports and for building the
// menu bar.
constexpr int WINDOW_COMMAND = command_code("window_command");

std::string_view window_command_name(const Engine& e) { return command_name(e, WINDOW_COMMAND); }

// The node a layer path names, or none after 101250; `mode` says what kind.
// -1 when the path itself was refused (already reported).
int find_layer_argument(Engine& e, std::string_view name, FindMode mode, ObjectNode*& node, std::string& path)
{
    // Cleared first, so callers see a null node on every failure.
    node = nullptr;
    if (normalize_object_path(e, path, name, e.vm.trees.layers.current_path, false) < 0)
        return -1;
    // `mode` decides whether a group (a display root) or a leaf (a shape or drag layer) is looked
    // up.
    node = find_object(e, e.vm.trees.layers.root, path, mode);
    if (!node) {
        report_script_error(e, ERROR_NO_OBJECT, true, {window_command_name(e), path});
        return -1;
    }
    return 0;
}

// State 1 is open. close_window sets -1. The index is not checked here; every caller passes 0 to
// 3.
bool window_open(const Engine& e, int index) { return e.displays[size_t(index)].window_state == 1; }

// The title is kept in the display object even while its window is closed; the platform is only
// told while the window is open.
void set_title(Engine& e, DisplayObject& d, std::string_view text)
{
    // An empty title would leave the task bar entry without a name.
    d.title = text.empty() ? std::string(" ") : cut_text(text, MAX_TITLE);
    if (window_open(e, d.index))
        e.platform.set_window_title(d.index, d.title);
}

// Opens the window of sub-display `d` at its logical size; false when the
// window system gave none.
bool open_window(Engine& e, DisplayObject& d, std::string_view title)
{
    WindowOptions o;
    // Same rule as set_title: an empty title becomes one space, and a long one is cut to MAX_TITLE
    // bytes.
    o.title = title.empty() ? std::string(" ") : cut_text(title, MAX_TITLE);
    o.width = int(d.width);
    o.height = int(d.height);
    o.visible = true;
    o.framed = e.display.framed_window;
    // When the platform fails, the display object is left as it was and stays closed.
    if (!e.platform.open_sub_window(d.index, o))
        return false;
    // A framed sub-window starts at the desktop's corner, a frameless one
    // in the middle of the main window's monitor.
    if (!e.display.framed_window && !e.display.monitor_list.empty()) {
        // Centring example: a monitor at left 0 and width 1920 with a 128-wide window gives x = 0
        // + 960 - 64 = 896.
        const MonitorRect& m = e.display.monitor_list[size_t(e.display.monitor_index)];
        e.platform.move_window(d.index, m.left + m.width / 2 - int(d.width) / 2,
                               m.top + m.height / 2 - int(d.height) / 2);
    } else {
        e.platform.move_window(d.index, 0, 0);
    }
    init_display_object(d, o.title);
    d.window_state = 1;
    d.show_mode = 1;
    d.in_use = true;
    // A layer set it showed before is shown whole in the new window.
    if (ObjectNode* root = e.graphics.display_roots[size_t(d.index)])
        set_display_root(e, d.index, root);
    return true;
}

void close_window(Engine& e, int index)
{
    // Flags are cleared before the platform window goes, so window_open is already false for
    // anything the close triggers.
    DisplayObject& d = e.displays[size_t(index)];
    d.window_state = -1;
    d.in_use = false;
    d.active = false;
    d.presented = false;
    e.platform.close_sub_window(index);
}

// Resizes the client area of window `index` (the main window through its
// size handling, which keeps the game's shape).
void resize_client(Engine& e, int index, int w, int h)
{
    // Index 0 goes through the main window's own client size path. Any other index sizes the
    // sub-window directly.
    if (index == 0)
        e.platform.set_client_size(w, h);
    else
        e.platform.set_sub_window_client_size(index, w, h);
}

int apply_display_root(Engine& e, int index, std::string_view name)
{
    ObjectNode* node = nullptr;
    std::string path;
    // The old root stops being a display root even when the new one is
    // missing.
    set_display_root(e, index, nullptr);
    // A missing layer leaves the display with no root at all, because the old root was already
    // removed.
    if (find_layer_argument(e, name, FindMode::Group, node, path) < 0)
        return -1;
    set_display_root(e, index, node);
    const DisplayRootInfo root = display_root_info(e, index);
    // A zero-size root is taken back out after the notice, and a quit is requested, so the command
    // fails with -1.
    if (root.width == 0 || root.height == 0) {
        show_notice(e, "", sjis("サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"));
        set_display_root(e, index, nullptr);
        e.set_quit_requested();
        return -1;
    }
    // Only the main window is flagged for a full repaint here.
    if (index == 0)
        e.display.repaint = true;
    return 0;
}

// The main window shows its menu as the drawn menu bar; sub-windows keep
// the path for their queries but have no bar of their own.
int apply_menu_path(Engine& e, int index, DisplayObject& d, std::string_view name)
{
    // Cleared first, so a refused or missing path leaves the display with no menu.
    d.menu_path.clear();
    // An empty name on the main window rebuilds the bar from an empty path. A sub-window just
    // forgets its menu.
    if (name.empty())
        return index == 0 ? build_menu_bar(e, "", WINDOW_COMMAND) : 0;
    std::string path;
    if (normalize_object_path(e, path, name, e.vm.trees.menus.current_path, false) < 0)
        return -1;
    d.menu_path = path;
    if (index == 0)
        return build_menu_bar(e, path, WINDOW_COMMAND);
    // A sub-window's path is only checked to exist. The main window's path goes to build_menu_bar,
    // and its result is returned.
    if (!find_object(e, e.vm.trees.menus.root, path, FindMode::Any)) {
        report_script_error(e, ERROR_NO_OBJECT, true, {window_command_name(e), path});
        return -1;
    }
    return 0;
}

// 0 shaped (or shown whole where the window system has no shapes), 1 when
// the shape needs too many runs to be made.
int apply_window_shape(Engine& e, const ObjectNode* node)
{
    int64_t x = 0, y = 0;
    const PixelImage* pixels = nullptr;
    // Also returns 1 when the layer has no placement or no pixels, not only when there are too
    // many runs.
    if (!layer_placement(node, x, y, pixels) || !pixels)
        return 1;
    const auto runs = window_shape_runs(*pixels, MAX_SHAPE_RUNS);
    if (!runs)
        return 1;
    // When the platform cannot shape a window, the note goes to stderr only once, guarded by
    // shape_notice_shown. The command still counts as shaped.
    if (!e.platform.set_window_shape(*runs, pixels->width, pixels->height) && !e.display.shape_notice_shown) {
        e.display.shape_notice_shown = true;
        std::fprintf(stderr, "zarven: this window system cannot shape windows; the window stays rectangular\n");
    }
    return 0;
}

// Values above 0 minimise the window. Value 2 leaves it minimised but visible; other positive
// values also hide it. Value 0 shows, restores and repaints it. Negative values do nothing.
void minimise_or_restore(Engine& e, int index, int64_t value)
{
    if (value > 0) {
        e.platform.minimise_window(index);
        if (value != 2)
            e.platform.set_window_visible(index, false);
        return;
    }
    if (value == 0) {
        e.platform.set_window_visible(index, true);
        e.platform.restore_window(index);
        // Only the main window keeps minimised and maximised flags in DisplayState.
        if (index == 0) {
            e.display.maximised = false;
            e.display.minimised = false;
        }
        e.display.repaint = true;
        repaint_display(e, index);
    }
}

void maximise_or_restore(Engine& e, int index)
{
    DisplayState& s = e.display;
    // The maximised flag is the main window's, so it decides for sub-windows too. When it is set,
    // the call restores the window and schedules one redraw.
    if (s.maximised) {
        if (index == 0)
            e.platform.restore_main_window();
        else
            e.platform.restore_window(index);
        s.redraw_countdown = 1;
        return;
    }
    // The maximise command as the player's maximise box gives it: the
    // signal, and nothing more unless maximising is allowed.
    s.signals.maximise_request = index + 1;
    if (e.displays[size_t(index)].maximise_allowed)
        e.platform.maximise_window(index);
}

// A number selector's answer for command 105: into an integer or real
// element; a string variable is an error.
int write_number(Engine& e, uint32_t variable, int64_t element, int64_t value)
{
    // Any negative result of the store becomes -1. Success becomes 0.
    return set_numeric_element(e, variable, element, value) < 0 ? -1 : 0;
}

}  // namespace

// ---- command 103 ----

int cmd_window_command(Engine& e, const BoundArguments& a)
{
    // Display numbers are clamped to 0 to 3: 7 gives 3, -1 gives 0, and a missing argument gives
    // the main window.
    const int index = int(std::clamp<int64_t>(a.number_or(WINDOW["display"], 0), 0, 3));
    DisplayObject& d = e.displays[size_t(index)];
    DisplayState& s = e.display;
    // Full screen and maximised are the main window's states, but they gate sizing for every
    // display.
    const bool plain_window = !s.full_screen && !s.maximised;

    // Sizes count only for a plain main window.
    std::optional<int64_t> width = plain_window ? a.number(WINDOW["width"]) : std::nullopt;
    std::optional<int64_t> height = plain_window ? a.number(WINDOW["height"]) : std::nullopt;
    if (plain_window && window_open(e, index) && d.width > 0 && d.height > 0) {
        // The height follows the aspect ratio. A 640x480 display fitted to 800 gets 800 * 480 /
        // 640 = 600. The width is first capped at the monitor width, and 64-bit products keep
        // large sizes from overflowing.
        if (auto v = a.number(WINDOW["fit_width"])) {
            const int w = int(std::min<int64_t>(*v, s.monitor_width));
            resize_client(e, index, w, int(int64_t(w) * d.height / d.width));
        }
        if (auto v = a.number(WINDOW["fit_height"])) {
            const int h = int(std::min<int64_t>(*v, s.monitor_height));
            resize_client(e, index, int(int64_t(h) * d.width / d.height), h);
        }
        // A sub-window keeps its logical size whatever it was fitted to.
        if (index != 0 && (a.has(WINDOW["fit_width"]) || a.has(WINDOW["fit_height"])))
            resize_client(e, index, int(d.width), int(d.height));
    }
    // A missing width or height keeps the current one. The platform is only called when the size
    // really changes.
    if ((width || height) && window_open(e, index)) {
        const auto w = uint32_t(width.value_or(d.width)), h = uint32_t(height.value_or(d.height));
        if (w != d.width || h != d.height) {
            d.width = w;
            d.height = h;
            resize_client(e, index, int(w), int(h));
        }
    }
    // A closed display is opened here with reset position and size taken from the arguments. A
    // title is required. Display 0, or a platform failure, ends the command with -1 and no report.
    if (!window_open(e, index)) {
        d.window_x = d.window_y = 0;
        d.width = uint32_t(width.value_or(SUB_WINDOW_SIZE));
        d.height = uint32_t(height.value_or(SUB_WINDOW_SIZE));
        if (!a.has(WINDOW["title"])) {
            report_script_error(e, ERROR_WINDOW_WITHOUT_TITLE, true, {window_command_name(e)});
            return -1;
        }
        if (index == 0 || !open_window(e, d, a.text(WINDOW["title"])))
            return -1;
    }
    // Applied even on a window just opened, so d.title is cut and stored the same way in both
    // paths.
    if (a.has(WINDOW["title"]))
        set_title(e, d, a.text(WINDOW["title"]));
    // The raw value is stored, but the platform gets it clamped to 0..256 over 256: 128 gives 0.5
    // and 300 gives 1.0.
    if (auto v = a.number(WINDOW["opacity"])) {
        d.opacity = int32_t(*v);
        e.platform.set_window_opacity(index, double(std::clamp<int64_t>(*v, 0, 256)) / 256.0);
    }
    if (auto v = a.number(WINDOW["shown"])) {
        // Stored as a byte, while visibility follows the full value being at least 1. The display
        // is repainted when it is shown.
        const auto shown = uint8_t(*v);
        if (shown != d.show_mode) {
            d.show_mode = shown;
            e.platform.set_window_visible(index, *v >= 1);
            if (*v >= 1)
                repaint_display(e, index);
        }
    }
    // Either coordinate alone moves the window; the other one keeps its stored value.
    if (a.has(WINDOW["x"]) || a.has(WINDOW["y"])) {
        d.window_x = int32_t(a.number_or(WINDOW["x"], d.window_x));
        d.window_y = int32_t(a.number_or(WINDOW["y"], d.window_y));
        e.platform.move_window(index, d.window_x, d.window_y);
    }
    if (auto v = a.number(WINDOW["z_order"])) {
        // 3 (behind the main window) makes no sense for the main window itself and is refused.
        if (*v == 3 && index == 0) {
            report_script_error(e, ERROR_WINDOW_ARGUMENT, true,
                                {window_command_name(e), argument_name(e, WINDOW_COMMAND,
                                                                       WINDOW["z_order"]),
                                 *v});
            return -1;
        }
        // 1 makes the window topmost. 0, 2 and 3 first drop topmost, then place the window at the
        // top, at the bottom or behind the main window. Other values are ignored.
        switch (*v) {
        case 1:
            e.platform.set_window_order(index, WindowOrder::Topmost);
            break;
        case 0:
        case 2:
        case 3:
            e.platform.set_window_order(index, WindowOrder::NotTopmost);
            e.platform.set_window_order(index, *v == 0   ? WindowOrder::Top
                                               : *v == 2 ? WindowOrder::Bottom
                                                         : WindowOrder::BehindMain);
            break;
        default:
            break;
        }
    }
    if (auto v = a.number(WINDOW["maximise_allowed"]))
        d.maximise_allowed = uint8_t(*v);
    if (auto v = a.number(WINDOW["minimise_allowed"]))
        d.minimise_allowed = uint8_t(*v);
    if (auto v = a.number(WINDOW["close_mode"])) {
        // Only the main window's close mode is range-checked to 0..2. Sub-windows take any value
        // cut to a byte.
        if (index == 0 && (*v < 0 || *v > 2)) {
            report_script_error(e, ERROR_WINDOW_ARGUMENT, true,
                                {window_command_name(e), argument_name(e, WINDOW_COMMAND,
                                                                       WINDOW["close_mode"]),
                                 *v});
            return -1;
        }
        d.close_mode = uint8_t(*v);
    }
    if (auto v = a.number(WINDOW["flash_count"]))
        e.platform.flash_window(index, int(std::min<int64_t>(*v, INT32_MAX)),
                                int(std::min<int64_t>(a.number_or(WINDOW["flash_timeout"], 0), INT32_MAX)));
    // Arguments are applied in this fixed order. A failure returns at once, so earlier settings
    // stay applied and later ones are skipped.
    if (a.has(WINDOW["display_root"]) && apply_display_root(e, index, a.text(WINDOW["display_root"])) < 0)
        return -1;
    if (a.has(WINDOW["menu"]) && apply_menu_path(e, index, d, a.text(WINDOW["menu"])) < 0)
        return -1;
    if (a.has(WINDOW["shape_layer"])) {
        ObjectNode* node = nullptr;
        std::string path;
        if (find_layer_argument(e, a.text(WINDOW["shape_layer"]), FindMode::Leaf, node, path) < 0)
            return -1;
        // The shape always cuts the main window.
        if (apply_window_shape(e, node) != 0)
            return 1;
    }
    if (a.has(WINDOW["drag_layer"])) {
        ObjectNode* node = nullptr;
        std::string path;
        if (find_layer_argument(e, a.text(WINDOW["drag_layer"]), FindMode::Leaf, node, path) < 0)
            return -1;
        // The normalised path is stored, not the node. Each left click looks the layer up again,
        // so a layer replaced later is still found.
        s.drag_layer = path;
        s.drag_enabled = true;
    }
    // Ignored in full screen. Any value but 1 removes the box.
    if (auto v = a.number(WINDOW["maximise_box"]); v && !s.full_screen)
        s.maximise_box = *v == 1;
    // An absent argument compares unequal to 1, so only an explicit 1 raises the window.
    if (a.number(WINDOW["foreground"]) == 1)
        e.platform.raise_window(index);
    if (auto v = a.number(WINDOW["full_screen"]); v && index == 0) {
        // Only a result of 1 from set_full_screen makes the main window's display root be applied
        // again.
        if (set_full_screen(e, int(*v)) == 1)
            if (ObjectNode* root = e.graphics.display_roots[0])
                set_display_root(e, 0, root);
    }
    // Minimise and maximise come after all other settings, so they act on the window as
    // configured.
    if (auto v = a.number(WINDOW["minimise"]))
        minimise_or_restore(e, index, *v);
    if (a.has(WINDOW["maximise"]))
        maximise_or_restore(e, index);
    if (auto v = a.number(WINDOW["sizing_border"])) {
        const bool border = uint8_t(*v) != 0;
        // The flag lives in DisplayState and is shared by all displays. It is always stored but
        // reaches the platform only outside full screen.
        if (border != s.sizing_border) {
            s.sizing_border = border;
            if (!s.full_screen)
                e.platform.set_window_resizable(index, border);
        }
    }
    return 0;
}

// ---- command 104 ----

int cmd_hide_window(Engine& e, const BoundArguments& a)
{
    // Same clamp as command 103, but the main window is refused.
    const int index = int(std::clamp<int64_t>(a.number_or(HIDE["display"], 0), 0, 3));
    if (index == 0) {
        report_script_error(e, ERROR_HIDE_MAIN_WINDOW, true, {command_name(e, command_code("hide_window"))});
        return -1;
    }
    // The display stays "shown": showing it again through the shown
    // argument needs a change of that value.
    if (window_open(e, index))
        e.platform.set_window_visible(index, false);
    return 0;
}

// ---- command 105 ----

int cmd_window_query(Engine& e, const BoundArguments& a)
{
    const int index = int(std::clamp<int64_t>(a.number_or(QUERY["display"], 0), 0, 3));
    // Without a result reference there is nowhere to answer, so the command does nothing.
    if (!a.has(QUERY["result"]))
        return 0;
    const ReferenceRegisters ref = bound_reference(e, QUERY["result"]);
    // The bounds check comes first, so an unknown variable counts as not a string.
    const bool is_string =
        ref.variable < e.vm.variables.size() && e.vm.variables[ref.variable].type == VARIABLE_STRING;
    const DisplayObject& d = e.displays[size_t(index)];
    // A closed window answers "" or 0 to every selector, including exists.
    if (!window_open(e, index)) {
        if (is_string)
            return set_string_element(e, ref.variable, ref.element, "") < 0 ? -1 : 0;
        return write_number(e, ref.variable, ref.element, 0);
    }
    // The platform is asked only for selectors that need live window data.
    const auto info = [&] { return e.platform.window_info(index); };
    // The first selector given, in this order, is answered.
    static constexpr int ORDER[] = {QUERY["exists"], QUERY["opacity"], QUERY["shown"],        QUERY["active"],
                                    QUERY["title"],  QUERY["x"],       QUERY["y"],            QUERY["width"],
                                    QUERY["height"], QUERY["client_width"], QUERY["client_height"],
                                    QUERY["full_screen"], QUERY["maximised"], QUERY["monitor"], QUERY["minimised"]};
    for (const int id : ORDER) {
        if (!a.has(id))
            continue;
        if (id == QUERY["title"]) {
            // Only a string variable takes the title; others stay as they are.
            return is_string && set_string_element(e, ref.variable, ref.element, d.title) < 0 ? -1 : 0;
        }
        // Asking for x or y also refreshes the stored position from the platform.
        int64_t v = 0;
        if (id == QUERY["exists"])
            v = 1;
        else if (id == QUERY["opacity"])
            v = d.opacity;
        else if (id == QUERY["shown"])
            v = d.show_mode;
        else if (id == QUERY["active"])
            v = d.active ? 1 : 0;
        else if (id == QUERY["x"])
            v = e.displays[size_t(index)].window_x = info().x;
        else if (id == QUERY["y"])
            v = e.displays[size_t(index)].window_y = info().y;
        else if (id == QUERY["width"])
            v = d.width;
        else if (id == QUERY["height"])
            v = d.height;
        else if (id == QUERY["client_width"])
            v = info().client_width;
        else if (id == QUERY["client_height"])
            v = info().client_height;
        else if (id == QUERY["full_screen"])
            v = e.display.full_screen ? 1 : 0;
        else if (id == QUERY["maximised"])
            v = e.display.maximised ? 1 : 0;
        else if (id == QUERY["monitor"])
            v = e.display.monitor_index;
        else if (id == QUERY["minimised"])
            v = info().minimised || (index == 0 && e.display.minimised) ? 1 : 0;
        // Only the first selector found in ORDER is answered.
        return write_number(e, ref.variable, ref.element, v);
    }
    // No selector given leaves the variable unchanged.
    return 0;
}

// ---- command 98 ----

int cmd_tray_icon(Engine& e, const BoundArguments& a)
{
    DisplayState& s = e.display;
    const PixelImage* icon = nullptr;
    if (a.has(TRAY["icon_layer"])) {
        std::string path;
        const int kind = normalize_object_path(e, path, a.text(TRAY["icon_layer"]), e.vm.trees.layers.current_path,
                                               false);
        // A refused path is an error. A missing layer, below, is not.
        if (kind < 0)
            return -1;
        ObjectNode* node = find_object(e, e.vm.trees.layers.root, path, FindMode::Any);
        int64_t x = 0, y = 0;
        // A missing icon layer ends the command quietly.
        if (!node || !layer_placement(node, x, y, icon))
            return 0;
    }
    // The tooltip is stored even when the icon is being hidden, and it is used the next time the
    // icon is shown.
    if (a.has(TRAY["tooltip"]))
        s.tray_tooltip = cut_text(a.text(TRAY["tooltip"]), MAX_TOOLTIP);
    // Anything but an explicit 1, including no show argument, hides the icon.
    if (a.number_or(TRAY["show"], 0) != 1) {
        s.tray_shown = false;
        s.tray_custom_icon = false;
        e.platform.set_tray_icon(false, {}, nullptr);
    } else {
        s.tray_custom_icon = false;
        if (a.has(TRAY["icon_layer"])) {
            // Only a layer of exactly 16x16 pixels becomes the icon. Otherwise a message box is
            // shown and the default icon is used.
            if (icon && icon->width == TRAY_ICON_SIZE && icon->height == TRAY_ICON_SIZE)
                s.tray_custom_icon = true;
            else
                e.platform.message_box("", format_message(sjis("ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"),
                                                          {TRAY_ICON_SIZE, TRAY_ICON_SIZE}));
        }
        s.tray_shown = true;
        // The layer's pixels are passed only when they were accepted, so the pointer use is
        // guarded by tray_custom_icon.
        e.platform.set_tray_icon(true, s.tray_tooltip, s.tray_custom_icon ? icon->pixels.data() : nullptr);
    }
    if (a.has(TRAY["menu"])) {
        std::string path;
        if (normalize_object_path(e, path, a.text(TRAY["menu"]), e.vm.trees.menus.current_path, false) < 0)
            return -1;
        // A menu path that names nothing is ignored, and the previous tray menu stays.
        if (find_object(e, e.vm.trees.menus.root, path, FindMode::Any))
            s.tray_menu = path;
    }
    return 0;
}

// ---- the sub-windows' events and pictures ----

void present_sub_window(Engine& e, int index, const PixelImage& canvas)
{
    const DisplayObject& d = e.displays[size_t(index)];
    // Skipped when the window is closed or its show mode is 0. A window hidden by command 104
    // keeps its show mode and is still presented.
    if (d.window_state != 1 || d.show_mode == 0)
        return;
    e.platform.present_sub_window(index, canvas.pixels.data(), canvas.width, canvas.height, canvas.pitch());
}

void sub_window_close_requested(Engine& e, int index)
{
    // Only sub-windows 1 to 3 that are open are handled here.
    if (index < 1 || index > 3 || !window_open(e, index))
        return;
    // display_close_requested decides; when it says no, the window stays open.
    if (!display_close_requested(e, index))
        return;
    close_window(e, index);
}

void sub_window_active_changed(Engine& e, int index, bool active)
{
    if (index >= 1 && index <= 3 && window_open(e, index))
        e.displays[size_t(index)].active = active;
}

// Only the change to minimised matters. A minimise that is not allowed is undone at once, after
// the request signal has been raised.
void sub_window_minimised(Engine& e, int index, bool minimised)
{
    if (index < 1 || index > 3 || !window_open(e, index) || !minimised)
        return;
    e.display.signals.minimise_request = index + 1;
    if (!e.displays[size_t(index)].minimise_allowed)
        e.platform.restore_window(index);
}

void sub_window_maximise_requested(Engine& e, int index)
{
    if (index < 1 || index > 3 || !window_open(e, index))
        return;
    e.display.signals.maximise_request = index + 1;
    // A sub-window keeps its logical size: a maximise it is not allowed is
    // undone, an allowed one is taken back by its size handling.
    e.platform.restore_window(index);
}

void window_left_click(Engine& e, int index, int client_x, int client_y)
{
    DisplayState& s = e.display;
    // Dragging works only after command 103 named a drag layer, and only for displays 0 to 3.
    if (!s.drag_enabled || index < 0 || index > 3)
        return;
    ObjectNode* node = find_object(e, e.vm.trees.layers.root, s.drag_layer, FindMode::Leaf);
    int64_t lx = 0, ly = 0;
    const PixelImage* pixels = nullptr;
    if (!node || !layer_placement(node, lx, ly, pixels) || !pixels)
        return;
    // The point in the display's logical coordinates.
    int32_t x = client_x, y = client_y;
    // Only the main window maps client coordinates to logical ones through its view and
    // presentation size. Sub-windows are drawn at their logical size, so client coordinates are
    // used as they are.
    if (index == 0)
        client_to_logical(x, y, s.view_x, s.view_y, int32_t(e.displays[0].width), int32_t(e.displays[0].height),
                          s.presentation_width, s.presentation_height);
    if (x < 0 || y < 0 || x >= pixels->width || y >= pixels->height)
        return;
    // The point relative to the layer: a layer at (100, 50) clicked at (110, 60) gives pixel (10,
    // 10).
    const int64_t px = x - lx, py = y - ly;
    if (px < 0 || py < 0 || px >= pixels->width || py >= pixels->height)
        return;
    // Pixels whose low 24 bits are all zero do not start a drag; the top byte is ignored.
    if ((pixels->pixel(int32_t(px), int32_t(py)) & 0x00FFFFFFu) == 0)
        return;
    e.platform.begin_window_drag(index);
}

void tray_clicked(Engine& e, bool menu)
{
    // The next frame shows the whole picture; the frame's thread draws it.
    e.platform.raise_window(0);
    // The main window is raised, and the next frame draws the whole picture. A menu is only asked
    // for while the tray icon is shown.
    e.display.repaint = true;
    if (menu && e.display.tray_shown)
        e.display.tray_menu_requested = true;
}

void apply_screen_saver_switch(Engine& e)
{
    // A screen-saver build lets the screen saver start whatever the switch.
    const bool blocked = e.vm.scheduler.system.block_screen_saver != 0 && !e.proc.screen_saver_mode;
    // The platform is only called when the blocked state changes.
    if (e.display.screen_saver_blocked == int8_t(blocked))
        return;
    e.display.screen_saver_blocked = int8_t(blocked);
    e.platform.allow_screen_saver(!blocked);
}

// Splits each row into maximal spans of pixels whose low 24 bits are not zero, stored as {row,
// first x, end x exclusive}. For example, the row 0 0 5 5 0 5 gives {y,2,4} and {y,5,6}.
std::optional<std::vector<ShapeRun>> window_shape_runs(const PixelImage& shape, size_t limit)
{
    std::vector<ShapeRun> runs;
    // An image without pixels gives an empty list, not nullopt.
    if (!shape.pixels)
        return runs;
    for (int32_t y = 0; y < shape.height; ++y) {
        int32_t x = 0;
        while (x < shape.width) {
            while (x < shape.width && (shape.pixel(x, y) & 0x00FFFFFFu) == 0)
                ++x;
            if (x >= shape.width)
                break;
            const int32_t start = x;
            while (x < shape.width && (shape.pixel(x, y) & 0x00FFFFFFu) != 0)
                ++x;
            // Once another run would pass `limit`, the whole shape is refused with nullopt instead
            // of being cut short.
            if (runs.size() >= limit)
                return std::nullopt;
            runs.push_back({y, start, x});
        }
    }
    return runs;
}

}  // namespace zv
