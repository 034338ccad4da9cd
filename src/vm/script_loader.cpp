// Loading script bytecode. Every count, region size, argument record and
// line-table entry is checked against the file before the scheduler may run
// it, so a damaged file stops its task instead of the engine.
#include "vm/script_loader.h"

#include <cstdio>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/evaluator.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr size_t HEADER_SIZE = 32;

std::string script_file_name(int script)
{
    char name[32];
    std::snprintf(name, sizeof name, "zvbin\\zvt%05d.zbn", script);
    return name;
}

}  // namespace

bool is_branch_target_record(int command, int record)
{
    switch (command) {
    case command_code("block_open"):
        return record == 1 || record == 2;
    case command_code("block_test"):
    case command_code("count_loop_open"):
        return record == 1;
    default:
        return false;
    }
}

std::string_view LoadedScript::argument_code(ArgumentRecordView a) const
{
    // Resolved jump labels and branch targets have no code; their length
    // fields are never a span of the argument data.
    if (a.code_length() >= RESOLVED_JUMP_LABEL || uint64_t(a.code_offset()) + a.code_length() > argument_data_size)
        return {};
    return std::string_view(file).substr(argument_data + a.code_offset(), a.code_length());
}

int parse_script_file(Bytes data, const uint8_t key[4], LoadedScript& s)
{
    ByteReader in(data, "script");
    int32_t count;
    uint32_t size[4];
    if (!in.seek(8).ok() || !in.read_s32(count).ok())
        return ERROR_CANNOT_OPEN;
    for (uint32_t& r : size)
        if (!in.read_u32(r).ok())
            return ERROR_CANNOT_OPEN;
    if (data.size() < HEADER_SIZE || count < 0)
        return ERROR_CANNOT_OPEN;
    uint64_t total = uint64_t(size[0]) + size[1] + size[2] + size[3];
    if (total > data.size() - HEADER_SIZE || uint64_t(count) * 4 > size[0] || uint64_t(count) * 4 > size[3])
        return ERROR_CANNOT_OPEN;

    // Unscramble each region with the key index restarting at its start.
    size_t offset = HEADER_SIZE;
    size_t starts[4];
    for (int r = 0; r < 4; ++r) {
        starts[r] = offset;
        for (size_t j = 0; j < size[r]; ++j)
            data[offset + j] = char(uint8_t(data[offset + j]) ^ key[j % 4]);
        offset += size[r];
    }

    s.instruction_count = count;
    s.command_codes.resize(size_t(count));
    s.argument_counts.resize(size_t(count));
    s.command_words.resize(size_t(count));
    s.first_argument.resize(size_t(count));
    s.argument_data = starts[2];
    s.argument_data_size = size[2];
    s.line_table = starts[3];
    uint64_t next_argument = starts[1];
    const uint64_t arguments_end = uint64_t(starts[1]) + size[1];
    for (int32_t i = 0; i < count; ++i) {
        const auto* ins = reinterpret_cast<const uint8_t*>(data.data()) + starts[0] + 4 * size_t(i);
        s.command_codes[size_t(i)] = ins[0];
        s.argument_counts[size_t(i)] = ins[1];
        s.command_words[size_t(i)] = uint16_t(ins[2] | ins[3] << 8);
        if (ins[0] >= COMMAND_SLOTS)
            return ERROR_CANNOT_OPEN;
        s.first_argument[size_t(i)] = uint32_t(next_argument);
        next_argument += ARGUMENT_RECORD_SIZE * ins[1];
        if (next_argument > arguments_end)
            return ERROR_CANNOT_OPEN;
        for (int k = 0; k < ins[1]; ++k) {
            const auto* rec = reinterpret_cast<const uint8_t*>(data.data()) + s.first_argument[size_t(i)] +
                              ARGUMENT_RECORD_SIZE * size_t(k);
            // Branch-target records hold an instruction index in their length
            // field instead of a code length; a target may be the end.
            if (is_branch_target_record(ins[0], k)) {
                if (get_u32(rec + 4) > uint32_t(count))
                    return ERROR_CANNOT_OPEN;
                continue;
            }
            if (uint64_t(get_u32(rec + 8)) + get_u32(rec + 4) > size[2])
                return ERROR_CANNOT_OPEN;
        }
    }
    s.file = std::move(data);
    return 0;
}

