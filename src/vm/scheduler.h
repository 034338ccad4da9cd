// Scripts run as cooperative tasks: a task is a leaf of the task tree whose
// payload is a TaskRecord. Once per VM pass the scheduler visits the tree
// and lets every task that may run execute instructions until a handler
// returns nonzero. Handlers read their arguments from the bound-argument
// slots that bind_arguments fills. Included by vm/vm.h; other rooms reach it
// through that header.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vm/evaluator.h"
#include "vm/object_tree.h"
#include "vm/script_loader.h"

namespace zv {

struct Engine;

// Blocks, counted loops and calls nest at most this deep (0..63 open).
constexpr int MAX_NESTING = 63;
constexpr int FRAME_SLOTS = 64;
// Parameters or results of one kind that a call or return can carry.
constexpr int CALL_VALUES = 31;
constexpr int TASK_PARAMETERS = 16;
constexpr int COMMAND_SWITCHES = 128;
// Argument ids are one byte, so a map of 256 entries covers every id a
// command table can give (set_command_switches uses ids up to 120).
constexpr size_t SLOT_MAP_SIZE = 256;
constexpr size_t ARGUMENT_TEXT_SIZE = 4096;
// The developer escape looks at the mouse every this many instructions.
constexpr uint64_t ESCAPE_CHECK_INTERVAL = 1024;

struct BlockFrame {
    int8_t loop_depth = 0;  // count-loop depth when the block was opened
    int32_t opening = 0;    // index of the opening instruction
    int32_t end_target = 0;
};

struct CountLoopFrame {
    int8_t block_depth = 0;  // block depth when the loop was opened
    int32_t body_start = 0;
    int32_t end_target = 0;  // index of the closing instruction
    int64_t iteration = 0;
    int64_t count = 0;  // -1: endless
};

// Integers, reals and texts handed into a call or back from a return.
struct CallValues {
    uint8_t integer_count = 0;
    uint8_t real_count = 0;
    uint8_t string_count = 0;
    std::array<int64_t, CALL_VALUES> integers{};
    std::array<double, CALL_VALUES> reals{};
    std::array<std::string, CALL_VALUES> strings;
    std::array<uint8_t, CALL_VALUES> integer_present{};
    std::array<uint8_t, CALL_VALUES> real_present{};
    std::array<uint8_t, CALL_VALUES> string_present{};
};

// Call frame k holds the parameters passed into call depth k, the return
// position of the call made from depth k, and the results returned to it.
struct CallFrame {
    int8_t block_depth = 0;  // the caller's, restored on return
    int8_t loop_depth = 0;
    int32_t return_index = 0;
    uint16_t return_script = 0;
    int32_t call_line = 0;
    CallValues parameters;
    CallValues results;
};

struct TaskRecord final : ObjectPayload {
    TaskRecord();

    uint64_t last_pass = 0;
    uint8_t text_wait = 0;
    uint8_t run_switch_a = 1;
    uint8_t run_switch_b = 1;
    int32_t frame_wait = 0;
    uint32_t time_wait = 0;  // clock value to wait for, 0 when none
    int32_t instruction = 0;  // the next instruction
    // The script the task runs in; null when it could not be loaded, which
    // parks the task.
    const LoadedScript* script = nullptr;
    uint16_t script_number = 0;

    uint8_t system_task = 0;
    int8_t block_depth = 0;
    std::array<BlockFrame, FRAME_SLOTS> blocks{};
    int8_t call_depth = 0;
    int8_t loop_depth = 0;
    std::array<CountLoopFrame, FRAME_SLOTS> loops{};

    // The task's own parameters, set by the task command.
    std::array<int64_t, TASK_PARAMETERS> integer_parameters{};
    std::array<double, TASK_PARAMETERS> real_parameters{};
    std::array<std::string, TASK_PARAMETERS> string_parameters;
    uint32_t state_word = 0;
    uint32_t extra_word = 0;

    // Call frames are large (they carry texts), so each is made the first
    // time its depth is reached and then kept for the task's life.
    CallFrame& call_frame(int k);
    const CallFrame* call_frame_if_any(int k) const;

private:
    std::array<std::unique_ptr<CallFrame>, FRAME_SLOTS> calls_;
};

// One bound argument. Filled by every binding and valid until the next.
struct BoundSlot {
    uint8_t id = 0;
    uint8_t expression_type = 0;
    uint8_t op = 0;  // argument operator: 0 set, 1 add, 2 subtract, 3 multiply, 4 divide
    uint8_t evaluation_kind = 0;
    uint32_t code_length = 0;
    uint32_t code_offset = 0;
    int64_t value = 0;       // kind 0; kept from the last use for kinds 1 and 2
    std::unique_ptr<char[]> text;  // kind 1: 4096 bytes, made on first use and kept
    size_t text_length = 0;
    ReferenceRegisters reference;  // after the evaluation (kinds 0 and 1)
    std::string_view raw;          // kind 2: the argument's code
    // The argument's code and its tokens decoded at load, for handlers that
    // evaluate it themselves (again).
    std::string_view code;
    const DecodedToken* tokens = nullptr;
    uint32_t token_count = 0;
    Expression expression() const { return {expression_type, code, tokens, token_count}; }
};

// The bound arguments of the current instruction, read by argument id.
struct BoundArguments {
    BoundArguments();

    uint8_t count = 0;
    // Slot number of the argument with a given id, 0 when it is absent.
    std::array<uint8_t, SLOT_MAP_SIZE> slot_map{};
    std::array<BoundSlot, 256> slots;  // numbered from 1

