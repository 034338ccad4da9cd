// The disassembler that writes source: a compiled project turned back into
// a source folder that compiles to the same scripts, labels and variable
// declarations. Instructions are written as statements where a statement
// gives exactly their bytes; the rest (branch instructions, unusual records)
// as `raw` instructions. Every choice is checked by compiling the result and
// comparing it with the original, instruction by instruction, so the output
// always compiles back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "common/sjis.h"
#include "compiler/codegen.h"
#include "compiler/decode.h"

namespace zv::compiler {

namespace {

// Instructions whose recorded line is above this are always written raw (see statement()).
constexpr uint32_t MARKER_LIMIT = 999999999;  // the largest "@N" line marker
// Bounds the write, compile and compare rounds in run().
constexpr int MAX_ROUNDS = 64;

// Linear search that returns the first entry with that exact name; callers pass names with a
// backslash separator.
const Bytes* find_file(const ProjectFiles& files, const std::string& name)
{
    for (const auto& [n, data] : files)
        if (n == name)
            return &data;
    return nullptr;
}

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives "a5".
std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += digits[uint8_t(c) >> 4];
        out += digits[uint8_t(c) & 15];
    }
    return out;
}

// The effective length: an explicit override first, then a nonzero target, else the code size.
// Instructions are compared and raw lines written by this value.
uint32_t length_field(const writer::ArgumentRecord& a)
{
    return a.length_field ? *a.length_field : a.target != 0 ? a.target : uint32_t(a.code.size());
}

// Everything the comparison checks, including the recorded line. A statement therefore also has to
// reproduce its line number, which is why write() emits "@N" markers.
bool same_instruction(const writer::Instruction& a, const writer::Instruction& b)
{
    if (a.command != b.command || a.word != b.word || a.line != b.line || a.arguments.size() != b.arguments.size())
        return false;
    for (size_t k = 0; k < a.arguments.size(); ++k) {
        const writer::ArgumentRecord &x = a.arguments[k], &y = b.arguments[k];
        if (x.id != y.id || x.unused != y.unused || x.expression_type != y.expression_type || x.op != y.op ||
            x.code != y.code || length_field(x) != length_field(y))
            return false;
    }
    return true;
}

// A name the lexer reads back as one identifier (or label) token.
bool plain_identifier(std::string_view utf8)
{
    if (utf8.empty())
        return false;
    // Bytes 0x80 and above count as letters, so any multi-byte UTF-8 character passes. Digits are
    // allowed but not first.
    auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    if (!start(uint8_t(utf8[0])))
        return false;
    return std::all_of(utf8.begin(), utf8.end(),
                       [&](char c) { return start(uint8_t(c)) || std::isdigit(uint8_t(c)); });
}

// The UTF-8 form of a Shift-JIS text, when it converts both ways unchanged.
std::optional<std::string> exact_utf8(std::string_view sjis)
{
    std::string utf8, back;
    // The round trip rejects texts that have no UTF-8 form or whose UTF-8 form would convert back
    // to different bytes.
    if (!sjis_to_utf8_strict(sjis, utf8) || !utf8_to_sjis_strict(utf8, back) || back != sjis)
        return std::nullopt;
    return utf8;
}

// The text of expression code that is exactly one string literal.
std::optional<std::string> single_literal(std::string_view code)
{
    // Requires an 'M' byte and then a 16-bit little-endian count equal to the bytes that follow.
    // For example, 8 bytes of code need bytes 1..2 to give 5. The text must then start with a
    // quote, so the code holds just one literal.
    if (code.size() < 5 || code[0] != 'M' || uint16_t(uint8_t(code[1]) | uint8_t(code[2]) << 8) != code.size() - 3)
        return std::nullopt;
    std::string text = expression_to_text(code);
    if (text.size() < 2 || text.front() != '"')
        return std::nullopt;
    return text;
}

// statement() refuses these commands, so they are always written as raw instructions.
bool branch_command(int code)
{
    static constexpr int BRANCHES[] = {command_code("block_open"),      command_code("block_leave"),
                                       command_code("block_break"),     command_code("block_again"),
                                       command_code("block_close"),     command_code("block_test"),
                                       command_code("count_loop_open"), command_code("count_loop_break"),
                                       command_code("count_loop_next"), command_code("count_loop_close")};
    return std::find(std::begin(BRANCHES), std::end(BRANCHES), code) != std::end(BRANCHES);
}

