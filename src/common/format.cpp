/*
 * Expands printf-style placeholders in a message text using typed FormatArg values, and escapes
 * text for JSON. format_message walks the text, copying double-byte Shift-JIS characters whole so
 * a trail byte is never taken for '%'. It parses each placeholder into a Conversion of flags,
 * clamped width and precision, and a letter, and takes arguments strictly in order. Numbers go
 * through snprintf_number, which rebuilds a format from those parsed parts with its own length
 * modifier. Characters and strings are padded here by pad. json_quote works on its own.
 */
#include "common/format.h"

#include <cinttypes>
#include <cstdio>

#include "common/sjis.h"

namespace zv {

namespace {

// The clamp also bounds the output snprintf_number can produce, since its buffer is sized from
// this value.
constexpr int MAX_FIELD = 4096;  // widths and precisions beyond this are clamped

struct Conversion {
    std::string flags;
    // -1 means none was written; a '.' with no digits after it sets precision to 0, as in "%.f".
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Pads with spaces only, and only 'c', 's' and 'S' use it. Width 5 and "ab" give "   ab", or "ab
// " with the '-' flag.
std::string pad(std::string body, const Conversion& s)
{
    if (s.width > 0 && int(body.size()) < s.width) {
        size_t fill = size_t(s.width) - body.size();
        if (s.flags.find('-') != std::string::npos)
            body.append(fill, ' ');
        else
            body.insert(0, fill, ' ');
    }
    return body;
}

// Formats one number through snprintf with a conversion we built ourselves from
// validated parts, so the C library only ever sees a known-good format.
template <typename T>
std::string snprintf_number(const Conversion& s, const char* length, char conv, T value)
{
    std::string fmt = "%" + s.flags;
    if (s.width >= 0)
        fmt += std::to_string(s.width);
    if (s.precision >= 0)
        fmt += "." + std::to_string(s.precision);
    fmt += length;
    fmt += conv;
    char buf[MAX_FIELD * 2 + 64];
    int n = std::snprintf(buf, sizeof buf, fmt.c_str(), value);
    if (n < 0)
        return {};
    // snprintf returns the length it wanted to write, so the min keeps the copy inside buf and
    // clear of its terminator.
    return std::string(buf, size_t(std::min<int>(n, int(sizeof buf) - 1)));
}

std::string text_of(const FormatArg& a)
{
    switch (a.kind) {
    case FormatArg::Kind::Text:
        return std::string(a.text);
    case FormatArg::Kind::Integer:
        return std::to_string(a.integer);
    case FormatArg::Kind::Real:
        // The default "%g" form: 2.5 gives "2.5" and 1e20 gives "1e+20".
        return snprintf_number(Conversion{}, "", 'g', a.real);
    }
    return {};
}

int64_t integer_of(const FormatArg& a)
{
    if (a.kind == FormatArg::Kind::Integer)
        return a.integer;
    // Converts toward zero, so 3.9 gives 3 and -3.9 gives -3. A text argument counts as 0.
    if (a.kind == FormatArg::Kind::Real)
        return int64_t(a.real);
    return 0;
}

}  // namespace

std::string format_message(std::string_view f, std::span<const FormatArg> args)
{
    std::string out;
    size_t next_arg = 0;
    size_t i = 0;
    while (i < f.size()) {
        auto c = static_cast<unsigned char>(f[i]);
        // A lead byte at the very end has no partner, so it falls through and is copied as a
        // single byte.
        if (is_sjis_lead(c) && i + 1 < f.size()) {
            out.append(f.substr(i, 2));
            i += 2;
            continue;
        }
        if (c != '%') {
            out.push_back(char(c));
            ++i;
            continue;
        }
        size_t start = i++;
        // "%%" gives one '%' and uses no argument.
        if (i < f.size() && f[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        Conversion s;
        while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos)
            s.flags.push_back(f[i++]);
        auto read_number = [&](int& v) {
            if (i < f.size() && f[i] == '*') {  // widths from arguments are not supported
                ++i;
                return;
            }
            if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                v = 0;
                while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                    // Each digit re-clamps, so "99999" ends as 4096 and the value can never
                    // overflow.
                    v = std::min(MAX_FIELD, v * 10 + (f[i] - '0'));
                    ++i;
                }
            }
        };
        read_number(s.width);
        if (i < f.size() && f[i] == '.') {
            ++i;
            s.precision = 0;
            read_number(s.precision);
        }
        // Length modifiers are read and dropped: every integer argument is
        // carried as 64 bits and printed whole.
        while (i < f.size()) {
            if (f.substr(i, 3) == "I64" || f.substr(i, 3) == "I32") {
                i += 3;
            } else if (std::string_view("hlLqjztI").find(f[i]) != std::string_view::npos) {
                ++i;
            } else {
                break;
            }
        }
        // A placeholder cut off by the end of the text, such as a trailing "%-5", is copied
        // unchanged.
        if (i >= f.size()) {
            out.append(f.substr(start));
            break;
        }
        s.conv = f[i++];
        std::string_view placeholder = f.substr(start, i - start);
        // It also uses no argument, so later placeholders get the same arguments they would get
        // without it.
        if (s.conv == 'n')
            continue;
        // An unknown letter is copied back as written and uses no argument, so the next
        // placeholder gets this one's argument.
        if (std::string_view("diuxXocsSfFeEgGaAp").find(s.conv) == std::string_view::npos) {
            out.append(placeholder);
            continue;
        }
        if (next_arg >= args.size()) {
            out.append(placeholder);
            continue;
        }
        const FormatArg& a = args[next_arg++];
        switch (s.conv) {
        case 'd':
        case 'i':
            // The value is always passed as long long to match "ll". A real is cut toward zero and
            // a text becomes 0.
            out += snprintf_number(s, "ll", 'd', (long long)integer_of(a));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            // A negative value wraps: -1 printed with "%x" gives ffffffffffffffff.
            out += snprintf_number(s, "ll", s.conv, (unsigned long long)integer_of(a));
            break;
        case 'p':
            // "%p" prints the value as uppercase hex, keeping the placeholder's flags, width and
            // precision.
            out += snprintf_number(s, "ll", 'X', (unsigned long long)integer_of(a));
            break;
        case 'c': {
            std::string body;
            // A text gives its first byte, so a double-byte character gives only its lead byte. A
            // number gives its low 8 bits.
            if (a.kind == FormatArg::Kind::Text)
                body = std::string(a.text.substr(0, 1));
            else
                body.push_back(char(integer_of(a)));
            out += pad(body, s);
            break;
        }
        case 's':
        case 'S': {
            std::string body = text_of(a);
            // Precision cuts by bytes: "%.3s" of "abcdef" gives "abc".
            if (s.precision >= 0 && size_t(s.precision) < body.size())
                body.resize(size_t(s.precision));
            out += pad(body, s);
            break;
        }
        default: {
            // Covers f, F, e, E, g, G, a and A. Integer arguments are turned into double first.
            double v = a.kind == FormatArg::Kind::Real ? a.real : double(integer_of(a));
            out += snprintf_number(s, "", s.conv, v);
            break;
        }
        }
    }
    return out;
}

std::string json_quote(std::string_view utf8)
{
    std::string out = "\"";
    // Bytes of 0x80 and above are copied as they are, so multi-byte UTF-8 passes through
    // unchanged.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    return out + "\"";
}

}  // namespace zv
