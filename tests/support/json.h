// A small JSON reader for what our programs write (--dump-vars, zvtool's
// --json listings): objects, arrays, strings with every escape, integers
// kept exact as 64-bit values, reals, true, false and null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::test {

struct Json {
    enum class Kind { Null, Boolean, Integer, Real, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;  // a number written without fraction or exponent
    double real = 0;      // any other number
    std::string string;   // UTF-8
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in the order written

    // The member named `name` of an object, or null when there is none.
    const Json* member(std::string_view name) const;
    // The value written back compactly, numbers and escapes as zarven writes
    // them: reals with 17 significant digits, control characters other than
    // line feed, carriage return and tab as \u00XX, everything else as is.
    std::string text() const;
};

// The value `text` holds (white space around it allowed), or nothing with
// the reason and its byte offset in `error`.
std::optional<Json> parse_json(std::string_view text, std::string& error);

}  // namespace zv::test
