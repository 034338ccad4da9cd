// The message: commands fill its text and codes while the task runs; once
// the task ends it with message_end, the scheduler calls advance_message
// every pass and the output loop reveals the characters at their delay,
// with click waits, line and page breaks and Japanese line breaking.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "graphics/pixel/pixel_buffer.h"
#include "platform/files.h"
#include "text/line_break.h"
#include "text/text.h"
#include "vm/vm.h"

namespace zv {

namespace {

// These argument tables are indexed by name at compile time, as the static_assert in
// cmd_message_settings relies on.
constexpr CommandArguments SETTINGS{"message_settings"};
constexpr CommandArguments QUERY{"message_query"};
constexpr CommandArguments APPEND_TEXT{"message_append_text"};
constexpr CommandArguments APPEND_VALUE{"message_append_value"};

// The text buffer holds 8192 bytes with its terminator; appends stop short
// of it as the limits of each command say.
constexpr size_t TEXT_APPEND_LIMIT = 8191;
constexpr size_t VALUE_TOTAL_LIMIT = 8189;
constexpr size_t VALUE_LIMIT = 1024;
// An append is refused when it would bring the code count to this limit.
constexpr size_t CODE_LIMIT = 8192;

// Gives lead·256 + trail when the text converts to exactly two Shift_JIS bytes, and 0 otherwise.
uint16_t sjis_pair(std::string_view utf8)
{
    const std::string s = utf8_to_sjis(utf8);
    return s.size() == 2 ? uint16_t(uint8_t(s[0]) << 8 | uint8_t(s[1])) : 0;
}

// Characters that may not begin a line, and those that may not end one.
struct BreakLists {
    std::vector<uint16_t> no_begin, no_end;
    uint16_t exclamation = 0, question = 0;