std::string real_constant(double v)
{
    // Produced from the encoded literal itself, so the text is the form the expression printer
    // gives for exactly that value.
    std::string s = expression_to_text(writer::real_literal(v));
    return s;
}

struct Decoded {
    writer::Config config;
    std::vector<std::string> names;
    std::vector<writer::Script> scripts;
    std::vector<writer::Declaration> declarations;
    std::vector<writer::Label> labels;
    // Stays 1000 when zvt.zbn is shorter than 12 bytes.
    uint32_t variable_count = 1000;
};

class SourceWriter {
public:
    SourceWriter(const Decoded& d, const std::array<uint8_t, 4>& key, std::vector<std::string>& notes)
        : d_(d), key_(key), notes_(notes), raw_(d.scripts.size())
    {
    }

    // Planning happens once; then each round writes the sources, compiles them and either marks
    // instructions raw from the compile errors or compares the result. A round that does not
    // finish either adds a raw instruction, switches labels to raw, or fails, so the output only
    // moves toward raw forms.
    bool run(SourceSet& out, std::string& error)
    {
        if (!plan_files(error) || !plan_declarations(error))
            return false;
        plan_labels();
        for (int round = 0; round < MAX_ROUNDS; ++round) {
            SourceSet sources = write();
            CompileResult r = compile(sources, "zarven", default_commands());
            if (!r.ok) {
                if (!mark_errors(r.errors, error))
                    return false;
                continue;
            }
            if (!compare(r.project, error))
                return false;
            if (done_) {
                out = std::move(sources);
                return true;
            }
        }
        error = "the disassembly did not settle";
        return false;
    }

private:
    // ---- planning ----

    bool plan_files(std::string& error)
    {
        // A name is kept only if it round-trips to UTF-8, ends in ".zvs" after at least one
        // character, and is relative. It must also contain no backslash, empty, "." or ".."
        // segment. The names must rise strictly in script order. One failure renames every script.
        files_.resize(d_.scripts.size());
        bool named = true;
        std::set<std::string> seen;
        for (size_t n = 0; n < d_.scripts.size(); ++n) {
            auto utf8 = exact_utf8(d_.names[n]);
            bool ok = utf8 && utf8->size() > 4 && utf8->compare(utf8->size() - 4, 4, ".zvs") == 0 &&
                      utf8->front() != '/' && utf8->find('\\') == std::string::npos &&
                      utf8->find("//") == std::string::npos && ("/" + *utf8 + "/").find("/../") == std::string::npos &&
                      ("/" + *utf8 + "/").find("/./") == std::string::npos && seen.insert(*utf8).second;
            if (!ok || (n > 0 && !(files_[n - 1] < *utf8))) {
                named = false;
                break;
            }
            files_[n] = *utf8;
        }
        if (!named) {
            notes_.push_back("the script names are not source file names in script order; the scripts are "
                             "written as script00000.zvs, script00001.zvs, ... (their names in zvt_list.zbn change)");
            for (size_t n = 0; n < d_.scripts.size(); ++n) {
                char name[32];
                // Five-digit zero-padded index: script 7 gives "script00007.zvs".
                std::snprintf(name, sizeof name, "script%05zu.zvs", n);
                files_[n] = name;
            }
        }
        if (d_.scripts.empty()) {
            error = "the project has no scripts";
            return false;
        }
        return true;
    }

