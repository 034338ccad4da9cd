// The script virtual machine's facade: the compiled project's tables, the
// variable table and error reporting. Other rooms include only this header.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/format.h"
#include "engine/errors.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/object_tree.h"
#include "vm/scheduler.h"
#include "vm/script_loader.h"
#include "vm/task_commands.h"
#include "vm/variable_commands.h"

namespace zv {

struct Engine;

constexpr int COMMAND_SLOTS = 119;
constexpr uint32_t PROJECT_FORMAT_VERSION = 481;
using CommandHandler = int (*)(Engine&);

// "zvbin\zvcfg.zbn".
struct ProjectConfig {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t show_mode = 0;
    std::array<uint8_t, 8> image_extension_order{};
    std::array<uint8_t, 4> sound_extension_order{};
    uint8_t engine_thread_mode = 0;
    uint8_t debug_mode = 0;
    uint8_t sound_mode = 0;
    uint8_t sizing_border = 0;
    uint8_t framed_window = 0;
    std::array<uint32_t, 3> unused_words{};
    std::string title;  // Shift-JIS, never empty once loaded (a blank becomes " ")
};

struct ArgumentInfo {
    std::string_view name;
    uint8_t evaluation_kind = 0;  // 0 numeric, 1 string, 2 raw
    uint8_t check_kind = 0;
};

struct CommandInfo {
    std::string_view name;
    std::vector<ArgumentInfo> arguments;
};

// "zvbin\zvc.zbn": names and argument rules point into `file`, which lives
// as long as the table.
struct CommandTable {
    Bytes file;
    std::vector<CommandInfo> commands;
    std::array<std::string_view, 37> c_error_texts{};
    std::array<uint8_t, 256> keymap{};
};

// "zvbin\zve.zbn".
struct ErrorTextTable {
    Bytes file;
    std::vector<std::pair<int32_t, std::string_view>> entries;
};

// "zvbin\zvt_list.zbn".
struct ScriptList {
    std::vector<std::string> names;          // by script number
    std::vector<uint32_t> list_values;       // by record position
};

struct LabelRecord {
    std::string name;
    uint32_t hash = 0;
    uint32_t instruction = 0;
    uint16_t script = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
};

// "zvbin\zvl.zbn": the labels in file order and the 256-entry index by the
// top byte of the name hash.
struct LabelTable {
    std::vector<LabelRecord> labels;
    std::array<uint32_t, 256> buckets{};
};

struct VariableRecord {
    uint8_t scope = 0;
    uint8_t type = 0;  // 0 not created, 1 integer, 2 real, 3 string
    uint8_t dimension_count = 0;
    std::array<uint32_t, 9> dimensions{};
    uint64_t element_count = 0;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    std::vector<std::string> strings;
};

constexpr int VARIABLE_INTEGER = 1;
constexpr int VARIABLE_REAL = 2;
constexpr int VARIABLE_STRING = 3;
constexpr uint64_t MAX_ELEMENTS = 4000000;
// The variable count of "zvt.zbn" is bounded so that a damaged file cannot
// make the engine allocate without limit; real projects stay far below it.
constexpr uint32_t MAX_VARIABLES = 1u << 20;

// The state of coded error reports.
struct ErrorState {
    std::optional<std::string> last_error_file;  // script file name, Shift-JIS
    int32_t last_error_line = 1;
    bool error_dialog_shown = false;
    bool stop_reported = false;  // a report with the stop flag was made
    std::string caption;         // Shift-JIS; "ZARVEN Debug Info." unless changed
    // Shift-JIS lines put above the next dialog's text when it is drawn in
    // a window (what went wrong, before a notice that does not say it).
    std::string preface;
};

struct VmState {
    ProjectConfig config;
    CommandTable commands;
    std::array<CommandHandler, COMMAND_SLOTS> handlers{};
    ErrorTextTable error_texts;
    ScriptList scripts;
    LabelTable labels;
    Bytes declarations;  // "zvbin\zvv.zbn", kept for script-local declarations
    uint32_t project_value = 0;
    std::vector<VariableRecord> variables;
    ErrorState errors;
    Evaluator evaluator;
    ScriptStore script_store;
    ObjectTrees trees;
    Scheduler scheduler;
    // The arguments of the instruction being executed (bind_arguments).
    BoundArguments args;

    // Where the task "SYSTEM" starts (from the label "SYSTEM_START").
    int start_label = -1;
    // The script and line of the instruction being executed, for the header
    // of script error reports; none while no script runs.
    int current_script = -1;
    uint32_t current_line = 0;
};

// ---- project files ----

// Reads the project configuration; 0, or 1 after a reported failure.
int load_project_config(Engine& e);
// Loads the compiled project; 0, 1 after a reported failure, -1 when the
// task "SYSTEM" is missing.
int load_compiled_project(Engine& e);
// Applies the declarations of one script (or, for -1, the project-load set).
int apply_variable_declarations(Engine& e, int script);
// Label number or -1.
int find_label(const LabelTable& labels, std::string_view name);

// Parsers of the project files, separate from the engine so that tests and
// fuzzers can drive them. A failure always carries the error code to report
// with the file name (e.g. 901040 for a damaged file, 105000 for a wrong
// version) and says in words what was wrong.
Status parse_project_config(std::string_view data, ProjectConfig& out, int desktop_width, int desktop_height);
Status parse_error_texts(Bytes data, ErrorTextTable& out);
Status parse_command_table(Bytes data, CommandTable& out);
Status parse_variable_count(std::string_view data, uint32_t& variable_count, uint32_t& project_value);
Status parse_script_list(std::string_view data, ScriptList& out);
Status parse_labels(std::string_view data, LabelTable& out);
// Walks "zvv.zbn" and checks every record against the variable count.
Status check_variable_declarations(std::string_view data, uint32_t variable_count);

// ---- variables ----

int create_variable_storage(Engine& e, uint32_t number);
int fill_integer_variable(Engine& e, uint32_t number, int64_t value);
int fill_real_variable(Engine& e, uint32_t number, double value);
int fill_string_variable(Engine& e, uint32_t number, std::string_view value);
// Re-applies the project-load declarations (kind 1) whose scope has its bit
// in the mask of their type (integer, real, string; bit 0 for scope 1).
int reset_declared_variables(Engine& e, const std::array<uint8_t, 3>& masks);

}  // namespace zv
