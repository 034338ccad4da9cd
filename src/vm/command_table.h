// The default command table: the name and the argument list of every
// handler slot, as the script compiler emits them and as "zvbin\zvc.zbn"
// carries them. A handler reads argument k as the k-th entry of its list, so
// the order of each list is fixed by what the handlers expect, not by taste.
// Also the default C-library error texts and keymap of that file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv {

// How the binder evaluates an argument before the handler runs.
constexpr uint8_t EVAL_NUMERIC = 0;
// A string expression; the binder also keeps the variable that the
// expression named (variable number, element, whole-array flag), which is
// how result variables and source variables are passed to a command.
constexpr uint8_t EVAL_STRING = 1;
// Not evaluated by the binder: the handler evaluates the code itself (a
// declaration target, an assignment, a real-valued operand, a label that a
// jump resolves, a branch target kept in the record's length field).
constexpr uint8_t EVAL_RAW = 2;

// Range checks applied to a bound numeric value. "low" is its low 32 bits,
// compared unsigned; the others compare the signed 64-bit value.
enum CheckKind : uint8_t {
    CHECK_NONE = 0,
    CHECK_NON_NEGATIVE = 1,  // value >= 0
    CHECK_POSITIVE = 2,      // value >= 1
    CHECK_0_1 = 3,
    CHECK_0_2 = 4,
    CHECK_0_3 = 5,
    CHECK_1_3 = 6,
    CHECK_0_4 = 7,
    CHECK_0_8 = 8,
    CHECK_1_8 = 9,
    CHECK_0_15 = 10,
    CHECK_0_18 = 11,
    CHECK_0_256 = 12,
    CHECK_1_256 = 13,
    CHECK_0_512 = 14,
    CHECK_0_1024 = 15,
    CHECK_1_1024 = 16,
    CHECK_128_1024 = 17,
    CHECK_0_2048 = 18,
    CHECK_1_2048 = 19,
    CHECK_0_8192 = 20,
    CHECK_1_8192 = 21,
    CHECK_16_8192 = 22,
    CHECK_128_8192 = 23,
    CHECK_COLOR_OR_MINUS_ONE = 24,  // -1 .. 0xFFFFFF
    CHECK_COLOR = 25,               // 0 .. 0xFFFFFF
    CHECK_SCREEN_X = 26,            // 0 .. main window width - 1
    CHECK_SCREEN_Y = 27,            // 0 .. main window height - 1
    CHECK_0_3_SIGNED = 28,          // value in 0..3, negatives reported apart
};
constexpr int CHECK_KIND_COUNT = 29;

struct ArgumentDef {
    const char* name;
    uint8_t evaluation_kind;
    uint8_t check_kind;
};

struct CommandDef {
    const char* name;
    std::span<const ArgumentDef> arguments;  // index = argument id
    const char* summary;                     // one line, for the reference
};

constexpr int DEFAULT_COMMAND_COUNT = 119;
constexpr int C_LIBRARY_ERROR_TEXT_COUNT = 37;

// 119 entries, index = command code (handler slot).
std::span<const CommandDef> default_command_table();
// Entry n is the text of C-library error number n, 0..36.
std::span<const char* const> c_library_error_texts();
// Entry k is the key slot that the script's k-th key constant stands for.
const std::array<uint8_t, 256>& default_keymap();

// Command code by name, or -1.
int find_command(std::string_view name);
// Argument id by name within one command, or -1.
int find_argument(int command, std::string_view name);

