#include <gtest/gtest.h>

#include "common/sjis.h"

using namespace zv;

TEST(ShiftJis, LowerCaseStepsOverTwoByteCharacters)
{
    // "ＡB" then 0x83 0x5C (ソ): its trail byte is '\', which must survive.
    std::string s = "\x82\x60" "B\x83\x5C" "C/D";
    EXPECT_EQ(sjis_ascii_lower(s), "\x82\x60" "b\x83\x5C" "c/d");
    EXPECT_EQ(sjis_plain_name(s), "\x82\x60" "b\x83\x5C" "c\\d");
    // 0x82 0x41: the trail byte 'A' is not lowered.
    EXPECT_EQ(sjis_ascii_lower("\x82\x41"), "\x82\x41");
}

TEST(ShiftJis, ConvertsBothWays)
{
    const std::string sjis = "\x82\xa0\x8c\x8e" "abc";  // あ月abc
    EXPECT_EQ(sjis_to_utf8(sjis), "あ月abc");
    EXPECT_EQ(utf8_to_sjis("あ月abc"), sjis);
    EXPECT_EQ(utf8_to_sjis("終了(&X)"), "\x8f\x49\x97\xb9(&X)");
}

TEST(ShiftJis, BadBytesAreReplacedNotFatal)
{
    std::string out;
    EXPECT_FALSE(sjis_to_utf8_strict("a\x82", out));
    EXPECT_EQ(sjis_to_utf8("a\xa0" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_to_sjis("a\xff" "b"), "a?b");
    EXPECT_EQ(utf8_to_sjis("😀"), "?");
}

TEST(ShiftJis, WindowsFolderFormEndsInOneSeparator)
{
    struct Case { const char* native; std::string want; };
    for (const auto& [native, want] : std::initializer_list<Case>{
             {"/games/demo", "\\games\\demo\\"},
             {"/games/demo/", "\\games\\demo\\"},
             {"/", "\\"},
             // 表 is 0x95 0x5C: its trail byte is no separator.
             {"/games/表", "\\games\\\x95\x5c\\"},
         }) {
        SCOPED_TRACE(native);
        EXPECT_EQ(windows_folder_form(native), want);
    }
    EXPECT_EQ(windows_form("/a/表/b"), "\\a\\\x95\x5c\\b");
}

TEST(ShiftJis, PrefixesNeverSplitATwoByteCharacter)
{
    const std::string s = "a\x82\xA0" "b";  // a, a two-byte character, b
    struct Case {
        size_t limit, bytes;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {99, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(sjis_prefix_bytes(s, c.limit), c.bytes) << c.limit;
    // A lead byte at the very end stands alone.
    EXPECT_EQ(sjis_prefix_bytes("ab\x82", 3), 3u);
}
