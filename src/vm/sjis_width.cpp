// Character-level work on Shift-JIS (code page 932) text for the array and
// string utility command: counting and cutting by characters, searching,
// the half-width/full-width pairs and the case rules. Every scan steps over
// a two-byte character as one unit, so a trail byte is never taken for an
// ASCII letter.
#include <array>
#include <cstdint>

#include "common/sjis.h"
#include "engine/error_codes.h"
#include "vm/variable_commands.h"

namespace zv {

namespace {

// Full-width partners of ASCII 0x20..0x7E. The quotes have no full-width
// form in the JIS rows of code page 932, so the closing quotes stand in
// for them, as Japanese input methods do.
constexpr std::array<uint16_t, 95> FULL_OF_ASCII = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // space ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0-7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A-G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H-O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P-W
    0x8277, 0x8278, 0x8279, 0x816D, 0x815F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a-g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h-o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p-w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,          // x y z { | } ~
};

// Full-width partners of the half-width katakana 0xA1..0xDF.
constexpr std::array<uint16_t, 63> FULL_OF_KANA = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,          // ｡ ｢ ｣ ､ ･ ｦ ｧ
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,  // ｨ ｩ ｪ ｫ ｬ ｭ ｮ ｯ
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C,  // ｰ ｱ ｲ ｳ ｴ ｵ ｶ ｷ
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C,  // ｸ ｹ ｺ ｻ ｼ ｽ ｾ ｿ
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,  // ﾀ ﾁ ﾂ ﾃ ﾄ ﾅ ﾆ ﾇ
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D,  // ﾈ ﾉ ﾊ ﾋ ﾌ ﾍ ﾎ ﾏ
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,  // ﾐ ﾑ ﾒ ﾓ ﾔ ﾕ ﾖ ﾗ
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,  // ﾘ ﾙ ﾚ ﾛ ﾜ ﾝ ﾞ ﾟ
};

constexpr uint8_t VOICED_MARK = 0xDE;
constexpr uint8_t SEMI_VOICED_MARK = 0xDF;
constexpr uint8_t KANA_U = 0xB3;     // ｳ, whose voiced form is ヴ
constexpr uint16_t FULL_VU = 0x8394;

// The full-width character that a half-width katakana and a following
// mark combine into, or 0 when they do not combine. Code page 932 puts
// each voiced katakana right after its base (ガ after カ), and the
// semi-voiced one right after that (パ after バ after ハ).
uint16_t combined_kana(uint8_t kana, uint8_t mark)
{
    if (mark == VOICED_MARK) {
        if (kana == KANA_U)
            return FULL_VU;
        if ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE))
            return uint16_t(FULL_OF_KANA[kana - 0xA1] + 1);
    }
    if (mark == SEMI_VOICED_MARK && kana >= 0xCA && kana <= 0xCE)
        return uint16_t(FULL_OF_KANA[kana - 0xA1] + 2);
    return 0;
}

void append_code(std::string& out, uint16_t code)
{
    out.push_back(char(code >> 8));
    out.push_back(char(code & 0xFF));
}

// The half-width bytes (one, or a kana and its mark) of a full-width
// character; 0 bytes when it has no pair.
size_t half_of(uint16_t code, char out[2])
{
    for (size_t i = 0; i < FULL_OF_ASCII.size(); ++i)
        if (FULL_OF_ASCII[i] == code) {
            out[0] = char(0x20 + i);
            return 1;
        }
    for (size_t i = 0; i < FULL_OF_KANA.size(); ++i)
        if (FULL_OF_KANA[i] == code) {
            out[0] = char(0xA1 + i);
            return 1;
        }
    for (int kana = 0xB3; kana <= 0xCE; ++kana)
        for (uint8_t mark : {VOICED_MARK, SEMI_VOICED_MARK})
            if (uint16_t c = combined_kana(uint8_t(kana), mark); c != 0 && c == code) {
                out[0] = char(kana);
                out[1] = char(mark);
                return 2;
            }
    return 0;
}

bool is_half_kana(uint8_t c) { return c >= 0xA1 && c <= 0xDF; }

