// Boxes drawn in the engine's own window: notices, questions, the scripts'
// message boxes and the error dialog. A box is modal as on the desktop: the
// code that asked waits for the answer, while the box keeps the window
// alive in a loop of its own (events pumped, the picture repainted, frames
// counted, signals and --input heard). Nothing is started outside the
// process, and every box can be left with the keyboard.
#include <cstdio>
#include <functional>

#include "common/sjis.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "shell/display.h"
#include "shell/input.h"
#include "shell/menu_layout.h"
#include "shell/shell.h"

namespace zv {

namespace {

constexpr int BACKSPACE = 8, TAB = 9, RETURN = 13, SHIFT = 16, ALT = 18, ESCAPE = 27, SPACE = 32, PAGE_UP = 33,
              PAGE_DOWN = 34, END = 35, HOME = 36, LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40, LEFT_SHIFT = 160,
              RIGHT_SHIFT = 161, LEFT_ALT = 164, RIGHT_ALT = 165;
// How often an open box looks at its window, as a frame at 60 per second.
constexpr uint32_t BOX_FRAME_MS = 16;

bool is_alt(int vk) { return vk == ALT || vk == LEFT_ALT || vk == RIGHT_ALT; }
bool is_shift(int vk) { return vk == SHIFT || vk == LEFT_SHIFT || vk == RIGHT_SHIFT; }

void press(BoxState& b, int button)
{
    if (button < 0 || button >= int(b.buttons.size()) || button == b.disabled || b.answer >= 0)
        return;
    if (button == b.keep_open) {
        b.keep_open_presses += 1;
        return;
    }
    b.answer = button;
}

void move_focus(BoxState& b, int step)
{
    const int n = int(b.buttons.size());
    for (int k = 1; k <= n; ++k) {
        const int i = ((b.focus + step * k) % n + n) % n;
        if (i != b.disabled) {
            b.focus = i;
            return;
        }
    }
}

void scroll_by(Engine& e, MenuState& m, int lines)
{
    BoxState& b = m.boxes.back();
    const BoxLayout l = layout_top_box(e, m);
    b.scroll = std::clamp(b.scroll + lines, 0, l.max_scroll());
}

int button_at(const BoxLayout& l, int x, int y)
{
    for (size_t i = 0; i < l.buttons.size(); ++i)
        if (l.buttons[i].contains(x, y))
            return int(i);
    return -1;
}

// The window's events while a box is open. The box takes the keyboard and
// the mouse; the window can still be moved, resized, switched to full
// screen and minimised. Closing the window waits until the box is
// answered, as a window whose box is open is disabled on the desktop; the
// close box of a box's own window answers the box as Escape would.
class BoxEvents final : public WindowEvents {
public:
    BoxEvents(Engine& e, bool own) : e_(e), own_(own) {}
    bool close_waiting = false;
    bool own_closed = false;