    BreakLists()
    {
        for (const char* c : {"ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "ゃ", "ゅ", "ょ", "っ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ャ",
                              "ュ", "ョ", "ッ", "。", "、", "」", "』", "）"})
            no_begin.push_back(sjis_pair(c));
        for (const char* c : {"「", "『", "（"})
            no_end.push_back(sjis_pair(c));
        exclamation = sjis_pair("！");
        question = sjis_pair("？");
    }
};

const BreakLists& break_lists()
{
    // The lists are built once, on first use.
    static const BreakLists lists;
    return lists;
}

bool contains(const std::vector<uint16_t>& list, uint16_t c) { return std::find(list.begin(), list.end(), c) != list.end(); }

// Copies the current style into a code. The delay is left for the caller to set.
MessageCode styled_code(const MessageState& m, char code)
{
    MessageCode c;
    c.code = code;
    c.width = uint16_t(m.style.size);
    c.height = uint16_t(m.style.height);
    c.color_1 = m.style.color_1;
    c.color_2 = m.style.color_2;
    c.gradient = m.style.gradient;
    c.rotation = m.style.rotation;
    c.bold = m.style.bold;
    return c;
}

// Clears the text, codes and flags but leaves the pen position, style and keys as they are.
void reset_message(MessageState& m)
{
    m.text.clear();
    m.codes.clear();
    m.byte_position = 0;
    m.code_position = 0;
    m.reset_pending = false;
    m.waiting_for_click = false;
    m.instant = false;
    // The next message's first character starts its own clock.
    m.restart_timing = true;
}

// Appends characters with the current style; `text` has been checked.
int append_characters(Engine& e, std::string_view text)
{
    MessageState& m = e.text.message;
    // Counts the characters before appending, so a message that would pass the code limit is
    // refused whole and nothing is appended.
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters)
        i += sjis_char_size(text, i);
    if (m.codes.size() + characters >= CODE_LIMIT) {
        report_script_error(e, ERROR_MESSAGE_FULL, true);
        return -1;
    }
    for (size_t i = 0; i < text.size();) {
        const bool double_byte = is_sjis_lead(uint8_t(text[i])) && i + 1 < text.size();
        MessageCode c = styled_code(m, double_byte ? '2' : '1');
        // A single-byte character waits half the delay, so a delay of 50 gives 25. The value is
        // clamped to 0–65535 to fit the field.
        const int64_t delay = double_byte ? m.delay : m.delay / 2;
        c.delay = uint16_t(std::clamp<int64_t>(delay, 0, 0xFFFF));
        m.codes.push_back(c);
        i += double_byte ? 2 : 1;
    }
    m.text.append(text);
    return 0;
}

// The message layer, looked up again each time so that a deleted layer is
// simply gone; quietly, since a missing group would otherwise be reported
// in every frame.
ObjectNode* message_layer(Engine& e)
{
    // Every segment of the path before the last slash must be a group, and the last names a
    // non-group child. For "a/b/c", groups a and b are entered and c is looked up among b's
    // children.
    const MessageState& m = e.text.message;
    const ObjectNode* node = e.vm.trees.layers.root;
    if (m.layer_path.empty() || !node)
        return nullptr;
    std::string_view rest = m.layer_path;
    for (size_t slash = rest.find('/'); slash != std::string_view::npos && node; slash = rest.find('/')) {
        node = find_group_child(node, rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    if (!node)
        return nullptr;
    for (ObjectNode* c = node->first_child; c; c = c->next_sibling)
        if (!c->is_group && c->name == rest)
            return c;
    return nullptr;
}

// Keys set to UNUSED_KEY, or past the input slots, are ignored. With `pressed_now` a key counts
// only when its counter is exactly 1; otherwise any counter above 0 counts.
bool any_key(const Engine& e, const std::array<uint16_t, 4>& keys, bool pressed_now)
{
    for (uint16_t k : keys) {
        if (k >= UNUSED_KEY || k >= e.input.slots.size())
            continue;
        const int64_t counter = e.input.slots[k].key_counter;
        if (pressed_now ? counter == 1 : counter > 0)
            return true;
    }
    return false;
}

void pass_click_wait(MessageState& m)
{
    m.waiting_for_click = false;
    m.restart_timing = true;
    // Output stops at a 'C' without consuming it, so here the position steps past it.
    if (m.code_position < m.codes.size() && m.codes[m.code_position].code == 'C')
        m.code_position += 1;
}

// Appends the message converted to UTF-8 as one line. Nothing is written when no log is set or the
// text is empty.
void write_text_log(Engine& e)
{
    const TextState& t = e.text;
    if (t.text_log.empty() || t.message.text.empty())
        return;
    append_to_output(t.text_log, sjis_to_utf8(t.message.text) + "\n");
}

}  // namespace

// Take width 320 and w 16. At pen_x 290, 290+2+16 = 308 fits, but 290+2+32 = 324 does not. So a
// double-byte character that may not begin a line stays on this line, and any other moves down.
// Within four cells of the edge, "！" before "？" is drawn as a pair, and a character that may not
// end a line moves to a new line.
LineBreak choose_line_break(int64_t pen_x, int64_t w, int64_t width, bool double_byte, uint16_t character,
                            bool question_follows)
{
    const BreakLists& lists = break_lists();
    if (pen_x + 2 + w >= width)
        return LineBreak::NewLine;
    if (pen_x + 2 + 2 * w >= width)
        return double_byte && contains(lists.no_begin, character) ? LineBreak::Here : LineBreak::NewLine;
    if (pen_x + 2 + 4 * w >= width && double_byte) {
        if (character == lists.exclamation && question_follows)
            return LineBreak::Pair;
        if (contains(lists.no_end, character))
            return LineBreak::NewLineOwnHeight;
    }
    return LineBreak::Here;
}

namespace {

// One character code at the code position: line breaking, then drawing.
void output_character(Engine& e, ObjectNode* layer, int64_t width, int64_t height)
{
    MessageState& m = e.text.message;
    const BreakLists& lists = break_lists();
    const MessageCode& c = m.codes[m.code_position];
    // The double-byte test needs the trail byte present. The bounds check just below stops a code
    // that has no bytes left.
    const bool double_byte = c.code == '2' && m.byte_position + 1 < m.text.size();
    const size_t length = double_byte ? 2 : 1;
    if (m.byte_position >= m.text.size())
        return;
    const uint16_t character = double_byte ? uint16_t(uint8_t(m.text[m.byte_position]) << 8 |
                                                      uint8_t(m.text[m.byte_position + 1]))
                                           : uint8_t(m.text[m.byte_position]);
    const int64_t w = c.width, h = c.height;
    const MessageCode* following = m.code_position + 1 < m.codes.size() ? &m.codes[m.code_position + 1] : nullptr;
    const int64_t next_h = following ? following->height : 0;

    // Fullness is tested with the following code's height, or 0 after the last code.
    auto page_full = [&](int64_t line_height) { return m.pen_y + line_height + 2 >= height; };
    // A character that finds the page full is left out; the ones after it
    // are tested again, so that text after a page break shows.
    auto skip = [&] { m.byte_position += length; };
    // Moves the pen even when the new line would not fit. The caller then skips the character.
    auto new_line = [&](int64_t check_height) {
        m.pen_x = 0;
        m.pen_y += h;
        return !page_full(check_height);
    };

    if (page_full(next_h))
        return skip();
    // The following code must be double-byte and the next two text bytes must form "？".
    const bool question_follows =
        following && following->code == '2' && m.byte_position + 3 < m.text.size() &&
        uint16_t(uint8_t(m.text[m.byte_position + 2]) << 8 | uint8_t(m.text[m.byte_position + 3])) == lists.question;
    const LineBreak choice = choose_line_break(m.pen_x, w, width, double_byte, character, question_follows);
    const bool pair = choice == LineBreak::Pair;
    if (choice == LineBreak::NewLine && !new_line(next_h))
        return skip();
    if (choice == LineBreak::NewLineOwnHeight && !new_line(h))
        return skip();

    CharacterStyle s;
    s.color_1 = c.color_1;
    s.color_2 = c.color_2;
    s.gradient = c.gradient;
    s.rotation = c.rotation;
    s.size = c.width;
    s.height = c.height;
    s.bold = c.bold != 0;
    s.antialias = m.style.antialias != 0;
    s.transparent = m.style.transparent != 0;
    m.pen_x += draw_character(e, m.style.family, character, s, 0, m.pen_x, m.pen_y, layer);
    m.byte_position += length;
    // The pair draws "？" on the same line and consumes its two bytes and its code. The caller then
    // steps past the pair's first code.
    if (pair) {
        m.pen_x += draw_character(e, m.style.family, lists.question, s, 0, m.pen_x, m.pen_y, layer);
        m.byte_position += 2;
        m.code_position += 1;
    }
}

}  // namespace

// Checks the byte limit here. append_characters then checks the code limit.
int append_message_text(Engine& e, std::string_view text)
{
    if (e.text.message.text.size() + text.size() >= TEXT_APPEND_LIMIT) {
        report_script_error(e, ERROR_MESSAGE_FULL, true);
        return -1;
    }
    return append_characters(e, text);
}

void append_message_code(Engine& e, char code)
{
    MessageState& m = e.text.message;
    if (m.codes.size() + 1 >= CODE_LIMIT) {
        report_script_error(e, ERROR_MESSAGE_FULL, true);
        return;
    }
    MessageCode c;
    c.code = code;
    // Only line-break codes keep a height, which moves the pen down when the code is output.
    if (code == 'R' || code == 'r') {
        c.width = uint16_t(m.style.size);
        c.height = uint16_t(m.style.height);
    }
    m.codes.push_back(c);
}

void run_message_output(Engine& e)
{
    MessageState& m = e.text.message;
    ObjectNode* layer = message_layer(e);
    PixelImage* image = layer_pixels(layer);
    // Without a layer image both dimensions are 0.
    const int64_t width = image ? image->width : 0, height = image ? image->height : 0;
    while (m.code_position < m.codes.size()) {
        const uint32_t now = e.now_ms();
        if (m.restart_timing) {
            m.restart_timing = false;
            m.clock = now;
        }
        const MessageCode& c = m.codes[m.code_position];
        switch (c.code) {
        case '1':
        case '2':
            if (!m.instant && m.byte_position != 0) {
                // The unsigned difference keeps working when the millisecond clock wraps. The
                // clock advances by the delay rather than jumping to now, so a late pass shows
                // several characters to catch up. The first character, and any character in
                // instant mode, shows at once.
                if (int64_t(uint32_t(now - m.clock)) < int64_t(c.delay))
                    return;
                m.clock += c.delay;
            }
            output_character(e, layer, width, height);
            break;
        case 'C':
            // Stops without consuming the code. advance_message moves past it through
            // pass_click_wait.
            m.waiting_for_click = true;
            m.instant = false;
            return;
        case 'E':
            break;
        case 'P':
        case 'p':
            if (image) {
                image->clear();
                mark_layer_drawn(layer);
            }
            m.pen_x = 0;
            m.pen_y = 0;
            break;
        case 'R':
        case 'r':
            m.pen_x = 0;
            m.pen_y += c.height;
            break;
        default:
            // An unknown code is reported and not consumed, so output stops there on every later
            // pass.
            report_error(e, ERROR_UNKNOWN_MESSAGE_CODE, true);
            return;
        }
        m.code_position += 1;
    }
    // Instant mode lasts only until every code has been output.
    m.instant = false;
}

void advance_message(Engine& e, TaskRecord& task)
{
    MessageState& m = e.text.message;
    // With message mode off, a pending reset is carried out and the task waits no longer.
    if (!m.mode) {
        if (m.reset_pending)
            reset_message(m);
        task.text_wait = 0;
        return;
    }
    // A held skip key passes a click wait or shows the rest at once, before output runs. A newly
    // pressed advance key does the same after output.
    const bool skip = any_key(e, m.skip_keys, false);
    if (skip) {
        if (m.waiting_for_click)
            pass_click_wait(m);
        else
            m.instant = true;
    }
    run_message_output(e);
    if (skip || any_key(e, m.advance_keys, true)) {
        if (m.waiting_for_click)
            pass_click_wait(m);
        else if (m.code_position < m.codes.size())
            m.instant = true;
    }
    // Once every code is consumed, the text is logged if there were any codes, the message is
    // cleared and the task is released.
    if (m.code_position >= m.codes.size()) {
        if (!m.codes.empty()) {
            write_text_log(e);
            m.reset_pending = true;
        }
        reset_message(m);
        task.text_wait = 0;
    }
}

// ---- commands ----

int cmd_message_append_text(Engine& e, const BoundArguments& a)
{
    return append_message_text(e, a.text(APPEND_TEXT["text"])) < 0 ? -1 : 0;
}

int cmd_message_append_value(Engine& e, const BoundArguments& a)
{
    const int id = APPEND_VALUE["value"];
    const BoundSlot* s = a.slot(id);
    if (!s)
        return 0;
    std::string value;
    // Expression types 3 and 4 are appended as text, type 2 is formatted with "%f", and everything
    // else is evaluated as an integer.
    if (s->expression_type == 3 || s->expression_type == 4) {
        value = std::string(bound_text(e, id));
    } else if (s->expression_type == 2) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%f", bound_real(e, id));
        value = buffer;
    } else {
        value = std::to_string(evaluate_integer(e, s->expression()));
    }
    if (value.size() > VALUE_LIMIT) {
        report_script_error(e, ERROR_MESSAGE_VALUE_TOO_LONG, true);
        return -1;
    }
    if (e.text.message.text.size() + value.size() > VALUE_TOTAL_LIMIT) {
        report_script_error(e, ERROR_MESSAGE_FULL, true);
        return -1;
    }
    // Two-byte Shift_JIS pairs are kept as they are. Any other byte outside printable ASCII
    // becomes a space.
    for (size_t i = 0; i < value.size(); ++i) {
        const uint8_t c = uint8_t(value[i]);
        if (is_sjis_lead(c) && i + 1 < value.size())
            ++i;
        else if (c < 32 || c > 126)
            value[i] = ' ';
    }
    return append_characters(e, value) < 0 ? -1 : 0;
}

int cmd_message_settings(Engine& e, const BoundArguments& a)
{
    MessageState& m = e.text.message;
    if (a.has(SETTINGS["layer"])) {
        std::string path;
        // The layer must exist as a leaf. The old target is unflagged before the new one is
        // flagged.
        if (normalize_object_path(e, path, a.text(SETTINGS["layer"]), e.vm.trees.layers.current_path, false) < 0)
            return -1;
        ObjectNode* root = e.vm.trees.layers.root;
        ObjectNode* node = root ? find_object(e, root, path, FindMode::Leaf) : nullptr;
        if (!node) {
            report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, command_code("message_settings")), path});
            return -1;
        }
        set_layer_text_target(message_layer(e), false);
        m.layer_path = path;
        set_layer_text_target(node, true);
    }
    if (auto n = a.number(SETTINGS["mode"]))
        m.mode = uint8_t(*n != 0);
    constexpr int advance = SETTINGS["advance_key_1"], skip = SETTINGS["skip_key_1"];
    static_assert(SETTINGS["advance_key_4"] == advance + 3 && SETTINGS["skip_key_4"] == skip + 3);
    for (int k = 0; k < 4; ++k) {
        if (auto n = a.number(advance + k))
            m.advance_keys[size_t(k)] = *n == 0 ? UNUSED_KEY : uint16_t(std::clamp<int64_t>(*n, 0, 1024));
        if (auto n = a.number(skip + k))
            m.skip_keys[size_t(k)] = *n == 0 ? UNUSED_KEY : uint16_t(std::clamp<int64_t>(*n, 0, 1024));
    }
    if (auto n = a.number(SETTINGS["delay"]))
        m.delay = *n;
    auto on = [&](int id) { return a.number_or(id, 0) == 1; };
    if (on(SETTINGS["click_wait"])) {
        append_message_code(e, 'C');
        // In message mode a click wait ends the command with 1, so any line, page or clear flags
        // in the same call are not applied.
        if (m.mode)
            return 1;
    }
    if (on(SETTINGS["new_line"]))
        append_message_code(e, 'R');
    if (on(SETTINGS["new_page"]))
        append_message_code(e, 'P');
    if (on(SETTINGS["soft_new_line"]))
        append_message_code(e, 'r');
    if (on(SETTINGS["soft_new_page"]))
        append_message_code(e, 'p');
    if (on(SETTINGS["clear"]))
        reset_message(m);
    if (auto n = a.number(SETTINGS["end_new_line"]))
        m.end_new_line = uint8_t(*n);
    if (auto n = a.number(SETTINGS["end_new_page"]))
        m.end_new_page = uint8_t(*n);
    if (auto n = a.number(SETTINGS["end_click_wait"]))
        m.end_click_wait = uint8_t(*n);
    return 0;
}