    // The first declarations must encode byte for byte like the system variables. The rest must be
    // numbered 1000, 1001, ... in order, and each must be a global or a local of its script. Every
    // line goes to the file of the most recent local's owner, so a global after a local of script
    // 2 lands in script 2's file.
    bool plan_declarations(std::string& error)
    {
        Symbols symbols;
        std::vector<writer::Declaration> system;
        add_system_variables(symbols, system);
        Bytes system_bytes = writer::write_declarations(system);
        std::vector<writer::Declaration> head(d_.declarations.begin(),
                                              d_.declarations.begin() +
                                                  std::min(system.size(), d_.declarations.size()));
        if (writer::write_declarations(head) != system_bytes) {
            error = "the variable declarations do not begin with the system variables' declarations";
            return false;
        }
        declarations_.resize(d_.scripts.size());
        size_t script = 0;
        for (size_t k = system.size(); k < d_.declarations.size(); ++k) {
            const writer::Declaration& v = d_.declarations[k];
            bool global = v.kind == 1 && v.scope == GLOBAL_SCOPE && v.owner == 0;
            // `owner >= script` keeps locals grouped by script in non-decreasing order; a local of
            // an earlier script after a later one has no source form.
            bool local = v.kind == 2 && v.scope == LOCAL_SCOPE && v.owner >= script && v.owner < d_.scripts.size();
            // The k-th user declaration must be variable 1000 + k: the fourth one must be variable
            // 1003. Types are limited to 1..3, which index TYPES.
            if (v.number != 1000 + (k - system.size()) || (!global && !local) || v.type < 1 || v.type > 3) {
                error = "variable declaration " + std::to_string(k) + " (variable " + std::to_string(v.number) +
                        ") has no source form";
                return false;
            }
            if (local)
                script = v.owner;
            static const char* const TYPES[] = {"", "int", "real", "str"};
            std::string line = std::string(global ? "global " : "local ") + TYPES[v.type] + " var" +
                               std::to_string(v.number);
            for (uint32_t size : v.dimensions)
                line += "[" + std::to_string(size) + "]";
            // Only non-default initial values are written. signbit keeps -0.0, which compares
            // equal to 0.
            if (v.type == 1 && v.integer != 0) {
                line += " = " + std::to_string(v.integer);
            } else if (v.type == 2 && (v.real != 0 || std::signbit(v.real))) {
                line += " = " + real_constant(v.real);
            } else if (v.type == 3) {
                Bytes empty;
                string_literal_code("", empty);
                // A string initial value is written unless it encodes like the literal "".
                // Anything other than a single literal has no source form.
                if (v.string_code != empty) {
                    auto text = single_literal(v.string_code);
                    if (!text) {
                        error = "the initial value of variable " + std::to_string(v.number) + " has no source form";
                        return false;
                    }
                    line += " = " + *text;
                }
            }
            declarations_[script].push_back(line);
        }
        return true;
    }

    // Either condition sends every label to script 0 as a raw line with an explicit position. An
    // index equal to the script's code size is allowed and means the end of the script.
    void plan_labels()
    {
        // Labels are numbered in the order they are defined; natural places
        // keep that order only when the table is sorted by script and
        // instruction and every label points into its script.
        labels_explicit_ = false;
        for (size_t k = 0; k < d_.labels.size(); ++k) {
            const writer::Label& l = d_.labels[k];
            if (l.script >= d_.scripts.size() || l.instruction > d_.scripts[l.script].code.size())
                labels_explicit_ = true;
            if (k > 0) {
                const writer::Label& p = d_.labels[k - 1];
                if (std::make_pair(p.script, p.instruction) > std::make_pair(l.script, l.instruction))
                    labels_explicit_ = true;
            }
        }
        // Duplicate label names force every label into raw form.
        std::set<std::string> names;
        for (const writer::Label& l : d_.labels)
            if (!names.insert(l.name).second)
                labels_raw_ = true;
    }

    // ---- writing ----

    std::string label_line(const writer::Label& l, bool placed)
    {
        // The short "*name" form needs a natural position, zero flags and a plain round-trippable
        // name. Otherwise the name is written in hex with both flags.
        auto utf8 = exact_utf8(l.name);
        if (placed && !labels_raw_ && l.flag1 == 0 && l.flag2 == 0 && utf8 && plain_identifier(*utf8))
            return "*" + *utf8;
        std::string line = "raw label \"" + hex(l.name) + "\" block=" + std::to_string(l.flag1) +
                           " loop=" + std::to_string(l.flag2);
        if (!placed)
            line += " script=" + std::to_string(l.script) + " instruction=" + std::to_string(l.instruction);
        return line;
    }

    std::string raw_line(const writer::Instruction& ins)
    {
        const auto& table = default_commands();
        // The command name is used when it is known and plain, otherwise its number.
        std::string head = ins.command < table.size() && plain_identifier(table[ins.command].name)
                               ? table[ins.command].name
                               : std::to_string(ins.command);
        std::string line = "raw " + head + " line=" + std::to_string(ins.line);
        if (ins.word != 0)
            line += " word=" + std::to_string(ins.word);
        for (const writer::ArgumentRecord& a : ins.arguments) {
            // Each argument is written as [id type op "hex code"]. Length and unused appear only
            // when they differ from the defaults.
            line += " [" + std::to_string(a.id) + " " + std::to_string(a.expression_type) + " " +
                    std::to_string(a.op) + " \"" + hex(a.code) + "\"";
            if (length_field(a) != a.code.size())
                line += " length=" + std::to_string(length_field(a));
            if (a.unused != 0)
                line += " unused=" + std::to_string(a.unused);
            line += "]";
        }
        return line;
    }