// The command codes the virtual machine refers to by number.
constexpr int CMD_LAYER_UPDATE = 1;
constexpr int CMD_IMAGE_PROCESS = 2;
constexpr int CMD_LAYER_DELETE = 3;
constexpr int CMD_LAYER_QUERY = 4;
constexpr int CMD_CLIPBOARD_PUT = 5;
constexpr int CMD_CLIPBOARD_GET = 6;
constexpr int CMD_READ_TABLE_FILE = 8;
constexpr int CMD_MESSAGE_DIALOG = 10;
constexpr int CMD_BLOCK_TEST = 11;
constexpr int CMD_EMOTE_CONTROL = 12;
constexpr int CMD_EMOTE_QUERY = 13;
constexpr int CMD_END_PROGRAM = 14;
constexpr int CMD_SET_COMMAND_SWITCHES = 15;
constexpr int CMD_FILE_OPERATION = 21;
constexpr int CMD_FILE_QUERY = 22;
constexpr int CMD_FLASH_CONTROL = 23;
constexpr int CMD_FLASH_CLOSE = 24;
constexpr int CMD_FLASH_QUERY = 25;
constexpr int CMD_DECLARE_REAL = 26;
constexpr int CMD_TEXT_STYLE_SET = 27;
constexpr int CMD_TEXT_STYLE_QUERY = 28;
constexpr int CMD_FRAME_RATE = 29;
constexpr int CMD_JUMP = 43;
constexpr int CMD_CALL = 44;
constexpr int CMD_BLOCK_OPEN = 45;
constexpr int CMD_BLOCK_LEAVE = 46;
constexpr int CMD_BLOCK_BREAK = 47;
constexpr int CMD_BLOCK_AGAIN = 48;
constexpr int CMD_BLOCK_CLOSE = 49;
constexpr int CMD_INPUT_SWITCHES = 50;
constexpr int CMD_DECLARE_INTEGER = 51;
constexpr int CMD_LABEL_EXISTS = 53;
constexpr int CMD_ASSIGN = 54;
constexpr int CMD_LOAD_DATA = 55;
constexpr int CMD_COUNT_LOOP_OPEN = 56;
constexpr int CMD_COUNT_LOOP_BREAK = 57;
constexpr int CMD_COUNT_LOOP_NEXT = 58;
constexpr int CMD_COUNT_LOOP_CLOSE = 59;
constexpr int CMD_MATH = 61;
constexpr int CMD_ARRAY_INFO = 62;
constexpr int CMD_MENU_ITEM = 63;
constexpr int CMD_POPUP_MENU = 64;
constexpr int CMD_DELETE_MENU_ITEM = 65;
constexpr int CMD_MENU_QUERY = 66;
constexpr int CMD_CURSOR = 70;
constexpr int CMD_MOVIE_CONTROL = 71;
constexpr int CMD_MOVIE_STOP = 72;
constexpr int CMD_MOVIE_QUERY = 73;
constexpr int CMD_REGISTRY_READ = 76;
constexpr int CMD_RETURN = 77;
constexpr int CMD_MESSAGE_END = 79;
constexpr int CMD_SAVE_DATA = 84;
constexpr int CMD_DISCARD_SAVE_BLOCKS = 85;
constexpr int CMD_SOUND_CONTROL = 87;
constexpr int CMD_SOUND_DELETE = 88;
constexpr int CMD_SOUND_QUERY = 89;
constexpr int CMD_DECLARE_STRING = 90;
constexpr int CMD_SYSTEM_SETTINGS = 91;
constexpr int CMD_SCRIPT_INFO = 92;
constexpr int CMD_TASK_CONTROL = 93;
constexpr int CMD_END_TASK = 94;
constexpr int CMD_TASK_INFO = 95;
constexpr int CMD_MESSAGE_SETTINGS = 96;
constexpr int CMD_MESSAGE_QUERY = 97;
constexpr int CMD_TRAY_ICON = 98;
constexpr int CMD_ARRAY_UTILITY = 100;
constexpr int CMD_VARIABLE_INFO = 101;
constexpr int CMD_WAIT = 102;
constexpr int CMD_WINDOW_COMMAND = 103;
constexpr int CMD_HIDE_WINDOW = 104;
constexpr int CMD_WINDOW_QUERY = 105;
constexpr int CMD_MESSAGE_APPEND_TEXT = 106;
constexpr int CMD_FRAME_SET_LOAD = 107;
constexpr int CMD_FRAME_SET_RELEASE = 108;
constexpr int CMD_FRAME_SET_QUERY = 109;
constexpr int CMD_MESSAGE_APPEND_VALUE = 110;
constexpr int CMD_SYSTEM_CALL = 114;

// Argument ids of the parameters of `call` and the results of `return`:
// both commands use the same layout, so the i-th integer (1-based) is
// FIRST_INTEGER + i - 1, and likewise for reals and strings.
constexpr int CALL_MAX_VALUES = 31;
constexpr int CALL_FIRST_INTEGER = 1;
constexpr int CALL_FIRST_REAL = CALL_FIRST_INTEGER + CALL_MAX_VALUES;  // 32
constexpr int CALL_FIRST_STRING = CALL_FIRST_REAL + CALL_MAX_VALUES;   // 63
constexpr int CALL_ARGUMENT_COUNT = CALL_FIRST_STRING + CALL_MAX_VALUES;

// `set_command_switches`: argument id a sets the switch of command a - 1;
// its argument names are the command names.
constexpr int COMMAND_SWITCH_ARGUMENT_COUNT = DEFAULT_COMMAND_COUNT + 1;

}  // namespace zv
