// Texts out of a compiled game and translations back in.
#include "compiler/translation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <cstring>
#include <regex>
#include <tuple>

#include "common/sjis.h"
#include "compiler/codegen.h"
#include "text/line_break.h"

namespace zv::compiler {

namespace {

// Ties one argument of one command, both as numeric codes, to the label that find_game_text
// attaches to texts found there and that extract_template writes as a translator comment.
struct TextArgument {
    int command;
    int id;
    const char* what;
};

// Being consteval, the command and argument names are turned into codes while compiling, so
// TEXT_ARGUMENTS holds plain numbers.
consteval TextArgument text(std::string_view command, std::string_view argument, const char* what)
{
    return {command_code(command), argument_id(command, argument), what};
}

// The arguments whose string literals a player reads. File names, layer
// paths, labels and variable names are never among them.
constexpr TextArgument TEXT_ARGUMENTS[] = {
    text("message_append_text", "text", "message text"),
    text("message_append_value", "value", "message text (message_append_value)"),
    text("image_process", "text", "text drawn by image_process"),
    text("menu_item", "text", "menu item text"),
    text("message_dialog", "caption", "dialog caption"),
    text("message_dialog", "text", "dialog text"),
    text("message_dialog", "initial_text", "dialog input text"),
    text("window_command", "title", "window title (window_command)"),
    text("tray_icon", "tooltip", "tray icon tooltip"),
};

// Scans TEXT_ARGUMENTS linearly and returns the matching label, or nullptr when the argument is
// not one a player reads; find_game_text skips every argument for which this is nullptr.
const char* text_argument(uint8_t command, uint8_t id)
{
    for (const TextArgument& t : TEXT_ARGUMENTS)
        if (command == t.command && id == t.id)
            return t.what;
    return nullptr;
}

// One token of expression code: its opcode byte, the offset of the token's first byte in the code,
// and a view of its operand that points into that same code buffer, so it is valid only while the
// buffer lives.
struct CodeToken {
    char opcode;
    size_t offset;
    std::string_view operand;
};

// The tokens of expression code; stops at a truncated token.
std::vector<CodeToken> tokens_of(std::string_view code)
{
    std::vector<CodeToken> out;
    size_t pos = 0;
    // Each token is one opcode byte, a two-byte little-endian operand length and then that many
    // operand bytes. For example, the bytes 'B' 0x01 0x00 0x07 make one token with a one-byte
    // operand, and pos moves on by 4.
    while (code.size() - pos >= 3) {
        size_t n = uint8_t(code[pos + 1]) | size_t(uint8_t(code[pos + 2])) << 8;
        // A length that runs past the end stops the scan; the bytes from there on yield no token,
        // and apply_translation copies them back unchanged.
        if (code.size() - pos - 3 < n)
            break;
        out.push_back({code[pos], pos, code.substr(pos + 3, n)});
        pos += 3 + n;
    }
    return out;
}

// The text of a string literal's operand, read as the evaluator reads it.
std::string literal_text(std::string_view operand)
{
    std::string out;
    if (operand.empty())
        return out;
    // The first operand byte is the delimiter, and the text starts after it. The pairs \\, \n and
    // \t become a backslash, newline and tab; for any other backslash pair the backslash is
    // dropped and the following byte goes through the checks below.
    const char delimiter = operand[0];
    for (size_t i = 1; i < operand.size(); ++i) {
        char c = operand[i];
        if (c == '\\' && i + 1 < operand.size()) {
            char next = operand[i + 1];
            if (next == '\\' || next == 'n' || next == 't') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
            c = operand[++i];
        }
        // A Shift-JIS lead byte takes the next byte with it unexamined, so a trail byte equal to
        // the delimiter or a backslash neither ends the text nor starts an escape.
        if (is_sjis_lead(uint8_t(c)) && i + 1 < operand.size()) {
            out += c;
            out += operand[++i];
            continue;
        }
        // The first delimiter not consumed above ends the text; without one the text runs to the
        // end of the operand.
        if (c == delimiter)
            break;
        out += c;
    }
    return out;
}

// Yields a value only when the code is exactly one integer token of the right operand size, read
// little-endian and sign-extended. For example, 'W' with operand 0xFE 0xFF gives 0xFFFE, which is
// -2. Any other opcode, a wrong size or more than one token gives nullopt.
std::optional<int64_t> constant_integer(std::string_view code)
{
    auto t = tokens_of(code);
    if (t.size() != 1)
        return std::nullopt;
    const std::string_view o = t[0].operand;
    int64_t v = 0;
    switch (t[0].opcode) {
    case 'B': if (o.size() != 1) return std::nullopt; return int8_t(o[0]);
    case 'W': if (o.size() != 2) return std::nullopt; return int16_t(uint8_t(o[0]) | uint8_t(o[1]) << 8);
    case 'I': if (o.size() != 4) return std::nullopt; return int32_t(get_u32(o.data()));
    case 'L':
        if (o.size() != 8)
            return std::nullopt;
        // The eight bytes are copied into v in host byte order.
        std::memcpy(&v, o.data(), 8);
        return v;
    }
    return std::nullopt;
}

// Only a code made of a single 'M' token counts as a constant string, so an expression that joins
// a literal with anything else gives nullopt.
std::optional<std::string> constant_string(std::string_view code)
{
    auto t = tokens_of(code);
    if (t.size() != 1 || t[0].opcode != 'M')
        return std::nullopt;
    return literal_text(t[0].operand);
}

std::string utf8_of(std::string_view sjis) { return sjis_to_utf8(sjis); }

// The 0x04 byte between the two parts keeps keys such as ("a", "bc") and ("ab", "c") apart, as
// long as neither part contains that byte.
std::string entry_key(std::string_view context, std::string_view id)
{
    return std::string(context) + '\x04' + std::string(id);
}

// The message layer and style a message text is shown with, found by
// reading the scripts in order: constant arguments only.
struct MessageFrame {
    std::string layer;
    int64_t width = 0, height = 0;  // of the layer; 0 when unknown
    // These start at 20 and change only when slot 0 of a text_style_set is given constant values.
    int64_t size = 20, line_height = 20;
};

// Walks every instruction in script order and then in instruction order, with no regard to jumps
// or calls. It remembers the constant sizes of each named layer, the current message layer and the
// slot 0 style. At each message_append_text it stores a snapshot of that state under the key
// (script, instruction). Both the layer table and the current state carry over from one script to
// the next.
std::map<std::pair<uint32_t, uint32_t>, MessageFrame> message_frames(const GameText& game)
{
    std::map<std::string, std::pair<int64_t, int64_t>> layers;
    std::map<std::pair<uint32_t, uint32_t>, MessageFrame> out;
    MessageFrame now;
    static constexpr int LAYER_UPDATE = command_code("layer_update");
    static constexpr int SETTINGS = command_code("message_settings");
    static constexpr int STYLE = command_code("text_style_set");
    static constexpr int APPEND = command_code("message_append_text");
    for (uint32_t n = 0; n < game.scripts.size(); ++n) {
        const auto& code = game.scripts[n].script.code;
        for (uint32_t i = 0; i < code.size(); ++i) {
            const writer::Instruction& ins = code[i];
            // Only arguments with op 0 are looked at. A non-constant value gives nullopt, and the
            // caller then keeps the previous setting.
            auto string_arg = [&](int id) -> std::optional<std::string> {
                for (const auto& a : ins.arguments)
                    if (a.id == id && a.op == 0)
                        return constant_string(a.code);
                return std::nullopt;
            };
            auto integer_arg = [&](int id) -> std::optional<int64_t> {
                for (const auto& a : ins.arguments)
                    if (a.id == id && a.op == 0)
                        return constant_integer(a.code);
                return std::nullopt;
            };
            if (ins.command == LAYER_UPDATE) {
                if (auto name = string_arg(argument_id("layer_update", "name"))) {
                    // The first mention of a layer creates an entry of 0 x 0. Later updates
                    // overwrite only the dimensions they give as constants.
                    auto& l = layers[*name];
                    if (auto w = integer_arg(argument_id("layer_update", "width")))
                        l.first = *w;
                    if (auto h = integer_arg(argument_id("layer_update", "height")))
                        l.second = *h;
                }
            } else if (ins.command == SETTINGS) {
                if (auto name = string_arg(argument_id("message_settings", "layer")))
                    now.layer = *name;
            } else if (ins.command == STYLE) {
                auto slot = integer_arg(argument_id("text_style_set", "slot"));
                // A text_style_set with no constant slot is treated as slot 0.
                if (!slot || *slot == 0) {
                    if (auto s = integer_arg(argument_id("text_style_set", "size")))
                        now.size = *s;
                    if (auto h = integer_arg(argument_id("text_style_set", "height")))
                        now.line_height = *h;
                }
            } else if (ins.command == APPEND) {
                // The layer's size is looked up when the text is appended, not when the layer was
                // chosen. A layer never sized by a constant leaves width and height at 0, and
                // check_translation skips such frames.
                MessageFrame f = now;
                if (auto it = layers.find(f.layer); it != layers.end())
                    f.width = it->second.first, f.height = it->second.second;
                out[{n, i}] = f;
            }
        }
    }
    return out;
}

struct Layout {
    // A text with no break still takes one line, so counting starts at 1.
    int lines = 1;
    bool overflows = false;
};

// Lays a text out alone in a message layer the way message output does.
Layout lay_out(std::string_view sjis, const MessageFrame& f)
{
    // Simulates the pen: a double-byte character advances x by the character size, a single-byte
    // one by half of it, and a new line moves y by line_height. overflows is set when the line of
    // a following character could not fit. For example, with height 62 and line height 20, at y =
    // 40 a character with another after it gives 40 + 20 + 2 = 62 >= 62, so it overflows; the last
    // character gives 40 + 0 + 2 = 42 and fits.
    Layout out;
    int64_t x = 0, y = 0;
    const int64_t w = f.size, h = f.line_height;
    auto character_at = [&](size_t i, bool& double_byte) {
        // A lead byte in the final position has no trail byte, so it counts as a single-byte
        // character.
        double_byte = is_sjis_lead(uint8_t(sjis[i])) && i + 1 < sjis.size();
        return double_byte ? uint16_t(uint8_t(sjis[i]) << 8 | uint8_t(sjis[i + 1])) : uint16_t(uint8_t(sjis[i]));
    };
    for (size_t i = 0; i < sjis.size();) {
        bool db = false, next_db = false;
        uint16_t c = character_at(i, db);
        size_t next = i + (db ? 2 : 1);
        bool has_next = next < sjis.size();
        uint16_t following = has_next ? character_at(next, next_db) : 0;
        const int64_t next_h = has_next ? h : 0;
        i = next;
        if (y + next_h + 2 >= f.height) {
            out.overflows = true;
            // Once past the bottom, the remaining characters are consumed without being placed,
            // and lines stops growing.
            continue;
        }
        bool pair = false;
        // choose_line_break decides where the character goes. Its last argument says whether the
        // next character is the double-byte SJIS_QUESTION.
        switch (choose_line_break(x, w, f.width, db, c, has_next && next_db && following == SJIS_QUESTION)) {
        case LineBreak::Here: break;
        case LineBreak::Pair: pair = true; break;
        case LineBreak::NewLine:
        case LineBreak::NewLineOwnHeight:
            x = 0;
            y += h;
            ++out.lines;
            if (y + next_h + 2 >= f.height) {
                out.overflows = true;
                continue;
            }
            break;
        }
        x += db ? w : w / 2;
        // On Pair the following two-byte character is placed on the same line as this one: x gains
        // another full width and its two bytes are skipped.
        if (pair) {
            x += w;
            i += 2;
        }
    }
    return out;
}

// printf conversions, "%%" and variable references ($name, ${name}, {name}).
std::vector<std::string> placeholders(std::string_view text)
{
    // Matches %% and printf conversions with flags, width, precision and length modifiers, as well
    // as $name, ${...} and {name}. The list is sorted, so a translation may reorder placeholders
    // but not add, drop or repeat them. For example, "%s has %d" and "%d: %s" both give %d %s.
    static const std::regex pattern(R"(%%|%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|L|q|j|z|t|I64|I32)?[diouxXeEfFgGaAcspn]|\$\{[^}]*\}|\$[A-Za-z_][A-Za-z0-9_]*|\{[A-Za-z_][A-Za-z0-9_]*\})");
    std::vector<std::string> out;
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), pattern); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    std::sort(out.begin(), out.end());
    return out;
}

