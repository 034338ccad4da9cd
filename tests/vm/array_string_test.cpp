// The helpers behind the array and string utility command: Shift-JIS width
// and case transformations, substring and search by characters, number
// texts, the assignment operators, and the array edits and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/sjis.h"
#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"
#include "zvwriter/writer.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Converts a UTF-8 literal to Shift-JIS so the expected texts can be written readably. Every text
// these tests give to the Shift-JIS helpers goes through it, except the raw byte string in the
// width tests.
std::string sj(const char* utf8) { return utf8_to_sjis(utf8); }

// A headless engine with a project whose variables 1000.. are declared as
// given; boxes and reports go to a captured file.
struct Bench : EngineFixture {
    TempDir folder{"array"};

    // Writes a one-script project with a SYSTEM_START label and 1100 variables, points the engine
    // at its folder and loads it. The declarations passed in are the values that
    // reset_declared_variables later puts back.
    explicit Bench(std::vector<w::Declaration> declarations = {})
    {
        w::Project p;
        p.scripts = {{0, "main.zvs", 0, {}}};
        p.labels = {{"SYSTEM_START", 0, 0}};
        p.declarations = std::move(declarations);
        p.variable_count = 1100;
        EXPECT_TRUE(w::write_project(folder, p).ok());
        e.files.project_folder = folder;
        load_compiled_project(e);
    }
    // Returns a reference into the engine's own variable table, so tests read and edit live engine
    // state. The tests use numbers 1000 to 1005, inside the project's 1100 variables.
    VariableRecord& var(uint32_t n) { return e.vm.variables[n]; }
    // Shapes variable n as an array of the given sizes and fills it.
    void integers(uint32_t n, std::vector<uint32_t> sizes, std::vector<int64_t> values = {})
    {
        // shape must come first, because the fill sizes the storage from the dimensions it sets.
        shape(n, sizes);
        // ASSERT_EQ ends only this helper on failure. After the fill, values overwrite elements
        // from index 0 in storage order, and elements past them stay 0.
        ASSERT_EQ(fill_integer_variable(e, n, 0), 0);
        for (size_t i = 0; i < values.size(); ++i)
            var(n).integers[i] = values[i];
    }
    // Same as integers, but for strings: every element starts as the empty string.
    void strings(uint32_t n, std::vector<uint32_t> sizes, std::vector<std::string> values)
    {
        shape(n, sizes);
        ASSERT_EQ(fill_string_variable(e, n, ""), 0);
        for (size_t i = 0; i < values.size(); ++i)
            var(n).strings[i] = values[i];
    }
    // Changes only the dimension count and sizes, never the storage, and zeroes unused dimension
    // slots. An empty list gives dimension count 0, which the array commands refuse as not a
    // one-dimensional array.
    void shape(uint32_t n, const std::vector<uint32_t>& sizes)
    {
        var(n).dimension_count = uint8_t(sizes.size());
        var(n).dimensions = {};
        for (size_t k = 0; k < sizes.size(); ++k)
            var(n).dimensions[k] = sizes[k];
    }
};

// The initial values 7, 2.5 and "init" let the reset tests tell a reset variable from a spoiled
// one. kind defaults to 1, the only kind the reset acts on.
w::Declaration declaration(uint16_t number, uint8_t type, uint8_t scope, int8_t kind = 1)
{
    w::Declaration d;
    d.number = number;
    d.type = type;
    d.scope = scope;
    d.kind = kind;
    d.integer = 7;
    d.real = 2.5;
    d.string_code = w::string_literal("init");
    return d;
}

}  // namespace

// Covers all 95 printable ASCII characters, space to tilde. Each one widens to exactly one
// two-byte character (twice the bytes, the same character count) and narrows back unchanged.
TEST(SjisWidth, AsciiRoundTripsThroughFullWidth)
{
    std::string ascii;
    for (int c = 0x20; c <= 0x7E; ++c)
        ascii.push_back(char(c));
    std::string full = sjis_to_full_width(ascii);
    EXPECT_EQ(full.size(), ascii.size() * 2);
    EXPECT_EQ(sjis_char_count(full), ascii.size());
    EXPECT_EQ(sjis_to_half_width(full), ascii);
    // Every partner is a distinct two-byte character.
    for (size_t i = 0; i < full.size(); i += 2)
        EXPECT_TRUE(is_sjis_lead(uint8_t(full[i]))) << i;
}

