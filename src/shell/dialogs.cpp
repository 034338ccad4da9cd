// The engine's own dialogs: the one-line input of the message dialog and
// the comment editor of the system call. They are drawn inside the main
// window and keep the keyboard while open; the game waits until they close.
#include <cstdio>

#include "common/sjis.h"
#include "engine/engine.h"
#include "shell/menu_layout.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The most the edit fields hand back, as the game's buffers hold it.
constexpr size_t MAX_DIALOG_TEXT = 4095;
// The comment editor takes this many bytes.
constexpr size_t MAX_COMMENT_TEXT = 256;

size_t limit_of(const DialogState& d)
{
    if (d.kind == DialogKind::Comment)
        return MAX_COMMENT_TEXT;
    return d.max_bytes > 0 ? std::min(d.max_bytes, MAX_DIALOG_TEXT) : MAX_DIALOG_TEXT;
}

// The start of the character before `at` (a line break counts as one).
size_t previous_character(std::string_view text, size_t at)
{
    if (at >= 2 && text.substr(at - 2, 2) == "\r\n")
        return at - 2;
    size_t last = 0, i = 0;
    while (i < at) {
        last = i;
        i += sjis_char_size(text, i);
    }
    return last;
}

// The end of the character that starts at `at`.
size_t next_character(std::string_view text, size_t at)
{
    if (at >= text.size())
        return text.size();
    if (text.substr(at, 2) == "\r\n")
        return at + 2;
    return at + sjis_char_size(text, at);
}

// Puts committed text in at the caret, as much as the limit lets in.
// Line breaks go into the comment editor as CR LF; other control
// characters, and line breaks in the one-line field, are dropped.
void insert_text(DialogState& d, std::string_view sjis)
{
    std::string clean;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const uint8_t c = uint8_t(sjis[i]);
        if (is_sjis_lead(c) && i + 1 < sjis.size()) {
            clean += sjis.substr(i, 2);
            ++i;
        } else if (c == '\n' && d.kind == DialogKind::Comment) {
            clean += "\r\n";
        } else if (c >= 32 && c != 127) {
            clean += char(c);
        }
    }
    // Typing over a selected text replaces it.
    if (d.selected) {
        d.selected = false;
        d.text.clear();
        d.caret = 0;
    }
    const size_t limit = limit_of(d);
    const size_t room = limit > d.text.size() ? limit - d.text.size() : 0;
    const size_t n = sjis_prefix_bytes(clean, room);
    d.caret = std::min(d.caret, d.text.size());
    d.text.insert(d.caret, clean, 0, n);
    d.caret += n;
}

// Moves the caret in the edit field or removes a character beside it:
// Left, Right, Home and End (to the ends of the caret's line in the comment
// editor), Backspace and Delete.
void edit_key(DialogState& d, int vk)
{
    constexpr int BACKSPACE = 8, END = 35, HOME = 36, LEFT = 37, RIGHT = 39, DELETE = 46;
    // A selected text goes whole with Backspace or Delete; a caret key
    // leaves the selection at that end.
    if (d.selected) {
        d.selected = false;
        if (vk == BACKSPACE || vk == DELETE) {
            d.text.clear();
            d.caret = 0;
            return;
        }
        if (vk == LEFT || vk == HOME) {
            d.caret = 0;
            return;
        }
        if (vk == RIGHT || vk == END) {
            d.caret = d.text.size();
            return;
        }
    }
    const std::string_view text = d.text;
    const size_t caret = std::min(d.caret, text.size());
    switch (vk) {
    case LEFT:
        d.caret = previous_character(text, caret);
        break;
    case RIGHT:
        d.caret = next_character(text, caret);
        break;
    case HOME: {
        // The caret never sits inside a CR LF: the line starts after the
        // last one that ends at or before it.
        const size_t line = caret >= 2 ? text.rfind("\r\n", caret - 2) : text.npos;
        d.caret = line == text.npos ? 0 : line + 2;
        break;
    }
    case END: {
        const size_t line = text.find("\r\n", caret);
        d.caret = line == text.npos ? text.size() : line;
        break;
    }
    case BACKSPACE:
        if (caret > 0) {
            const size_t from = previous_character(text, caret);
            d.text.erase(from, caret - from);
            d.caret = from;
        }
        break;
    case DELETE:
        if (caret < text.size())
            d.text.erase(caret, next_character(text, caret) - caret);
        break;
    default:
        break;
    }
}

void open_dialog(MenuState& m, DialogState d)
{
    // A dialog takes over from an open menu.
    m.mode = MenuMode::None;
    m.chain.clear();
    m.highlight.clear();
    m.dialog = std::move(d);
}

// Opens the dialog and turns text input on over its edit field.
void start_dialog(Engine& e, DialogState&& d)
{
    MenuState& m = e.desk.menus;
    DialogLayout l;
    {
        std::lock_guard lock(m.lock);
        open_dialog(m, std::move(d));
        l = layout_dialog(e, m);
    }
    e.platform.set_text_input(true, l.edit.x, l.edit.y, l.edit.w, l.edit.h);
    e.display.repaint = true;
}

}  // namespace