// Collects bytes below 0x20 and 0x7F, sorted, so only the count of each code is compared and not
// its position. UTF-8 multibyte sequences use only bytes of 0x80 and above, so they never count
// here.
std::string control_codes(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            out += c;
    std::sort(out.begin(), out.end());
    return out;
}

std::string shown(const std::vector<std::string>& items)
{
    // "none" stands in for an empty list, so messages never show a blank.
    if (items.empty())
        return "none";
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

// Newline and tab are named \n and \t, and any other byte appears as a three-digit octal escape;
// for example, 0x1B shows as \033.
std::string shown_codes(std::string_view codes)
{
    if (codes.empty())
        return "none";
    std::string out;
    for (char c : codes) {
        char name[8];
        if (c == '\n')
            std::snprintf(name, sizeof name, "\\n");
        else if (c == '\t')
            std::snprintf(name, sizeof name, "\\t");
        else
            std::snprintf(name, sizeof name, "\\%03o", unsigned(uint8_t(c)));
        out += (out.empty() ? "" : " ") + std::string(name);
    }
    return out;
}

const PoEntry* translated(const PoEntry& e)
{
    // An entry is used only when it is not fuzzy, not plural and its first msgstr is non-empty;
    // otherwise the game keeps its original text.
    if (e.fuzzy || e.has_plural || e.strings.empty() || e.strings[0].empty())
        return nullptr;
    return &e;
}

}  // namespace

