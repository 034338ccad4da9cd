// The registry file and the ".reg" exports it can be filled from.
#include "persist/registry.h"

#include <algorithm>
#include <cstdint>

#include "common/sjis.h"

namespace zv {

namespace {

// Compares two byte strings, folding only the letters A to Z onto a to z by adding 32 ('A' is 65,
// 'a' is 97). Bytes from 0x80 up, including every byte of a multi-byte UTF-8 letter, must match
// exactly, so "Ä" and "ä" count as different names.
bool same_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Strips spaces and tabs only. A trailing '\r' or other whitespace stays, which is why split_lines
// removes the '\r' itself.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits at '\n', dropping a '\r' before it.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // A final '\n' adds no empty last line: "a\n\nb\n" gives "a", "", "b", and empty text gives no
    // lines at all. The views point into text, so the caller's buffer must outlive them.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string line_error(size_t line, std::string_view what)
{
    return "line " + std::to_string(line + 1) + ": " + std::string(what);
}

}  // namespace

// Turns every '/' into '\' and drops all trailing separators, so
// "HKEY_CURRENT_USER/Software/Maker//" becomes "HKEY_CURRENT_USER\Software\Maker". A path of
// separators only becomes empty, which the parsers treat as no key. Other characters and their
// case are kept.
std::string registry_key_path(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

void Registry::set(std::string_view key_path, std::string_view name, std::string_view data)
{
    const std::string path = registry_key_path(key_path);
    // Looks keys up linearly with ASCII case folded, so another spelling of an existing path
    // reaches that key, and the key keeps the spelling it was first stored with. A new key goes at
    // the end, keeping keys_ in first-seen order for registry_ini_text.
    auto key = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return same_ascii_case(k.path, path); });
    if (key == keys_.end())
        key = keys_.insert(keys_.end(), Key{path, {}});
    // Only the data of a matching value is replaced, and its name keeps its first spelling. A new
    // name is appended after the key's existing values.
    for (Value& v : key->values)
        if (same_ascii_case(v.name, name)) {
            v.data.assign(data);
            return;
        }
    key->values.push_back(Value{std::string(name), std::string(data)});
}

// Normalises key_path the same way set does, so either slash form and any trailing separator find
// the same value. The pointer refers to data inside keys_ and may not survive a later set or
// merge.
const std::string* Registry::find(std::string_view key_path, std::string_view name) const
{
    const std::string path = registry_key_path(key_path);
    for (const Key& k : keys_)
        if (same_ascii_case(k.path, path))
            for (const Value& v : k.values)
                if (same_ascii_case(v.name, name))
                    return &v.data;
    return nullptr;
}

// Applies over's values one by one through set, key by key in over's order. Where a key or value
// already exists here under another ASCII case, this registry's spelling is kept and only the data
// changes.
void Registry::merge(const Registry& over)
{
    for (const Key& k : over.keys_)
        for (const Value& v : k.values)
            set(k.path, v.name, v.data);
}

Result<Registry> parse_registry_ini(std::string_view text)
{
    // Drops a leading UTF-8 byte-order mark so it does not become part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Registry r;
    std::string key;
    bool in_key = false;
    const std::vector<std::string_view> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A key line must end in ']' with at least one character between the brackets. The path
        // inside is trimmed and normalised, and a path of separators only, such as "[\]", is
        // rejected as empty.
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                return Error::invalid(line_error(i, "a key line must be [KEY PATH]"));
            key = registry_key_path(trim(line.substr(1, line.size() - 2)));
            if (key.empty())
                return Error::invalid(line_error(i, "empty key path"));
            in_key = true;
            continue;
        }
        // Any other non-comment line is a value. The '=' check comes before the key check, so a
        // line without '=' above every key is reported as a missing '=' rather than as a value
        // before the first key.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return Error::invalid(line_error(i, "expected NAME = VALUE"));
        if (!in_key)
            return Error::invalid(line_error(i, "a value before the first [KEY PATH]"));
        // The name is everything before the first '=', so a name can never contain '='. "@" stands
        // for the default value, which is stored under the empty name.
        std::string_view name = trim(line.substr(0, eq));
        if (name == "@")
            name = {};
        else if (name.empty())
            return Error::invalid(line_error(i, "a value without a name (the default value is @)"));
        // Only the spaces after '=' go: the value runs to the end of the
        // line as written.
        std::string_view data = lines[i].substr(lines[i].find('=') + 1);
        // The data comes from the untrimmed line, so trailing spaces and tabs survive: "  Path =
        // C:\a=b  " stores "C:\a=b  " under "Path". Searching lines[i] for '=' gives the same
        // split as the trimmed line, because trim removes only spaces and tabs.
        while (!data.empty() && (data.front() == ' ' || data.front() == '\t'))
            data.remove_prefix(1);
        // A repeated name in the same key, in any ASCII case, overwrites the earlier data, so the
        // last line wins.
        r.set(key, name, data);
    }
    return r;
}

