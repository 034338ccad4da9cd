// Reading and writing gettext PO files.
#include "compiler/po.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zv::compiler {

namespace {

// Errors carry the one-based line number in front of the message.
Error at_line(uint32_t line, const std::string& message)
{
    return Error::invalid(std::to_string(line) + ": " + message);
}

// Only spaces and tabs count, so a line of them trims to empty.
std::string_view trim(std::string_view s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos)
        return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Appends the text of one quoted PO string ("..." with C escapes).
Status unquote(std::string_view s, uint32_t line, std::string& out)
{
    // Appends rather than replaces, so continuation lines accumulate into the same string.
    s = trim(s);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return at_line(line, "expected a string in double quotes");
    // i stops before the closing quote, so the quote is never read as content.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c == '"')
            return at_line(line, "a double quote inside a string must be written \\\"");
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash that is the last character before the closing quote has nothing to escape.
        if (i + 2 >= s.size())
            return at_line(line, "a string ends in a backslash");
        char e = s[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': case '"': case '\'': case '?': out += e; break;
        case 'x': {
            unsigned v = 0;
            size_t digits = 0;
            // Takes at most two hex digits and never reads the closing quote as one; "\x4g" gives
            // byte 4 followed by 'g'.
            while (i + 1 + 1 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && digits < 2) {
                char d = s[++i];
                v = v * 16 + unsigned(std::isdigit(uint8_t(d)) ? d - '0' : (std::tolower(uint8_t(d)) - 'a' + 10));
                ++digits;
            }
            if (digits == 0)
                return at_line(line, "\\x needs hexadecimal digits");
            out += char(v);
            break;
        }
        default:
            // Up to three octal digits are read, whose maximum 0777 is 511, so values above 255
            // such as \400 are rejected.
            if (e >= '0' && e <= '7') {
                unsigned v = unsigned(e - '0');
                for (int k = 0; k < 2 && i + 1 + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
                    v = v * 8 + unsigned(s[++i] - '0');
                if (v > 255)
                    return at_line(line, "an octal escape above \\377");
                out += char(v);
                break;
            }
            return at_line(line, std::string("unknown escape \\") + e);
        }
    }
    return {};
}

bool valid_utf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        auto c = uint8_t(s[i]);
        // The lead byte's high bits give the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four. Any other lead byte, or a sequence cut off by the end, fails.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The charset named by a header's Content-Type line, or "".
std::string header_charset(std::string_view header)
{
    // Example: "Content-Type: text/plain; charset=UTF-8\n" yields "utf-8". The value ends at a
    // space, ';', newline or the end of the header.
    size_t at = header.find("charset=");
    if (at == std::string_view::npos)
        return {};
    size_t end = header.find_first_of(" ;\n", at + 8);
    std::string charset(header.substr(at + 8, end == std::string_view::npos ? std::string_view::npos : end - at - 8));
    for (char& c : charset)
        c = char(std::tolower(uint8_t(c)));
    return charset;
}

}  // namespace