namespace {

// Decodes every argument's code once and records how each is bound, so that
// running an instruction reads nothing from the command table or the code.
void prepare_arguments(const Engine& e, LoadedScript& s)
{
    const auto& commands = e.vm.commands.commands;
    s.first_prepared.resize(size_t(s.instruction_count));
    s.prepared.clear();
    s.tokens.clear();
    for (int32_t i = 0; i < s.instruction_count; ++i) {
        s.first_prepared[size_t(i)] = uint32_t(s.prepared.size());
        int command = s.command_codes[size_t(i)];
        const CommandInfo* info = size_t(command) < commands.size() ? &commands[size_t(command)] : nullptr;
        for (int k = 0; k < s.argument_counts[size_t(i)]; ++k) {
            ArgumentRecordView r = s.argument(i, k);
            PreparedArgument p;
            // An id beyond the command's argument list has no rule: it is
            // passed raw and never evaluated. The label of a call holds the
            // resolved label number where its expression type was, so it is
            // always raw as well.
            if (info && r.id() < info->arguments.size()) {
                p.evaluation_kind = info->arguments[r.id()].evaluation_kind;
                p.check_kind = info->arguments[r.id()].check_kind;
            }
            if (command == command_code("call") && r.id() == 0)
                p.evaluation_kind = 2;
            p.code = s.argument_code(r);
            p.first_token = uint32_t(s.tokens.size());
            decode_expression(p.code, s.tokens);
            p.token_count = uint32_t(s.tokens.size() - p.first_token);
            s.prepared.push_back(p);
        }
    }
}

}  // namespace

bool load_script(Engine& e, int script)
{
    VmState& vm = e.vm;
    ScriptStore& store = vm.script_store;
    if (script < 0 || size_t(script) >= vm.scripts.names.size()) {
        report_script_error(e, ERROR_FILE_MISSING, false, {script_file_name(script)});
        return false;
    }
    if (store.scripts.size() < vm.scripts.names.size())
        store.scripts.resize(vm.scripts.names.size());
    auto& slot = store.scripts[size_t(script)];
    if (slot)
        return slot->loaded;
    // The record is stored at once: a failed load is not tried again.
    slot = std::make_unique<LoadedScript>();
    LoadedScript& s = *slot;

    std::string name = script_file_name(script);
    Bytes data;
    switch (e.hooks.read_file(e, name, data)) {
    case LookupStatus::Ok:
        break;
    case LookupStatus::NotFound:
        report_script_error(e, ERROR_FILE_MISSING, false, {name});
        return false;
    case LookupStatus::ReadFailed:
        report_script_error(e, ERROR_FILE_READ, false, {name});
        return false;
    case LookupStatus::ArchiveFailed:
        report_script_error(e, ERROR_CANNOT_OPEN, false, {name});
        return false;
    case LookupStatus::Reported:
        return false;
    }
    if (int rc = parse_script_file(std::move(data), e.settings.script_key.data(), s)) {
        s = LoadedScript{};
        // Scripts made with another key read as damaged: say which key was
        // used, so that a player tries the game's own.
        const auto& k = e.settings.script_key;
        std::fprintf(stderr,
                     "zarven: the script %s does not decode with the script key %02X%02X%02X%02X; the key may be "
                     "wrong (see --script-key)\n",
                     sjis_to_utf8(name).c_str(), k[0], k[1], k[2], k[3]);
        report_script_error(e, rc, false, {name});
        return false;
    }

    s.handlers.resize(size_t(s.instruction_count));
    for (int32_t i = 0; i < s.instruction_count; ++i)
        s.handlers[size_t(i)] = vm.handlers[s.command_codes[size_t(i)]];

    // Constant label names of jumps and calls are resolved once, here.
    set_load_mode(e, true);
    for (int32_t i = 0; i < s.instruction_count; ++i) {
        uint8_t code = s.command_codes[size_t(i)];
        if ((code != command_code("jump") && code != command_code("call")) || s.argument_counts[size_t(i)] == 0)
            continue;
        for (int k = 0; k < s.argument_counts[size_t(i)]; ++k) {
            ArgumentRecordView a = s.argument(i, k);
            if (code == command_code("call") && a.id() != 0)
                continue;
            auto* rec = reinterpret_cast<uint8_t*>(s.file.data()) + (a.bytes - reinterpret_cast<const uint8_t*>(s.file.data()));
            std::string_view label_code = s.argument_code(a);
            int type = a.expression_type();
            if (code == command_code("call")) {
                rec[2] = rec[3] = 0;
            }
            vm.evaluator.not_constant = false;
            std::string_view text = evaluate_string_view(e, type, label_code);
            int label = -1;
            if (!vm.evaluator.not_constant && !vm.evaluator.failed)
                label = find_label(vm.labels, text);
            if (code == command_code("jump")) {
                if (label >= 0)
                    set_u32(rec + 4, RESOLVED_JUMP_LABEL + uint32_t(label));
                break;  // only the first argument names the label
            }
            // Label 0 and labels beyond 16 bits stay unresolved: 0 means
            // "resolve by name when the call runs".
            if (label > 0 && label < 65536) {
                rec[2] = uint8_t(label);
                rec[3] = uint8_t(label >> 8);
            }
        }
    }
    set_load_mode(e, false);
    prepare_arguments(e, s);
    s.loaded = true;
    apply_variable_declarations(e, script);
    return true;
}

const LoadedScript* loaded_script(const Engine& e, int script)
{
    const auto& scripts = e.vm.script_store.scripts;
    if (script < 0 || size_t(script) >= scripts.size() || !scripts[size_t(script)] || !scripts[size_t(script)]->loaded)
        return nullptr;
    return scripts[size_t(script)].get();
}

}  // namespace zv