void open_input_dialog(Engine& e, std::string_view caption, std::string_view prompt, std::string_view initial,
                       size_t max_bytes, DialogTarget text, DialogTarget result)
{
    DialogState d;
    d.kind = DialogKind::Input;
    d.title = caption;
    d.prompt = prompt;
    d.max_bytes = max_bytes;
    d.text_target = text;
    d.result_target = result;
    // The starting text is put in whole; only what is typed is limited.
    d.text = std::string(initial.substr(0, sjis_prefix_bytes(initial, MAX_DIALOG_TEXT)));
    d.caret = d.text.size();
    // As in a desktop edit field that gets the focus, the starting text is
    // selected, so that typing replaces it.
    d.selected = !d.text.empty();
    start_dialog(e, std::move(d));
}

void open_comment_dialog(Engine& e, std::string_view initial, DialogTarget result)
{
    DialogState d;
    d.kind = DialogKind::Comment;
    d.title = utf8_to_sjis("コメント編集");
    d.result_target = result;
    d.text = std::string(initial.substr(0, sjis_prefix_bytes(initial, MAX_DIALOG_TEXT)));
    d.caret = d.text.size();
    start_dialog(e, std::move(d));
}

void close_dialog(MenuState& m, bool ok)
{
    DialogState& d = m.dialog;
    DialogOutcome out;
    out.kind = d.kind;
    out.ok = ok;
    out.text = d.text;
    out.text_target = d.text_target;
    out.result_target = d.result_target;
    m.pending_dialog = std::move(out);
    m.dialog = DialogState{};
}

void finish_dialog(Engine& e, const DialogOutcome& o)
{
    e.platform.set_text_input(false, 0, 0, 0, 0);
    e.display.repaint = true;
    const DialogTarget& r = o.result_target;
    if (o.kind == DialogKind::Input) {
        // The input dialog has no Cancel button: whatever closed it, the
        // result is 1; the text is taken when OK closed it.
        if (r.given)
            set_numeric_element(e, r.variable, r.element, int64_t{1});
        if (o.ok && o.text_target.given)
            set_string_element(e, o.text_target.variable, o.text_target.element, o.text);
        return;
    }
    if (o.kind == DialogKind::Comment) {
        if (o.ok)
            e.desk.comment_text = o.text;
        e.desk.comment_result = o.ok ? 1 : 0;
        if (r.given)
            set_numeric_element(e, r.variable, r.element, int64_t{e.desk.comment_result});
    }
}

bool dialog_key(Engine& e, MenuState& m, int vk, bool down)
{
    constexpr int BACKSPACE = 8, TAB = 9, RETURN = 13, ESCAPE = 27, END = 35, HOME = 36, LEFT = 37, RIGHT = 39,
                  DELETE = 46;
    (void)e;
    DialogState& d = m.dialog;
    // Releases reach the game too, so that a key held when the dialog
    // opened does not stay down for it.
    if (!down)
        return false;
    const bool comment = d.kind == DialogKind::Comment;
    switch (vk) {
    case RETURN:
        if (!d.composing.empty())
            break;  // the input method confirms its own text
        if (comment && d.focus == 0)
            insert_text(d, "\n");
        else
            close_dialog(m, !(comment && d.focus == 2));
        break;
    case ESCAPE:
        // Only the comment editor has a Cancel button.
        if (comment && d.composing.empty())
            close_dialog(m, false);
        break;
    case TAB:
        d.focus = (d.focus + 1) % (comment ? 3 : 2);
        break;
    case BACKSPACE:
    case END:
    case HOME:
    case LEFT:
    case RIGHT:
    case DELETE:
        // While the input method composes, these keys are its own.
        if (d.focus == 0 && d.composing.empty())
            edit_key(d, vk);
        break;
    default:
        break;
    }
    return true;
}

bool dialog_mouse(Engine& e, MenuState& m, int button, bool down, int x, int y)
{
    if (button != 1)
        return down;
    const DialogLayout l = layout_dialog(e, m);
    if (down) {
        if (l.edit.contains(x, y)) {
            m.dialog.focus = 0;
            m.dialog.selected = false;
        }
        return true;
    }
    if (l.ok.contains(x, y))
        close_dialog(m, true);
    else if (l.has_cancel && l.cancel.contains(x, y))
        close_dialog(m, false);
    return false;
}

bool menus_text(Engine& e, std::string_view utf8)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    // A box over the dialog takes no text.
    if (!m.boxes.empty())
        return false;
    if (m.dialog.kind == DialogKind::None) {
        std::fprintf(stderr, "zarven: warning: text: no dialog is open to type into\n");
        return false;
    }
    m.dialog.composing.clear();
    m.dialog.focus = 0;
    insert_text(m.dialog, utf8_to_sjis(utf8));
    return true;
}

void menus_composition(Engine& e, std::string_view utf8)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    if (m.dialog.kind != DialogKind::None)
        m.dialog.composing = std::string(utf8);
}

bool dialog_open(Engine& e)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    return m.dialog.kind != DialogKind::None;
}

}  // namespace zv