// Reads line by line as a state machine. Keywords open strings, quoted continuation lines append
// to the open one, and an entry is finished when a comment or keyword follows its msgstr, or at
// end of input. The header entry is kept separately, and obsolete entries are checked but dropped.
Result<PoFile> parse_po(std::string_view text)
{
    // Shifting by 20 turns the byte limit into MiB for the message.
    if (text.size() > PO_SIZE_LIMIT)
        return Error::too_large("PO file above " + std::to_string(PO_SIZE_LIMIT >> 20) + " MiB");
    // A UTF-8 byte order mark is skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    PoFile file;
    PoEntry e;
    bool started = false, header_seen = false, obsolete = false;
    // The string that continuation lines extend.
    std::string* open = nullptr;
    // last records the current entry's most recent keyword and enforces the order msgctxt, msgid,
    // msgid_plural, msgstr.
    enum class Last { None, Context, Id, Plural, String } last = Last::None;

    // Stores the current entry and resets the state. When no keyword started an entry it does
    // nothing, so empty or comment-only input is accepted.
    auto finish = [&]() -> Status {
        if (!started)
            return {};
        if (last != Last::String)
            return at_line(e.line, "an entry without msgstr");
        if (!obsolete) {
            // No context and an empty msgid mark the header. Only its first msgstr is kept as
            // header text, and a second header is an error.
            if (!e.has_context && e.id.empty()) {
                if (header_seen)
                    return at_line(e.line, "a second header entry (msgid \"\")");
                header_seen = true;
                file.header = e.strings.empty() ? std::string() : e.strings[0];
            } else {
                file.entries.push_back(std::move(e));
            }
        }
        e = PoEntry{};
        started = obsolete = false;
        open = nullptr;
        last = Last::None;
        return {};
    };

    uint32_t line_number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        // CRLF line endings are accepted.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!valid_utf8(line))
            return at_line(line_number, "not UTF-8 text");
        std::string_view t = trim(line);
        // A blank line closes the open string but not the entry: a quoted line after it is an
        // error, while a following msgstr still joins the entry.
        if (t.empty()) {
            open = nullptr;
            continue;
        }
        // An obsolete "#~" line has its marker removed and is then parsed like any other line,
        // except "#~|" lines, which are skipped.
        bool is_obsolete = t.substr(0, 2) == "#~";
        if (is_obsolete) {
            // An old translation kept by msgmerge: read for its shape only.
            t = trim(t.substr(2));
            if (t.empty() || t[0] == '|')
                continue;
        } else if (t[0] == '#') {
            // A comment after msgstr finishes that entry first, so the comments and flags that
            // follow attach to the next entry.
            if (last == Last::String)
                ZV_TRY(finish());
            open = nullptr;
            // Example: "#, fuzzy, c-format" sets fuzzy, and other flags are ignored. Comment kinds
            // other than "#,", "#." and "#:" are dropped.
            if (t.substr(0, 2) == "#,") {
                for (size_t k = 2; k < t.size();) {
                    size_t comma = t.find(',', k);
                    if (comma == std::string_view::npos)
                        comma = t.size();
                    if (trim(t.substr(k, comma - k)) == "fuzzy")
                        e.fuzzy = true;
                    k = comma + 1;
                }
            } else if (t.substr(0, 2) == "#.") {
                e.comments.emplace_back(trim(t.substr(2)));
            } else if (t.substr(0, 2) == "#:") {
                e.references.emplace_back(trim(t.substr(2)));
            }
            continue;
        }
        // A bare quoted line continues whatever string the last keyword opened.
        if (t[0] == '"') {
            if (!open)
                return at_line(line_number, "a string without a keyword before it");
            ZV_TRY(unquote(t, line_number, *open));
            continue;
        }
        // The keyword ends at a blank or a quote, so 'msgid"x"' also parses.
        size_t space = t.find_first_of(" \t\"");
        std::string_view keyword = t.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view() : t.substr(space);
        // A keyword after msgstr first finishes that entry. Only the first keyword of a new entry
        // sets its start line and obsolete flag.
        auto begin_entry = [&]() -> Status {
            if (last == Last::String)
                ZV_TRY(finish());
            if (!started) {
                started = true;
                e.line = line_number;
                obsolete = is_obsolete;
            }
            return {};
        };
        if (keyword == "msgctxt") {
            ZV_TRY(begin_entry());
            // last is None only at the start of an entry, so msgctxt after msgid is caught.
            if (last != Last::None)
                return at_line(line_number, "msgctxt must come first in an entry");
            e.has_context = true;
            open = &e.context;
            last = Last::Context;
        } else if (keyword == "msgid") {
            ZV_TRY(begin_entry());
            if (last != Last::None && last != Last::Context)
                return at_line(line_number, "a second msgid in one entry");
            open = &e.id;
            last = Last::Id;
        } else if (keyword == "msgid_plural") {
            if (last != Last::Id)
                return at_line(line_number, "msgid_plural must follow msgid");
            e.has_plural = true;
            open = &e.plural;
            last = Last::Plural;
        } else if (keyword.substr(0, 6) == "msgstr") {
            if (last == Last::None || last == Last::Context)
                return at_line(line_number, "msgstr without msgid");
            // Indexes must count up from 0 with no gaps, and only on plural entries; a plain
            // msgstr is allowed once on a non-plural entry. Example: after msgstr[0], want is 1,
            // and only "msgstr[1]" is accepted.
            std::string_view index = keyword.substr(6);
            size_t want = e.strings.size();
            if (index.empty()) {
                if (e.has_plural || !e.strings.empty())
                    return at_line(line_number, "msgstr where msgstr[N] is needed");
            } else if (index != "[" + std::to_string(want) + "]" || !e.has_plural) {
                return at_line(line_number, "expected msgstr[" + std::to_string(want) + "]");
            }
            // string_line keeps the line of the first msgstr.
            if (e.strings.empty())
                e.string_line = line_number;
            e.strings.emplace_back();
            open = &e.strings.back();
            last = Last::String;
        } else {
            return at_line(line_number, "unknown keyword '" + std::string(keyword) + "'");
        }
        // The rest after the keyword must be a quoted string, appended to the string just opened.
        ZV_TRY(unquote(rest, line_number, *open));
    }
    // The last entry has no following keyword or comment to finish it.
    ZV_TRY(finish());
    std::string charset = header_charset(file.header);
    if (!charset.empty() && charset != "utf-8" && charset != "utf8" && charset != "charset")
        return at_line(1, "the file is in " + charset + "; save it as UTF-8 (msgconv --to-code=UTF-8)");
    return file;
}