// Applies a byte mapping to single-byte characters and a code mapping to
// two-byte ones, in place.
template <typename Single, typename Double>
void map_chars(std::string& s, Single single, Double two_byte)
{
    for (size_t i = 0; i < s.size();) {
        size_t n = sjis_char_size(s, i);
        if (n == 2) {
            uint16_t code = uint16_t(uint8_t(s[i]) << 8 | uint8_t(s[i + 1]));
            uint16_t mapped = two_byte(code);
            s[i] = char(mapped >> 8);
            s[i + 1] = char(mapped & 0xFF);
        } else {
            s[i] = char(single(uint8_t(s[i])));
        }
        i += n;
    }
}

uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }
uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }
uint16_t same_code(uint16_t c) { return c; }

// Full-width Ａ..Ｚ are 0x8260..0x8279 and ａ..ｚ 0x8281..0x829A.
uint16_t full_upper(uint16_t c) { return c >= 0x8281 && c <= 0x829A ? uint16_t(c - 0x21) : c; }
uint16_t full_lower(uint16_t c) { return c >= 0x8260 && c <= 0x8279 ? uint16_t(c + 0x21) : c; }

}  // namespace

size_t sjis_char_count(std::string_view text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += sjis_char_size(text, i))
        ++count;
    return count;
}

size_t sjis_byte_offset(std::string_view text, size_t position)
{
    size_t i = 0;
    for (size_t k = 0; k < position && i < text.size(); ++k)
        i += sjis_char_size(text, i);
    return i;
}

std::string_view sjis_truncate(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t i = 0;
    while (i < text.size() && i + sjis_char_size(text, i) <= limit)
        i += sjis_char_size(text, i);
    return text.substr(0, i);
}

std::string sjis_to_full_width(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size();) {
        auto c = uint8_t(text[i]);
        size_t n = sjis_char_size(text, i);
        if (n == 2) {
            out.append(text.substr(i, 2));
        } else if (c >= 0x20 && c <= 0x7E) {
            append_code(out, FULL_OF_ASCII[c - 0x20]);
        } else if (is_half_kana(c)) {
            uint16_t voiced = i + 1 < text.size() ? combined_kana(c, uint8_t(text[i + 1])) : 0;
            if (voiced != 0) {
                append_code(out, voiced);
                n = 2;
            } else {
                append_code(out, FULL_OF_KANA[c - 0xA1]);
            }
        } else {
            out.push_back(char(c));
        }
        i += n;
    }
    return out;
}

std::string sjis_to_half_width(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = sjis_char_size(text, i);
        char half[2];
        size_t m = 0;
        if (n == 2)
            m = half_of(uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])), half);
        if (m > 0)
            out.append(half, m);
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

void sjis_upper_ascii(std::string& text) { map_chars(text, ascii_upper, same_code); }
void sjis_lower_ascii(std::string& text) { map_chars(text, ascii_lower, same_code); }
void sjis_upper_932(std::string& text) { map_chars(text, ascii_upper, full_upper); }
void sjis_lower_932(std::string& text) { map_chars(text, ascii_lower, full_lower); }

int sjis_substring(std::string_view text, int64_t start, std::optional<int64_t> count, std::string& out)
{
    auto length = int64_t(sjis_char_count(text));
    if (start < 0 || start >= length)
        return ERROR_SUBSTRING_START;
    int64_t n = count.value_or(length - start);
    if (n < 0 || n > length - start)
        return ERROR_SUBSTRING_COUNT;
    size_t from = sjis_byte_offset(text, size_t(start));
    size_t to = from + sjis_byte_offset(text.substr(from), size_t(n));
    out.assign(text.substr(from, to - from));
    return 0;
}

int sjis_search(std::string_view text, std::string_view needle, int64_t start, std::optional<int64_t> end,
                int64_t& found)
{
    auto length = int64_t(sjis_char_count(text));
    found = -1;
    if (start < 0 || start > length)
        return ERROR_SEARCH_START;
    int64_t stop = end.value_or(length);
    if (stop < start || stop > length)
        return ERROR_SEARCH_END;
    size_t limit = sjis_byte_offset(text, size_t(stop));
    size_t i = sjis_byte_offset(text, size_t(start));
    for (int64_t position = start; position <= stop; ++position) {
        if (i + needle.size() <= limit && text.compare(i, needle.size(), needle) == 0) {
            found = position;
            return 0;
        }
        if (i >= limit)
            break;
        i += sjis_char_size(text, i);
    }
    return 0;
}

}  // namespace zv
