// "project.zvp": `key = value` lines with the project's settings.
#include <cstdlib>

#include "common/sjis.h"
#include "compiler/internal.h"

namespace zv::compiler {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF files read like LF files; an
// all-blank input gives an empty string.
std::string trim(std::string_view s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r");
    return std::string(s.substr(a, b - a + 1));
}

// strtoul with base 0 takes decimal, "0x" hexadecimal and leading-zero octal, so "0x20" gives 32
// and "010" gives 8. The empty check is needed because strtoul leaves `end` at the terminator for
// "", which would pass as 0.
bool parse_number(const std::string& text, uint32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // The whole text must be consumed, and the range test matters where unsigned long is wider
    // than 32 bits.
    if (*end != '\0' || v > 0xFFFFFFFFul)
        return false;
    out = uint32_t(v);
    return true;
}

// A list of up to `N` small numbers separated by commas or spaces.
template <size_t N>
bool parse_byte_list(const std::string& text, std::array<uint8_t, N>& out)
{
    // Starts from zeros, so unlisted trailing slots become 0: "1,2" with N = 8 gives
    // {1,2,0,0,0,0,0,0}.
    std::array<uint8_t, N> bytes{};
    size_t count = 0;
    std::string item;
    // Empty items are skipped, so ", " or runs of spaces do not count as entries. It fails on the
    // (N+1)th item or on a value above 255.
    auto flush = [&]() {
        if (item.empty())
            return true;
        uint32_t v;
        if (count >= N || !parse_number(item, v) || v > 255)
            return false;
        bytes[count++] = uint8_t(v);
        item.clear();
        return true;
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!flush())
                return false;
        } else {
            item += c;
        }
    }
    if (!flush())
        return false;
    // `out` is written only on success, so a bad list leaves the earlier setting in place.
    out = bytes;
    return true;
}

}  // namespace

// Lines are 1-based. A bad line is reported to `diag` and skipped, so one pass can report every
// fault. Settings not named keep the values already in `p`.
void read_project_settings(const std::string& text, uint32_t file, const std::string& folder_name,
                           writer::Project& p, Diagnostics& diag)
{
    // Without a `title` line the folder name is the title, and its errors point at 1:1.
    std::string title = folder_name;
    Position title_at{file, 1, 1};
    uint32_t line_number = 0;
    size_t start = 0;
    // `<=` also handles a last line with no line feed. A text ending in '\n' yields one final
    // empty line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        ++line_number;
        if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0)
            continue;
        Position at{file, line_number, 1};
        // Only the first '=' splits the line, so a value may itself contain '='.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            diag.error(at, "expected 'key = value'");
            continue;
        }
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        Position value_at{file, line_number, uint32_t(line.find_first_not_of(" \t", eq + 1) + 1)};
        uint32_t n = 0;
        // On a bad or out-of-range value the field keeps its old value and the message gives the
        // allowed range.
        auto number = [&](uint32_t& field, uint32_t low, uint32_t high) {
            if (!parse_number(value, n) || n < low || n > high)
                diag.error(value_at, key + " must be a number from " + std::to_string(low) + " to " +
                                         std::to_string(high));
            else
                field = n;
        };
        writer::Config& c = p.config;
        if (key == "title") {
            // One surrounding pair of double quotes is removed. There are no escapes, so inner
            // quotes stay as written.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            title = value;
            title_at = value_at;
        } else if (key == "width") {
            number(c.width, 0, 8192);
        } else if (key == "height") {
            number(c.height, 0, 8192);
        } else if (key == "show_mode") {
            number(c.show_mode, 0, 255);
        } else if (key == "debug") {
            number(c.debug_mode, 0, 1);
        } else if (key == "sound") {
            number(c.sound_mode, 0, 2);
        } else if (key == "sizing_border") {
            number(c.sizing_border, 0, 1);
        } else if (key == "framed") {
            number(c.framed_window, 0, 1);
        } else if (key == "engine_thread") {
            number(c.engine_thread_mode, 0, 1);
        } else if (key == "variables") {
            number(p.variable_count, 1000, 65535);
        } else if (key == "image_extensions") {
            if (!parse_byte_list(value, c.image_extension_order))
                diag.error(value_at, "image_extensions must be up to 8 numbers from 0 to 255");
        } else if (key == "sound_extensions") {
            if (!parse_byte_list(value, c.sound_extension_order))
                diag.error(value_at, "sound_extensions must be up to 4 numbers from 0 to 255");
        } else if (key == "script_key") {
            // The eight digits become the key bytes most significant first: "01A2B3C4" gives
            // {0x01, 0xA2, 0xB3, 0xC4}.
            if (value.size() != 8 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                diag.error(value_at, "script_key must be 8 hexadecimal digits");
            } else {
                uint32_t k = uint32_t(std::strtoul(value.c_str(), nullptr, 16));
                p.script_key = {uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
            }
        } else {
            diag.error(at, "unknown setting '" + key + "'" +
                               close_matches(key, {"title", "width", "height", "show_mode", "debug", "sound",
                                                   "sizing_border", "framed", "engine_thread", "image_extensions",
                                                   "sound_extensions", "script_key", "variables"}));
        }
    }
    const writer::Config& c = p.config;
    // Checked after all lines so the key order does not matter. Only 0 and 0 together mean the
    // desktop size; width 0 with height 500 fails the 128 minimum.
    bool desktop = c.width == 0 && c.height == 0;
    if (!desktop && (c.width < 128 || c.height < 16))
        diag.error({file, 1, 1}, "width must be 128..8192 and height 16..8192 (or both 0 for the desktop size)");
    std::string sjis;
    // The title is stored only if it converts to Shift-JIS. An over-long title is reported but
    // still stored.
    if (to_sjis(title, title_at, diag, sjis)) {
        if (sjis.size() > 127)
            diag.error(title_at, "the title is longer than 127 bytes in Shift-JIS");
        p.config.title = sjis;
    }
}

}  // namespace zv::compiler
