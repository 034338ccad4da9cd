/*
 * Checks the built-in command table against the file the writer builds from it, and against rules
 * the binder and loader depend on. default_table_file turns every command definition, 37 C library
 * error texts and the default keymap into file bytes. One test parses those bytes back and
 * compares each command and argument; another pins their size and checksum. The other tests read
 * default_command_table directly: unique names, permitted kinds, argument counts, the ids of
 * arguments looked up by name, lookup failures and the keymap.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vm/command_table.h"
#include "vm/vm.h"
#include "zvwriter/writer.h"

namespace zv {
namespace {

// Commands keep table order, so each command's position in the file matches its code, which the
// round-trip test compares.
Bytes default_table_file()
{
    std::vector<writer::Command> commands;
    for (const CommandDef& def : default_command_table()) {
        writer::Command c{def.name, {}};
        for (const ArgumentDef& a : def.arguments)
            c.arguments.push_back({a.name, a.evaluation_kind, a.check_kind});
        commands.push_back(std::move(c));
    }
    // A fixed array of 37 texts, indexes 0 to 36 of c_library_error_texts, goes to the writer.
    std::array<std::string, 37> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = c_library_error_texts()[i];
    return writer::write_command_table(commands, texts, default_keymap());
}

// Both tables must hold COMMAND_SLOTS entries. Commands are then matched by code and arguments by
// id, on name and both kinds, followed by sample error texts and the keymap.
TEST(CommandTable, WrittenFileParsesBackUnchanged)
{
    CommandTable parsed;
    ASSERT_TRUE(parse_command_table(default_table_file(), parsed).ok());
    auto table = default_command_table();
    ASSERT_EQ(parsed.commands.size(), size_t(COMMAND_SLOTS));
    ASSERT_EQ(table.size(), size_t(COMMAND_SLOTS));
    for (size_t code = 0; code < table.size(); ++code) {
        SCOPED_TRACE(table[code].name);
        EXPECT_EQ(parsed.commands[code].name, table[code].name);
        ASSERT_EQ(parsed.commands[code].arguments.size(), table[code].arguments.size());
        for (size_t id = 0; id < table[code].arguments.size(); ++id) {
            const ArgumentInfo& got = parsed.commands[code].arguments[id];
            const ArgumentDef& want = table[code].arguments[id];
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.evaluation_kind, want.evaluation_kind);
            EXPECT_EQ(got.check_kind, want.check_kind);
        }
    }
    EXPECT_EQ(parsed.c_error_texts[0], "No error");
    EXPECT_EQ(parsed.c_error_texts[2], "No such file or directory");
    EXPECT_EQ(parsed.c_error_texts[36], c_library_error_texts()[36]);
    EXPECT_EQ(parsed.keymap, default_keymap());
}

// Games and tools compiled so far carry this table's bytes in "zvc.zbn": any
// change to the definitions that alters them (a moved argument, a renamed
// command, another check) must be a deliberate new version, not a side effect.
TEST(CommandTable, DefaultFileBytesAreUnchanged)
{
    const Bytes file = default_table_file();
    EXPECT_EQ(file.size(), 13385u);
    EXPECT_EQ(crc32_of(file), 0x6758c4a4u);
}

// Command names must be unique across the table, but argument names only within one command, since
// find_argument searches inside a given command.
TEST(CommandTable, NamesAreUniqueAcrossCommandsAndWithinEach)
{
    std::set<std::string> command_names;
    for (const CommandDef& def : default_command_table()) {
        EXPECT_TRUE(command_names.insert(def.name).second) << def.name;
        std::set<std::string> argument_names;
        for (const ArgumentDef& a : def.arguments)
            EXPECT_TRUE(argument_names.insert(a.name).second) << def.name << " " << a.name;
    }
}

// Evaluation kinds may go up to EVAL_RAW and check kinds stay below CHECK_KIND_COUNT.
TEST(CommandTable, KindsAreWhatTheBinderUnderstands)
{
    for (const CommandDef& def : default_command_table()) {
        for (const ArgumentDef& a : def.arguments) {
            SCOPED_TRACE(std::string(def.name) + " " + a.name);
            EXPECT_LE(a.evaluation_kind, EVAL_RAW);
            EXPECT_LT(a.check_kind, CHECK_KIND_COUNT);
            // A raw argument keeps no value of its own, so a check would test
            // whatever an earlier binding left in the slot; strings have no
            // numeric value to check either.
            if (a.evaluation_kind != EVAL_NUMERIC) {
                EXPECT_EQ(a.check_kind, CHECK_NONE);
            }
        }
    }
}

TEST(CommandTable, ArgumentIdsFitTheSlotMap)
{
    // The binder's slot map has 100 entries; only the command switches go
    // beyond (one argument per command), and their handler ignores ids of
    // 100 and more.
    for (const CommandDef& def : default_command_table()) {
        SCOPED_TRACE(def.name);
        // The switches command is identified through find_command, so this test also depends on
        // name lookup.
        if (find_command(def.name) == command_code("set_command_switches"))
            EXPECT_EQ(def.arguments.size(), size_t(COMMAND_SWITCH_ARGUMENT_COUNT));
        else
            EXPECT_LE(def.arguments.size(), 100u);
    }
}

// These codes are gaps in the table: each holds a placeholder named unused_ plus its code, with no
// arguments.
TEST(CommandTable, UndefinedSlotsHaveNoArguments)
{
    for (int code : {17, 18, 19, 20, 30, 35, 42, 60, 83, 111, 112, 113, 115, 118}) {
        SCOPED_TRACE(code);
        const CommandDef& def = default_command_table()[code];
        EXPECT_EQ(std::string(def.name), "unused_" + std::to_string(code));
        EXPECT_TRUE(def.arguments.empty());
    }
}

// Each case checks that find_argument gives the id other code relies on, and that the argument at
// that id has the stated evaluation kind. call and return place int_n at CALL_FIRST_INTEGER + n -
// 1 and str_n at CALL_FIRST_STRING + n - 1, so str_31 is CALL_FIRST_STRING + 30.
TEST(CommandTable, ControlFlowArgumentIds)
{
    struct Case { int command; const char* argument; int id; uint8_t kind; };
    for (auto [command, argument, id, kind] : std::initializer_list<Case>{
             // The loader resolves the label in the records with id 0 of a
             // jump or a call.
             {command_code("jump"), "label", 0, EVAL_RAW},
             {command_code("call"), "label", 0, EVAL_STRING},
             {command_code("call"), "int_1", CALL_FIRST_INTEGER, EVAL_NUMERIC},
             {command_code("call"), "real_1", CALL_FIRST_REAL, EVAL_RAW},
             {command_code("call"), "str_31", CALL_FIRST_STRING + 30, EVAL_STRING},
             {command_code("return"), "int_31", CALL_FIRST_INTEGER + 30, EVAL_NUMERIC},
             {command_code("return"), "str_1", CALL_FIRST_STRING, EVAL_STRING},
             // Records 1 and 2 of a block opener and record 1 of a counted
             // loop carry branch targets in their length fields.
             {command_code("block_open"), "condition", 0, EVAL_NUMERIC},
             {command_code("block_open"), "next", 1, EVAL_RAW},
             {command_code("block_open"), "end", 2, EVAL_RAW},
             {command_code("block_test"), "next", 1, EVAL_RAW},
             {command_code("count_loop_open"), "count", 0, EVAL_NUMERIC},
             {command_code("count_loop_open"), "end", 1, EVAL_RAW},
             {command_code("wait"), "frames", 0, EVAL_NUMERIC},
             {command_code("wait"), "milliseconds", 1, EVAL_NUMERIC},
             {command_code("label_exists"), "result", 1, EVAL_STRING},
             {command_code("declare_integer"), "variable", 0, EVAL_RAW},
             {command_code("assign"), "target", 0, EVAL_RAW},
             {command_code("math"), "random", 20, EVAL_NUMERIC},
             {command_code("task_control"), "label", 34, EVAL_STRING},
             {command_code("task_control"), "rerun", 37, EVAL_NUMERIC},
             {command_code("task_info"), "state", 19, EVAL_NUMERIC},
         }) {
        SCOPED_TRACE(std::string(default_command_table()[command].name) + " " + argument);
        EXPECT_EQ(find_argument(command, argument), id);
        EXPECT_EQ(default_command_table()[command].arguments[id].evaluation_kind, kind);
    }
    EXPECT_EQ(default_command_table()[command_code("call")].arguments.size(), size_t(CALL_ARGUMENT_COUNT));
    EXPECT_EQ(default_command_table()[command_code("return")].arguments.size(), size_t(CALL_ARGUMENT_COUNT));
}

// Same lookup, but checking each argument's range check, such as CHECK_0_256 on volumes and
// CHECK_0_512 on pan.
TEST(CommandTable, ArgumentIdsAndRangesOfOtherSubsystems)
{
    struct Case { int command; const char* argument; int id; uint8_t check; };
    for (auto [command, argument, id, check] : std::initializer_list<Case>{
             {command_code("layer_update"), "file", 33, CHECK_NONE},
             {command_code("layer_update"), "blend_mode", 41, CHECK_0_18},
             {command_code("layer_update"), "rule_progress", 37, CHECK_0_256},
             {command_code("layer_query"), "result", 30, CHECK_NONE},
             {command_code("image_process"), "param_1", 9, CHECK_NONE},
             {command_code("image_process"), "gpu_snapshot", 69, CHECK_NONE},
             {command_code("sound_control"), "volume", 10, CHECK_0_256},
             {command_code("sound_control"), "pan", 11, CHECK_0_512},
             {command_code("sound_query"), "result", 23, CHECK_NONE},
             {command_code("movie_control"), "volume", 6, CHECK_0_256},
             {command_code("window_command"), "display", 0, CHECK_0_3},
             {command_code("window_command"), "sizing_border", 25, CHECK_0_1},
             {command_code("window_query"), "minimised", 17, CHECK_NONE},
             {command_code("save_data"), "block", 2, CHECK_1_1024},
             {command_code("save_data"), "str_scope_4", 17, CHECK_NONE},
             {command_code("frame_rate"), "fps", 1, CHECK_POSITIVE},
             {command_code("message_dialog"), "skip", 20, CHECK_NONE},
             {command_code("system_call"), "comment", 22, CHECK_NONE},
             {command_code("text_style_set"), "color_2", 5, CHECK_COLOR_OR_MINUS_ONE},
             {command_code("array_utility"), "reset_str_4", 28, CHECK_NONE},
             {command_code("emote_control"), "variable_list", 23, CHECK_NONE},
         }) {
        SCOPED_TRACE(std::string(default_command_table()[command].name) + " " + argument);
        ASSERT_EQ(find_argument(command, argument), id);
        EXPECT_EQ(default_command_table()[command].arguments[id].check_kind, check);
    }
}

TEST(CommandTable, CommandSwitchesAreNamedAfterTheirCommands)
{
    // Switch a - 1 is set by argument a; the layer command reads switch 1.
    EXPECT_EQ(find_argument(command_code("set_command_switches"), "layer_update"), command_code("layer_update") + 1);
    EXPECT_EQ(find_argument(command_code("set_command_switches"), "unused_118"), 119);
}

// Command names match case-sensitively, and an empty name finds nothing. An unknown argument name
// gives -1, as does a command code of -1 or COMMAND_SLOTS.
TEST(CommandTable, LookupByName)
{
    EXPECT_EQ(find_command("jump"), command_code("jump"));
    EXPECT_EQ(find_command("system_call"), command_code("system_call"));
    EXPECT_EQ(find_command("Jump"), -1);
    EXPECT_EQ(find_command(""), -1);
    EXPECT_EQ(find_argument(command_code("wait"), "seconds"), -1);
    EXPECT_EQ(find_argument(-1, "label"), -1);
    EXPECT_EQ(find_argument(COMMAND_SLOTS, "label"), -1);
}

// Only the first 129 entries can be reached, and slots 0 to 7 map to themselves. Each value in the
// first list must appear exactly once in the whole map and inside the reachable part; each value
// in the second list must not appear at all.
TEST(CommandTable, KeymapGivesEveryKeySlotOneConstant)
{
    const auto& keymap = default_keymap();
    // The key system variables reach constants 0..128.
    std::set<int> reachable(keymap.begin(), keymap.begin() + 129);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(keymap[slot], slot);
    // A multiset, so a value mapped from two slots counts 2 and fails the check.
    std::multiset<int> mapped(keymap.begin(), keymap.end());
    for (int vk : {8, 9, 13, 16, 27, 32, 40, 44, 57, 65, 90, 96, 135, 144, 145, 160, 165, 186, 192, 219, 222, 226}) {
        SCOPED_TRACE(vk);
        EXPECT_EQ(mapped.count(vk), 1u);
        EXPECT_TRUE(reachable.count(vk));
    }
    for (int not_a_key : {10, 20, 41, 58, 91, 136, 146, 193, 223, 227})
        EXPECT_EQ(mapped.count(not_a_key), 0u) << not_a_key;
}

}  // namespace
}  // namespace zv
