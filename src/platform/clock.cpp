/*
 * Supplies the engine's clocks and its calendar time. RealClock reads the steady clock and really
 * sleeps; VirtualClock moves only when frame_elapsed is called, so times in a headless run depend
 * on the frame count, not the machine. system_local_time reads the system's local time, while
 * parse_local_time and advance_local_time build their results through from_days' calendar
 * arithmetic.
 */
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/platform.h"

namespace zv {

namespace {

class RealClock final : public Clock {
public:
    uint32_t now_ms() override
    {
        auto d = std::chrono::steady_clock::now().time_since_epoch();
        // The millisecond count is cut to 32 bits, so it wraps every 2^32 ms, about 49.7 days.
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Advances only when the frame pacer says a frame's time has passed (by
// the whole milliseconds it would have slept), so a headless run gives the
// same times on every machine. Sleeping elsewhere takes no time.
class VirtualClock final : public Clock {
public:
    // Elapsed time stays a double so fractional periods add up without drift: 60 frames of 16.6667
    // ms sum to 1000.002, read as 1000, where whole milliseconds per frame would give 960.
    uint32_t now_ms() override { return uint32_t(uint64_t(elapsed_)); }
    void sleep_ms(uint32_t) override {}
    void frame_elapsed(double period_ms) override { elapsed_ += period_ms; }
    bool is_virtual() const override { return true; }

private:
    double elapsed_ = 0;
};

}  // namespace

std::unique_ptr<Clock> create_real_clock() { return std::make_unique<RealClock>(); }
std::unique_ptr<Clock> create_virtual_clock() { return std::make_unique<VirtualClock>(); }

void sleep_real_time(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using namespace std::chrono;

namespace {

// Days since 1970-01-01 and the time of day, as a calendar date; the
// local time is taken as it reads, without a zone.
LocalTime from_days(sys_days days, milliseconds time_of_day)
{
    const year_month_day date{days};
    const hh_mm_ss<milliseconds> t{time_of_day};
    LocalTime lt;
    lt.year = int(date.year());
    lt.month = int(unsigned(date.month()));
    lt.day = int(unsigned(date.day()));
    // c_encoding counts 0 for Sunday through 6 for Saturday.
    lt.weekday = int(weekday{days}.c_encoding());
    lt.hour = int(t.hours().count());
    lt.minute = int(t.minutes().count());
    lt.second = int(t.seconds().count());
    lt.millisecond = int(t.subseconds().count());
    return lt;
}

}  // namespace

LocalTime system_local_time()
{
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.weekday = tm.tm_wday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    // The milliseconds come from the same `now` as the seconds in tm, so both describe one
    // instant.
    lt.millisecond = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return lt;
}

std::optional<LocalTime> parse_local_time(std::string_view text)
{
    // Fixed positions: "YYYY-MM-DD HH:MM:SS".
    constexpr std::string_view shape = "0000-00-00 00:00:00";
    if (text.size() != shape.size())
        return std::nullopt;
    // Each '0' in the shape needs a digit and every other character must match exactly, so signs,
    // blanks and one-digit fields are refused before any number is read.
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '0' ? !digit : text[i] != shape[i])
            return std::nullopt;
    }
    auto number = [&](size_t at, size_t count) {
        int v = 0;
        for (size_t i = at; i < at + count; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const year_month_day date{year{number(0, 4)}, month{unsigned(number(5, 2))}, day{unsigned(number(8, 2))}};
    const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
    // ok() rejects a month outside 1 to 12 or a day past the month's end (month 2, day 30 fails);
    // the time fields are checked here because the sum below would silently carry them over.
    if (!date.ok() || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return from_days(sys_days{date}, hours{h} + minutes{m} + seconds{s});
}

LocalTime advance_local_time(const LocalTime& start, uint64_t ms)
{
    const sys_days days{year_month_day{year{start.year}, month{unsigned(start.month)}, day{unsigned(start.day)}}};
    const milliseconds since_midnight = hours{start.hour} + minutes{start.minute} + seconds{start.second} +
                                        milliseconds{start.millisecond} + milliseconds{int64_t(ms)};
    // floor splits the total into whole days and the rest: 23:59:59.500 plus 1000 ms is 86400500
    // ms, one day and 500 ms, giving the next day at 00:00:00.500.
    const auto whole_days = floor<std::chrono::days>(since_midnight);
    return from_days(days + whole_days, since_midnight - whole_days);
}

}  // namespace zv
