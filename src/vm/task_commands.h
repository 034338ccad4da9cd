// Internal to the vm room: the task commands and the task state string, the
// text a script is handed with a task's whole control-flow position and
// gives back to put the task exactly where it was. The parser is separate
// from the engine so that tests and the fuzzer can drive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error_codes.h"
#include "vm/scheduler.h"

namespace zv {

struct Engine;
struct BoundArguments;

int cmd_task_control(Engine& e, const BoundArguments& a);
int cmd_task_info(Engine& e, const BoundArguments& a);

// The eight bytes 1..8 that open every state string.
constexpr size_t TASK_STATE_PREFIX = 8;
// Longer names are cut to this many bytes before they are compared.
constexpr uint32_t TASK_STATE_NAME_LIMIT = 262;
// The longest string the encoder can write for a name of n bytes: every
// stack at its deepest.
constexpr size_t task_state_max_length(size_t name_length)
{
    return TASK_STATE_PREFIX + 3 * 2 + size_t(MAX_NESTING) * (18 + 20 + 34) + 24 + name_length;
}

// The return position of one active call; its parameters and results are
// not carried by the string.
struct CallPosition {
    int8_t block_depth = 0;
    int8_t loop_depth = 0;
    int32_t return_index = 0;
    uint16_t return_script = 0;
};

// Everything a state string carries, checked and ready to be applied.
struct TaskStateImage {
    std::vector<BlockFrame> blocks;
    std::vector<CallPosition> calls;
    std::vector<CountLoopFrame> loops;
    uint32_t state_word = 0;
    int32_t instruction = 0;
    uint16_t script_number = 0;
};

// Why a state string was refused.

struct TaskStateParse {
    int error = 0;        // 0, ERROR_DAMAGED_CODE or ERROR_UNKNOWN_SCRIPT_NAME
    size_t consumed = 0;  // bytes read, when error is 0
    std::string_view name;  // the script name the string gives (for 102130)
};

// Reads a state string. Every field is checked: letters outside 'a'..'p',
// a string that ends early, depths above 63, negative instruction indices,
// return scripts outside the script list and a name not in the list (by
// ASCII letters without regard to case, two-byte characters compared as
// they are) all refuse the whole string. Bytes after the name are ignored.
TaskStateParse parse_task_state(std::string_view text, const std::vector<std::string>& script_names,
                                TaskStateImage& out);
// The image of a task's position and stacks.
TaskStateImage capture_task_state(const TaskRecord& task);
// Puts a task where the image says. Call frames get their positions back
// with empty parameters and results; the task's script pointer is cleared
// when the script number changes, so the caller must enter the new script.
void apply_task_state(const TaskStateImage& image, TaskRecord& task);
// The string of an image, with the script's file name.
std::string encode_task_state(const TaskStateImage& image, std::string_view script_name);

// The task's state string into `out`: its length, or -1 without a task.
int encode_task_state(const Engine& e, const TaskRecord* task, std::string& out);
// Overwrites the task's frames, depths, state word, instruction index and
// script number from a state string. The bytes consumed; 0 after a
// reported error (the task is then left as it was); -1 without a text or a
// task.
int decode_task_state(Engine& e, std::optional<std::string_view> text, TaskRecord* task);

}  // namespace zv