int cmd_message_query(Engine& e, const BoundArguments& a)
{
    const MessageState& m = e.text.message;
    // Without a result argument the command does nothing. Only the first selector present is read,
    // and if none is present 0 is stored.
    if (!a.has(QUERY["result"]))
        return 0;
    const ReferenceRegisters ref = bound_reference(e, QUERY["result"]);
    int64_t value = 0;
    if (a.has(QUERY["mode"]))
        value = m.mode;
    else if (a.has(QUERY["pen_x"]))
        value = m.pen_x;
    else if (a.has(QUERY["pen_y"]))
        value = m.pen_y;
    else if (a.has(QUERY["waiting"]))
        value = m.waiting_for_click;
    else if (a.has(QUERY["end_new_line"]))
        value = m.end_new_line;
    else if (a.has(QUERY["end_new_page"]))
        value = m.end_new_page;
    else if (a.has(QUERY["end_click_wait"]))
        value = m.end_click_wait;
    return set_numeric_element(e, ref.variable, ref.element, value) < 0 ? -1 : 0;
}

int cmd_message_end(Engine& e, const BoundArguments& a)
{
    (void)a;
    MessageState& m = e.text.message;
    // In message mode the end codes are appended in the order click wait, new line, new page.
    // Otherwise a reset is queued for the next advance_message.
    if (m.mode) {
        if (m.end_click_wait)
            append_message_code(e, 'C');
        if (m.end_new_line)
            append_message_code(e, 'R');
        if (m.end_new_page)
            append_message_code(e, 'P');
    } else {
        m.reset_pending = true;
    }
    append_message_code(e, 'E');
    // The task waits until advance_message has output every code and sets text_wait back to 0.
    if (TaskRecord* t = e.vm.scheduler.current_task)
        t->text_wait = 1;
    return 1;
}

}  // namespace zv