// Mirrors what parse_registry_ini would misread. A line break would split the line, and outer
// spaces would be trimmed away. A name of "@", one containing '=', or one starting with '[', ';'
// or '#' would read back as the default value, a shorter name, a key line or a comment.
bool registry_ini_can_hold(std::string_view key_path, std::string_view name)
{
    auto plain = [](std::string_view s) {
        return s.find_first_of("\r\n") == std::string_view::npos && trim(s).size() == s.size();
    };
    if (key_path.empty() || !plain(key_path) || !plain(name))
        return false;
    // The empty name is always writable, as "@".
    if (name.empty())
        return true;
    return name != "@" && name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != '#';
}

std::string registry_ini_text(const Registry& r)
{
    std::string out;
    // A key whose values are all unwritable produces no section at all, and each written section
    // is followed by a blank line.
    for (const Registry::Key& k : r.keys()) {
        std::string lines;
        for (const Registry::Value& v : k.values) {
            if (!registry_ini_can_hold(k.path, v.name))
                continue;
            std::string data = v.data;
            // Line breaks become spaces so the value stays on its one line: "a\r\nb" is written as
            // "a  b".
            std::replace(data.begin(), data.end(), '\n', ' ');
            std::replace(data.begin(), data.end(), '\r', ' ');
            // The empty name is written as "@", the form parse_registry_ini reads back as the
            // default value.
            lines += (v.name.empty() ? std::string("@") : v.name) + " = " + data + "\n";
        }
        if (!lines.empty())
            out += "[" + k.path + "]\n" + lines + "\n";
    }
    return out;
}

namespace {

// UTF-16 little-endian to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes)
{
    std::string out;
    // Reads one 16-bit unit with its low byte first; callers only pass an i whose i + 1 lies
    // inside bytes.
    auto unit = [&](size_t i) {
        return uint32_t(static_cast<unsigned char>(bytes[i])) | uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    // A final odd byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The i + 3 test makes sure the second unit's
        // bytes exist, and i moves two extra bytes so the low unit is not read again.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Encodes by range: below 0x80 in one byte, up to four bytes above 0xFFFF, so 0x1F600
        // becomes F0 9F 98 80.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A quoted string starting at s[0] == '"': its text with the escapes
// undone, and `s` moved past the closing quote. False when it is not closed.
bool take_quoted(std::string_view& s, std::string& out)
{
    // Any character after a backslash is taken literally, not only '\' and '"', so "\n" yields
    // "n". A backslash as the very last character is kept, and the string then counts as unclosed.
    // On failure s is unchanged and out holds the partial text.
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[++i];
        } else if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        } else {
            out += s[i];
        }
    }
    return false;
}

}  // namespace