    // The statement for an instruction, or nothing when only the raw form
    // can give its bytes.
    std::optional<std::string> statement(const writer::Instruction& ins)
    {
        const auto& table = default_commands();
        // Raw-only cases: unknown and branch commands, lines past the marker limit, and arguments
        // with an unused value or an explicit length.
        if (ins.command >= table.size() || branch_command(ins.command) || ins.line > MARKER_LIMIT)
            return std::nullopt;
        for (const writer::ArgumentRecord& a : ins.arguments)
            if (a.unused != 0 || a.length_field)
                return std::nullopt;
        const writer::Command& cmd = table[ins.command];
        if (ins.command == command_code("assign")) {
            // Needs target id 0 and value id 1, with the value's op 0. The target's op must be
            // 0..8 because it indexes OPS.
            if (ins.arguments.size() != 2 || ins.arguments[0].id != 0 || ins.arguments[1].id != 1 ||
                ins.arguments[1].op != 0 || ins.arguments[0].op > 8)
                return std::nullopt;
            static const char* const OPS[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
            return expression_to_text(ins.arguments[0].code) + " " + OPS[ins.arguments[0].op] + " " +
                   expression_to_text(ins.arguments[1].code);
        }
        if (ins.command == command_code("jump")) {
            if (ins.arguments.size() != 1 || ins.arguments[0].id != 0 || ins.word != 0)
                return std::nullopt;
            // A constant label name is written bare; any other target expression is parenthesised.
            std::string target = label_target(ins.arguments[0].code);
            return "jump " + (target.empty() ? "(" + expression_to_text(ins.arguments[0].code) + ")" : target);
        }
        if (ins.command == command_code("call")) {
            // The first argument must be a constant label name; the remaining arguments are
            // written in order. Ids of later arguments are not checked here; the comparison
            // catches any difference.
            if (ins.arguments.empty() || ins.arguments[0].id != 0)
                return std::nullopt;
            std::string target = label_target(ins.arguments[0].code);
            if (target.empty())
                return std::nullopt;
            std::string line = "call " + target + "(";
            for (size_t k = 1; k < ins.arguments.size(); ++k)
                line += (k > 1 ? ", " : "") + expression_to_text(ins.arguments[k].code);
            return line + ")";
        }
        if (ins.command == command_code("return")) {
            std::string line = "return";
            for (size_t k = 0; k < ins.arguments.size(); ++k)
                line += (k ? ", " : " ") + expression_to_text(ins.arguments[k].code);
            return line;
        }
        // The generic form has no place for a word, and each argument needs a plain name from the
        // command's table with op 0..4, written as "name+=expr".
        if (ins.word != 0)
            return std::nullopt;
        std::string line = cmd.name;
        static const char* const OPS[] = {"=", "+=", "-=", "*=", "/="};
        for (const writer::ArgumentRecord& a : ins.arguments) {
            if (a.id >= cmd.arguments.size() || a.op > 4 || !plain_identifier(cmd.arguments[a.id].name))
                return std::nullopt;
            line += " " + cmd.arguments[a.id].name + OPS[a.op] + expression_to_text(a.code);
        }
        return line;
    }

    // A constant label name written as a plain name, or "".
    std::string label_target(std::string_view code)
    {
        if (!single_literal(code))
            return {};
        std::string text = expression_to_text(code);
        // Drops the surrounding quotes. A name with escapes keeps its backslash and so fails
        // plain_identifier.
        std::string name = text.substr(1, text.size() - 2);
        return plain_identifier(name) ? name : std::string();
    }

    SourceSet write()
    {
        SourceSet out;
        std::string settings;
        const writer::Config& c = d_.config;
        auto title = exact_utf8(c.title);
        // Every setting is written. A title with no exact UTF-8 form is written as "".
        settings += "title = \"" + title.value_or("") + "\"\n";
        settings += "width = " + std::to_string(c.width) + "\nheight = " + std::to_string(c.height) + "\n";
        settings += "show_mode = " + std::to_string(c.show_mode) + "\ndebug = " + std::to_string(c.debug_mode) + "\n";
        settings += "sound = " + std::to_string(c.sound_mode) + "\nsizing_border = " +
                    std::to_string(c.sizing_border) + "\n";
        settings += "framed = " + std::to_string(c.framed_window) + "\nengine_thread = " +
                    std::to_string(c.engine_thread_mode) + "\n";
        std::string list;
        for (uint8_t b : c.image_extension_order)
            list += (list.empty() ? "" : ",") + std::to_string(b);
        settings += "image_extensions = " + list + "\n";
        list.clear();
        for (uint8_t b : c.sound_extension_order)
            list += (list.empty() ? "" : ",") + std::to_string(b);
        settings += "sound_extensions = " + list + "\n";
        char key[16];
        // Uppercase hex, which read_project_settings accepts.
        std::snprintf(key, sizeof key, "%02X%02X%02X%02X", key_[0], key_[1], key_[2], key_[3]);
        settings += std::string("script_key = ") + key + "\n";
        settings += "variables = " + std::to_string(d_.variable_count) + "\n";
        out["project.zvp"] = settings;

        for (size_t n = 0; n < d_.scripts.size(); ++n) {
            const writer::Script& s = d_.scripts[n];
            std::string text = "# " + files_[n] + ", disassembled by zvtool\n";
            uint32_t line = 2;
            auto put = [&](const std::string& l) {
                text += l + "\n";
                ++line;
            };
            for (const std::string& decl : declarations_[n])
                put(decl);
            if (labels_explicit_ && n == 0)
                for (const writer::Label& l : d_.labels)
                    put(label_line(l, false));
            // Labels at index i go just before instruction i. Index code.size() places labels
            // after the last instruction.
            auto labels_at = [&](size_t index) {
                if (labels_explicit_)
                    return;
                for (const writer::Label& l : d_.labels)
                    if (l.script == n && l.instruction == index)
                        put(label_line(l, true));
            };
            for (size_t i = 0; i < s.code.size(); ++i) {
                labels_at(i);
                const writer::Instruction& ins = s.code[i];
                std::optional<std::string> nice;
                if (!raw_[n].count(i))
                    nice = statement(ins);
                // Raw lines carry their own line=, so no marker is needed. They still advance
                // `line` because they take a physical line.
                if (!nice) {
                    put(raw_line(ins));
                    continue;
                }
                if (line != ins.line) {
                    put("@" + std::to_string(ins.line));
                    line = ins.line;
                }
                put(*nice);
            }
            labels_at(s.code.size());
            out[files_[n]] = text;
        }
        return out;
    }

    // ---- checking ----

    bool mark_errors(const std::vector<Diagnostic>& errors, std::string& error)
    {
        bool marked = false;
        for (const Diagnostic& e : errors) {
            auto f = std::find(files_.begin(), files_.end(), e.file);
            if (f == files_.end())
                continue;
            size_t n = size_t(f - files_.begin());
            for (size_t i = 0; i < d_.scripts[n].code.size(); ++i)
                if (d_.scripts[n].code[i].line == e.line && !raw_[n].count(i) && statement(d_.scripts[n].code[i]))
                    marked |= raw_[n].insert(i).second;
        }
        // When no instruction could be marked, labels become raw once. A second failure reports
        // the first error.
        if (!marked && !labels_raw_) {
            // Label names that read back differently, for instance.
            labels_raw_ = marked = true;
        }
        if (!marked) {
            error = "the disassembly does not compile: " + format_diagnostic(errors.front());
            return false;
        }
        return true;
    }

    // The first mismatch in each script is marked raw. With equal counts every mismatch is marked;
    // with different counts the scan stops there because later indexes no longer line up.
    bool compare(const writer::Project& p, std::string& error)
    {
        bool changed = false;
        for (size_t n = 0; n < d_.scripts.size(); ++n) {
            const auto& want = d_.scripts[n].code;
            const auto& got = p.scripts[n].code;
            bool same_count = want.size() == got.size();
            for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
                if (i < want.size() && i < got.size() && same_instruction(want[i], got[i]))
                    continue;
                if (i < want.size() && !raw_[n].count(i)) {
                    raw_[n].insert(i);
                    changed = true;
                }
                if (!same_count)
                    break;
            }
        }
        // Another round follows any new raw mark before labels and declarations are checked.
        if (changed)
            return true;
        // A label difference is retried once with raw labels and fails after that.
        if (writer::write_labels(p.labels) != writer::write_labels(d_.labels)) {
            if (labels_raw_) {
                error = "the labels cannot be written as source";
                return false;
            }
            labels_raw_ = true;
            return true;
        }
        // No choice in this class changes the declarations' output, so any difference is final.
        if (writer::write_declarations(p.declarations) != writer::write_declarations(d_.declarations)) {
            error = "the variable declarations cannot be written as source";
            return false;
        }
        for (size_t n = 0; n < d_.scripts.size(); ++n) {
            if (p.scripts[n].code.size() != d_.scripts[n].code.size()) {
                error = "script " + std::to_string(n) + " does not compile back";
                return false;
            }
        }
        // Reached when no instruction was newly marked and labels, declarations and instruction
        // counts all match.
        done_ = true;
        return true;
    }

