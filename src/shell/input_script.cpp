// Parser of the --input event files.
#include "shell/input_script.h"

#include <algorithm>
#include <charconv>

#include "platform/files.h"
#include "platform/keys.h"

namespace zv {

namespace {

// Whitespace for splitting words. '\r' counts as space, so a file with CRLF line ends splits the
// same as one with LF; '\n' never reaches here because lines are cut at it first.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Lowers ASCII letters only, without the C locale. Any other byte, including a byte of a UTF-8
// character, passes unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares event words without regard to case, so "KEY DOWN" and "key down" parse alike.
bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// The words of a line up to a '#' that starts a word.
std::vector<std::string_view> split_words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        // A '#' starts a comment only at the start of a word. In "30 key down a#b" the word a#b is
        // kept whole.
        if (i == line.size() || line[i] == '#')
            break;
        size_t start = i;
        while (i < line.size() && !is_space(line[i]))
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

template <typename T>
std::optional<T> parse_number(std::string_view word, T low, T high)
{
    // std::from_chars rejects a leading '+', so one is dropped first. "+-5" keeps its '+' and
    // fails rather than becoming -5.
    if (word.size() > 1 && word[0] == '+' && word[1] != '-')
        word.remove_prefix(1);
    T value{};
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be the number and must lie in [low, high]. "12x", an empty word and
    // values out of range all give nullopt; a value too large for T is an error from from_chars,
    // not a wrapped number.
    if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<bool> down_or_up(std::string_view word)
{
    if (same_word(word, "down"))
        return true;
    if (same_word(word, "up"))
        return false;
    return std::nullopt;
}

// A word of the file in a message, cut short so that one long word cannot
// flood the terminal.
std::string quoted(std::string_view word)
{
    constexpr size_t LONGEST = 40;
    // A 50-byte word becomes its first 40 bytes followed by "..." inside the quotes.
    if (word.size() > LONGEST)
        return "'" + std::string(word.substr(0, LONGEST)) + "...'";
    return "'" + std::string(word) + "'";
}

// Words after the frame number; fills `ev` or returns the reason.
std::string parse_event(const std::vector<std::string_view>& w, InputEvent& ev)
{
    const size_t n = w.size();
    // need(count) gives an "expected ..." message when the line has fewer than `count` words, with
    // the frame number counted as word 0. An empty string means there are enough words.
    auto need = [&](size_t count, const char* form) -> std::string {
        return n < count ? std::string("expected ") + form : std::string();
    };
    // no_more(count) rejects any word past the event's last one and names the first extra word.
    auto no_more = [&](size_t count) -> std::string {
        return n > count ? "unexpected " + quoted(w[count]) + " after the event" : std::string();
    };

    if (n < 2)
        return "expected an event after the frame number";
    std::string_view kind = w[1];
    // A key event needs at least four words: frame, "key", down or up, and a name. There is no
    // no_more check because every remaining word joins the name.
    if (same_word(kind, "key")) {
        if (auto e = need(4, "'key down|up NAME'"); !e.empty())
            return e;
        auto down = down_or_up(w[2]);
        if (!down)
            return "expected down or up, not " + quoted(w[2]);
        // Key names may have spaces ("Keypad 5", "Left Shift").
        std::string name(w[3]);
        // Words are joined with single spaces, so "Left    Shift" is looked up as "Left Shift".
        for (size_t i = 4; i < n; ++i)
            name += " " + std::string(w[i]);
        auto vk = virtual_key_by_name(name);
        if (!vk)
            return "unknown key " + quoted(name);
        ev.kind = InputEvent::Kind::Key;
        ev.down = *down;
        ev.code = *vk;
        return {};
    }
    if (same_word(kind, "mouse")) {
        if (auto e = need(3, "'mouse move X Y' or 'mouse down|up BUTTON'"); !e.empty())
            return e;
        // need(3) only guarantees the third word. A move needs two more words for X and Y, which
        // are checked separately.
        if (same_word(w[2], "move")) {
            if (auto e = need(5, "'mouse move X Y'"); !e.empty())
                return e;
            constexpr int32_t LIMIT = 1 << 20;  // far beyond any screen, safe to scale
            auto x = parse_number<int32_t>(w[3], -LIMIT, LIMIT);
            auto y = parse_number<int32_t>(w[4], -LIMIT, LIMIT);
            if (!x || !y)
                return "mouse coordinates must be whole numbers from -1048576 to 1048576";
            ev.kind = InputEvent::Kind::MouseMove;
            ev.x = *x;
            ev.y = *y;
            return no_more(5);
        }
        auto down = down_or_up(w[2]);
        if (!down)
            return "expected move, down or up, not " + quoted(w[2]);
        if (auto e = need(4, "'mouse down|up left|right|middle'"); !e.empty())
            return e;
        // Uses the codes 1, 2 and 4 that InputEvent documents; 0 marks an unknown word.
        int button = same_word(w[3], "left") ? 1 : same_word(w[3], "right") ? 2 : same_word(w[3], "middle") ? 4 : 0;
        if (button == 0)
            return "unknown mouse button " + quoted(w[3]) + " (left, right or middle)";
        ev.kind = InputEvent::Kind::MouseButton;
        ev.down = *down;
        ev.code = button;
        return no_more(4);
    }
    if (same_word(kind, "wheel")) {
        if (auto e = need(3, "'wheel N'"); !e.empty())
            return e;
        auto notches = parse_number<int32_t>(w[2], -1000, 1000);
        if (!notches)
            return "wheel notches must be a whole number from -1000 to 1000";
        ev.kind = InputEvent::Kind::Wheel;
        ev.x = *notches;
        return no_more(3);
    }
    if (same_word(kind, "pad")) {
        // Five words are required before the pad number is checked, which is the length of the
        // shorter button form. The axis form needs a sixth word, checked below.
        if (auto e = need(5, "'pad P down|up BUTTON' or 'pad P axis x|y VALUE'"); !e.empty())
            return e;
        auto pad = parse_number<int32_t>(w[2], 0, 15);
        if (!pad)
            return "pad number must be 0 to 15, not " + quoted(w[2]);
        ev.code = *pad;
        if (same_word(w[3], "axis")) {
            if (auto e = need(6, "'pad P axis x|y VALUE'"); !e.empty())
                return e;
            int axis = same_word(w[4], "x") ? 0 : same_word(w[4], "y") ? 1 : -1;
            if (axis < 0)
                return "axis must be x or y, not " + quoted(w[4]);
            auto value = parse_number<int32_t>(w[5], 0, 0xFFFF);
            if (!value)
                return "axis value must be 0 to 65535, not " + quoted(w[5]);
            ev.kind = InputEvent::Kind::PadAxis;
            ev.x = axis;
            ev.y = *value;
            return no_more(6);
        }
        auto down = down_or_up(w[3]);
        if (!down)
            return "expected down, up or axis, not " + quoted(w[3]);
        const PadButtonInfo* b = pad_button_by_name(w[4]);
        if (!b)
            return "unknown controller button " + quoted(w[4]);
        ev.kind = InputEvent::Kind::PadButton;
        ev.down = *down;
        // The button is stored as its position in pad_buttons(): the pointer from
        // pad_button_by_name is subtracted from that array's start, so it must point into the same
        // array.
        ev.x = int32_t(b - pad_buttons().data());
        return no_more(5);
    }
    if (same_word(kind, "menu")) {
        if (auto e = need(3, "'menu ID'"); !e.empty())
            return e;
        // Any int64 id is accepted, negative ones included.
        auto id = parse_number<int64_t>(w[2], INT64_MIN, INT64_MAX);
        if (!id)
            return "menu command id must be a whole number, not " + quoted(w[2]);
        ev.kind = InputEvent::Kind::Menu;
        ev.id = *id;
        return no_more(3);
    }
    if (same_word(kind, "dismiss")) {
        ev.kind = InputEvent::Kind::Dismiss;
        return no_more(2);
    }
    if (same_word(kind, "close")) {
        ev.kind = InputEvent::Kind::Close;
        return no_more(2);
    }
    return "unknown event " + quoted(kind) + " (key, mouse, wheel, pad, text, menu, dismiss or close)";
}

// `N text "..."`: the quoted rest of the line, with \" and \\ escaped
// and \n for a line break; nothing may follow the closing quote but a
// comment.
std::string parse_text_event(std::string_view line, InputEvent& ev)
{
    // The first quote anywhere in the line opens the text. The frame number and the word "text"
    // before it were already checked by the caller.
    const size_t open = line.find('"');
    if (open == std::string_view::npos)
        return "expected 'text \"...\"'";
    std::string out;
    size_t i = open + 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
        // A backslash that is the last byte of the line is kept as a plain byte. The loop then
        // ends without a closing quote, and the line fails.
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char c = line[++i];
            if (c == 'n')
                out += '\n';
            else if (c == '"' || c == '\\')
                out += c;
            else
                return std::string("unknown escape '\\") + c + "' in the text";
        } else {
            out += line[i];
        }
    }
    // i reaches the end of the line only if no unescaped '"' closed the text.
    if (i >= line.size())
        return "the text has no closing quote";
    // Only whitespace or a '#' comment may follow the closing quote; split_words stops at a word
    // that starts with '#'.
    auto rest = split_words(line.substr(i + 1));
    if (!rest.empty())
        return "unexpected " + quoted(rest[0]) + " after the text";
    ev.kind = InputEvent::Kind::Text;
    ev.text = std::move(out);
    return {};
}

}  // namespace

