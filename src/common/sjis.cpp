/*
 * Holds the Shift-JIS text helpers. ASCII case folding and separator rewriting step over
 * double-byte characters, so trail bytes are never changed. There is a byte-limited prefix that
 * never splits a character, and conversion of native UTF-8 paths into Windows Shift-JIS form.
 * CP932 and UTF-8 are converted both ways through iconv. The lenient converters put a replacement
 * in place of input they cannot convert and go on. The strict converters stop at the first failure
 * and return false.
 */
#include "common/sjis.h"

#include <iconv.h>

#include <cerrno>

namespace zv {

// Gives the longest prefix made of whole characters that fits within limit: "a" followed by a
// two-byte character, with limit 2, gives 1.
size_t sjis_prefix_bytes(std::string_view s, size_t limit)
{
    size_t end = 0;
    while (end < s.size()) {
        const size_t step = sjis_char_size(s, end);
        if (end + step > limit)
            break;
        end += step;
    }
    return end;
}

std::string sjis_ascii_lower(std::string_view s)
{
    std::string out(s);
    // Only A to Z change. Skipping the trail byte keeps trail bytes that fall in that range, 0x41
    // to 0x5A, as they are.
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (is_sjis_lead(c)) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            out[i] = char(c + 32);
    }
    return out;
}

// Works like sjis_ascii_lower and also turns '/' into '\': "Data/BG.png" gives "data\bg.png".
std::string sjis_plain_name(std::string_view s)
{
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (is_sjis_lead(c)) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            out[i] = char(c + 32);
        else if (c == '/')
            out[i] = '\\';
    }
    return out;
}

std::string windows_form(std::string_view native)
{
    // No trail byte of Shift-JIS is '/', so every one is a separator.
    std::string s = utf8_to_sjis(native);
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

std::string windows_folder_form(std::string_view native)
{
    std::string s = windows_form(native);
    // A final 0x5C may be the trail byte of a character such as "表".
    bool ends_in_separator = false;
    // Tracks whether the last whole character is '\'. Trail bytes are stepped over, so a trail
    // 0x5C never counts as a separator.
    for (size_t i = 0; i < s.size(); ++i) {
        ends_in_separator = s[i] == '\\';
        if (is_sjis_lead(static_cast<unsigned char>(s[i])))
            ++i;
    }
    if (!ends_in_separator)
        s += '\\';
    return s;
}

namespace {

// Converts with iconv; on an unconvertible sequence either gives up (strict)
// or writes the replacement and steps over one input unit.
bool convert(const char* from, const char* to, std::string_view in, std::string& out, bool strict,
             std::string_view replacement, bool from_sjis)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[512];
    bool ok = true;
    while (src_left > 0) {
        char* dst = buf;
        size_t dst_left = sizeof buf;
        // iconv moves src and dst forward. Whatever it converted before stopping is appended
        // before the result is checked.
        size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buf, size_t(dst - buf));
        if (r != size_t(-1))
            continue;
        // E2BIG only means buf is full, so the loop runs again with an empty buffer.
        if (errno == E2BIG)
            continue;
        // Set in lenient mode too, so the return value shows whether any replacement was made.
        ok = false;
        if (strict)
            break;
        out.append(replacement);
        // Step over one character of the input: a Shift-JIS lead byte with
        // its trail, or one UTF-8 sequence.
        size_t step = 1;
        auto c = static_cast<unsigned char>(*src);
        if (from_sjis) {
            if (is_sjis_lead(c) && src_left >= 2)
                step = 2;
        } else {
            // Steps over a UTF-8 lead byte and its continuation bytes, the ones of the form
            // 10xxxxxx.
            while (step < src_left && (static_cast<unsigned char>(src[step]) & 0xC0) == 0x80)
                ++step;
        }
        src += step;
        src_left -= step;
        // Resets iconv's shift state after the skip, so the next call starts clean.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

std::string sjis_to_utf8(std::string_view s)
{
    std::string out;
    // The result is ignored; each unconvertible character becomes the replacement text.
    convert("CP932", "UTF-8", s, out, false, "\xEF\xBF\xBD", true);
    return out;
}

std::string utf8_to_sjis(std::string_view s)
{
    std::string out;
    // Each unconvertible UTF-8 sequence becomes a single '?'.
    convert("UTF-8", "CP932", s, out, false, "?", false);
    return out;
}

// On false, out holds what was converted before the failure. It is empty if iconv_open failed.
bool sjis_to_utf8_strict(std::string_view s, std::string& out)
{
    return convert("CP932", "UTF-8", s, out, true, "", true);
}

bool utf8_to_sjis_strict(std::string_view s, std::string& out)
{
    return convert("UTF-8", "CP932", s, out, true, "", false);
}

}  // namespace zv
