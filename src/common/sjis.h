// Shift-JIS (code page 932) helpers. Script text, names and file names are
// Shift-JIS bytes everywhere inside the engine; UTF-8 appears only at the
// platform boundary (window titles, dialogs, stderr, file names on disk).
#pragma once

#include <string>
#include <string_view>

namespace zv {

// True for the first byte of a two-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes of the character that starts at `at`: 2 for a lead byte with its
// trail, 1 otherwise (a lead byte at the very end stands alone).
constexpr size_t sjis_char_size(std::string_view s, size_t at)
{
    return is_sjis_lead(static_cast<unsigned char>(s[at])) && at + 1 < s.size() ? 2 : 1;
}

// The length of the longest prefix of `s` of at most `limit` bytes that
// does not split a two-byte character.
size_t sjis_prefix_bytes(std::string_view s, size_t limit);

// ASCII A-Z lowered, two-byte characters stepped over as units so that a
// trail byte is never changed.
std::string sjis_ascii_lower(std::string_view s);

// The plain form of a file request: ASCII lower-cased, '/' turned into '\'.
std::string sjis_plain_name(std::string_view s);

// The Windows form of a native (UTF-8) path, as scripts and the instance
// keys see it: Shift-JIS with every '/' turned into '\'. The folder form
// also ends in '\', so that a script can append a file name to it.
std::string windows_form(std::string_view native);
std::string windows_folder_form(std::string_view native);

// Converts between code page 932 and UTF-8. Bytes that do not convert become
// U+FFFD (to UTF-8) or '?' (to Shift-JIS); the conversion never fails.
std::string sjis_to_utf8(std::string_view s);
std::string utf8_to_sjis(std::string_view s);

// Strict forms: false when any byte sequence does not convert.
bool sjis_to_utf8_strict(std::string_view s, std::string& out);
bool utf8_to_sjis_strict(std::string_view s, std::string& out);

}  // namespace zv