// Quotes text for a PO file using escapes that unquote reads back.
std::string po_quoted(std::string_view text, std::string_view indent)
{
    auto escape = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                // Other control bytes and DEL become three-digit octal escapes. Bytes 0x80 and up
                // pass through unchanged, so UTF-8 text stays as it is.
                if (uint8_t(c) < 0x20 || c == 0x7F) {
                    char octal[8];
                    std::snprintf(octal, sizeof octal, "\\%03o", unsigned(uint8_t(c)));
                    out += octal;
                } else {
                    out += c;
                }
            }
        }
        return out;
    };
    size_t feed = text.find('\n');
    // Text with no newline, or whose only newline is its last character, stays a single string.
    if (feed == std::string_view::npos || feed + 1 == text.size())
        return "\"" + escape(text) + "\"";
    // Several lines: an empty first string, then one string per line.
    std::string out = "\"\"";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        // Each piece keeps its own trailing newline and goes on its own line after indent.
        // Example: "a\nb" gives "" followed by "a\n" and "b".
        out += "\n" + std::string(indent) + "\"" + escape(text.substr(start, end - start)) + "\"";
        start = end;
    }
    return out;
}

// Writes extracted comments, references, the fuzzy flag, context, msgid and strings in that order,
// ending with a blank line that separates entries.
std::string format_po_entry(const PoEntry& e)
{
    std::string out;
    for (const std::string& c : e.comments)
        out += "#. " + c + "\n";
    for (const std::string& r : e.references)
        out += "#: " + r + "\n";
    if (e.fuzzy)
        out += "#, fuzzy\n";
    if (e.has_context)
        out += "msgctxt " + po_quoted(e.context, "") + "\n";
    out += "msgid " + po_quoted(e.id, "") + "\n";
    // An entry with no strings still gets an empty msgstr, which parse_po requires of every entry.
    if (e.strings.empty())
        out += "msgstr \"\"\n";
    for (const std::string& s : e.strings)
        out += "msgstr " + po_quoted(s, "") + "\n";
    return out + "\n";
}

}  // namespace zv::compiler