// Takes the project's files, finds the config and the script list by their backslash paths,
// decodes both, then decodes each listed script with the key. Any failure stops the whole load and
// puts the file name into error. After that it records one TextSite for the title and one for each
// string literal in a player-read argument.
bool find_game_text(ProjectFiles files, const std::array<uint8_t, 4>& key, GameText& out, std::string& error)
{
    out.files = std::move(files);
    out.key = key;
    auto file = [&](const std::string& name) -> const Bytes* {
        for (const auto& [n, data] : out.files)
            if (n == name)
                return &data;
        return nullptr;
    };
    // file() compares names exactly, so these lookups depend on the backslash separator and on the
    // case of the names as read.
    const Bytes *config = file("zvbin\\zvcfg.zbn"), *list = file("zvbin\\zvt_list.zbn");
    if (!config || !list) {
        error = "no compiled project (zvbin/zvcfg.zbn, zvbin/zvt_list.zbn)";
        return false;
    }
    auto c = decode_config(*config);
    auto names = decode_script_names(*list);
    if (!c || !names) {
        error = !c ? "zvcfg.zbn: " + c.error().message : "zvt_list.zbn: " + names.error().message;
        return false;
    }
    out.config = *c;
    out.names = *names;
    for (uint32_t n = 0; n < out.names.size(); ++n) {
        const Bytes* f = file(writer::script_file_name(n));
        // A missing script file is turned into an error so that it is reported the same way as a
        // failed decode.
        auto s = f ? decode_script(*f, key) : Result<DecodedScript>(Error::not_found("missing"));
        if (!s) {
            error = writer::script_file_name(n) + ": " + s.error().message + " (or a wrong script key)";
            return false;
        }
        out.scripts.push_back(std::move(*s));
    }
    if (!out.config.title.empty())
        out.sites.push_back({0, 0, 0, 0, out.config.title, "zvcfg.zbn", "window title (project settings)"});
    for (uint32_t n = 0; n < out.scripts.size(); ++n) {
        const auto& code = out.scripts[n].script.code;
        std::string script_name = utf8_of(out.names[n]);
        for (uint32_t i = 0; i < code.size(); ++i) {
            for (uint32_t r = 0; r < code[i].arguments.size(); ++r) {
                const writer::ArgumentRecord& a = code[i].arguments[r];
                const char* what = text_argument(code[i].command, a.id);
                // Records with length_field set are skipped even for text arguments.
                if (!what || a.length_field)
                    continue;
                for (const CodeToken& t : tokens_of(a.code)) {
                    if (t.opcode != 'M')
                        continue;
                    std::string text = literal_text(t.operand);
                    if (text.empty())
                        continue;
                    // Every 'M' token is its own site, keyed by its byte offset, so an argument
                    // that joins several literals gives several sites. Empty literals were skipped
                    // above. The context is the script name and source line, so equal texts on
                    // different lines become different entries.
                    out.sites.push_back({n, i, r, t.offset, text,
                                         script_name + ":" + std::to_string(code[i].line), what});
                }
            }
        }
    }
    return true;
}