// A half-width kana followed by a voicing or semi-voicing mark widens into one combined character,
// and narrowing splits it again: ｶﾞ, two characters, becomes ガ, one. Small kana, the long-vowel
// mark and punctuation have partners of their own.
TEST(SjisWidth, KnownPairs)
{
    struct Case { const char* half; const char* full; };
    for (auto [half, full] : std::initializer_list<Case>{
             {"A1 z!", "Ａ１　ｚ！"},
             {"ｱｲｳｴｵ", "アイウエオ"},
             {"ｶﾞｷﾞｸﾞｹﾞｺﾞ", "ガギグゲゴ"},
             {"ﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ", "ダヂヅデド"},
             {"ﾊﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "バパピプペポ"},
             {"ｳﾞ", "ヴ"},
             {"ｧｨｩｪｫｬｭｮｯｰ", "ァィゥェォャュョッー"},
             {"｡｢｣､･ｦﾝ", "。「」、・ヲン"},
             {"ﾜﾗﾘﾙﾚﾛ", "ワラリルレロ"},
         }) {
        SCOPED_TRACE(full);
        EXPECT_EQ(sjis_to_full_width(sj(half)), sj(full));
        EXPECT_EQ(sjis_to_half_width(sj(full)), sj(half));
    }
}

// A mark with no combined form for the kana before it, or one that comes first, widens as a
// separate full-width mark. Narrowing gives back the input.
TEST(SjisWidth, MarksThatDoNotCombineStayApart)
{
    struct Case { const char* in; const char* full; };
    for (auto [in, full] : std::initializer_list<Case>{
             {"ｱﾞ", "ア゛"},   // no voiced form of a vowel other than ｳ
             {"ｶﾟ", "カ゜"},   // no semi-voiced form outside the h row
             {"ﾞｶ", "゛カ"},   // a mark before its kana
             {"ｶ", "カ"},      // a kana at the end of the text
         }) {
        SCOPED_TRACE(in);
        EXPECT_EQ(sjis_to_full_width(sj(in)), sj(full));
        EXPECT_EQ(sjis_to_half_width(sj(full)), sj(in));
    }
}

// Characters without a width partner pass through unchanged. In mixed text only the characters
// that have partners change, as 漢ソ narrowing to 漢ｿ shows.
TEST(SjisWidth, CharactersWithoutPairsAndTrailBytesAreKept)
{
    // ソ and ァ have the trail bytes '\' and '@': they are not ASCII.
    for (const char* text : {"漢字", "ソ表", "ヮヰヱヵヶ", "①"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sjis_to_full_width(sj(text)), sj(text));
    }
    EXPECT_EQ(sjis_to_half_width(sj("漢ソ")), sj("漢ｿ"));
    EXPECT_EQ(sjis_to_full_width(sj("漢a")), sj("漢ａ"));
    // A lead byte cut off at the end stands alone.
    EXPECT_EQ(sjis_to_full_width("a\x82"), sj("ａ") + "\x82");
}

// The ascii rules change only single-byte letters. The 932 rules also change full-width Latin
// letters, as ｂ to Ｂ, but leave kanji and Greek alone. Each rule edits the string in place.
TEST(SjisCase, RulesLeaveTwoByteCharactersAlone)
{
    struct Case { void (*op)(std::string&); const char* in; const char* want; };
    for (auto [op, in, want] : std::initializer_list<Case>{
             {sjis_upper_ascii, "abcXYZ", "ABCXYZ"},
             {sjis_upper_ascii, "aｂcＤ", "AｂCＤ"},
             {sjis_upper_932, "aｂcＤ", "AＢCＤ"},
             {sjis_lower_ascii, "ABCｘＹ", "abcｘＹ"},
             {sjis_lower_932, "ABｃＹＺ", "abｃｙｚ"},
             {sjis_upper_932, "ａｚ漢α", "ＡＺ漢α"},  // Greek is not touched
             {sjis_lower_932, "ＡＺ漢Α", "ａｚ漢Α"},
             // Ｂ is 0x82 0x61: its trail byte is an ASCII 'a' and stays.
             {sjis_upper_ascii, "Ｂ", "Ｂ"},
             {sjis_lower_ascii, "ソ", "ソ"},
         }) {
        SCOPED_TRACE(in);
        std::string s = sj(in);
        op(s);
        EXPECT_EQ(s, sj(want));
    }
}

// Start and count are in characters: あ takes two bytes but counts as one. A missing count takes
// the rest of the text. 120010 marks a start outside 0 to length minus one, so even the empty text
// fails at start 0. 120020 marks a negative count or one past the end, such as start 3 with count
// 2 in four characters.
TEST(SjisText, SubstringCountsCharacters)
{
    std::string text = sj("aあbい");  // four characters
    struct Case { int64_t start; std::optional<int64_t> count; int code; const char* want; };
    for (auto [start, count, code, want] : std::initializer_list<Case>{
             {0, 2, 0, "aあ"},
             {1, std::nullopt, 0, "あbい"},
             {3, 1, 0, "い"},
             {0, 0, 0, ""},
             {0, 4, 0, "aあbい"},
             {4, 1, 120010, ""},
             {-1, 1, 120010, ""},
             {3, 2, 120020, ""},
             {1, -1, 120020, ""},
         }) {
        SCOPED_TRACE(start);
        // Seeded so a failing call can be shown to leave the output untouched.
        std::string out = "unchanged";
        EXPECT_EQ(sjis_substring(text, start, count, out), code);
        EXPECT_EQ(out, code ? std::string("unchanged") : sj(want));
    }
    std::string out;
    EXPECT_EQ(sjis_substring("", 0, std::nullopt, out), 120010);
}

TEST(SjisText, SearchByCharacters)
{
    // Positions are character indexes: the second ab starts at character 4 but at byte 5.
    std::string text = sj("abあcab");  // six characters
    struct Case { const char* needle; int64_t start; std::optional<int64_t> end; int code; int64_t want; };
    // A match must finish by the end position: ab at 4 ends at 6, so end 5 rejects it and end 6
    // accepts it. Start may equal the length, 6, where only the empty needle matches. Start 7 or
    // -1 returns 120110; an end past 6 or before the start returns 120120.
    for (auto [needle, start, end, code, want] : std::initializer_list<Case>{
             {"ab", 0, std::nullopt, 0, 0},
             {"ab", 1, std::nullopt, 0, 4},
             {"c", 0, std::nullopt, 0, 3},
             {"あc", 0, std::nullopt, 0, 2},
             {"x", 0, std::nullopt, 0, -1},
             {"ab", 1, 5, 0, -1},  // the match would end past the end position
             {"ab", 1, 6, 0, 4},
             {"", 6, std::nullopt, 0, 6},
             {"ab", 6, std::nullopt, 0, -1},
             {"ab", 7, std::nullopt, 120110, -1},
             {"ab", -1, std::nullopt, 120110, -1},
             {"ab", 0, 7, 120120, -1},
             {"ab", 3, 2, 120120, -1},
         }) {
        SCOPED_TRACE(needle);
        SCOPED_TRACE(start);
        // Seeded with 99 to prove every call writes its result, including -1 for no match and on
        // both error codes.
        int64_t found = 99;
        EXPECT_EQ(sjis_search(text, sj(needle), start, end, found), code);
        EXPECT_EQ(found, want);
    }
    // A trail byte is never the start of a match.
    int64_t found = 0;
    std::string a = sj("あ");
    // The needle is the lone trail byte of あ. Matches begin only at character boundaries, so the
    // search succeeds but reports -1.
    EXPECT_EQ(sjis_search(a, a.substr(1), 0, std::nullopt, found), 0);
    EXPECT_EQ(found, -1);
}

TEST(NumberText, ReadsAsTheConversionOpcode)
{
    // A 0x prefix reads up to 16 hex digits as a 64-bit pattern, so sixteen f digits give -1. No
    // digits, a seventeenth digit or a trailing letter gives 108210. A decimal point makes a real,
    // and the empty text succeeds as integer 0.
    struct Case { const char* text; int code; bool is_real; int64_t integer; double real; };
    for (auto c : std::initializer_list<Case>{
             {"0x1F", 0, false, 31, 0},
             {"0xffffffffffffffff", 0, false, -1, 0},
             {"0x", 108210, false, 0, 0},
             {"0x12345678901234567", 108210, false, 0, 0},
             {"12a", 108210, false, 0, 0},
             {"42", 0, false, 42, 0},
             {"-7", 0, false, -7, 0},
             {"-3.5", 0, true, 0, -3.5},
             {"", 0, false, 0, 0},
         }) {
        SCOPED_TRACE(c.text);
        NumberText n;
        EXPECT_EQ(parse_number_text(c.text, n), c.code);
        if (c.code == 0) {
            EXPECT_EQ(n.is_real, c.is_real);
            EXPECT_EQ(n.integer, c.integer);
            EXPECT_EQ(n.real, c.real);
        }
    }
}

// Operators 0 to 8 are assign, add, subtract, multiply, divide, remainder, and, or, xor. Add and
// subtract wrap: MAX + 1 gives MIN. Division truncates toward zero (-7 / 2 is -3), and the
// remainder keeps the dividend's sign (-7 % 2 is -1). A zero divisor leaves the element, and MIN
// with -1 keeps MIN when dividing but gives 0 as remainder. 12 and 10 give 8, 14 and 6 for the
// bitwise three.
TEST(AssignmentOperators, IntegerOperatorsZeroToEight)
{
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    struct Case { int op; int64_t element, value, want; };
    for (auto [op, element, value, want] : std::initializer_list<Case>{
             {0, 5, 9, 9},      {1, 5, 9, 14},    {1, MAX, 1, MIN},   {2, 5, 9, -4},   {2, MIN, 1, MAX},
             {3, 6, 7, 42},     {4, 7, 2, 3},     {4, -7, 2, -3},     {4, 7, 0, 7},    {4, MIN, -1, MIN},
             {5, 7, 3, 1},      {5, -7, 2, -1},   {5, 7, 0, 7},       {5, MIN, -1, 0}, {6, 12, 10, 8},
             {7, 12, 10, 14},   {8, 12, 10, 6},
         }) {
        SCOPED_TRACE(op);
        int64_t x = element;
        EXPECT_TRUE(apply_integer_operator(op, x, value));
        EXPECT_EQ(x, want);
    }
    // An unknown operator returns false and leaves the element as it was.
    int64_t x = 3;
    EXPECT_FALSE(apply_integer_operator(9, x, 1));
    EXPECT_EQ(x, 3);
}

TEST(AssignmentOperators, RealOperatorsZeroToEight)
{
    struct Case { int op; double element, value, want; };
    for (auto [op, element, value, want] : std::initializer_list<Case>{
             {0, 1.5, 2.25, 2.25}, {1, 1.5, 2.25, 3.75}, {2, 1.5, 2.25, -0.75}, {3, 1.5, 2.0, 3.0},
             {4, 3.0, 2.0, 1.5},   {4, 3.0, 0.0, 3.0},   {4, 3.0, -0.0, 3.0},   {4, 3.0, std::nan(""), 3.0},
             {5, 7.9, 3.2, 1.0},   {5, 7.9, 0.5, 7.9},   {6, 12.7, 10.2, 8.0},  {7, 12.7, 10.2, 14.0},
             {8, 12.7, 10.2, 6.0},
         }) {
        SCOPED_TRACE(op);
        double x = element;
        EXPECT_TRUE(apply_real_operator(op, x, value));
        EXPECT_EQ(x, want);
    }
}

// Insert shifts elements from the position toward the end, drops the last one and puts 0 at the
// position. Delete shifts later elements down and puts 0 at the end, so the size never changes. A
// position outside the array changes nothing, still returns 0 and reports nothing.
TEST(ArrayEdit, InsertAndDeleteKeepTheSize)
{
    Bench b;
    struct Case { bool insert; int64_t position; std::vector<int64_t> want; };
    for (auto [insert, position, want] : std::initializer_list<Case>{
             {true, 0, {0, 1, 2}},
             {true, 2, {1, 2, 0}},
             {false, 0, {2, 3, 0}},
             {false, 2, {1, 2, 0}},
             {true, 3, {1, 2, 3}},   // outside: nothing moves
             {false, -1, {1, 2, 3}},
         }) {
        SCOPED_TRACE(position);
        // Rebuilt for each case, since every edit works in place.
        b.integers(1000, {3}, {1, 2, 3});
        int rc = insert ? insert_array_element(b.e, 1000, position) : delete_array_element(b.e, 1000, position);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(b.var(1000).integers, want);
    }
    b.strings(1001, {3}, {"a", "b", "c"});
    EXPECT_EQ(insert_array_element(b.e, 1001, 1), 0);
    EXPECT_EQ(b.var(1001).strings, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(delete_array_element(b.e, 1001, 0), 0);
    EXPECT_EQ(b.var(1001).strings, (std::vector<std::string>{"", "b", ""}));
    EXPECT_EQ(b.reports(), "");
}

// Each refusal returns -1, keeps the elements and count, and reports its own notice. A fresh Bench
// per case keeps one report from mixing with another.
TEST(ArrayEdit, MultiDimensionalArraysAreRefused)
{
    Bench b;
    struct Case { int (*op)(Engine&, uint32_t, int64_t); const char* message; };
    for (auto [op, message] : std::initializer_list<Case>{
             {resize_array, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。"},
             {insert_array_element, "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"},
             {delete_array_element, "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。"},
         }) {
        Bench one;
        one.integers(1000, {2, 3}, {1, 2, 3, 4, 5, 6});
        EXPECT_EQ(op(one.e, 1000, 1), -1);
        EXPECT_EQ(one.var(1000).integers, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(one.var(1000).element_count, 6u);
        EXPECT_EQ(one.reports(), std::string("[notice ]\n") + message + "\n");
    }
    // A plain variable is not a one-dimensional array either.
    b.integers(1002, {}, {5});
    EXPECT_EQ(resize_array(b.e, 1002, 4), -1);
    EXPECT_EQ(b.var(1002).element_count, 1u);
}

// Growing appends zeros or empty strings, shrinking drops the tail, and both update the first
// dimension and the count. Size 0 is refused with a notice, so 1000 keeps the 2 elements left by
// the shrink.
TEST(ArrayEdit, ResizeKeepsElementsAndChecksTheSize)
{
    Bench b;
    b.integers(1000, {3}, {1, 2, 3});
    ASSERT_EQ(resize_array(b.e, 1000, 5), 0);
    EXPECT_EQ(b.var(1000).integers, (std::vector<int64_t>{1, 2, 3, 0, 0}));
    EXPECT_EQ(b.var(1000).dimensions[0], 5u);
    EXPECT_EQ(b.var(1000).element_count, 5u);
    ASSERT_EQ(resize_array(b.e, 1000, 2), 0);
    EXPECT_EQ(b.var(1000).integers, (std::vector<int64_t>{1, 2}));

    b.strings(1001, {2}, {"x", "y"});
    ASSERT_EQ(resize_array(b.e, 1001, 3), 0);
    EXPECT_EQ(b.var(1001).strings, (std::vector<std::string>{"x", "y", ""}));

    EXPECT_EQ(resize_array(b.e, 1000, 0), -1);
    EXPECT_EQ(b.reports(), "[notice ]\n変更後の配列サイズが不正です。\n");
    EXPECT_EQ(b.var(1000).element_count, 2u);
}

// One element past the limit is refused with 101100, and the count stays 3.
TEST(ArrayEdit, ResizeAboveTheElementLimitReports101100)
{
    Bench b;
    b.integers(1000, {3}, {1, 2, 3});
    EXPECT_EQ(resize_array(b.e, 1000, 4000001), -1);
    EXPECT_TRUE(b.reported(101100)) << b.reports();
    EXPECT_EQ(b.var(1000).element_count, 3u);
}

// The limit is on the product of the dimensions: 2000 × 2000 is exactly 4,000,000 and fills, while
// 2001 × 2000, or 4,002,000, fails.
TEST(VariableStorage, FourMillionElementsIsTheLimit)
{
    Bench b;
    b.shape(1000, {2000, 2000});
    EXPECT_EQ(fill_integer_variable(b.e, 1000, 1), 0);
    EXPECT_EQ(b.var(1000).element_count, 4000000u);
    b.shape(1001, {2001, 2000});
    EXPECT_EQ(fill_integer_variable(b.e, 1001, 1), -1);
    EXPECT_TRUE(b.reported(101100)) << b.reports();
}

// The three masks belong to declaration types 1, 2 and 3 in order, and bit scope minus one picks a
// scope. So 0x2 on the first resets the type 1 variable of scope 2, 0x3 on the second misses the
// scope 3 real, and 0x1 on the third resets the scope 1 string. Kind 3 is never reset.
TEST(ResetDeclaredVariables, OnlyTheMaskedScopesOfKindOne)
{
    Bench b({declaration(1000, 1, 1), declaration(1001, 1, 2), declaration(1002, 2, 3), declaration(1003, 3, 4),
             declaration(1004, 1, 1, 3), declaration(1005, 3, 1)});
    // Writes values no declaration gives, so each case shows which variables the reset put back.
    auto spoil = [&] {
        b.var(1000).integers[0] = -1;
        b.var(1001).integers[0] = -1;
        b.var(1002).reals[0] = -1;
        b.var(1003).strings[0] = "x";
        b.var(1004).integers[0] = -1;
        b.var(1005).strings[0] = "x";
    };
    struct Case { std::array<uint8_t, 3> masks; std::array<bool, 6> reset; };
    for (auto [masks, reset] : std::initializer_list<Case>{
             {{0x1, 0, 0}, {true, false, false, false, false, false}},
             {{0x2, 0, 0}, {false, true, false, false, false, false}},
             {{0xF, 0, 0}, {true, true, false, false, false, false}},  // 1004 is kind 3
             {{0, 0x4, 0}, {false, false, true, false, false, false}},
             {{0, 0x3, 0}, {false, false, false, false, false, false}},
             {{0, 0, 0x8}, {false, false, false, true, false, false}},
             {{0, 0, 0x1}, {false, false, false, false, false, true}},
             {{0xF, 0xF, 0xF}, {true, true, true, true, false, true}},
         }) {
        // Packs the masks into one number, one hex digit each, to name the case.
        SCOPED_TRACE(int(masks[0]) * 256 + masks[1] * 16 + masks[2]);
        spoil();
        ASSERT_EQ(reset_declared_variables(b.e, masks), 0);
        EXPECT_EQ(b.var(1000).integers[0], reset[0] ? 7 : -1);
        EXPECT_EQ(b.var(1001).integers[0], reset[1] ? 7 : -1);
        EXPECT_EQ(b.var(1002).reals[0], reset[2] ? 2.5 : -1);
        EXPECT_EQ(b.var(1003).strings[0], reset[3] ? "init" : "x");
        EXPECT_EQ(b.var(1004).integers[0], -1);
        EXPECT_EQ(b.var(1005).strings[0], reset[5] ? "init" : "x");
    }
    EXPECT_EQ(b.reports(), "");
}

// The reset brings back the declared single dimension of 4 and refills it with 7, undoing the
// resize to 9.
TEST(ResetDeclaredVariables, RestoresTheDeclaredShape)
{
    w::Declaration d = declaration(1000, 1, 2);
    d.dimensions = {4};
    Bench b({d});
    ASSERT_EQ(resize_array(b.e, 1000, 9), 0);
    b.var(1000).integers[8] = 3;
    ASSERT_EQ(reset_declared_variables(b.e, {0x2, 0, 0}), 0);
    EXPECT_EQ(b.var(1000).element_count, 4u);
    EXPECT_EQ(b.var(1000).integers, (std::vector<int64_t>{7, 7, 7, 7}));
}
