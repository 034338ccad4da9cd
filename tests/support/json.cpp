/*
 * Parses JSON by recursive descent over a text view, keeping one read position and the first
 * failure reason, and writes a parsed value back in compact form. parse_json makes a Reader whose
 * document() reads one value and then requires that only white space follows. On failure the
 * reason is paired with the byte offset where reading stopped. member() and text() work on the
 * Json tree the reader builds.
 */
#include "support/json.h"

#include "common/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zv::test {

namespace {

// Deeper nesting than any file of ours has is taken as damage, so that a
// bad file cannot exhaust the stack.
constexpr int MAX_DEPTH = 64;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The offset in the error is where reading stopped, not where the bad token began.
    std::optional<Json> document(std::string& error)
    {
        Json v;
        skip_space();
        if (value(v, 0)) {
            skip_space();
            if (pos_ == text_.size())
                return v;
            fail("text after the value");
        }
        error = why_ + " at byte " + std::to_string(pos_);
        return std::nullopt;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    std::string why_;

    // Only the first reason is kept; outer callers return false without replacing it.
    bool fail(std::string why)
    {
        if (why_.empty())
            why_ = std::move(why);
        return false;
    }
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void skip_space()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }
    // At the end peek() yields '\0', so take() is false there whatever is asked.
    bool take(char c)
    {
        if (peek() != c || at_end())
            return false;
        ++pos_;
        return true;
    }
    bool word(std::string_view w)
    {
        // substr clamps at the end, so "tru" compares short and fails without moving, giving byte
        // 0.
        if (text_.substr(pos_, w.size()) != w)
            return fail("unknown word");
        pos_ += w.size();
        return true;
    }

    bool value(Json& v, int depth)
    {
        // Each array or object level adds one depth and one opening byte, so with 100 '[' the
        // value at depth 65 fails at byte 65.
        if (depth > MAX_DEPTH)
            return fail("nesting too deep");
        switch (peek()) {
        case '{': return object(v, depth);
        case '[': return array(v, depth);
        case '"': v.kind = Json::Kind::String; return string(v.string);
        case 't': v.kind = Json::Kind::Boolean; v.boolean = true; return word("true");
        // The boolean field already defaults to false, so only the word is checked.
        case 'f': v.kind = Json::Kind::Boolean; return word("false");
        case 'n': v.kind = Json::Kind::Null; return word("null");
        // Any other byte, including the '\0' that peek() gives at the end, is tried as a number; a
        // non-number fails there with "expected a value".
        default: return number(v);
        }
    }

    bool object(Json& v, int depth)
    {
        v.kind = Json::Kind::Object;
        // Steps over the '{' that value() already saw.
        ++pos_;
        skip_space();
        if (take('}'))
            return true;
        for (;;) {
            skip_space();
            std::string name;
            if (peek() != '"')
                return fail("expected a member name");
            if (!string(name))
                return false;
            skip_space();
            if (!take(':'))
                return fail("expected ':'");
            skip_space();
            Json member;
            if (!value(member, depth + 1))
                return false;
            // Members keep the written order, and repeated names are all kept; member() finds the
            // first.
            v.members.emplace_back(std::move(name), std::move(member));
            skip_space();
            if (take('}'))
                return true;
            if (!take(','))
                return fail("expected ',' or '}'");
        }
    }