bool load_game_text(const std::string& game_folder, const std::array<uint8_t, 4>& key, GameText& out,
                    std::string& error)
{
    ProjectFiles files;
    std::vector<std::string> loose;
    if (!read_compiled_project(game_folder, files, error, &loose))
        return false;
    // The loose file names are kept in out.loose before the compiled files are handed on.
    out.loose.insert(loose.begin(), loose.end());
    return find_game_text(std::move(files), key, out, error);
}

std::string extract_template(const GameText& game, const std::string& project_name)
{
    // Sites that share the same context and text become one entry, in the order they were first
    // seen. The labels of all merged sites are gathered as comments, each label once.
    std::vector<PoEntry> entries;
    std::map<std::string, size_t> index;
    for (const TextSite& s : game.sites) {
        std::string id = utf8_of(s.sjis);
        auto [it, fresh] = index.emplace(entry_key(s.context, id), entries.size());
        if (fresh) {
            PoEntry e;
            e.has_context = true;
            e.context = s.context;
            e.id = id;
            e.references.push_back(s.context);
            entries.push_back(std::move(e));
        }
        auto& comments = entries[it->second].comments;
        if (std::find(comments.begin(), comments.end(), s.what) == comments.end())
            comments.push_back(s.what);
    }
    // The header entry is marked fuzzy and carries template placeholders to be filled in by a
    // translator; Project-Id-Version gets the game title converted to UTF-8.
    std::string out = "# The texts of " + project_name + ", for translation (zvtool text extract).\n"
                      "#, fuzzy\n"
                      "msgid \"\"\n"
                      "msgstr \"\"\n"
                      "\"Project-Id-Version: " + utf8_of(game.config.title) + "\\n\"\n"
                      "\"Report-Msgid-Bugs-To: \\n\"\n"
                      "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
                      "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
                      "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
                      "\"Language: \\n\"\n"
                      "\"MIME-Version: 1.0\\n\"\n"
                      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                      "\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
    for (const PoEntry& e : entries)
        out += format_po_entry(e);
    return out;
}

