#include <gtest/gtest.h>

#include "common/format.h"

using zv::format_message;

TEST(Format, PlaceholdersFromTypedArguments)
{
    EXPECT_EQ(format_message("[%s] line %d", {"a.txt", 42}), "[a.txt] line 42");
    EXPECT_EQ(format_message("%5d|%-5d|%05d", {42, 42, 42}), "   42|42   |00042");
    EXPECT_EQ(format_message("%x %X %o", {42, 42, 42}), "2a 2A 52");
    // Integers are carried as 64 bits and printed whole whatever the length.
    EXPECT_EQ(format_message("%I64d %lld %d", {int64_t(1) << 40, -7, int64_t(-1) << 40}),
              "1099511627776 -7 -1099511627776");
    EXPECT_EQ(format_message("100%%", {}), "100%");
    EXPECT_EQ(format_message("%.2s|%c|%-4s|", {"abc", int('Z'), "ab"}), "ab|Z|ab  |");
}

TEST(Format, HostileFormatsCannotReachMemory)
{
    // More placeholders than arguments stay as written; %n writes nothing.
    EXPECT_EQ(format_message("%s and %s and %d", {"one"}), "one and %s and %d");
    EXPECT_EQ(format_message("x%ny", {1}), "xy");
    EXPECT_EQ(format_message("%999999999d", {1}).size(), 4096u);
    EXPECT_EQ(format_message("trailing %", {1}), "trailing %");
    EXPECT_EQ(format_message("%q", {1}), "%q");
}

TEST(Format, ShiftJisTrailBytesAreNotPercentSigns)
{
    // 0x81 0x25 is not a valid pair, but a lead byte always takes the next
    // byte with it, so the '%' after it is never read as a placeholder.
    std::string text = "\x81%d";
    EXPECT_EQ(format_message(text, {5}), text);
}