InputScript parse_input_script(std::string_view text)
{
    InputScript out;
    size_t line_number = 0;
    size_t pos = 0;
    // Lines are cut at '\n'. After the last line pos passes the text's end, which ends the loop.
    // line_number also counts blank and comment lines, so an error names the file's real line.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;

        auto words = split_words(line);
        if (words.empty())
            continue;
        InputEvent ev;
        // Frames count from 1, so 0 and negative numbers are rejected.
        auto frame = parse_number<int64_t>(words[0], 1, INT64_MAX);
        std::string reason;
        // "text" is handled before the general parser because its quoted string may hold spaces
        // and '#', which split_words would cut apart.
        if (!frame)
            reason = "expected a frame number of 1 or more, not " + quoted(words[0]);
        else if (words.size() >= 2 && same_word(words[1], "text"))
            reason = parse_text_event(line, ev);
        else
            reason = parse_event(words, ev);
        if (!reason.empty()) {
            // Events from the lines before the bad one are dropped, so a caller gets either the
            // whole script or an error, never part of one.
            out.events.clear();
            out.error = InputScriptError{line_number, std::move(reason)};
            return out;
        }
        ev.frame = *frame;
        out.events.push_back(ev);
    }
    // A stable sort keeps file order among events of the same frame. For example, "5 key down a"
    // stays before a later "5 key up a", even when lines for frame 3 come after both.
    std::stable_sort(out.events.begin(), out.events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    return out;
}

Result<std::vector<InputEvent>> read_input_script(const std::string& path)
{
    // 16 << 20 is 16,777,216 bytes. The size is checked before the buffer is allocated.
    constexpr uint64_t LARGEST = 16u << 20;
    RandomAccessFile file;
    if (!file.open(path))
        return Error::read_failed(path + ": cannot be read");
    if (file.size() > LARGEST)
        return Error::too_large(path + ": larger than 16 MiB");
    std::string text(size_t(file.size()), '\0');
    // A short read fails the whole file rather than parsing a truncated text.
    if (file.read_at(0, text.data(), text.size()) != text.size())
        return Error::read_failed(path + ": cannot be read");
    InputScript script = parse_input_script(text);
    // Builds "PATH:LINE: reason", with the line counted from 1.
    if (script.error)
        return Error::invalid(path + ":" + std::to_string(script.error->line) + ": " + script.error->reason);
    return std::move(script.events);
}

}  // namespace zv