// Converts one UTF-8 character at a time. If the strict conversion rejects a character, it is
// added to replaced and written as its plain form from the table, or as "?" when the table has
// none. For example, if é is rejected, "Café" becomes "Cafe" and replaced gets "é".
std::string closest_sjis(std::string_view utf8, std::vector<std::string>& replaced)
{
    // Characters a translation often holds that Shift-JIS lacks, with the
    // plain forms a reader still recognises.
    static const std::map<std::string, std::string> plain = [] {
        std::map<std::string, std::string> m;
        const char* pairs[][2] = {
            {"À", "A"}, {"Á", "A"}, {"Â", "A"}, {"Ã", "A"}, {"Ä", "A"}, {"Å", "A"}, {"Æ", "AE"}, {"Ç", "C"},
            {"È", "E"}, {"É", "E"}, {"Ê", "E"}, {"Ë", "E"}, {"Ì", "I"}, {"Í", "I"}, {"Î", "I"}, {"Ï", "I"},
            {"Ð", "D"}, {"Ñ", "N"}, {"Ò", "O"}, {"Ó", "O"}, {"Ô", "O"}, {"Õ", "O"}, {"Ö", "O"}, {"Ø", "O"},
            {"Ù", "U"}, {"Ú", "U"}, {"Û", "U"}, {"Ü", "U"}, {"Ý", "Y"}, {"ß", "ss"}, {"à", "a"}, {"á", "a"},
            {"â", "a"}, {"ã", "a"}, {"ä", "a"}, {"å", "a"}, {"æ", "ae"}, {"ç", "c"}, {"è", "e"}, {"é", "e"},
            {"ê", "e"}, {"ë", "e"}, {"ì", "i"}, {"í", "i"}, {"î", "i"}, {"ï", "i"}, {"ñ", "n"}, {"ò", "o"},
            {"ó", "o"}, {"ô", "o"}, {"õ", "o"}, {"ö", "o"}, {"ø", "o"}, {"ù", "u"}, {"ú", "u"}, {"û", "u"},
            {"ü", "u"}, {"ý", "y"}, {"ÿ", "y"}, {"Œ", "OE"}, {"œ", "oe"}, {"Š", "S"}, {"š", "s"}, {"Ž", "Z"},
            {"ž", "z"}, {"Ł", "L"}, {"ł", "l"}, {"ą", "a"}, {"ę", "e"}, {"ć", "c"}, {"ń", "n"}, {"ś", "s"},
            {"ź", "z"}, {"ż", "z"}, {"Č", "C"}, {"č", "c"}, {"ř", "r"}, {"ě", "e"}, {"ů", "u"}, {"ğ", "g"},
            {"ı", "i"}, {"ş", "s"}, {"İ", "I"}, {"‘", "'"}, {"’", "'"}, {"‚", ","}, {"“", "\""}, {"”", "\""},
            {"„", "\""}, {"«", "\""}, {"»", "\""}, {"‹", "'"}, {"›", "'"}, {"–", "-"}, {"—", "-"}, {"‑", "-"},
            {"…", "..."}, {"\u00a0", " "}, {"€", "EUR"}, {"™", "TM"}, {"©", "(c)"}, {"®", "(R)"}, {"¡", "!"},
            {"¿", "?"}};
        for (auto& p : pairs)
            m.emplace(p[0], p[1]);
        return m;
    }();
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = uint8_t(utf8[i]);
        // The sequence length comes from the lead byte alone, and the last sequence is cut short
        // at the end of the input. A stray continuation byte counts as a one-byte character and
        // fails the strict conversion on its own.
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        n = std::min(n, utf8.size() - i);
        std::string_view ch = utf8.substr(i, n);
        i += n;
        std::string sjis;
        if (utf8_to_sjis_strict(ch, sjis)) {
            out += sjis;
            continue;
        }
        replaced.emplace_back(ch);
        auto it = plain.find(std::string(ch));
        out += it != plain.end() ? it->second : "?";
    }
    return out;
}