    void on_close_requested() override { (own_ ? own_closed : close_waiting) = true; }
    void on_active_changed(bool active) override
    {
        if (own_)
            return;
        e_.proc.main_window_active = active;
        e_.displays[0].active = active;
    }
    void on_key(int vk, bool down) override { window_key_event(e_, vk, down); }
    void on_mouse_move(int x, int y) override { window_mouse_move(e_, x, y); }
    void on_mouse_button(int button, bool down) override { window_mouse_button(e_, button, down); }
    void on_wheel(int notches) override
    {
        MenuState& m = e_.desk.menus;
        std::lock_guard lock(m.lock);
        box_wheel(e_, m, notches);
    }
    void on_pad_state(int pad, uint32_t x, uint32_t y, uint32_t buttons) override
    {
        input_pad_state(e_, pad, x, y, buttons);
    }
    void on_client_resized(int w, int h) override
    {
        if (own_)
            return;
        display_client_resized(e_, w, h);
        e_.display.repaint = true;
    }
    void on_minimised(bool minimised) override
    {
        if (!own_)
            display_minimised(e_, minimised);
    }
    void on_maximise_requested() override
    {
        if (!own_)
            display_maximise_requested(e_);
    }
    void on_restored() override
    {
        if (!own_)
            display_restored(e_);
    }
    void on_moved() override
    {
        if (!own_)
            display_window_moved(e_);
    }
    void on_sub_window_active_changed(int index, bool active) override
    {
        sub_window_active_changed(e_, index, active);
    }
    void on_sub_window_minimised(int index, bool minimised) override { sub_window_minimised(e_, index, minimised); }

private:
    Engine& e_;
    bool own_;
};

// What a box says on stderr when no window can show it.
void write_box(const BoxState& b)
{
    std::fprintf(stderr, "[notice %s]\n%s\n", sjis_to_utf8(b.caption).c_str(), sjis_to_utf8(b.text).c_str());
}

// Shows the box and waits for its answer: the index of the button pressed,
// or the box's dismiss button when the box was taken down (a signal, the
// end of --frames) or is not shown because the run is ending.
int run_box(Engine& e, BoxState box, const std::function<void()>& keep_open_action = {})
{
    MenuState& m = e.desk.menus;
    {
        std::lock_guard lock(m.lock);
        if (m.boxes_taken_down || e.proc.end_signal != 0)
            return box.dismiss;
    }
    show_cursor_now(e);
    // A box before the game's text is set up draws with the system's fonts,
    // which the set-up replaces with the game's own.
    if (!e.text.source) {
        e.text.source = create_system_glyph_source(e.options.font_aliases, {});
        e.text.fonts = e.text.source->faces();
        e.text.cache.clear();
    }
    // A box due before the main window exists opens a window of its own,
    // of its own size, titled with its caption.
    const bool own = !e.platform.has_main_window();
    if (own) {
        const DesktopInfo d = e.platform.desktop();
        box.desktop_width = d.width;
        box.desktop_height = d.height;
        const BoxLayout l = layout_box(e, box, 0, 0);
        WindowOptions o;
        o.title = box.caption;
        o.width = l.frame.w;
        o.height = l.frame.h;
        o.visible = true;
        if (!e.platform.create_main_window(o)) {
            write_box(box);
            return box.dismiss;
        }
        box.own_width = l.frame.w;
        box.own_height = l.frame.h;
        e.platform.raise_main_window();
    } else if (!e.platform.window_info(0).visible) {
        // The window is shown at the first frame; a box before it shows it.
        e.platform.show_main_window();
    }
    size_t depth = 0;
    {
        std::lock_guard lock(m.lock);
        m.boxes.push_back(std::move(box));
        depth = m.boxes.size();
        m.box_alt_held = false;
    }

    BoxEvents events(e, own);
    int64_t ticks_before_first_frame = 0;
    bool taken_down = false;
    auto answered = [&] {
        std::lock_guard lock(m.lock);
        return m.boxes[depth - 1].answer >= 0;
    };
    for (;;) {
        // Calls queued by other threads run here too, so a box of the
        // engine or sound thread can open over this one.
        e.platform.pump_events(events);
        if (own && events.own_closed) {
            std::lock_guard lock(m.lock);
            press(m.boxes[depth - 1], m.boxes[depth - 1].dismiss);
        }
        if (take_termination_signal(e) || e.proc.end_signal != 0)
            taken_down = true;
        if (e.raise_channel && e.raise_channel->poll())
            e.platform.raise_main_window();
        int actions = 0;
        {
            std::lock_guard lock(m.lock);
            actions = std::exchange(m.boxes[depth - 1].keep_open_presses, 0);
        }
        for (; actions > 0 && keep_open_action; --actions)
            keep_open_action();
        if (taken_down || answered())
            break;
        deliver_scripted_input(e);
        if (answered())
            break;
        // A box holds the frame, but frames go on counting; before the
        // first frame the box counts its own.
        const int64_t frame =
            e.proc.frame_counter > 0 ? int64_t(++e.proc.frame_counter) : ++ticks_before_first_frame;
        if (e.options.frames >= 0 && frame >= e.options.frames) {
            // The run ends here with the box open: the window's picture is
            // taken now, while it shows the box.
            present_window_furniture(e);
            if (!e.options.screenshot_window.empty() && write_window_screenshot(e, e.options.screenshot_window))
                e.options.screenshot_window.clear();
            request_close(e);
            taken_down = true;
            break;
        }
        if (!own) {
            apply_full_screen_shortcut(e);
            if (e.display.repaint) {
                e.display.repaint = false;
                repaint_display(e, 0);
            }
        }
        present_window_furniture(e);
        sleep_real_time(BOX_FRAME_MS);
    }

    int answer = -1;
    {
        std::lock_guard lock(m.lock);
        answer = m.boxes[depth - 1].answer;
        if (answer < 0)
            answer = m.boxes[depth - 1].dismiss;
        m.boxes.erase(m.boxes.begin() + ptrdiff_t(depth - 1));
        if (taken_down)
            m.boxes_taken_down = true;
    }
    if (own) {
        e.platform.destroy_main_window();
    } else {
        e.display.repaint = true;
        present_window_furniture(e);
    }
    // A close of the window that waited for the box goes on now, when the
    // run is ending anyway.
    if (events.close_waiting && e.quit_requested())
        e.platform.post_close();
    return answer;
}

std::string yes_label() { return utf8_to_sjis("はい"); }
std::string no_label() { return utf8_to_sjis("いいえ"); }
std::string cancel_label() { return utf8_to_sjis("キャンセル"); }

class WindowBoxes final : public BoxPresenter {
public:
    explicit WindowBoxes(Engine& e) : e_(e) {}

    // A notice: OK alone, which Return and Escape both press.
    void message_box(std::string_view caption, std::string_view text) override
    {
        BoxState b;
        b.caption = caption;
        b.text = text;
        b.buttons = {"OK"};
        b.escape = 0;
        run_box(e_, std::move(b));
    }

    // Yes and No with the information sign; Escape answers No.
    bool ask_yes_no(std::string_view caption, std::string_view text) override
    {
        BoxState b;
        b.caption = caption;
        b.text = text;
        b.icon = MessageIcon::Information;
        b.buttons = {yes_label(), no_label()};
        b.escape = 1;
        b.dismiss = 1;
        return run_box(e_, std::move(b)) == 0;
    }

