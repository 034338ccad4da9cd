// The compiled project files of "zvbin": configuration, error texts,
// commands, variable count, script list, variable declarations and labels.
// Every count and length in them is checked against the file before use.
#include "common/murmur.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

// A read that runs off the file or finds a bad value: the file is damaged
// (901040), in the reader's words.
Error damaged(Error error)
{
    // Whatever code the failed read carried is replaced, while its message stays. A short read and
    // a bad value therefore both reach `fail` as ERROR_CANNOT_OPEN, which is outside `fail`'s
    // list, so the report names the file.
    error.code = ERROR_CANNOT_OPEN;
    return error;
}

// Propagates a failed read as a damaged file.
#define ZV_PARSE(expr)                                      \
    do {                                                    \
        auto zv_parse_result_ = (expr);                     \
        if (!zv_parse_result_.ok())                         \
            return damaged(zv_parse_result_.take_error());  \
    } while (0)

// Reads a project file through the lookup, reporting the lookup's failure
// with the file name. Returns false after a report (or silently when the
// file may be absent).
bool read_project_file(Engine& e, const char* name, Bytes& out, bool report_missing = true)
{
    // The lookup hook decides where the bytes come from. Each status maps to one report, and
    // `Reported` means the hook has already told the user, so nothing more is said.
    switch (e.hooks.read_file(e, name, out)) {
    case LookupStatus::Ok:
        return true;
    case LookupStatus::NotFound:
        if (report_missing)
            report_error(e, ERROR_FILE_MISSING, true, {name});
        return false;
    case LookupStatus::ReadFailed:
        report_error(e, ERROR_FILE_READ, true, {name});
        return false;
    case LookupStatus::ArchiveFailed:
        report_error(e, ERROR_CANNOT_OPEN, true, {name});
        return false;
    case LookupStatus::Reported:
        return false;
    }
    // Reached only if the hook returns a value outside the enum's named cases.
    return false;
}

// Reports a parser's error code with the file name where its text takes one.
int fail(Engine& e, int code, const char* name)
{
    if (code == ERROR_PROJECT_VERSION || code == ERROR_CONFIG_RANGE || code == ERROR_TITLE_TOO_LONG || code == ERROR_BAD_SCRIPT_NUMBER ||
        code == ERROR_BAD_VARIABLE_NUMBER || code == ERROR_NO_MEMORY)
        report_error(e, code, true);
    else
        report_error(e, code, true, {name});
    // Returning 1 lets loaders end with `return fail(...)` as their failure value. The declaration
    // walkers negate it to -1.
    return 1;
}

}  // namespace

Status parse_project_config(std::string_view data, ProjectConfig& c, int desktop_width, int desktop_height)
{
    // The file name given to the reader is carried into the text of any read error.
    ByteReader in(data, "zvbin\\zvcfg.zbn");
    uint32_t show_mode, words[8];
    uint16_t title_length;
    std::string_view ext_image, ext_sound, title;
    ZV_PARSE(in.seek(16));
    ZV_PARSE(in.read_u32(c.width));
    ZV_PARSE(in.read_u32(c.height));
    ZV_PARSE(in.read_u32(show_mode));
    ZV_PARSE(in.read_view(8, ext_image));
    ZV_PARSE(in.read_view(4, ext_sound));
    for (uint32_t& w : words)
        ZV_PARSE(in.read_u32(w));
    // The eight words end at byte 72 (16 + 3×4 + 8 + 4 + 8×4), and the title length is read at 76.
    ZV_PARSE(in.seek(76));
    ZV_PARSE(in.read_u16(title_length));
    ZV_PARSE(in.read_view(title_length, title));
    c.show_mode = uint8_t(show_mode);
    std::copy(ext_image.begin(), ext_image.end(), c.image_extension_order.begin());
    std::copy(ext_sound.begin(), ext_sound.end(), c.sound_extension_order.begin());

    // A 0×0 size in the file means "use the desktop size", and that size is not range-checked.
    if (c.width == 0 && c.height == 0) {
        c.width = uint32_t(desktop_width);
        c.height = uint32_t(desktop_height);
    } else if (c.width - 128 > 8064 || c.height - 16 > 8176) {
        return Error::coded(ERROR_CONFIG_RANGE, "screen size outside 128x16..8192x8192");
    }
    // The title is kept as a terminated string: it ends at its first NUL.
    title = title.substr(0, title.find('\0'));
    // The limit applies after the cut at the first NUL, so a long field whose text ends at byte 50
    // still passes.
    if (title.size() > 128)
        return Error::coded(ERROR_TITLE_TOO_LONG, "title longer than 128 bytes");
    // An empty title becomes a single space.
    c.title = title.empty() ? " " : std::string(title);
    if (words[0] > 1)
        return Error::coded(ERROR_CONFIG_RANGE, "engine thread mode other than 0 or 1");
    c.engine_thread_mode = uint8_t(words[0]);
    // Only the thread mode is range-checked. The other words are narrowed by truncation, so 0x101
    // becomes 1.
    c.debug_mode = uint8_t(words[1]);
    c.sound_mode = uint8_t(words[2]);
    c.sizing_border = uint8_t(words[3]);
    c.framed_window = uint8_t(words[4]);
    c.unused_words = {words[5], words[6], words[7]};
    return Ok{};
}

