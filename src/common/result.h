// Error values and Result<T> for code that reads outside data or can fail.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zv {

// What went wrong, in words for a person, plus a kind that callers map to
// the engine's error codes (for example NotFound -> 104060). A reader that
// knows the exact code to report (a decoder's 100210, a project file's
// 105000) sets `code`; 0 leaves the choice to the caller, by kind.
struct Error {
    enum class Kind { Truncated, Invalid, NotFound, ReadFailed, TooLarge, Unsupported, Io };
    Kind kind = Kind::Invalid;
    std::string message;
    int code = 0;

    static Error truncated(std::string what) { return {Kind::Truncated, "truncated " + std::move(what)}; }
    static Error invalid(std::string what) { return {Kind::Invalid, std::move(what)}; }
    static Error not_found(std::string what) { return {Kind::NotFound, std::move(what)}; }
    static Error read_failed(std::string what) { return {Kind::ReadFailed, std::move(what)}; }
    static Error too_large(std::string what) { return {Kind::TooLarge, std::move(what)}; }
    static Error io(std::string what) { return {Kind::Io, std::move(what)}; }
    static Error coded(int code, std::string what) { return {Kind::Invalid, std::move(what), code}; }
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    T& operator*() { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }
    Error take_error() { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

struct Ok {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Ok) {}
    Result(Error error) : err_(std::move(error)), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return err_; }
    Error take_error() { return std::move(err_); }

private:
    Error err_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace zv

// Propagates a failed Result/Status from the enclosing function.
#define ZV_TRY(expr)                                   \
    do {                                               \
        auto zv_try_result_ = (expr);                  \
        if (!zv_try_result_.ok())                      \
            return zv_try_result_.take_error();        \
    } while (0)