void apply_translation(const GameText& game, const PoFile& po, const ApplyOptions& options, ApplyResult& out)
{
    // Only entries with a context and no plural are indexed. For a repeated key the first entry
    // stays in the index and each later one is reported as an error.
    std::map<std::string, const PoEntry*> entries;
    for (const PoEntry& e : po.entries) {
        if (!e.has_context || e.has_plural)
            continue;
        auto [it, fresh] = entries.emplace(entry_key(e.context, e.id), &e);
        if (!fresh)
            out.errors.push_back(std::to_string(e.line) + ": a second entry for this text (the first is at line " +
                                 std::to_string(it->second->line) + ")");
    }
    // The Shift-JIS form of each translated entry, once.
    std::map<const PoEntry*, std::optional<std::string>> forms;
    // Each entry's Shift-JIS form is worked out once, so an entry shared by many sites gives at
    // most one warning or error. When strict conversion fails, the form is the closest form if
    // options.closest is set (with a warning), and nullopt otherwise (with an error).
    auto form_of = [&](const PoEntry& e) -> const std::optional<std::string>& {
        auto [it, fresh] = forms.emplace(&e, std::nullopt);
        if (!fresh)
            return it->second;
        std::string sjis;
        if (utf8_to_sjis_strict(e.strings[0], sjis)) {
            it->second = sjis;
            return it->second;
        }
        std::vector<std::string> replaced;
        std::string closest = closest_sjis(e.strings[0], replaced);
        std::string list;
        for (const std::string& r : replaced)
            list += (list.empty() ? "" : " ") + r;
        std::string where = std::to_string(e.string_line) + ": " + e.context + ": ";
        if (options.closest) {
            out.warnings.push_back(where + "written with the closest Shift-JIS forms for " + list + ": \"" +
                                   sjis_to_utf8(closest) + "\"");
            it->second = closest;
        } else {
            out.errors.push_back(where + "no Shift-JIS form for " + list);
        }
        return it->second;
    };

    // An entry counts as used when some site matches its key, even when it is not translated, so
    // the warning below is given only for entries that no site matches.
    std::set<const PoEntry*> used;
    // New code per (script, instruction, record): literal offset -> text.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::map<size_t, std::string>> changes;
    std::optional<std::string> title;
    for (const TextSite& s : game.sites) {
        auto it = entries.find(entry_key(s.context, utf8_of(s.sjis)));
        if (it == entries.end())
            continue;
        used.insert(it->second);
        const PoEntry* e = translated(*it->second);
        if (!e)
            continue;
        // A script with a translated text is written anew even when the
        // text stays the same, so that a copy translated into its own
        // language (msgen) goes through the whole path.
        const auto& form = form_of(*e);
        if (!form)
            continue;
        if (s.context == "zvcfg.zbn") {
            // A title longer than 127 bytes in Shift-JIS is an error and leaves the title
            // unchanged.
            if (form->size() > 127)
                out.errors.push_back(std::to_string(e->string_line) + ": zvcfg.zbn: the window title is longer "
                                                                      "than 127 bytes in Shift-JIS");
            else
                title = *form;
            continue;
        }
        // Offsets refer to the record's original code; the code is rebuilt from those offsets
        // below.
        changes[{s.script, s.instruction, s.record}][s.offset] = *form;
    }
    // A translated entry that matches no text of this game only gives a warning; nothing is
    // written for it.
    for (const PoEntry& e : po.entries)
        if (e.has_context && !e.has_plural && !used.count(&e) && translated(e))
            out.warnings.push_back(std::to_string(e.line) + ": " + e.context +
                                   ": the game has no such text here (an entry of another version?)");

    // Each changed script is copied from the game once, and all of its changed records are edited
    // in that copy.
    std::map<uint32_t, writer::Script> scripts;
    for (const auto& [where, literals] : changes) {
        auto [n, i, r] = where;
        auto [it, fresh] = scripts.emplace(n, game.scripts[n].script);
        writer::ArgumentRecord& a = it->second.code[i].arguments[r];
        Bytes code;
        // Tokens are copied in order, and each token whose offset has a new text is encoded again
        // as a string literal. If the encoding fails, an error is recorded and the original token
        // is kept.
        for (const CodeToken& t : tokens_of(a.code)) {
            std::string_view whole = std::string_view(a.code).substr(t.offset, 3 + t.operand.size());
            auto lit = literals.find(t.offset);
            if (lit == literals.end()) {
                code += whole;
            } else if (!string_literal_code(lit->second, code)) {
                out.errors.push_back(sjis_to_utf8(it->second.name) + ": a translated text is too long for one string");
                code += whole;
            }
        }
        // Bytes after the last whole token stay as they were.
        size_t end = 0;
        for (const CodeToken& t : tokens_of(a.code))
            end = t.offset + 3 + t.operand.size();
        code += a.code.substr(end);
        a.code = std::move(code);
        // Counts changed records, not literals: a record with two translated literals adds one.
        ++out.translated;
    }
    // Each copied script gets its number and is written again with the game's key under its usual
    // file name.
    for (auto& [n, s] : scripts) {
        s.number = n;
        out.changed.emplace_back(writer::script_file_name(n), writer::write_script(s, game.key));
    }
    if (title) {
        for (const auto& [name, data] : game.files) {
            // A config shorter than 76 bytes is left alone.
            if (name != "zvbin\\zvcfg.zbn" || data.size() < 76)
                continue;
            // The first 76 bytes are kept, followed by a 16-bit length and the new title. Any
            // bytes after the old title are dropped.
            Bytes config = data.substr(0, 76);
            put_u16(config, uint16_t(title->size()));
            config += *title;
            out.changed.emplace_back(name, std::move(config));
            ++out.translated;
        }
    }
}

