#include <gtest/gtest.h>

#include "common/murmur.h"

// Values from an independent implementation of MurmurHash2 (seed 0); the
// cases cover every tail length and a byte above 0x7F.
TEST(Murmur2, KnownValues)
{
    struct Case {
        std::string_view text;
        uint32_t want;
    };
    for (auto [text, want] : std::initializer_list<Case>{
             {"", 0x00000000u},
             {"a", 0x92685f5eu},
             {"ab", 0x1aa14063u},
             {"abc", 0x13577c9bu},
             {"abcd", 0x26873021u},
             {"SYSTEM_START", 0x674e0092u},
             {"\x82\xa0label", 0x59fde323u},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(zv::murmur2(text), want);
    }
}