Status parse_error_texts(Bytes data, ErrorTextTable& out)
{
    // The reader works on the bytes after they have moved into the table, so every view it hands
    // out points into storage the table owns.
    out.file = std::move(data);
    out.entries.clear();
    ByteReader in(out.file, "zvbin\\zve.zbn");
    uint32_t count;
    ZV_PARSE(in.seek(8));
    ZV_PARSE(in.read_u32(count));
    ZV_PARSE(in.seek(16));
    // Each record takes at least five bytes: a bound before reserving.
    if (count > in.remaining() / 5)
        return damaged(Error::invalid("error text count " + std::to_string(count) + " does not fit the file"));
    // More than 256 texts are all kept: the table grows instead of overrunning.
    out.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t code;
        std::string_view text;
        ZV_PARSE(in.read_s32(code));
        ZV_PARSE(in.read_cstring(text));
        out.entries.emplace_back(code, text);
    }
    return Ok{};
}

Status parse_command_table(Bytes data, CommandTable& out)
{
    out.file = std::move(data);
    out.commands.clear();
    ByteReader in(out.file, "zvbin\\zvc.zbn");
    uint32_t count;
    ZV_PARSE(in.seek(8));
    ZV_PARSE(in.read_u32(count));
    ZV_PARSE(in.seek(16));
    // The handler table has one slot per command code; a table with more
    // commands than slots cannot be dispatched.
    if (count > COMMAND_SLOTS || count > in.remaining() / 2)
        return damaged(Error::invalid("command count " + std::to_string(count) + " does not fit"));
    out.commands.resize(count);
    for (CommandInfo& cmd : out.commands) {
        uint8_t argc;
        ZV_PARSE(in.read_cstring(cmd.name));
        ZV_PARSE(in.read_u8(argc));
        // Each argument count is one byte, so a command has at most 255 arguments.
        cmd.arguments.resize(argc);
        for (ArgumentInfo& arg : cmd.arguments) {
            ZV_PARSE(in.read_cstring(arg.name));
            ZV_PARSE(in.read_u8(arg.evaluation_kind));
            ZV_PARSE(in.read_u8(arg.check_kind));
        }
    }
    // The C error texts follow the commands at once and fill a fixed number of slots; after them
    // come 256 bytes of keymap.
    for (auto& text : out.c_error_texts)
        ZV_PARSE(in.read_cstring(text));
    std::string_view keymap;
    ZV_PARSE(in.read_view(256, keymap));
    std::copy(keymap.begin(), keymap.end(), out.keymap.begin());
    return Ok{};
}

Status parse_variable_count(std::string_view data, uint32_t& variable_count, uint32_t& project_value)
{
    ByteReader in(data, "zvbin\\zvt.zbn");
    uint32_t version;
    ZV_PARSE(in.seek(4));
    ZV_PARSE(in.read_u32(version));
    // Only this exact format version is accepted, and it is reported without the file name.
    if (version != PROJECT_FORMAT_VERSION)
        return Error::coded(ERROR_PROJECT_VERSION, "project format version " + std::to_string(version));
    ZV_PARSE(in.read_u32(variable_count));
    ZV_PARSE(in.read_u32(project_value));
    // The limit also keeps the `variable_count + 1` record count made at load from overflowing.
    // Going over it is reported as a lack of memory.
    if (variable_count >= MAX_VARIABLES)
        return Error::coded(ERROR_NO_MEMORY, "variable count " + std::to_string(variable_count) + " too large");
    return Ok{};
}