    int show_message_box(const MessageBoxRequest& r) override
    {
        BoxState b;
        b.caption = r.caption;
        b.text = r.text;
        b.icon = r.icon;
        switch (r.buttons) {
        case MessageButtons::Ok: b.buttons = {"OK"}; break;
        case MessageButtons::OkCancel: b.buttons = {"OK", cancel_label()}; break;
        case MessageButtons::YesNo: b.buttons = {yes_label(), no_label()}; break;
        case MessageButtons::YesNoCancel: b.buttons = {yes_label(), no_label(), cancel_label()}; break;
        }
        const int count = int(b.buttons.size());
        b.focus = r.default_button >= 1 && r.default_button <= count ? r.default_button - 1 : 0;
        // Escape presses Cancel, or No, or the one OK.
        b.escape = count - 1;
        b.dismiss = b.escape;
        return run_box(e_, std::move(b)) + 1;
    }

    // Edit (debug mode only; greyed without a script line to open) opens
    // the editor and leaves the dialog open; Exit ends it. Escape does
    // nothing: the dialog is left through its Exit button.
    void show_error_dialog(const ErrorDialogRequest& r) override
    {
        BoxState b;
        b.caption = r.caption;
        b.text = r.text;
        b.icon = MessageIcon::None;
        if (r.debug_mode) {
            b.buttons = {utf8_to_sjis("編集(E)"), utf8_to_sjis("終了(X)")};
            b.keep_open = 0;
            if (r.edit_enabled) {
                b.focus = 0;
            } else {
                b.disabled = 0;
                b.focus = 1;
            }
        } else {
            b.buttons = {utf8_to_sjis("終了(X)")};
        }
        b.dismiss = int(b.buttons.size()) - 1;
        run_box(e_, std::move(b), r.open_editor);
    }

private:
    Engine& e_;
};

}  // namespace

bool box_key(Engine& e, MenuState& m, int vk, bool down)
{
    BoxState& b = m.boxes.back();
    // Modifiers and every release go on to the game, so that no key stays
    // down for it; Alt stays the engine's for Alt+Enter.
    if (is_alt(vk))
        m.box_alt_held = down;
    if (!down || is_alt(vk) || is_shift(vk))
        return false;
    if (b.answer >= 0)
        return true;
    switch (vk) {
    case RETURN:
        if (m.box_alt_held)
            return false;
        press(b, b.focus);
        break;
    case SPACE:
        press(b, b.focus);
        break;
    case ESCAPE:
        press(b, b.escape);
        break;
    case TAB:
    case RIGHT:
        move_focus(b, 1);
        break;
    case LEFT:
    case BACKSPACE:
        move_focus(b, -1);
        break;
    case UP:
        scroll_by(e, m, -1);
        break;
    case DOWN:
        scroll_by(e, m, 1);
        break;
    case PAGE_UP:
    case PAGE_DOWN: {
        const int page = std::max(1, layout_top_box(e, m).visible_lines - 1);
        scroll_by(e, m, vk == PAGE_UP ? -page : page);
        break;
    }
    case HOME:
        b.scroll = 0;
        break;
    case END:
        scroll_by(e, m, int(layout_top_box(e, m).lines.size()));
        break;
    default:
        break;
    }
    return true;
}

bool box_mouse_move(Engine& e, MenuState& m, int x, int y)
{
    BoxState& b = m.boxes.back();
    const int hit = button_at(layout_top_box(e, m), x, y);
    b.hover = hit != b.disabled ? hit : -1;
    return true;
}

bool box_mouse_button(Engine& e, MenuState& m, int button, bool down, int x, int y)
{
    if (button != 1)
        return down;
    BoxState& b = m.boxes.back();
    const BoxLayout l = layout_top_box(e, m);
    const int hit = button_at(l, x, y);
    if (down) {
        b.held = hit;
        if (hit >= 0 && hit != b.disabled)
            b.focus = hit;
        // A click on the scroll bar turns a page towards it.
        if (l.scrolls && l.scrollbar.contains(x, y)) {
            const int page = std::max(1, l.visible_lines - 1);
            const int thumb = l.scrollbar.y + l.scrollbar.h * std::clamp(b.scroll, 0, l.max_scroll()) /
                                                  std::max(1, int(l.lines.size()));
            scroll_by(e, m, y < thumb ? -page : page);
        }
        return true;
    }
    // A button is pressed when the mouse goes up over the one it went down on.
    if (hit >= 0 && hit == b.held)
        press(b, hit);
    b.held = -1;
    return false;
}

void box_wheel(Engine& e, MenuState& m, int notches)
{
    if (!m.boxes.empty())
        scroll_by(e, m, -3 * notches);
}

void box_dismiss(MenuState& m)
{
    BoxState& b = m.boxes.back();
    press(b, b.dismiss);
}

std::unique_ptr<BoxPresenter> create_window_boxes(Engine& e) { return std::make_unique<WindowBoxes>(e); }

}  // namespace zv
