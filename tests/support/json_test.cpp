// The test JSON reader: every value kind, every escape, exact integers, and
// the damage it must refuse rather than misread.
#include <gtest/gtest.h>

#include <string>

#include "support/json.h"

using namespace zv::test;

namespace {

// Records a test failure with the text and reason, and hands back a Null value so later checks
// fail instead of reading an empty result.
Json parsed(std::string_view text)
{
    std::string error;
    auto v = parse_json(text, error);
    EXPECT_TRUE(v) << text << ": " << error;
    return v ? *v : Json{};
}

}  // namespace

TEST(Json, ObjectsArraysAndEveryKind)
{
    // Spaces around the colon and the newline after the value are allowed.
    Json v = parsed(" {\"a\" : [1, -2.5, \"x\", true, false, null, [], {}], \"b\":{\"c\":7}}\n");
    ASSERT_EQ(v.kind, Json::Kind::Object);
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.members[0].first, "a");
    const Json* a = v.member("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 8u);
    EXPECT_EQ(a->items[0].kind, Json::Kind::Integer);
    EXPECT_EQ(a->items[0].integer, 1);
    EXPECT_EQ(a->items[1].kind, Json::Kind::Real);
    EXPECT_EQ(a->items[1].real, -2.5);
    EXPECT_EQ(a->items[2].string, "x");
    EXPECT_EQ(a->items[3].kind, Json::Kind::Boolean);
    EXPECT_TRUE(a->items[3].boolean);
    EXPECT_FALSE(a->items[4].boolean);
    EXPECT_EQ(a->items[5].kind, Json::Kind::Null);
    EXPECT_EQ(a->items[6].kind, Json::Kind::Array);
    EXPECT_TRUE(a->items[6].items.empty());
    EXPECT_EQ(a->items[7].kind, Json::Kind::Object);
    ASSERT_NE(v.member("b"), nullptr);
    ASSERT_NE(v.member("b")->member("c"), nullptr);
    EXPECT_EQ(v.member("b")->member("c")->integer, 7);
    EXPECT_EQ(v.member("none"), nullptr);
}

TEST(Json, IntegersAreExactAndRealsAreNearest)
{
    struct Case {
        const char* text;
        int64_t want;
    };
    // "-0" reads as the integer 0, and both int64 limits come out exact.
    for (auto [text, want] : std::initializer_list<Case>{{"0", 0},
                                                         {"-0", 0},
                                                         {"42", 42},
                                                         {"9223372036854775807", INT64_MAX},
                                                         {"-9223372036854775808", INT64_MIN},
                                                         // Beyond a double's 53 bits: still exact.
                                                         {"1099511627763", 1099511627763},
                                                         {"9007199254740993", 9007199254740993}}) {
        SCOPED_TRACE(text);
        Json v = parsed(text);
        EXPECT_EQ(v.kind, Json::Kind::Integer);
        EXPECT_EQ(v.integer, want);
    }
    struct RealCase {
        const char* text;
        double want;
    };
    // "2.8999999999999999" is the nearest double to 2.9, so the two compare equal.
    for (auto [text, want] : std::initializer_list<RealCase>{{"2.8999999999999999", 2.9},
                                                             {"-0.5", -0.5},
                                                             {"1e3", 1000.0},
                                                             {"1E+2", 100.0},
                                                             {"25e-1", 2.5},
                                                             {"0.1", 0.1}}) {
        SCOPED_TRACE(text);
        Json v = parsed(text);
        EXPECT_EQ(v.kind, Json::Kind::Real);
        EXPECT_EQ(v.real, want);
    }
}

TEST(Json, StringEscapesBecomeUtf8)
{
    struct Case {
        const char* text;
        std::string want;
    };
    // A raw UTF-8 string and escaped code points must yield the same bytes; the surrogate pair
    // becomes one four-byte sequence.
    for (const auto& [text, want] : std::initializer_list<Case>{
             {R"("plain")", "plain"},
             {R"("")", ""},
             {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
             {R"("\u0041\u0001\u001f")", "A\x01\x1f"},
             {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
             {R"("\u3042")", "\xe3\x81\x82"},
             {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
             {"\"\xe3\x81\x82 raw\"", "\xe3\x81\x82 raw"},
         }) {
        SCOPED_TRACE(text);
        Json v = parsed(text);
        EXPECT_EQ(v.kind, Json::Kind::String);
        EXPECT_EQ(v.string, want);
    }
}

// Each offset is the byte where reading stopped, which can lie past the start of the bad token.
TEST(Json, DamageIsRefusedWithItsPlace)
{
    struct Case {
        std::string text;
        const char* why;
    };
    for (const auto& [text, why] : std::initializer_list<Case>{
             {"", "expected a value at byte 0"},
             {"  ", "expected a value at byte 2"},
             {"[", "expected a value at byte 1"},
             {"[1,]", "expected a value at byte 3"},
             {"[1 2]", "expected ',' or ']' at byte 3"},
             {"{\"a\"}", "expected ':' at byte 4"},
             {"{\"a\":1,}", "expected a member name at byte 7"},
             {"{1:2}", "expected a member name at byte 1"},
             {"{\"a\":1 \"b\":2}", "expected ',' or '}' at byte 7"},
             {"01", "leading zero at byte 1"},
             {"1.", "expected digits after '.' at byte 2"},
             {".5", "expected a value at byte 0"},
             {"-", "expected a value at byte 1"},
             {"1e", "expected exponent digits at byte 2"},
             {"9223372036854775808", "integer out of range at byte 19"},
             {"1e999", "real out of range at byte 5"},
             {"\"abc", "cut string at byte 4"},
             {"\"a\nb\"", "control character in a string at byte 3"},
             {R"("\x")", "unknown escape at byte 3"},
             {R"("\u12zz")", "bad \\u escape at byte 6"},
             {R"("\u12)", "cut \\u escape at byte 3"},
             {R"("\ud800")", "high surrogate without a low one at byte 7"},
             {R"("\ud800\u0041")", "high surrogate without a low one at byte 13"},
             {R"("\udc00")", "low surrogate without a high one at byte 7"},
             {"tru", "unknown word at byte 0"},
             {"nul", "unknown word at byte 0"},
             {"[1] 2", "text after the value at byte 4"},
             {std::string(100, '['), "nesting too deep at byte 65"},
         }) {
        SCOPED_TRACE(text);
        std::string error;
        // A failed parse gives no value, and the error holds the reason and offset together.
        EXPECT_FALSE(parse_json(text, error));
        EXPECT_EQ(error, why);
    }
}

// Written back compactly, a value has the text zarven gives it.
TEST(Json, TextIsTheCompactFormZarvenWrites)
{
    // Each text is already compact and written as zarven writes it, so parsing and writing back
    // must give it unchanged, the most negative integer included.
    for (const char* text : {R"({"variables":[{"number":1000,"type":"real","dimensions":[2],"values":[2.8999999999999999,3]}]})",
                             R"(["\u0001\u0008ab\"\\\n\r\t","あ",null,true,false,-9223372036854775808])",
                             R"({"":{},"x":[]})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parsed(text).text(), text);
    }
    EXPECT_EQ(parsed(" [ 1 ,\n2.50 , \"\\u00e9\\/\" ] ").text(), "[1,2.5,\"\xc3\xa9/\"]");
}