    // The writer holds references, so the decoded project and the notes vector must outlive it.
    const Decoded& d_;
    std::array<uint8_t, 4> key_;
    std::vector<std::string>& notes_;
    // Per script, the instruction indexes to write raw. It only grows across rounds.
    std::vector<std::set<size_t>> raw_;
    std::vector<std::string> files_;
    std::vector<std::vector<std::string>> declarations_;
    bool labels_explicit_ = false;
    // Set by plan_labels for duplicate names, or by mark_errors or compare as a retry; never
    // cleared.
    bool labels_raw_ = false;
    bool done_ = false;
};

}  // namespace

bool disassemble_to_source(const ProjectFiles& files, const std::array<uint8_t, 4>& key, SourceSet& out,
                           std::vector<std::string>& notes, std::string& error)
{
    Decoded d;
    // Each missing file overwrites `error`, so with several missing files the last one is
    // reported.
    auto need = [&](const char* name) -> const Bytes* {
        const Bytes* f = find_file(files, std::string("zvbin\\") + name);
        if (!f)
            error = std::string("no zvbin/") + name;
        return f;
    };
    const Bytes *config = need("zvcfg.zbn"), *list = need("zvt_list.zbn"), *decls = need("zvv.zbn"),
                *count = need("zvt.zbn");
    if (!config || !list || !decls || !count)
        return false;
    auto c = decode_config(*config);
    auto names = decode_script_names(*list);
    auto v = decode_declarations(*decls);
    if (!c || !names || !v) {
        // The message of the first failing decoder is kept, in the order config, names,
        // declarations.
        error = !c ? c.error().message : !names ? names.error().message : v.error().message;
        return false;
    }
    d.config = *c;
    d.names = *names;
    d.declarations = *v;
    // The variable count is read from bytes 8..11 of zvt.zbn, when the file is that long.
    if (count->size() >= 12)
        d.variable_count = get_u32(count->data() + 8);
    // The label table is optional; without it the project has no labels.
    if (const Bytes* labels = find_file(files, "zvbin\\zvl.zbn")) {
        auto l = decode_labels(*labels);
        if (!l) {
            error = l.error().message;
            return false;
        }
        d.labels = *l;
    }
    // Scripts are loaded one per entry in the name list, by index. A missing or undecodable file
    // stops the whole disassembly.
    for (size_t n = 0; n < d.names.size(); ++n) {
        const Bytes* f = find_file(files, writer::script_file_name(uint32_t(n)));
        if (!f) {
            error = "no " + writer::script_file_name(uint32_t(n));
            return false;
        }
        auto s = decode_script(*f, key);
        if (!s) {
            error = writer::script_file_name(uint32_t(n)) + ": " + s.error().message + " (or a wrong script key)";
            return false;
        }
        // Only a note: the rebuilt script may differ in layout from the file but not in its
        // instructions.
        if (!s->exact)
            notes.push_back(writer::script_file_name(uint32_t(n)) +
                            ": its header or the layout of its argument code is not what the compiler writes; the "
                            "compiled script holds the same instructions, laid out anew");
        s->script.number = uint32_t(n);
        s->script.name = d.names[n];
        d.scripts.push_back(std::move(s->script));
    }
    return SourceWriter(d, key, notes).run(out, error);
}

}  // namespace zv::compiler
