// Script bytecode files "zvbin\zvt%05d.zbn": loaded once, on first use, into
// instruction records that the scheduler runs from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"

namespace zv {

struct Engine;
using CommandHandler = int (*)(Engine&);

constexpr size_t ARGUMENT_RECORD_SIZE = 12;
constexpr uint32_t RESOLVED_JUMP_LABEL = 0x10000000;  // a jump's length field at or above it holds a label

// Whether record `record` (by position) of an instruction of `command` holds
// a branch target: the opening commands of blocks and counted loops keep the
// instruction index to continue at in the record's length field.
bool is_branch_target_record(int command, int record);

// One argument record of region 2, as it lies in the (unscrambled) file.
struct ArgumentRecordView {
    const uint8_t* bytes;  // 12 bytes
    uint8_t id() const { return bytes[0]; }
    uint8_t expression_type() const { return bytes[2]; }
    uint8_t op() const { return bytes[3]; }
    uint32_t code_length() const { return get_u32(bytes + 4); }
    uint32_t code_offset() const { return get_u32(bytes + 8); }
    uint16_t call_label() const { return uint16_t(bytes[2] | bytes[3] << 8); }
};

// An argument record prepared at load: how the dispatcher binds it (from
// the command table) and its code decoded into the script's tokens.
struct PreparedArgument {
    std::string_view code;  // into the script's file
    uint32_t first_token = 0;
    uint32_t token_count = 0;
    uint8_t evaluation_kind = 2;
    uint8_t check_kind = 0;
};

struct LoadedScript {
    bool loaded = false;  // false: the load failed (the record stays, empty)
    Bytes file;           // the whole file, regions unscrambled; owns everything below
    int32_t instruction_count = 0;
    std::vector<CommandHandler> handlers;  // by instruction, bound at load time
    std::vector<uint16_t> command_words;
    std::vector<uint8_t> command_codes;
    std::vector<uint8_t> argument_counts;
    std::vector<uint32_t> first_argument;  // offset of the first record in `file`
    size_t argument_data = 0;              // offset of region 3 in `file`
    size_t argument_data_size = 0;
    size_t line_table = 0;                 // offset of region 4 in `file`
    // By argument record, in file order; `first_prepared` gives each
    // instruction's first. The records stay the source of truth: these are
    // made from them after the load-time label resolution.
    std::vector<PreparedArgument> prepared;
    std::vector<uint32_t> first_prepared;
    std::vector<DecodedToken> tokens;

    ArgumentRecordView argument(int32_t instruction, int k) const
    {
        return {reinterpret_cast<const uint8_t*>(file.data()) + first_argument[size_t(instruction)] +
                ARGUMENT_RECORD_SIZE * size_t(k)};
    }
    // The expression code of an argument; empty for a resolved jump label.
    std::string_view argument_code(ArgumentRecordView a) const;
    // The expression of an argument with its decoded tokens.
    Expression argument_expression(int32_t instruction, int k) const
    {
        ArgumentRecordView r = argument(instruction, k);
        const PreparedArgument& p = prepared[first_prepared[size_t(instruction)] + size_t(k)];
        return {r.expression_type(), p.code, tokens.data() + p.first_token, p.token_count};
    }
    uint32_t line(int32_t instruction) const
    {
        return get_u32(file.data() + line_table + 4 * size_t(instruction));
    }
};

// The scripts loaded so far, indexed by script number.
struct ScriptStore {
    std::vector<std::unique_ptr<LoadedScript>> scripts;
};

// Loads a script (once). True when it is loaded now or was earlier; false
// when its file is missing, unreadable or damaged: the failure is reported
// (without stopping the engine) with the file name, and the caller stops
// the task that needed it.
bool load_script(Engine& e, int script);
// The loaded script, or null when it is not loaded (or failed).
const LoadedScript* loaded_script(const Engine& e, int script);

// Checks and unscrambles a script file into `out`; 0, or the error code
// for a damaged file. Separate from the engine for tests and fuzzing.
int parse_script_file(Bytes data, const uint8_t key[4], LoadedScript& out);

}  // namespace zv
