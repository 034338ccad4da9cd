// Dates the game reads: parsing the --date text, running a date on by a
// clock's milliseconds, and the headless backend's date.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace zv {
namespace {

// Only the exact shape YYYY-MM-DD HH:MM:SS is accepted. A one-digit month, a 'T', missing seconds
// or a trailing space all give nullopt, as do hour 24, minute 60, second 60, month 13 and 29
// February outside a leap year.
TEST(LocalTime, ParsesOnlyRealDatesInTheFixedShape)
{
    struct Case {
        const char* text;
        std::optional<LocalTime> want;
    };
    // The fourth field of each wanted LocalTime is the weekday counted from Sunday as 0
    // (2024-02-29 is a Thursday, 4; 2000-01-01 a Saturday, 6), so parsing derives it from the
    // date.
    for (const Case& c : std::initializer_list<Case>{
             {"2024-02-29 23:59:59", LocalTime{2024, 2, 29, 4, 23, 59, 59, 0}},
             {"1999-12-31 00:00:00", LocalTime{1999, 12, 31, 5, 0, 0, 0, 0}},
             {"2000-01-01 12:34:56", LocalTime{2000, 1, 1, 6, 12, 34, 56, 0}},
             {"2023-02-29 10:00:00", std::nullopt},  // not a leap year
             {"2024-13-01 10:00:00", std::nullopt},
             {"2024-01-01 24:00:00", std::nullopt},
             {"2024-01-01 23:60:00", std::nullopt},
             {"2024-01-01 23:59:60", std::nullopt},
             {"2024-1-01 10:00:00", std::nullopt},
             {"2024-01-01T10:00:00", std::nullopt},
             {"2024-01-01 10:00", std::nullopt},
             {"2024-01-01 10:00:00 ", std::nullopt},
             {"", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_local_time(c.text), c.want);
    }
}

TEST(LocalTime, RunsOnAcrossDaysMonthsAndYears)
{
    struct Case {
        const char* start;
        uint64_t ms;
        LocalTime want;
    };
    // Milliseconds carry through every unit. 2024-02-28 23:59:59 plus 1500 ms is 2024-02-29
    // 00:00:00 with 500 left over. 2023 has no 29 February, so one second reaches 1 March. 366
    // days from 2024-01-01 land on 2025-01-01 because 2024 is a leap year.
    for (const Case& c : std::initializer_list<Case>{
             {"2024-02-28 23:59:59", 0, {2024, 2, 28, 3, 23, 59, 59, 0}},
             {"2024-02-28 23:59:59", 1500, {2024, 2, 29, 4, 0, 0, 0, 500}},
             {"2023-02-28 23:59:59", 1000, {2023, 3, 1, 3, 0, 0, 0, 0}},
             {"1999-12-31 23:59:59", 1001, {2000, 1, 1, 6, 0, 0, 0, 1}},
             {"2024-01-01 00:00:00", 86'400'000ull * 366, {2025, 1, 1, 3, 0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.ms));
        EXPECT_EQ(advance_local_time(*parse_local_time(c.start), c.ms), c.want);
    }
}

TEST(LocalTime, HeadlessDateRunsOnTheFrameClock)
{
    std::FILE* out = std::tmpfile();
    const LocalTime start = *parse_local_time("2024-02-28 23:59:59");
    // The headless date starts at the given time and moves only with the platform's clock, so 1250
    // ms of frame time turns 23:59:59 into the next day at 00:00:00 and 250 ms.
    auto platform = create_headless_platform(false, out, start);
    EXPECT_EQ(platform->local_time(), start);
    platform->clock().frame_elapsed(1250);
    EXPECT_EQ(platform->local_time(), (LocalTime{2024, 2, 29, 4, 0, 0, 0, 250}));
    std::fclose(out);
}

}  // namespace
}  // namespace zv
