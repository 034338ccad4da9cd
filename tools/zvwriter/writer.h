// Writes compiled project files and script bytecode from in-memory
// descriptions. Tests build their fixtures with it and zvtool's compiler
// writes its output through it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_reader.h"
#include "common/result.h"

namespace zv::writer {

struct Config {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t show_mode = 1;
    std::array<uint8_t, 8> image_extension_order{};
    std::array<uint8_t, 4> sound_extension_order{};
    uint32_t engine_thread_mode = 0;
    uint32_t debug_mode = 0;
    uint32_t sound_mode = 0;
    uint32_t sizing_border = 0;
    uint32_t framed_window = 1;
    std::string title = "zarven";  // Shift-JIS
};

struct Argument {
    std::string name;
    uint8_t evaluation_kind = 0;
    uint8_t check_kind = 0;
};

struct Command {
    std::string name;
    std::vector<Argument> arguments;
};

struct ArgumentRecord {
    uint8_t id = 0;
    uint8_t expression_type = 1;
    uint8_t op = 0;
    Bytes code;  // expression code (see token helpers below)
    // A branch target of a structured command: when nonzero the length
    // field holds this instruction index instead of the code's length.
    uint32_t target = 0;
    // Records copied as they lay in another file keep their length field and
    // the byte that nothing reads (disassembled scripts written back).
    std::optional<uint32_t> length_field;
    uint8_t unused = 0;
};

struct Instruction {
    uint8_t command = 0;
    uint16_t word = 0;
    std::vector<ArgumentRecord> arguments;
    uint32_t line = 1;
};

struct Script {
    uint32_t number = 0;
    std::string name;  // the source file name, Shift-JIS
    uint32_t list_value = 0;
    std::vector<Instruction> code;
};

struct Label {
    std::string name;
    uint32_t instruction = 0;
    uint16_t script = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
};

struct Declaration {
    int8_t kind = 1;  // 1 and 3 at project load, 2 when the owner script loads
    uint8_t scope = 1;
    uint16_t owner = 0;
    uint16_t number = 1000;
    uint8_t type = 1;  // 1 integer, 2 real, 3 string
    std::vector<uint32_t> dimensions;
    int64_t integer = 0;
    double real = 0;
    Bytes string_code;
};

struct Project {
    Config config;
    std::vector<std::pair<int32_t, std::string>> error_texts;
    std::vector<Command> commands;
    std::array<std::string, 37> c_error_texts;
    std::array<uint8_t, 256> keymap{};
    uint32_t version = 481;
    uint32_t variable_count = 1000;  // N: numbers 0..N exist
    uint32_t project_value = 0;
    std::vector<Script> scripts;
    std::vector<Declaration> declarations;
    std::vector<Label> labels;
    std::array<uint8_t, 4> script_key{0x4A, 0x1C, 0x93, 0xE5};
};

Bytes write_config(const Config& c);
Bytes write_error_texts(const std::vector<std::pair<int32_t, std::string>>& texts);
Bytes write_command_table(const std::vector<Command>& commands, const std::array<std::string, 37>& c_errors,
                          const std::array<uint8_t, 256>& keymap);
Bytes write_variable_count(uint32_t version, uint32_t count, uint32_t project_value);
Bytes write_script_list(const std::vector<Script>& scripts);
Bytes write_declarations(const std::vector<Declaration>& declarations);
Bytes write_labels(const std::vector<Label>& labels);
Bytes write_script(const Script& script, const std::array<uint8_t, 4>& key);
std::string script_file_name(uint32_t number);  // "zvbin\zvt%05d.zbn"

// Every file of a project as (relative name, contents), names in the plain
// form with '\' separators.
std::vector<std::pair<std::string, Bytes>> project_files(const Project& p);
// Writes them below `game_folder` (creating "zvbin").
Status write_project(const std::string& game_folder, const Project& p);

// Expression code tokens: opcode, u16 operand length, operand.
Bytes token(char opcode, std::string_view operand = {});
Bytes integer_literal(int64_t v);  // the smallest of B, W, I, L
Bytes real_literal(double v);
Bytes string_literal(std::string_view sjis);  // "M" with a delimiter not in the text

}  // namespace zv::writer