Result<Registry> parse_reg_file(std::string_view bytes)
{
    std::string text;
    // A leading FF FE marks UTF-16 little-endian text, which is converted to UTF-8 first.
    // Otherwise a UTF-8 byte-order mark is dropped and the bytes are used as they are.
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        text = utf16le_to_utf8(bytes.substr(2));
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text.assign(bytes.substr(3));
    } else {
        text.assign(bytes);
    }
    std::vector<std::string_view> lines = split_lines(text);
    size_t first = 0;
    // Blank lines before the header are allowed, but the header itself must match exactly after
    // trimming, including case.
    while (first < lines.size() && trim(lines[first]).empty())
        ++first;
    if (first == lines.size())
        return Error::invalid("not a registry export: the file is empty");
    const std::string_view header = trim(lines[first]);
    const bool regedit4 = header == "REGEDIT4";
    if (!regedit4 && header != "Windows Registry Editor Version 5.00")
        return Error::invalid("not a registry export: the first line is neither REGEDIT4 nor "
                              "\"Windows Registry Editor Version 5.00\"");
    // REGEDIT4 files are in the system's code page, Japanese here. The
    // whole text is converted before it is read, so that a second byte
    // 0x5C is never taken for an escape.
    if (regedit4) {
        std::string converted;
        // If the strict conversion fails, the text stays as the original bytes. Splitting again is
        // required because lines viewed the old buffer, which the move assignment replaced.
        if (sjis_to_utf8_strict(text, converted)) {
            text = std::move(converted);
            lines = split_lines(text);
        }
    }

    Registry r;
    std::string key;
    bool in_key = false;
    // Reading starts after the header line. After a join, an error index i refers to the last
    // physical line merged into the logical one.
    for (size_t i = first + 1; i < lines.size(); ++i) {
        std::string logical(trim(lines[i]));
        // Long binary values continue on the next line after a backslash.
        while (!logical.empty() && logical.back() == '\\' && logical.find('=') != std::string::npos &&
               logical[0] != '[' && i + 1 < lines.size() && logical.find("=\"") == std::string::npos) {
            // The trailing backslash is dropped and the trimmed next line appended:
            // `"Bin"=hex:01,02,\` followed by `  03` becomes `"Bin"=hex:01,02,03`. A line
            // containing `="` is never joined, since a string value stays on one line.
            logical.pop_back();
            logical += trim(lines[++i]);
        }
        std::string_view line = logical;
        // Only ';' starts a comment here, whereas the registry file also takes '#'.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return Error::invalid(line_error(i, "a key line must be [KEY PATH]"));
            // "[-KEY]" deletes a key: nothing to carry over.
            in_key = line.size() > 2 && line[1] != '-';
            // Values under "[-KEY]", under "[]" or under a path of separators only are still
            // checked for syntax, but in_key stays false so they are not stored.
            key = registry_key_path(line.substr(1, line.size() - 2));
            in_key = in_key && !key.empty();
            continue;
        }
        std::string name;
        // A name is either "@" for the default value or a quoted string with its escapes undone.
        // Anything else fails the whole file.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (line.front() == '"') {
            if (!take_quoted(line, name))
                return Error::invalid(line_error(i, "unclosed quote in a value name"));
        } else {
            return Error::invalid(line_error(i, "expected a quoted value name or @"));
        }
        line = trim(line);
        if (line.empty() || line.front() != '=')
            return Error::invalid(line_error(i, "expected = after the value name"));
        line = trim(line.substr(1));
        // The syntax checks above run first, so a malformed line under a skipped key still fails
        // the parse.
        if (!in_key)
            continue;
        // A string value is stored as its unescaped text, and anything after its closing quote is
        // not examined.
        if (!line.empty() && line.front() == '"') {
            std::string data;
            if (!take_quoted(line, data))
                return Error::invalid(line_error(i, "unclosed quote in a value"));
            r.set(key, name, data);
        } else if (line.substr(0, 6) == "dword:") {
            // One to eight hex digits always fit in 32 bits, so no overflow check is needed:
            // "dword:0000002a" stores "42" and "dword:ffffffff" stores "4294967295". The prefix
            // must be lowercase "dword:" to match.
            const std::string_view digits = line.substr(6);
            if (digits.empty() || digits.size() > 8)
                return Error::invalid(line_error(i, "a dword needs 1 to 8 hexadecimal digits"));
            uint32_t v = 0;
            for (char c : digits) {
                const int d = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0)
                    return Error::invalid(line_error(i, "a dword needs 1 to 8 hexadecimal digits"));
                v = v << 4 | uint32_t(d);
            }
            r.set(key, name, std::to_string(v));
        }
        // Deletions ("=-") and the other kinds are left out.
    }
    // Any error returns no registry at all, so a successful parse holds only string and dword
    // values.
    return r;
}

}  // namespace zv
