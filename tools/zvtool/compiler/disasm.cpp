// The disassembler: compiled scripts shown as text, with the expression
// code turned back into infix and branch targets as instruction numbers.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "archive/archive.h"
#include "common/sjis.h"
#include "compiler/internal.h"
#include "vm/script_loader.h"
#include "vm/vm.h"

namespace zv::compiler {

namespace {

// Renders compiled scripts as text. expression_to_text replays an argument's postfix code on a
// stack of text items, each with the precedence of its outermost operator, and adds parentheses
// only where infix reading would regroup the operands. disassemble_script parses the command
// table, the optional label table and the scrambled script, then prints for each instruction its
// labels, line, command name, packed parameter counts or word, and each argument as name, operator
// and expression. read_compiled_project gathers the compiled files through archive lookup, while
// disassemble_folder reads them straight from zvbin and disassembles every script or one chosen by
// number or name.
uint16_t get_u16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint64_t get_u64(const char* p) { return get_u32(p) | uint64_t(get_u32(p + 4)) << 32; }

struct Item {
    std::string text;
    int precedence;  // 100 for atoms
};

// Atoms and unary minus never need parentheses as the operand of a binary operator, since binary
// operators all have precedence 1 to 9.
constexpr int ATOM = 100;
constexpr int UNARY = 20;

// These precedences match the compiler's operator table. Opcode letters stand for the
// two-character operators, and 0 marks a byte that is not a binary operator.
int binary_precedence(char op)
{
    switch (op) {
    case '|': return 1;
    case '&': return 2;
    case 'O': return 3;
    case '^': return 4;
    case 'A': return 5;
    case '=': case '!': return 6;
    case '<': case '>': case 'S': case 'Z': return 7;
    case '+': case '-': return 8;
    case '*': case '/': case '%': return 9;
    }
    return 0;
}

const char* binary_text(char op)
{
    switch (op) {
    case '|': return "||";
    case '&': return "&&";
    case 'O': return "|";
    case '^': return "^";
    case 'A': return "&";
    case '=': return "==";
    case '!': return "!=";
    case '<': return "<";
    case '>': return ">";
    case 'S': return "<=";
    case 'Z': return ">=";
    case '+': return "+";
    case '-': return "-";
    case '*': return "*";
    case '/': return "/";
    case '%': return "%";
    }
    return "?";
}

std::string wrap(const Item& i, bool needed) { return needed ? "(" + i.text + ")" : i.text; }

// The operand is a prefix byte and a 16-bit variable number. A number that starts a named system
// variable shows that name instead of varN, and a backtick or '#' prefix shows as the reference
// forms '&' and '&#'.
std::string variable_text(std::string_view operand, const char* suffix = "")
{
    if (operand.size() < 3)
        return "<bad variable>";
    uint8_t prefix = uint8_t(operand[0]);
    uint32_t number = get_u16(operand.data() + 1);
    std::string name = "var" + std::to_string(number);
    for (const SystemVariableDef& s : system_variable_table())
        if (s.name && s.first == number)
            name = s.name;
    std::string p = prefix == 0x60 ? "&" : prefix == '#' ? "&#" : "";
    return p + name + suffix;
}

// The text of an "M" operand as the evaluator reads it, shown as a source
// string literal.
std::string string_text(std::string_view operand)
{
    std::string raw;
    if (!operand.empty()) {
        // The first byte is the delimiter the compiler chose, and reading stops at its next
        // single-byte occurrence. Escapes and Shift-JIS pairs are taken whole, so a trail byte
        // equal to the delimiter does not end the text.
        char delimiter = operand[0];
        for (size_t i = 1; i < operand.size(); ++i) {
            char c = operand[i];
            if (c == '\\' && i + 1 < operand.size()) {
                char n = operand[++i];
                raw += n == 'n' ? '\n' : n == 't' ? '\t' : n;
                continue;
            }
            if (is_sjis_lead(uint8_t(c)) && i + 1 < operand.size()) {
                raw += c;
                raw += operand[++i];
                continue;
            }
            if (c == delimiter)
                break;
            raw += c;
        }
    }
    std::string out = "\"";
    // The text is converted to UTF-8 and escaped again for display, so a newline comes out as the
    // two characters \n.
    for (char c : sjis_to_utf8(raw)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\' || c == '"')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::string real_text(double v)
{
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string s(buffer, r.ptr);
    // to_chars gives the shortest round-trip form, and .0 is added when that form would read back
    // as an integer: 3.0 gives "3" and then "3.0". Forms with an exponent, and nan and inf, are
    // left as they are.
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

}  // namespace

std::string expression_to_text(std::string_view code)
{
    std::vector<Item> stack;
    // A 'V' token records the stack height at its start. The items pushed above that height until
    // the matching ')' are its subscripts.
    std::vector<std::pair<size_t, std::string>> subscripts;  // stack height, variable text
    auto pop = [&]() {
        // Popping an empty stack yields "?" so that damaged code still prints.
        Item i = stack.empty() ? Item{"?", ATOM} : stack.back();
        if (!stack.empty())
            stack.pop_back();
        return i;
    };
    size_t pos = 0;
    while (pos < code.size()) {
        // Each token is an opcode byte, a 16-bit operand length and that many operand bytes. A
        // token that runs past the end replaces the whole text.
        if (code.size() - pos < 3)
            return "<truncated code>";
        char op = code[pos];
        uint16_t n = get_u16(code.data() + pos + 1);
        if (code.size() - pos - 3 < n)
            return "<truncated code>";
        std::string_view operand = code.substr(pos + 3, n);
        pos += 3 + size_t(n);
        switch (op) {
        // A literal whose operand is shorter than its type shows as 0.
        case 'B': stack.push_back({std::to_string(int8_t(operand.empty() ? 0 : operand[0])), ATOM}); break;
        case 'W': stack.push_back({std::to_string(n >= 2 ? int16_t(get_u16(operand.data())) : 0), ATOM}); break;
        case 'I': stack.push_back({std::to_string(n >= 4 ? int32_t(get_u32(operand.data())) : 0), ATOM}); break;
        case 'L': stack.push_back({std::to_string(n >= 8 ? int64_t(get_u64(operand.data())) : 0), ATOM}); break;
        case 'F': {
            double v = 0;
            if (n >= 8) {
                uint64_t bits = get_u64(operand.data());
                std::memcpy(&v, &bits, 8);
            }
            stack.push_back({real_text(v), ATOM});
            break;
        }
        case 'M': stack.push_back({string_text(operand), ATOM}); break;
        case 'H': stack.push_back({variable_text(operand), ATOM}); break;
        case 'v': stack.push_back({variable_text(operand, "[]"), ATOM}); break;
        case 'V': subscripts.push_back({stack.size(), variable_text(operand)}); break;
        // Subscript separators need no text, because the subscripts are collected by stack height
        // at ')'.
        case ',': break;
        case ')': {
            if (subscripts.empty())
                return "<')' without 'V'>";
            auto [height, name] = subscripts.back();
            subscripts.pop_back();
            std::string text = name;
            // For example, 'V a', 1, ',', 2, ')' leaves "a[1][2]" as one atom in place of the two
            // subscripts.
            for (size_t k = std::min(height, stack.size()); k < stack.size(); ++k)
                text += "[" + stack[k].text + "]";
            stack.resize(std::min(height, stack.size()));
            stack.push_back({text, ATOM});
            break;
        }
        case 'R': {
            Item a = pop();
            // Only an operand with a binary operator on top is wrapped, so the code for a + b
            // followed by R gives "-(a + b)".
            stack.push_back({"-" + wrap(a, a.precedence < UNARY), UNARY});
            break;
        }
        case 's': stack.push_back({"str(" + pop().text + ")", ATOM}); break;
        case 'i': stack.push_back({"num(" + pop().text + ")", ATOM}); break;
        default: {
            int p = binary_precedence(op);
            if (p == 0)
                return "<unknown opcode 0x" + std::to_string(uint8_t(op)) + ">";
            // The right operand is on top of the stack. Operators are left-associative, so a right
            // operand of equal precedence is wrapped and a left one is not: a b c - - gives "a -
            // (b - c)", while a b - c - gives "a - b - c".
            Item b = pop(), a = pop();
            stack.push_back({wrap(a, a.precedence < p) + " " + binary_text(op) + " " + wrap(b, b.precedence <= p), p});
        }
        }
    }
    std::string out;
    // When more than one item is left, all of them are shown, separated by " ; ".
    for (size_t k = 0; k < stack.size(); ++k)
        out += (k ? " ; " : "") + stack[k].text;
    return out;
}

namespace {

bool is_branch_target(int command, int id)
{
    // These arguments hold an instruction index in their length field instead of code.
    return ((command == zv::command_code("block_open")) && (id == 1 || id == 2)) ||
           ((command == zv::command_code("block_test") || command == zv::command_code("count_loop_open")) && id == 1);
}

const char* operator_text(int command, uint8_t op)
{
    static const char* const ASSIGN[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    // assign takes all nine assignment operators and other commands only the first five. Any other
    // value shows as "?=".
    if (op < (command == zv::command_code("assign") ? 9 : 5))
        return ASSIGN[op];
    return "?=";
}

bool read_file(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

}  // namespace

bool disassemble_script(const std::string& command_file, const std::string& label_file, uint32_t script_number,
                        const std::string& script_file, const uint8_t key[4], std::string& text, std::string& error)
{
    CommandTable commands;
    if (!parse_command_table(command_file, commands).ok()) {
        error = "damaged command table zvc.zbn";
        return false;
    }
    LabelTable labels;
    // An empty label_file is allowed, and then no labels are printed.
    if (!label_file.empty() && !parse_labels(label_file, labels).ok()) {
        error = "damaged label table zvl.zbn";
        return false;
    }
    LoadedScript s;
    if (parse_script_file(script_file, key, s) != 0) {
        error = "damaged script file (or a wrong script key)";
        return false;
    }
    std::ostringstream out;
    for (int32_t i = 0; i < s.instruction_count; ++i) {
        // Labels are matched on script number and instruction index, and each prints above the
        // instruction it names.
        for (const LabelRecord& l : labels.labels)
            if (l.script == script_number && l.instruction == uint32_t(i))
                out << "*" << sjis_to_utf8(l.name) << "    (block depth " << int(l.flag1) << ", loop depth "
                    << int(l.flag2) << ")\n";
        int code = s.command_codes[size_t(i)];
        // A code past the end of the command table still prints, as command_N with its arguments
        // named #id.
        const CommandInfo* info = size_t(code) < commands.commands.size() ? &commands.commands[size_t(code)] : nullptr;
        char head[48];
        std::snprintf(head, sizeof head, "%6d  line %-5u ", i, s.line(i));
        out << head << (info ? std::string(info->name) : "command_" + std::to_string(code));
        uint16_t word = s.command_words[size_t(i)];
        // For call and return, the word packs the counts of integer, real and string parameters.
        // Other commands show the word only when it is not zero.
        if (code == zv::command_code("call") || code == zv::command_code("return")) {
            unsigned ints, reals, strings;
            unpack_parameter_counts(word, ints, reals, strings);
            out << " [" << ints << " int, " << reals << " real, " << strings << " str]";
        } else if (word != 0) {
            out << " [word " << word << "]";
        }
        for (int k = 0; k < s.argument_counts[size_t(i)]; ++k) {
            ArgumentRecordView a = s.argument(i, k);
            std::string name = info && a.id() < info->arguments.size() && !info->arguments[a.id()].name.empty()
                                   ? std::string(info->arguments[a.id()].name)
                                   : "#" + std::to_string(a.id());
            out << "  " << name;
            // A branch target prints as =@ followed by the instruction index stored in its length
            // field.
            if (is_branch_target(code, a.id())) {
                out << "=@" << a.code_length();
                continue;
            }
            out << operator_text(code, a.op()) << expression_to_text(s.argument_code(a));
            // Type 1, the code expression_type gives an integer expression without reals, is not
            // shown.
            if (a.expression_type() != 1)
                out << " {type " << int(a.expression_type()) << "}";
        }
        out << "\n";
    }
    text += out.str();
    return true;
}

bool read_compiled_project(const std::string& game_folder, ProjectFiles& out, std::string& error,
                           std::vector<std::string>* loose)
{
    // The files are found as the engine finds them: loose files first, then
    // the archives of the folder with their update archives.
    FileLookup lookup;
    lookup.project_folder = game_folder;
    std::string reported;
    // Only the last archive error code reported while mounting is kept, for the message below.
    lookup.report = [&](int code, bool, std::initializer_list<FormatArg>) {
        reported = "archive error " + std::to_string(code);
    };
    if (lookup.mount_folder(game_folder) != 0) {
        error = "cannot mount the archives of " + game_folder + (reported.empty() ? "" : " (" + reported + ")");
        return false;
    }
    auto read = [&](const std::string& name, bool required) {
        FileHandle h;
        // Files that are found and loaded are appended in the order asked for. loose collects the
        // names that came from loose files rather than archives.
        if (lookup.locate(h, name) > 0 && lookup.load(h, name) == 0) {
            if (loose && h.source == FileSource::Loose)
                loose->push_back(name);
            out.emplace_back(name, std::move(h.data));
            return true;
        }
        if (required)
            error = "no compiled project in " + game_folder + " (" + name + " is missing)";
        // A missing optional file is skipped and the caller goes on.
        return !required;
    };
    for (const char* name : {"zvcfg.zbn", "zve.zbn", "zvc.zbn", "zvt.zbn", "zvt_list.zbn", "zvv.zbn", "zvl.zbn"}) {
        // Only the label table and zve.zbn may be absent.
        bool optional = std::strcmp(name, "zvl.zbn") == 0 || std::strcmp(name, "zve.zbn") == 0;
        if (!read(std::string("zvbin\\") + name, !optional))
            return false;
    }
    ScriptList scripts;
    const Bytes& list =
        std::find_if(out.begin(), out.end(), [](auto& f) { return f.first == "zvbin\\zvt_list.zbn"; })->second;
    if (!parse_script_list(list, scripts).ok()) {
        error = "damaged script list zvt_list.zbn";
        return false;
    }
    // A script file is required for every number from 0 up to the count of listed names.
    for (uint32_t n = 0; n < scripts.names.size(); ++n)
        if (!read(writer::script_file_name(n), true))
            return false;
    return true;
}

bool disassemble_folder(const std::string& game_folder, const std::string& script, const uint8_t key[4],
                        std::string& text, std::string& error)
{
    std::string zvbin = game_folder + "/zvbin/";
    std::string commands, labels, list;
    // Files are read straight from zvbin, not through archives, so this works only on a folder
    // with loose compiled files.
    if (!read_file(zvbin + "zvc.zbn", commands) || !read_file(zvbin + "zvt_list.zbn", list)) {
        error = "no compiled project in " + game_folder + " (zvbin/zvc.zbn, zvbin/zvt_list.zbn)";
        return false;
    }
    // The label table is optional. If it cannot be read, labels stays empty and no labels print.
    read_file(zvbin + "zvl.zbn", labels);
    ScriptList scripts;
    if (!parse_script_list(list, scripts).ok()) {
        error = "damaged script list zvt_list.zbn";
        return false;
    }
    bool found = false;
    for (uint32_t n = 0; n < scripts.names.size(); ++n) {
        std::string name = sjis_to_utf8(scripts.names[n]);
        // An empty script selects every script. Otherwise a script matches by its decimal number
        // or by its name in UTF-8.
        if (!script.empty() && script != std::to_string(n) && script != name)
            continue;
        found = true;
        std::string file;
        std::string path = game_folder + "/" + writer::script_file_name(n);
        // script_file_name uses backslashes, which are turned into '/' to build the path.
        for (char& c : path)
            if (c == '\\')
                c = '/';
        text += "script " + std::to_string(n) + " \"" + name + "\"\n";
        if (!read_file(path, file)) {
            error = "cannot read " + path;
            return false;
        }
        if (!disassemble_script(commands, labels, n, file, key, text, error))
            return false;
        text += "\n";
    }
    // found stays false when no listed script matched the filter or when the list is empty.
    if (!found) {
        error = "no script \"" + script + "\" in " + game_folder;
        return false;
    }
    return true;
}

}  // namespace zv::compiler
