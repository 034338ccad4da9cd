// Display objects and the main window's display state: start-up sizes,
// monitors, full screen, the scale buffer and the window events that become
// script-visible signals.
#include "shell/display.h"

#include <algorithm>
#include <mutex>

#include "common/format.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"

namespace zv {

namespace {

constexpr size_t MAX_TITLE = 262;

std::string sjis(const char* utf8) { return utf8_to_sjis(utf8); }

// The longest prefix of at most `limit` bytes that does not split a
// two-byte character.
std::string_view cut_text(std::string_view s, size_t limit) { return s.substr(0, sjis_prefix_bytes(s, limit)); }

int32_t logical_width(const Engine& e) { return int32_t(e.displays[0].width); }
int32_t logical_height(const Engine& e) { return int32_t(e.displays[0].height); }

SavedSizes current_sizes(const DisplayState& s)
{
    return {s.client_width, s.client_height, s.presentation_width, s.presentation_height};
}

void put_sizes(DisplayState& s, const SavedSizes& saved)
{
    s.client_width = saved.client_width;
    s.client_height = saved.client_height;
    s.presentation_width = saved.presentation_width;
    s.presentation_height = saved.presentation_height;
}

// Full screen and a maximised window centre the picture in the display
// area; a plain window draws it at the top-left corner. The window then
// needs the whole picture again, at its new size and place.
void place_picture(DisplayState& s)
{
    s.repaint = true;
    if (s.full_screen || s.maximised) {
        s.view_x = (s.client_width - s.presentation_width) / 2;
        s.view_y = (s.client_height - s.presentation_height) / 2;
    } else {
        s.view_x = s.view_y = 0;
    }
}

// The size limits of a plain window, which depend on the monitor. The scale
// buffer grows to the largest size at once, so dragging never reallocates.
void apply_size_limits(Engine& e)
{
    DisplayState& s = e.display;
    if (s.full_screen || s.maximised || s.presentation_width == 0 || s.presentation_height == 0)
        return;
    const TrackingLimits t = tracking_limits(logical_width(e), logical_height(e), s.monitor_width,
                                             s.monitor_height, 0, 0);
    e.platform.set_size_limits(t.min_width, t.min_height, t.max_width, t.max_height);
    resize_scale_buffer(e, t.max_width, t.max_height);
}

void take_monitor(Engine& e)
{
    DisplayState& s = e.display;
    enumerate_monitors(e);
    s.monitor_index = find_window_monitor(e);
    const MonitorRect& m = s.monitor_list[size_t(s.monitor_index)];
    s.monitor_width = m.width;
    s.monitor_height = m.height;
}

// The full-screen display area failed to appear: back to the window with
// the sizes it had.
void return_to_window(Engine& e)
{
    DisplayState& s = e.display;
    s.full_screen = false;
    put_sizes(s, s.saved_windowed);
    s.saved_windowed = {};
    place_picture(s);
}

// The main window's monitor has a display mode of w x h at the full-screen
// colour depth.
bool monitor_offers(Engine& e, int32_t w, int32_t h)
{
    const DisplayState& s = e.display;
    const std::vector<DisplayMode> modes = e.platform.display_modes(s.monitor_index);
    return std::find(modes.begin(), modes.end(), DisplayMode{w, h, s.full_screen_depth}) != modes.end();
}

void mode_missing_notice(Engine& e, int32_t w, int32_t h)
{
    show_notice(e, "",
                format_message(sjis("PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"), {w, h}));
}

int enter_full_screen(Engine& e)
{
    DisplayState& s = e.display;
    s.full_screen = true;
    take_monitor(e);
    s.saved_windowed = current_sizes(s);

    // The display area: the monitor, or with the resolution change the size
    // the game asked for, else the smallest mode of the monitor's shape
    // that holds the game.
    const bool change_resolution = e.settings.full_screen_resolution_change;
    int32_t area_w = s.monitor_width, area_h = s.monitor_height;
    if (change_resolution) {
        if (s.requested_width > 0 && s.requested_height > 0) {
            area_w = s.requested_width;
            area_h = s.requested_height;
        } else if (auto m = choose_full_screen_mode(e.platform.display_modes(s.monitor_index), s.monitor_width,
                                                    s.monitor_height, logical_width(e), logical_height(e),
                                                    s.full_screen_depth)) {
            area_w = m->width;
            area_h = m->height;
        }
    }
    s.client_width = area_w;
    s.client_height = area_h;
    compute_presentation_size(e, logical_width(e), logical_height(e), area_w, area_h);

    if (change_resolution && !monitor_offers(e, area_w, area_h)) {
        return_to_window(e);
        mode_missing_notice(e, area_w, area_h);
        return 0;
    }
    if (!e.platform.set_full_screen(true, change_resolution, area_w, area_h)) {
        return_to_window(e);
        report_error(e, ERROR_DISPLAY_MODE, false);
        return 0;
    }
    place_picture(s);
    return 1;
}

int leave_full_screen(Engine& e)
{
    DisplayState& s = e.display;
    put_sizes(s, s.saved_windowed);
    s.saved_windowed = {};
    e.platform.set_full_screen(false, false, 0, 0);
    // A window that was maximised before comes back at its plain size.
    if (s.maximised) {
        e.platform.restore_main_window();
        if (s.saved_unmaximised.client_width > 0)
            put_sizes(s, s.saved_unmaximised);
        s.saved_unmaximised = {};
    }
    s.full_screen = false;
    s.maximised = false;
    resize_scale_buffer(e, s.presentation_width, s.presentation_height);
    take_monitor(e);
    place_picture(s);
    apply_size_limits(e);
    return 1;
}

}  // namespace

void request_screen_size(Engine& e, int32_t w, int32_t h)
{
    DisplayState& s = e.display;
    s.requested_width = w;
    s.requested_height = h;
    if (!s.full_screen || !e.settings.full_screen_resolution_change)
        return;
    // A mode the monitor does not have, or cannot switch to, ends full
    // screen with the notice or report of entering it.
    const bool offered = monitor_offers(e, w, h);
    if (!offered || !e.platform.set_full_screen(true, true, w, h)) {
        leave_full_screen(e);
        if (offered)
            report_error(e, ERROR_DISPLAY_MODE, false);
        else
            mode_missing_notice(e, w, h);
        return;
    }
    s.client_width = w;
    s.client_height = h;
    compute_presentation_size(e, logical_width(e), logical_height(e), w, h);
}

// ---- start-up ----

void init_display_object(DisplayObject& d, std::string_view title)
{
    d.opacity = 256;
    d.close_mode = CLOSE_ASK;
    d.maximise_allowed = d.index == 0 ? 1 : 0;
    d.minimise_allowed = 1;
    d.title.assign(cut_text(title, MAX_TITLE));
}

void init_displays(Engine& e)
{
    for (int i = 0; i < DISPLAY_COUNT; ++i) {
        DisplayObject& d = e.displays[size_t(i)];
        d = DisplayObject{};
        d.index = i;
        d.width = d.height = i == 0 ? 0 : 128;
        init_display_object(d, "");
    }
    DisplayState& s = e.display;
    s = DisplayState{};
    s.monitor_width = e.proc.desktop.width;
    s.monitor_height = e.proc.desktop.height;
    s.full_screen_depth = e.proc.desktop.bits_per_pixel;
}

void set_initial_display_size(Engine& e, int32_t width, int32_t height)
{
    DisplayState& s = e.display;
    s.client_width = s.presentation_width = width;
    s.client_height = s.presentation_height = height;
    s.scale_mode = 0;
    s.sizing_border = e.vm.config.sizing_border != 0;
    s.framed_window = e.vm.config.framed_window != 0;
    resize_scale_buffer(e, width, height);
}

void main_window_created(Engine& e)
{
    take_monitor(e);
    apply_size_limits(e);
}

// ---- display modes ----

int set_full_screen(Engine& e, int mode)
{
    const bool on = mode == 1;
    if (on == e.display.full_screen)
        return 0;
    return on ? enter_full_screen(e) : leave_full_screen(e);
}

void apply_full_screen_shortcut(Engine& e)
{
    // The frame carries it out, not the window's events: with the engine
    // thread, the display state belongs to the frame thread.
    if (take_full_screen_shortcut(e))
        set_full_screen(e, e.display.full_screen ? 0 : 1);
}

void compute_presentation_size(Engine& e, int32_t lw, int32_t lh, int32_t aw, int32_t ah)
{
    DisplayState& s = e.display;
    const PresentationSize p = presentation_size(e.settings.scaling_setting, !s.full_screen && s.maximised, lw, lh,
                                                 aw, ah, s.monitor_width, s.monitor_height);
    const bool changed = p.width != s.presentation_width || p.height != s.presentation_height;
    s.presentation_width = p.width;
    s.presentation_height = p.height;
    s.scale_mode = p.scale_mode;
    if (changed)
        resize_scale_buffer(e, p.width, p.height);
    place_picture(s);
}

bool resize_scale_buffer(Engine& e, int32_t w, int32_t h)
{
    DisplayState& s = e.display;
    if (w > MAX_SCALE_WIDTH) {
        s.scale_buffer.release();
        show_notice(e, "", format_message(sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"), {w, h}));
        report_error(e, ERROR_NO_MEMORY, true);
        return false;
    }
    // An empty picture needs no room; the buffer stays as it is.
    if (w <= 0 || h <= 0)
        return true;
    if (!s.scale_buffer.allocate(w, h)) {
        s.scale_buffer.release();
        report_error(e, ERROR_NO_MEMORY_FOR_FILE, true);
        return false;
    }
    return true;
}

void enumerate_monitors(Engine& e)
{
    DisplayState& s = e.display;
    s.monitor_list = e.platform.monitors();
    if (s.monitor_list.size() > MAX_MONITORS)
        s.monitor_list.resize(MAX_MONITORS);
    if (s.monitor_list.empty())
        s.monitor_list.push_back({0, 0, e.proc.desktop.width, e.proc.desktop.height});
}

int find_window_monitor(Engine& e)
{
    const auto& list = e.display.monitor_list;
    int i = e.platform.window_monitor();
    if (i < 0 || size_t(i) >= list.size())
        i = 0;
    if (list.empty() || (list[size_t(i)].width != 0 && list[size_t(i)].height != 0))
        return i;
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].width != 0 && list[k].height != 0)
            return int(k);
    return i;
}

// ---- window events ----

void display_client_resized(Engine& e, int width, int height)
{
    DisplayState& s = e.display;
    if (s.minimised)
        return;
    if (!s.full_screen && !s.maximised) {
        // A plain window keeps the game's shape: the window system's size
        // is snapped, and the picture is drawn at the client size.
        const SnappedClient snap = snap_client_size(width, height, s.monitor_width, s.monitor_height,
                                                    display_aspect(logical_width(e), logical_height(e)));
        if (snap.move_window && (snap.width != width || snap.height != height))
            e.platform.set_client_size(snap.width, snap.height);
        if (snap.width > 0)
            s.client_width = s.presentation_width = snap.width;
        if (snap.height > 0)
            s.client_height = s.presentation_height = snap.height;
        resize_scale_buffer(e, s.presentation_width, s.presentation_height);
    } else if (width > 0 && height > 0 && (width != s.client_width || height != s.client_height)) {
        // Full screen and a maximised window fit the picture into whatever
        // area the window system gave.
        s.client_width = width;
        s.client_height = height;
        compute_presentation_size(e, logical_width(e), logical_height(e), width, height);
    }
    place_picture(s);
}

void display_minimised(Engine& e, bool minimised)
{
    DisplayState& s = e.display;
    if (!minimised) {
        s.minimised = false;
        return;
    }
    s.signals.minimise_request = 1;
    if (!e.displays[0].minimise_allowed) {
        e.platform.restore_main_window();
        return;
    }
    s.minimised = true;
}

void display_maximise_requested(Engine& e)
{
    DisplayState& s = e.display;
    s.signals.maximise_request = 1;
    if (!e.displays[0].maximise_allowed) {
        e.platform.restore_main_window();
        return;
    }
    if (s.full_screen || s.maximised)
        return;
    s.maximised = true;
    s.saved_unmaximised = current_sizes(s);
}

void display_restored(Engine& e)
{
    DisplayState& s = e.display;
    s.minimised = false;
    if (s.full_screen || !s.maximised)
        return;
    s.maximised = false;
    if (s.saved_unmaximised.client_width > 0)
        put_sizes(s, s.saved_unmaximised);
    s.saved_unmaximised = {};
    resize_scale_buffer(e, s.presentation_width, s.presentation_height);
    place_picture(s);
    apply_size_limits(e);
}

void display_window_moved(Engine& e)
{
    DisplayState& s = e.display;
    const int before = s.monitor_index;
    take_monitor(e);
    if (s.monitor_index != before)
        apply_size_limits(e);
}

void display_files_dropped(Engine& e, const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    const size_t count = std::min(paths.size(), MAX_DROPPED_FILES);
    names.reserve(count);
    for (size_t k = 0; k < count; ++k)
        names.push_back(dropped_file_name(paths[k]));
    std::lock_guard lock(e.proc.process_lock);
    e.display.dropped_files = std::move(names);
}

bool display_close_requested(Engine& e, int index)
{
    DisplayObject& d = e.displays[size_t(index)];
    if (d.close_mode == CLOSE_SIGNAL_ONLY) {
        e.display.signals.close_request = 1;
        return false;
    }
    if (d.close_mode == CLOSE_ASK) {
        show_cursor_now(e);
        e.proc.suspend_frames = 1;
        const bool yes = e.platform.ask_yes_no(e.vm.config.title, sjis("終了します。よろしいですか？"));
        e.proc.suspend_frames = 0;
        if (!yes)
            return false;
    }
    if (d.close_mode != CLOSE_WINDOW_ONLY)
        e.set_quit_requested();
    return true;
}

void display_key_pressed(Engine& e, int virtual_key) { e.display.signals.last_key = virtual_key; }

void display_mouse_button_pressed(Engine& e, int button)
{
    if (button == 1 || button == 2 || button == 4)
        e.display.signals.last_mouse_button = button;
}

void display_title_double_clicked(Engine& e, int index)
{
    if (e.settings.title_double_click_request && !e.display.maximised)
        e.display.signals.title_double_click = index + 1;
}

void display_menu_command(Engine& e, int command) { e.display.signals.menu_command = command; }

int64_t* window_signal(Engine& e, uint32_t number)
{
    WindowSignals& s = e.display.signals;
    switch (number) {
    case 117:
        return &s.maximise_request;
    case 118:
        return &s.minimise_request;
    case 119:
        return &s.close_request;
    case 120:
        return &s.title_double_click;
    case 132:
        return &s.menu_command;
    case 145:
        return &s.last_key;
    case 146:
        return &s.last_mouse_button;
    }
    return nullptr;
}

// ---- dropped files ----

std::string dropped_file_name(std::string_view native_path)
{
    const bool folder = !native_path.empty() && native_path.back() == '/';
    while (!native_path.empty() && native_path.back() == '/')
        native_path.remove_suffix(1);
    std::string name = utf8_to_sjis(native_path);
    for (size_t i = 0; i < name.size(); ++i) {
        if (is_sjis_lead(uint8_t(name[i])) && i + 1 < name.size())
            ++i;
        else if (name[i] == '/')
            name[i] = '\\';
    }
    name.resize(cut_text(name, MAX_DROPPED_NAME).size());
    // The name's last byte may be the second byte of a character that
    // happens to be '\', so the separator is added without looking.
    if (folder)
        name += '\\';
    return name;
}

std::optional<std::string> dropped_file(Engine& e, int64_t index)
{
    std::lock_guard lock(e.proc.process_lock);
    const auto& list = e.display.dropped_files;
    if (index < 0 || uint64_t(index) >= list.size())
        return std::nullopt;
    return list[size_t(index)];
}

int64_t dropped_file_count(Engine& e)
{
    std::lock_guard lock(e.proc.process_lock);
    return int64_t(e.display.dropped_files.size());
}

void set_dropped_file_count(Engine& e, int64_t count)
{
    std::lock_guard lock(e.proc.process_lock);
    auto& list = e.display.dropped_files;
    if (count <= 0)
        list.clear();
    else if (uint64_t(count) < list.size())
        list.resize(size_t(count));
}

}  // namespace zv