    bool has(int id) const { return id >= 0 && size_t(id) < SLOT_MAP_SIZE && slot_map[size_t(id)] != 0; }
    const BoundSlot* slot(int id) const { return has(id) ? &slots[slot_map[size_t(id)]] : nullptr; }
    std::optional<int64_t> number(int id) const
    {
        if (const BoundSlot* s = slot(id))
            return s->value;
        return std::nullopt;
    }
    int64_t number_or(int id, int64_t fallback) const { return number(id).value_or(fallback); }
    std::string_view text(int id) const
    {
        const BoundSlot* s = slot(id);
        return s && s->text ? std::string_view(s->text.get(), s->text_length) : std::string_view();
    }
};

// The inactive-window pause and the four script timers it shifts.
struct PauseState {
    uint8_t paused = 0;
    uint32_t paused_since = 0;
    uint8_t keep_running_inactive = 1;
    std::array<uint8_t, 4> timer_running{1, 1, 1, 1};
    std::array<uint32_t, 4> timer_stopped_at{};
};

// Switches the system-settings command sets for the window side.
struct SystemSwitches {
    uint8_t block_screen_saver = 1;
};

struct Scheduler {
    Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    TaskRecord* current_task = nullptr;
    ObjectNode* current_node = nullptr;
    int32_t current_instruction = 0;
    int last_result = 0;
    // Every instruction run; the developer escape (debug mode) looks at the
    // mouse each time it reaches a multiple of ESCAPE_CHECK_INTERVAL.
    uint64_t executed = 0;
    uint8_t escape_corners = 0;

    PauseState pause;
    SystemSwitches system;
    std::array<uint8_t, COMMAND_SWITCHES> command_switches{};
    std::mt19937 random;

    // Nodes removed while the scheduler may still be inside them (a task
    // ending itself); they are released when the visit of the tree ends.
    std::vector<ObjectNode*> removed;
    int visit_depth = 0;
    std::string path_buffer;  // normalised task paths, reused
};

// ---- scheduling ----

// Makes a task record with its first frames and both run switches on.
std::unique_ptr<TaskRecord> create_task_record();
// One visit of a group of the task tree (recursive); always 0.
int run_tasks(Engine& e, ObjectNode* group);
// Points the task "SYSTEM" at "SYSTEM_START" and loads its script. 0, or -1
// after a reported failure. Nothing is done while the task tree is absent.
int start_system_task(Engine& e);
// Moves a task to an instruction of a script, loading it first. False when
// the script could not be loaded: the task is parked (the load reported).
bool enter_script(Engine& e, TaskRecord& task, int script);
// Takes a node out of the task tree and releases it once the scheduler has
// left it.
void remove_task_node(Engine& e, ObjectNode* node);

// ---- arguments ----

// Evaluates and checks the current instruction's arguments for a command
// code. 0, or -1 when an argument failed its check (reported).
int bind_arguments(Engine& e, int command);
// The variable element an argument names: the registers after its
// evaluation, or for a raw argument after evaluating its code now.
ReferenceRegisters bound_reference(Engine& e, int id);
// The argument evaluated as a real with its own expression type.
double bound_real(Engine& e, int id);
// The argument's code evaluated as a string (kind 1 slots give their text).
std::string_view bound_text(Engine& e, int id);
// Names for error reports, from "zvc.zbn".
std::string_view command_name(const Engine& e, int command);
std::string_view argument_name(const Engine& e, int command, int id);

// ---- pause and escape ----

int pause_wrapper(Engine& e);
void update_pause(Engine& e);
// Notes a mouse position for the developer escape; true when all four
// screen corners have been visited (the corner bits are then cleared).
bool note_escape_corner(Scheduler& s, int x, int y, int desktop_width, int desktop_height);

// ---- control-flow commands ----

int cmd_bind_only(Engine& e);
int cmd_no_operation(Engine& e);
int cmd_jump(Engine& e);
int cmd_call(Engine& e, const BoundArguments& a);
int cmd_return(Engine& e, const BoundArguments& a);
int cmd_block_open(Engine& e, const BoundArguments& a);
int cmd_block_test(Engine& e, const BoundArguments& a);
int cmd_block_leave(Engine& e, const BoundArguments& a);
int cmd_block_break(Engine& e, const BoundArguments& a);
int cmd_block_again(Engine& e, const BoundArguments& a);
int cmd_block_close(Engine& e, const BoundArguments& a);
int cmd_count_loop_open(Engine& e, const BoundArguments& a);
int cmd_count_loop_break(Engine& e, const BoundArguments& a);
int cmd_count_loop_next(Engine& e, const BoundArguments& a);
int cmd_count_loop_close(Engine& e, const BoundArguments& a);
int cmd_wait(Engine& e, const BoundArguments& a);
int cmd_end_program(Engine& e, const BoundArguments& a);
int cmd_end_task(Engine& e, const BoundArguments& a);
int cmd_label_exists(Engine& e, const BoundArguments& a);
int cmd_set_command_switches(Engine& e, const BoundArguments& a);
int cmd_math(Engine& e, const BoundArguments& a);
int cmd_system_settings(Engine& e, const BoundArguments& a);
int cmd_script_info(Engine& e, const BoundArguments& a);
int cmd_variable_info(Engine& e, const BoundArguments& a);

// Standard reflected CRC-32 (the math command's function 21).
uint32_t crc32_of(std::string_view bytes);

}  // namespace zv