Status parse_script_list(std::string_view data, ScriptList& out)
{
    ByteReader in(data, "zvbin\\zvt_list.zbn");
    uint32_t count;
    ZV_PARSE(in.seek(8));
    ZV_PARSE(in.read_u32(count));
    // A record is at least 28 bytes (number, length, 16 bytes, list value).
    if (count > in.remaining() / 28)
        return damaged(Error::invalid("script count " + std::to_string(count) + " does not fit the file"));
    // Names are filled by script number rather than by record order, so a number that no record
    // gives stays empty, and a repeated number keeps the last name read.
    out.names.assign(count, std::string());
    out.list_values.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t number, length, list_value;
        std::string_view name;
        ZV_PARSE(in.read_u32(number));
        ZV_PARSE(in.read_u32(length));
        ZV_PARSE(in.read_view(length, name));
        ZV_PARSE(in.skip(16));
        ZV_PARSE(in.read_u32(list_value));
        // The check comes after the whole record is read. With three scripts, number 3 is
        // rejected.
        if (number >= count)
            return Error::coded(ERROR_BAD_SCRIPT_NUMBER, "script number " + std::to_string(number) + " out of range");
        out.names[number] = std::string(name.substr(0, name.find('\0')));
        out.list_values[i] = list_value;
    }
    return Ok{};
}

Status parse_labels(std::string_view data, LabelTable& out)
{
    ByteReader in(data, "zvbin\\zvl.zbn");
    uint32_t count;
    ZV_PARSE(in.seek(8));
    ZV_PARSE(in.read_u32(count));
    for (uint32_t& b : out.buckets)
        ZV_PARSE(in.read_u32(b));
    // Bucket 0 is forced to the first label, so names whose hash has top byte 0 are searched from
    // the beginning.
    out.buckets[0] = 0;
    // A record is at least 13 bytes.
    if (count > in.remaining() / 13)
        return damaged(Error::invalid("label count " + std::to_string(count) + " does not fit the file"));
    out.labels.assign(count, LabelRecord{});
    for (LabelRecord& l : out.labels) {
        uint8_t length;
        std::string_view name;
        ZV_PARSE(in.read_u8(length));
        ZV_PARSE(in.read_view(length, name));
        ZV_PARSE(in.read_u32(l.hash));
        ZV_PARSE(in.read_u32(l.instruction));
        ZV_PARSE(in.read_u16(l.script));
        ZV_PARSE(in.read_u8(l.flag1));
        ZV_PARSE(in.read_u8(l.flag2));
        l.name = std::string(name.substr(0, name.find('\0')));
    }
    return Ok{};
}

int find_label(const LabelTable& t, std::string_view name)
{
    uint32_t h = murmur2(name);
    // The hash's top byte picks the index to start from. The scan then runs to the end of the
    // table, so a label placed after its bucket start is still found, and a start past the end
    // simply finds nothing.
    size_t start = t.buckets[h >> 24];
    for (size_t i = start; i < t.labels.size(); ++i) {
        const LabelRecord& l = t.labels[i];
        if (l.hash == h && l.name == name)
            return int(i);
    }
    return -1;
}

