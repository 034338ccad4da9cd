// Splits source text into tokens, expanding `include "file"` lines in
// place.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "compiler/internal.h"

namespace zv::compiler {

// Looks up the file name by index with at(), so the position's file must already have been
// registered through file_index.
void Diagnostics::error(Position at, std::string message)
{
    errors.push_back({files.at(at.file), at.line, at.column, std::move(message)});
}

// Equal names share one index, so each file is listed once. A new name is appended: with files
// {"a.txt", "b.txt"}, file_index("c.txt") returns 2.
uint32_t Diagnostics::file_index(const std::string& name)
{
    auto it = std::find(files.begin(), files.end(), name);
    if (it != files.end())
        return uint32_t(it - files.begin());
    files.push_back(name);
    return uint32_t(files.size() - 1);
}

// Gives "file:line:column: message", for example "main.txt:3:7: unterminated string".
std::string format_diagnostic(const Diagnostic& d)
{
    return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

namespace {

// Longest operators first so that "<=" is not read as "<" and "=".
constexpr std::string_view OPERATORS[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "==", "!=", "<=",
                                          ">=", "&&", "||", "->", "+",  "-",  "*",  "/",  "%",  "&",  "|",
                                          "^",  "<",  ">",  "=",  "!",  "(",  ")",  "[",  "]",  ",",  "`"};

// Bytes of 0x80 and above count as letters, so a UTF-8 name made of multi-byte characters lexes as
// one identifier.
bool identifier_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identifier_char(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Keeps the trailing slash, so "scenes/intro.txt" gives "scenes/" and a name without a slash gives
// an empty folder.
std::string parent_folder(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Reads the text one line per call. i_ is the read position, line_start_ is where the current line
// begins (for columns), and line_ is the line number given to new tokens.
class Lexer {
public:
    Lexer(std::string_view text, uint32_t file, Diagnostics& diag) : s_(text), file_(file), diag_(diag) {}

    // Lexes the next line's tokens (without the newline token).
    bool next_line(std::vector<Token>& line)
    {
        line.clear();
        if (i_ >= s_.size())
            return false;
        // A marker line is consumed whole and returns an empty token line, which lex_file skips.
        if (line_marker())
            return true;
        while (i_ < s_.size() && s_[i_] != '\n') {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
                continue;
            }
            // '#' right after '&' is the second reference prefix, not a comment.
            bool hash_prefix = c == '#' && !line.empty() && line.back().text == "&" &&
                               line.back().kind == TokenKind::Operator && i_ > 0 && s_[i_ - 1] == '&';
            // The comment scan stops before the newline so that the line-end code below consumes
            // it as it would for any other line.
            if ((c == '#' && !hash_prefix) || (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/')) {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
                break;
            }
            Token t;
            t.at = here();
            if (hash_prefix) {
                t.kind = TokenKind::Operator;
                t.text = "#";
                ++i_;
            } else if (c == '*' && line.empty() && i_ + 1 < s_.size() && identifier_start(uint8_t(s_[i_ + 1]))) {
                // A '*' starts a label only as the first token of a line and only when a name
                // follows. The '*' itself is dropped from the label's text.
                ++i_;
                t.kind = TokenKind::Label;
                t.text = identifier();
            } else if (identifier_start(uint8_t(c))) {
                t.kind = TokenKind::Identifier;
                t.text = identifier();
            } else if (std::isdigit(uint8_t(c)) || (c == '.' && i_ + 1 < s_.size() && std::isdigit(uint8_t(s_[i_ + 1])))) {
                // A number may start with a dot when a digit follows, as in ".5".
                number(t);
            } else if (c == '"') {
                string(t);
            } else if (!operator_token(t)) {
                // The bad character is skipped and no token is made for it, so lexing goes on with
                // the rest of the line.
                diag_.error(t.at, std::string("unexpected character '") + c + "'");
                ++i_;
                continue;
            }
            line.push_back(std::move(t));
        }
        // Taken before the newline is consumed, so the Newline token lies on the line it ends.
        line_end_ = here();
        // On a last line without a newline, i_ stays at the end of the text.
        if (i_ < s_.size())
            ++i_;
        ++line_;
        line_start_ = i_;
        return true;
    }

    // A line "@N" alone says that the next line is line N of the script:
    // disassembled scripts use it to give each instruction its original
    // line number wherever it stands.
    bool line_marker()
    {
        // "@120" sets line_ to 120 without the increment that next_line does, so the following
        // line is numbered 120. More than nine digits would not fit in a uint32_t and are refused.
        // A refused line, or "@" with other text, is lexed normally, and there '@' is reported as
        // an unexpected character.
        size_t k = i_;
        while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t'))
            ++k;
        if (k >= s_.size() || s_[k] != '@')
            return false;
        size_t digits = ++k;
        while (k < s_.size() && std::isdigit(uint8_t(s_[k])))
            ++k;
        size_t end = k;
        while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\r'))
            ++k;
        if (end == digits || end - digits > 9 || (k < s_.size() && s_[k] != '\n'))
            return false;
        line_ = uint32_t(std::strtoul(std::string(s_.substr(digits, end - digits)).c_str(), nullptr, 10));
        i_ = k < s_.size() ? k + 1 : k;
        line_start_ = i_;
        return true;
    }

    Position here() const { return {file_, line_, column(i_)}; }
    // Where the last line read ends (after any trailing space).
    Position line_end() const { return line_end_; }

private:
    // Columns count characters, not bytes, so that they match what an
    // editor shows for UTF-8 text.
    uint32_t column(size_t at) const
    {
        // UTF-8 continuation bytes (10xxxxxx) are not counted. In "あx" the three-byte 'あ' puts x
        // at column 2.
        uint32_t col = 1;
        for (size_t k = line_start_; k < at; ++k)
            if ((uint8_t(s_[k]) & 0xC0) != 0x80)
                ++col;
        return col;
    }

    std::string identifier()
    {
        size_t start = i_;
        while (i_ < s_.size() && identifier_char(uint8_t(s_[i_])))
            ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    void number(Token& t)
    {
        size_t start = i_;
        // After "0x", no digits or more than 16 digits is an error. A value above the signed range
        // becomes negative by the cast, so 0xFFFFFFFFFFFFFFFF becomes -1.
        if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
            i_ += 2;
            while (i_ < s_.size() && std::isxdigit(uint8_t(s_[i_])))
                ++i_;
            std::string digits(s_.substr(start + 2, i_ - start - 2));
            t.kind = TokenKind::Integer;
            if (digits.empty() || digits.size() > 16)
                diag_.error(t.at, "bad hexadecimal number");
            else
                t.integer = int64_t(std::strtoull(digits.c_str(), nullptr, 16));
        } else {
            bool real = false;
            while (i_ < s_.size() && (std::isdigit(uint8_t(s_[i_])) || s_[i_] == '.')) {
                real |= s_[i_] == '.';
                ++i_;
            }
            // The exponent is taken only when a digit follows 'e' and any sign. In "2e" the 'e' is
            // left behind and reported just below.
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                size_t k = i_ + 1;
                if (k < s_.size() && (s_[k] == '+' || s_[k] == '-'))
                    ++k;
                if (k < s_.size() && std::isdigit(uint8_t(s_[k]))) {
                    real = true;
                    i_ = k;
                    while (i_ < s_.size() && std::isdigit(uint8_t(s_[i_])))
                        ++i_;
                }
            }
            std::string digits(s_.substr(start, i_ - start));
            if (real) {
                t.kind = TokenKind::Real;
                t.real = std::strtod(digits.c_str(), nullptr);
            } else {
                t.kind = TokenKind::Integer;
                errno = 0;
                unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
                // 9223372036854775808 is allowed so that its negation is the
                // smallest integer.
                if (errno == ERANGE || v > 9223372036854775808ull)
                    diag_.error(t.at, "integer literal too large");
                t.integer = int64_t(v);
            }
        }
        // Catches text such as "12abc", where letters run straight on from the digits.
        if (i_ < s_.size() && identifier_char(uint8_t(s_[i_])))
            diag_.error(here(), "unexpected character after number");
        // The token keeps the literal as it was written, next to the converted value.
        t.text = std::string(s_.substr(start, i_ - start));
    }

    // Other bytes are copied as they are, so UTF-8 text passes through unchanged. An unterminated
    // string is reported at its opening quote and keeps the text read so far.
    void string(Token& t)
    {
        t.kind = TokenKind::String;
        ++i_;
        while (true) {
            if (i_ >= s_.size() || s_[i_] == '\n') {
                diag_.error(t.at, "unterminated string");
                return;
            }
            char c = s_[i_];
            if (c == '"') {
                ++i_;
                return;
            }
            if (c == '\\') {
                char e = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
                switch (e) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                default:
                    diag_.error(here(), "unknown escape (use \\n, \\t, \\\\ or \\\")");
                    break;
                }
                i_ += 2;
                continue;
            }
            t.text += c;
            ++i_;
        }
    }

    // The first entry of OPERATORS that matches wins. Because longer operators come first in that
    // list, each match is the longest one possible.
    bool operator_token(Token& t)
    {
        for (std::string_view op : OPERATORS) {
            if (s_.substr(i_, op.size()) == op) {
                t.kind = TokenKind::Operator;
                t.text = std::string(op);
                i_ += op.size();
                return true;
            }
        }
        return false;
    }

    std::string_view s_;
    uint32_t file_;
    Diagnostics& diag_;
    size_t i_ = 0;
    size_t line_start_ = 0;
    uint32_t line_ = 1;
    Position line_end_;
};

}  // namespace

// On a missing or cyclic include, the error is placed at the include line that asked for the file.
// For example, the chain "a.txt -> b.txt -> a.txt" is reported where b.txt includes a.txt.
void lex_file(const SourceSet& sources, const std::string& name, Diagnostics& diag, std::vector<Token>& out,
              std::vector<std::string>& stack, Position included_at)
{
    auto it = sources.find(name);
    if (it == sources.end()) {
        diag.error(included_at, "cannot find included file \"" + name + "\"");
        return;
    }
    if (std::find(stack.begin(), stack.end(), name) != stack.end()) {
        std::string chain;
        for (const std::string& s : stack)
            chain += s + " -> ";
        diag.error(included_at, "include cycle: " + chain + name);
        return;
    }
    stack.push_back(name);
    // The file is registered before lexing so that errors inside it can name it.
    uint32_t file = diag.file_index(name);
    Lexer lexer(it->second, file, diag);
    std::vector<Token> line;
    while (lexer.next_line(line)) {
        // An include line must be exactly the word include and one string, for example include
        // "common.txt".
        if (!line.empty() && line[0].kind == TokenKind::Identifier && line[0].text == "include") {
            if (line.size() != 2 || line[1].kind != TokenKind::String) {
                diag.error(line[0].at, "include needs one file name in quotes");
                continue;
            }
            // The name is tried next to the including file first, then as given. So "common.txt"
            // included from "scenes/a.txt" tries "scenes/common.txt", then "common.txt".
            std::string target = parent_folder(name) + line[1].text;
            if (!sources.count(target))
                target = line[1].text;
            // The recursive call appends the included file's tokens to out here, so they take the
            // place of the include line.
            lex_file(sources, target, diag, out, stack, line[1].at);
            continue;
        }
        // Blank lines, comment-only lines and line markers add no Newline token.
        if (line.empty())
            continue;
        Position end = lexer.line_end();
        for (Token& t : line)
            out.push_back(std::move(t));
        Token nl;
        nl.kind = TokenKind::Newline;
        nl.at = end;
        out.push_back(nl);
    }
    stack.pop_back();
    // Only the outermost call adds End. Included files therefore leave no End between their
    // tokens, and TokenCursor's clamped peek and next always end on this token.
    if (stack.empty()) {
        Token end;
        end.kind = TokenKind::End;
        end.at = lexer.here();
        out.push_back(end);
    }
}

}  // namespace zv::compiler