// For each translated entry with a context, compares the placeholders and the control codes of
// msgid and msgstr. Then it lays out both the original and the translated text in the message
// frame of one matching site and reports a text that newly overflows or needs more lines.
std::vector<std::string> check_translation(const GameText& game, const PoFile& po)
{
    std::vector<std::string> out;
    std::map<std::string, std::vector<const TextSite*>> sites;
    for (const TextSite& s : game.sites)
        sites[entry_key(s.context, utf8_of(s.sjis))].push_back(&s);
    auto frames = message_frames(game);
    for (const PoEntry& entry : po.entries) {
        const PoEntry* e = translated(entry);
        if (!e || !e->has_context)
            continue;
        std::string where = std::to_string(e->string_line) + ": " + e->context + ": ";
        auto original = placeholders(e->id), translation = placeholders(e->strings[0]);
        if (original != translation)
            out.push_back(where + "placeholders differ: " + shown(original) + " in the original, " +
                          shown(translation) + " in the translation");
        std::string codes = control_codes(e->id), new_codes = control_codes(e->strings[0]);
        if (codes != new_codes)
            out.push_back(where + "control codes differ: " + shown_codes(codes) + " in the original, " +
                          shown_codes(new_codes) + " in the translation");
        auto it = sites.find(entry_key(e->context, e->id));
        if (it == sites.end())
            continue;
        std::vector<std::string> replaced;
        // The closest forms are used here, so even a text that strict conversion would reject can
        // be laid out.
        std::string sjis = closest_sjis(e->strings[0], replaced);
        for (const TextSite* s : it->second) {
            auto f = frames.find({s->script, s->instruction});
            // Frames exist only for message_append_text instructions, so menu, dialog and title
            // sites are skipped, as are frames whose layer size is unknown.
            if (f == frames.end() || f->second.width <= 0 || f->second.height <= 0)
                continue;
            const MessageFrame& frame = f->second;
            Layout before = lay_out(s->sjis, frame), after = lay_out(sjis, frame);
            std::string layer = "message layer \"" + utf8_of(frame.layer) + "\", " + std::to_string(frame.width) +
                                " x " + std::to_string(frame.height) + " pixels, characters " +
                                std::to_string(frame.size) + " pixels";
            if (after.overflows && !before.overflows)
                out.push_back(where + "does not fit the page: the end is cut off (" + layer + ")");
            else if (after.lines > before.lines)
                out.push_back(where + "needs " + std::to_string(after.lines) + " lines where the original needs " +
                              std::to_string(before.lines) + " (" + layer + ")");
            // Only the first site that has a usable frame is checked, whatever the result.
            break;
        }
    }
    return out;
}

}  // namespace zv::compiler