namespace {

// One record of "zvv.zbn", read far enough to apply or skip it.
struct Declaration {
    int8_t kind = 0;
    uint8_t scope = 0;
    uint16_t owner = 0;
    uint16_t number = 0;
    uint8_t type = 0;
    uint8_t dimension_count = 0;
    std::array<uint32_t, 9> dimensions{};
    int64_t integer = 0;
    double real = 0;
    std::string_view string_code;
};

Status read_declaration(ByteReader& in, Declaration& d)
{
    ZV_PARSE(in.read_s8(d.kind));
    ZV_PARSE(in.read_u8(d.scope));
    ZV_PARSE(in.read_u16(d.owner));
    ZV_PARSE(in.read_u16(d.number));
    ZV_PARSE(in.read_u8(d.type));
    ZV_PARSE(in.read_u8(d.dimension_count));
    // Nine slots, at most eight used.
    if (d.dimension_count > 8)
        return damaged(Error::invalid("declaration with more than 8 dimensions"));
    for (int i = 0; i < d.dimension_count; ++i)
        ZV_PARSE(in.read_u32(d.dimensions[size_t(i)]));
    switch (d.type) {
    case VARIABLE_INTEGER:
        ZV_PARSE(in.read_s64(d.integer));
        break;
    case VARIABLE_REAL:
        ZV_PARSE(in.read_f64(d.real));
        break;
    case VARIABLE_STRING: {
        uint16_t length;
        ZV_PARSE(in.read_u16(length));
        ZV_PARSE(in.read_view(length, d.string_code));
        break;
    }
    default:
        return damaged(Error::invalid("declaration of unknown type " + std::to_string(d.type)));
    }
    return Ok{};
}

}  // namespace

Status check_variable_declarations(std::string_view data, uint32_t variable_count)
{
    ByteReader in(data, "zvbin\\zvv.zbn");
    uint16_t count;
    ZV_PARSE(in.seek(8));
    ZV_PARSE(in.read_u16(count));
    for (uint32_t i = 0; i < count; ++i) {
        Declaration d;
        ZV_TRY(read_declaration(in, d));
        // The variable table has `variable_count + 1` records, so `number == variable_count` is
        // valid. The 64-bit sum cannot overflow.
        if (d.number >= uint64_t(variable_count) + 1)
            return Error::coded(ERROR_BAD_VARIABLE_NUMBER,
                                "variable number " + std::to_string(d.number) + " out of range");
    }
    return Ok{};
}

// Defined with the evaluator: the initial value of a string declaration is
// string expression code.
std::string evaluate_declaration_string(Engine& e, std::string_view code);

namespace {

// Sets the record's scope, type and dimensions and refills the variable
// with the initial value, as at project load.
int apply_declaration(Engine& e, const Declaration& d)
{
    // The index is checked by both callers before they get here.
    VariableRecord& v = e.vm.variables[d.number];
    v.scope = d.scope;
    v.dimension_count = d.dimension_count;
    v.dimensions = d.dimensions;
    switch (d.type) {
    case VARIABLE_INTEGER:
        return fill_integer_variable(e, d.number, d.integer);
    case VARIABLE_REAL:
        return fill_real_variable(e, d.number, d.real);
    case VARIABLE_STRING:
        return fill_string_variable(e, d.number, evaluate_declaration_string(e, d.string_code));
    }
    // Only reached for a type that `read_declaration` would already have rejected.
    return 0;
}

}  // namespace

// A negative script number means project load, which applies kinds 1 and 3. A script number
// applies only kind 2 records owned by that script.
int apply_variable_declarations(Engine& e, int script)
{
    // The declarations are re-read from the bytes kept at load rather than from a parsed copy.
    ByteReader in(e.vm.declarations, "zvbin\\zvv.zbn");
    uint16_t count;
    if (!in.seek(8).ok() || !in.read_u16(count).ok())
        return fail(e, ERROR_CANNOT_OPEN, "zvbin\\zvv.zbn");
    for (uint32_t i = 0; i < count; ++i) {
        Declaration d;
        if (Status read = read_declaration(in, d); !read.ok())
            return -fail(e, read.error().code, "zvbin\\zvv.zbn");
        if (d.number >= e.vm.variables.size())
            return -fail(e, ERROR_BAD_VARIABLE_NUMBER, "zvbin\\zvv.zbn");
        bool applies = script < 0 ? (d.kind == 1 || d.kind == 3) : (d.kind == 2 && d.owner == script);
        if (applies && apply_declaration(e, d) < 0)
            return -1;
    }
    return 0;
}

