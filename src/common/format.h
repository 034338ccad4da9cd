// The engine's own printf-style formatter. Message texts come from data
// files (the error texts of a project), so they are never handed to the C
// library as a format: placeholders are read here and filled from typed
// arguments. A placeholder without an argument stays as written, and "%n"
// writes nothing, so no text can read or write memory it should not.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zv {

struct FormatArg {
    enum class Kind { Integer, Real, Text };
    Kind kind;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;

    FormatArg(int v) : kind(Kind::Integer), integer(v) {}
    FormatArg(unsigned v) : kind(Kind::Integer), integer(v) {}
    FormatArg(long v) : kind(Kind::Integer), integer(v) {}
    FormatArg(long long v) : kind(Kind::Integer), integer(v) {}
    FormatArg(unsigned long v) : kind(Kind::Integer), integer(int64_t(v)) {}
    FormatArg(unsigned long long v) : kind(Kind::Integer), integer(int64_t(v)) {}
    FormatArg(double v) : kind(Kind::Real), real(v) {}
    FormatArg(std::string_view v) : kind(Kind::Text), text(v) {}
    FormatArg(const char* v) : kind(Kind::Text), text(v ? v : "") {}
    FormatArg(const std::string& v) : kind(Kind::Text), text(v) {}
};

std::string format_message(std::string_view format, std::span<const FormatArg> args);

// `utf8` as a JSON string literal: quoted, with quotes, backslashes and
// control characters escaped.
std::string json_quote(std::string_view utf8);
inline std::string format_message(std::string_view format, std::initializer_list<FormatArg> args)
{
    return format_message(format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace zv