    bool array(Json& v, int depth)
    {
        v.kind = Json::Kind::Array;
        ++pos_;
        skip_space();
        if (take(']'))
            return true;
        for (;;) {
            skip_space();
            Json item;
            if (!value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            skip_space();
            if (take(']'))
                return true;
            if (!take(','))
                return fail("expected ',' or ']'");
        }
    }

    bool hex4(uint32_t& unit)
    {
        if (text_.size() - pos_ < 4)
            return fail("cut \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return fail("bad \\u escape");
            unit = unit << 4 | uint32_t(digit);
        }
        return true;
    }

    // Writes one to four bytes by range; for example 0xE9 is below 0x800 and becomes C3 A9.
    static void append_utf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    bool escape(std::string& out)
    {
        if (at_end())
            return fail("cut string");
        char c = text_[pos_++];
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return fail("unknown escape");
        }
        uint32_t unit = 0;
        if (!hex4(unit))
            return false;
        // A low surrogate is only accepted as the second half of a pair.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail("low surrogate without a high one");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!take('\\') || !take('u'))
                return fail("high surrogate without a low one");
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail("high surrogate without a low one");
            // For D83D then DE00: 0x3D << 10 is 0xF400, plus 0x200, plus 0x10000 gives 0x1F600,
            // written as four bytes.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    bool string(std::string& out)
    {
        ++pos_;  // the opening quote
        for (;;) {
            if (at_end())
                return fail("cut string");
            char c = text_[pos_++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (!escape(out))
                    return false;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a string");
            } else {
                // Bytes from 0x20 up, UTF-8 sequences included, are copied unchanged.
                out += c;
            }
        }
    }

    bool digits()
    {
        size_t start = pos_;
        // True only when at least one digit was consumed.
        while (peek() >= '0' && peek() <= '9' && !at_end())
            ++pos_;
        return pos_ > start;
    }

    bool number(Json& v)
    {
        const size_t start = pos_;
        take('-');
        // A leading '0' must stand alone before any fraction or exponent, so "01" fails at byte 1.
        if (take('0')) {
            if (peek() >= '0' && peek() <= '9')
                return fail("leading zero");
        } else if (!digits()) {
            return fail("expected a value");
        }
        // Without '.' or an exponent the number is kept as an exact 64-bit integer; "-0" is the
        // integer 0.
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits())
                return fail("expected digits after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            whole = false;
            ++pos_;
            if (!take('+'))
                take('-');
            if (!digits())
                return fail("expected exponent digits");
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (whole) {
            v.kind = Json::Kind::Integer;
            // from_chars reads the whole span including any '-', and reports result_out_of_range
            // past the int64 limits, so "9223372036854775808" fails at byte 19.
            auto [end, ec] = std::from_chars(first, last, v.integer);
            if (ec != std::errc() || end != last)
                return fail("integer out of range");
        } else {
            v.kind = Json::Kind::Real;
            auto [end, ec] = std::from_chars(first, last, v.real);
            if (ec != std::errc() || end != last)
                return fail("real out of range");
        }
        return true;
    }
};

void append_string(std::string& out, const std::string& s) { out += zv::json_quote(s); }

// Writes without any white space, arrays and objects in stored order.
void append_text(std::string& out, const Json& v)
{
    switch (v.kind) {
    case Json::Kind::Null: out += "null"; break;
    case Json::Kind::Boolean: out += v.boolean ? "true" : "false"; break;
    case Json::Kind::Integer: out += std::to_string(v.integer); break;
    case Json::Kind::Real: {
        char buf[40];
        // %.17g gives enough digits to read back the same double; a whole real such as 1000.0
        // comes out as 1000.
        std::snprintf(buf, sizeof buf, "%.17g", v.real);
        out += buf;
        break;
    }
    case Json::Kind::String: append_string(out, v.string); break;
    case Json::Kind::Array:
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i)
                out += ',';
            append_text(out, v.items[i]);
        }
        out += ']';
        break;
    case Json::Kind::Object:
        out += '{';
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i)
                out += ',';
            append_string(out, v.members[i].first);
            out += ':';
            append_text(out, v.members[i].second);
        }
        out += '}';
        break;
    }
}

}  // namespace

// Linear scan of the members; on a value that is not an object the list is empty and the result is
// null.
const Json* Json::member(std::string_view name) const
{
    for (const auto& [n, v] : members)
        if (n == name)
            return &v;
    return nullptr;
}

std::string Json::text() const
{
    std::string out;
    append_text(out, *this);
    return out;
}

std::optional<Json> parse_json(std::string_view text, std::string& error)
{
    return Reader(text).document(error);
}

}  // namespace zv::test