// There is one mask byte per type (types 1 to 3), with one bit per scope (scopes 1 to 4).
int reset_declared_variables(Engine& e, const std::array<uint8_t, 3>& masks)
{
    ByteReader in(e.vm.declarations, "zvbin\\zvv.zbn");
    uint16_t count;
    if (!in.seek(8).ok() || !in.read_u16(count).ok())
        return -fail(e, ERROR_CANNOT_OPEN, "zvbin\\zvv.zbn");
    for (uint32_t i = 0; i < count; ++i) {
        Declaration d;
        if (Status read = read_declaration(in, d); !read.ok())
            return -fail(e, read.error().code, "zvbin\\zvv.zbn");
        if (d.number >= e.vm.variables.size()) {
            report_script_error(e, ERROR_BAD_VARIABLE_NUMBER, true);
            return -1;
        }
        // Kind 3 records are applied at load but never reset; scopes
        // outside 1..4 have no bit and are never reset either.
        if (d.kind != 1 || d.scope < 1 || d.scope > 4 || d.type < 1 || d.type > 3)
            continue;
        // For example, type 2 in scope 3 tests bit 2 (value 4) of `masks[1]`.
        if (!(masks[size_t(d.type - 1)] & (1u << (d.scope - 1))))
            continue;
        if (apply_declaration(e, d) < 0)
            return -1;
    }
    return 0;
}

int load_project_config(Engine& e)
{
    const char* name = "zvbin\\zvcfg.zbn";
    Bytes data;
    if (!read_project_file(e, name, data))
        return 1;
    ProjectConfig c;
    if (Status parsed = parse_project_config(data, c, e.proc.desktop.width, e.proc.desktop.height); !parsed.ok())
        return fail(e, parsed.error().code, name);
    // The whole configuration is stored first; then the fields other subsystems use are copied
    // onto the main display and the process state.
    e.vm.config = c;
    DisplayObject& main = e.displays[0];
    main.width = c.width;
    main.height = c.height;
    main.show_mode = c.show_mode;
    e.proc.engine_thread_mode = c.engine_thread_mode;
    return 0;
}

int load_compiled_project(Engine& e)
{
    VmState& vm = e.vm;
    Bytes data;

    if (!read_project_file(e, "zvbin\\zve.zbn", data))
        return 1;
    // After the move, `data` is reused as the output buffer for the next file read.
    if (Status parsed = parse_error_texts(std::move(data), vm.error_texts); !parsed.ok())
        return fail(e, parsed.error().code, "zvbin\\zve.zbn");

    if (!read_project_file(e, "zvbin\\zvc.zbn", data))
        return 1;
    if (Status parsed = parse_command_table(std::move(data), vm.commands); !parsed.ok())
        return fail(e, parsed.error().code, "zvbin\\zvc.zbn");

    uint32_t variable_count = 0;
    if (!read_project_file(e, "zvbin\\zvt.zbn", data))
        return 1;
    if (Status parsed = parse_variable_count(data, variable_count, vm.project_value); !parsed.ok())
        return fail(e, parsed.error().code, "zvbin\\zvt.zbn");
    // One record more than the count, so variable numbers run from 0 to `variable_count`
    // inclusive.
    vm.variables.assign(size_t(variable_count) + 1, VariableRecord{});

    if (!read_project_file(e, "zvbin\\zvt_list.zbn", data))
        return 1;
    if (Status parsed = parse_script_list(data, vm.scripts); !parsed.ok())
        return fail(e, parsed.error().code, "zvbin\\zvt_list.zbn");

    // The declaration bytes stay in the VM because resets and per-script application read them
    // again later.
    if (!read_project_file(e, "zvbin\\zvv.zbn", vm.declarations))
        return 1;
    // All records are checked before any is applied, so a bad number leaves every variable
    // untouched.
    if (Status parsed = check_variable_declarations(vm.declarations, variable_count); !parsed.ok())
        return fail(e, parsed.error().code, "zvbin\\zvv.zbn");
    if (apply_variable_declarations(e, -1) < 0)
        return 1;

    // A project without labels is allowed: a missing "zvl.zbn" ends the load
    // quietly, as the engine always did.
    if (!read_project_file(e, "zvbin\\zvl.zbn", data, false))
        return 1;
    if (Status parsed = parse_labels(data, vm.labels); !parsed.ok())
        return fail(e, parsed.error().code, "zvbin\\zvl.zbn");

    // -1 when the project has no SYSTEM_START label.
    vm.start_label = find_label(vm.labels, "SYSTEM_START");
    // The load's result is whatever starting the system task returns.
    return start_system_task(e);
}

}  // namespace zv
