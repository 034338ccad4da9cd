// Small in-memory projects run frame by frame on a headless engine, for the
// scheduler and control-flow tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "shell/shell.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"
#include "vm/command_table.h"
#include "vm/vm.h"
#include "zvwriter/writer.h"

namespace zv::test {

namespace w = zv::writer;

// Encodes a variable reference as a zero byte, then the number's low byte, then its high byte. For
// example, 1000 = 0x03E8 becomes '\0', 0xE8, 0x03.
inline std::string variable_operand(uint16_t number)
{
    return std::string{'\0', char(number & 0xFF), char(number >> 8)};
}

// The record's second field is 1 for integer expressions, 2 for real and 3 for text in these
// helpers. var and var_text differ only in that field.
inline w::ArgumentRecord num(uint8_t id, int64_t v) { return {id, 1, 0, w::integer_literal(v)}; }
inline w::ArgumentRecord real(uint8_t id, double v) { return {id, 2, 0, w::real_literal(v)}; }
inline w::ArgumentRecord txt(uint8_t id, std::string_view s) { return {id, 3, 0, w::string_literal(s)}; }
inline w::ArgumentRecord var(uint8_t id, uint16_t n) { return {id, 1, 0, w::token('H', variable_operand(n))}; }
inline w::ArgumentRecord var_text(uint8_t id, uint16_t n) { return {id, 3, 0, w::token('H', variable_operand(n))}; }
// A branch target: the compiler stores it in the record's length field,
// so the record carries that many bytes that are never evaluated.
inline w::ArgumentRecord target(uint8_t id, uint32_t index) { return {id, 1, 0, Bytes(index, '\0')}; }
// Variable n == v, as an integer expression.
inline w::ArgumentRecord equals(uint8_t id, uint16_t n, int64_t v)
{
    // The tokens are in postfix order: the variable is pushed, then the literal, then '=' compares
    // them.
    return {id, 1, 0, w::token('H', variable_operand(n)) + w::integer_literal(v) + w::token('=')};
}

inline w::Instruction ins(uint8_t command, std::vector<w::ArgumentRecord> args = {}, uint16_t word = 0)
{
    // word defaults to 0. The arguments are moved into the instruction.
    return {command, word, std::move(args), 1};
}
// Variable n = v (through the math command's absolute value).
inline w::Instruction set(uint16_t n, int64_t v) { return ins(61, {var(0, n), num(1, v), num(15, 1)}); }
// Variable n += delta.
inline w::Instruction add(uint16_t n, int64_t delta)
{
    // For a variable holding 4 and a delta of 1, the postfix expression pushes 4, then 1, and '+'
    // yields 5. Argument 0 names the variable that receives it.
    w::ArgumentRecord x{1, 1, 0, w::token('H', variable_operand(n)) + w::integer_literal(delta) + w::token('+')};
    return ins(61, {var(0, n), x, num(15, 1)});
}
inline w::Instruction wait_frames(int64_t n) { return ins(102, {num(0, n)}); }
// A million frames is far more than any test here runs, so a parked task stays there for the rest
// of the test.
inline w::Instruction park() { return wait_frames(1000000); }

// The default command table as the project's "zvc.zbn".
inline std::vector<w::Command> default_commands()
{
    std::vector<w::Command> out;
    for (const CommandDef& c : default_command_table()) {
        w::Command wc{c.name, {}};
        for (const ArgumentDef& a : c.arguments)
            wc.arguments.push_back({a.name, a.evaluation_kind, a.check_kind});
        out.push_back(std::move(wc));
    }
    return out;
}

// The command table the tests compile against: every slot named "cN",
// with the argument lists of the commands under test.
inline std::vector<w::Command> test_commands()
{
    // Command numbers index this vector, so ins(61) compiles against c[61], "math". Slots not set
    // below keep an empty argument list.
    std::vector<w::Command> c(119);
    for (size_t k = 0; k < c.size(); ++k)
        c[k].name = "c" + std::to_string(k);
    // Names the arguments a0, a1 and so on, each with the given evaluation and check kinds.
    auto args = [](std::initializer_list<std::pair<uint8_t, uint8_t>> kinds) {
        std::vector<w::Argument> a;
        int n = 0;
        for (auto [kind, check] : kinds)
            a.push_back({"a" + std::to_string(n++), kind, check});
        return a;
    };
    auto many = [](int count, uint8_t kind) {
        std::vector<w::Argument> a;
        for (int n = 0; n < count; ++n)
            a.push_back({"a" + std::to_string(n), kind, 0});
        return a;
    };
    c[7] = {"probe", args({{0, 0}})};
    c[11] = {"block_test", args({{0, 0}, {2, 0}})};
    c[14] = {"end_program", args({{0, 0}})};
    c[15] = {"set_command_switches", many(121, 0)};
    c[43] = {"jump", args({{1, 0}})};
    c[44].name = "call";
    c[44].arguments = many(94, 0);
    // Argument 0 uses evaluation kind 2, arguments 63 to 93 use kind 1, and the rest stay 0.
    c[44].arguments[0].evaluation_kind = 2;
    for (int k = 63; k < 94; ++k)
        c[44].arguments[size_t(k)].evaluation_kind = 1;
    c[77].name = "return";
    c[77].arguments = many(93, 0);
    for (int k = 62; k < 93; ++k)
        c[77].arguments[size_t(k)].evaluation_kind = 1;
    c[45] = {"block_open", args({{0, 0}, {2, 0}, {2, 0}})};
    c[46] = {"block_leave", {}};
    c[47] = {"block_break", args({{0, 0}})};
    c[48] = {"block_again", args({{0, 0}})};
    c[49] = {"block_close", {}};
    c[53] = {"label_exists", args({{1, 0}, {2, 0}, {0, 0}})};
    c[56] = {"count_loop_open", args({{0, 0}, {2, 0}})};
    c[57] = {"count_loop_break", args({{0, 0}})};
    c[58] = {"count_loop_next", args({{0, 0}})};
    c[59] = {"count_loop_close", {}};
    c[61].name = "math";
    c[61].arguments = many(22, 0);
    // Only arguments 0 and 3 differ from kind 0. set and add pass their expression as argument 1.
    c[61].arguments[0].evaluation_kind = 2;
    c[61].arguments[3].evaluation_kind = 1;
    c[91] = {"system_settings", many(8, 0)};
    c[92] = {"script_info", args({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 0}})};
    c[94] = {"end_task", args({{1, 0}})};
    c[101].name = "variable_info";
    c[101].arguments = many(19, 0);
    c[101].arguments[0].evaluation_kind = 2;
    c[101].arguments[1].evaluation_kind = 2;
    c[101].arguments[17].evaluation_kind = 1;
    // Argument 0 is the frame count that wait_frames passes, and argument 1 is the time wait used
    // by the time-wait test.
    c[102] = {"wait", args({{0, 0}, {0, 0}})};
    return c;
}

inline w::Declaration integer_variable(uint16_t number, std::vector<uint32_t> dimensions = {})
{
    w::Declaration d;
    d.number = number;
    d.dimensions = std::move(dimensions);
    return d;
}

// An engine running a project: scripts and labels as given, variables
// 1000..1009 declared as integers unless the test declares its own.
struct Game : EngineFixture {
    // The project is written into this folder, and the loader reads it from there.
    TempDir folder{"sched"};
    int load_result = 0;

    explicit Game(w::Project p)
    {
        // Only empty parts get defaults, so a test that fills commands, error texts or
        // declarations keeps its own.
        if (p.commands.empty())
            p.commands = test_commands();
        // Always overridden, so the declared variables 1000 to 1009 stay below the count.
        p.variable_count = 1100;
        // Texts that show every parameter a report passes.
        if (p.error_texts.empty())
            for (int code : {101000, 101010, 101020, 101030, 101140, 101210, 101220, 101300, 101400, 101420, 101450,
                             101600, 108120, 108180, 108220})
                p.error_texts.push_back({code, "<%s> <%s> <%d> <%d> <%d>"});
        if (p.declarations.empty())
            for (uint16_t n = 1000; n < 1010; ++n)
                p.declarations.push_back(integer_variable(n));
        // A failed write or tree creation is recorded but the load still runs. load_result keeps
        // the loader's return for the test to assert: 0 on success, -1 when the start label is
        // missing, 1 when its script is missing.
        EXPECT_TRUE(w::write_project(folder, p).ok());
        e.files.project_folder = folder;
        EXPECT_EQ(create_object_trees(e), 0);
        load_result = load_compiled_project(e);
    }
    // One script 0 started at its instruction 0.
    explicit Game(std::vector<w::Instruction> code, std::vector<w::Label> labels = {}) : Game(project(std::move(code), std::move(labels))) {}

    static w::Project project(std::vector<w::Instruction> code, std::vector<w::Label> labels)
    {
        w::Project p;
        p.scripts = {{0, "main.zvs", 0, std::move(code)}};
        // SYSTEM_START comes first, so any labels the test adds follow it.
        p.labels = {{"SYSTEM_START", 0, 0}};
        for (auto& l : labels)
            p.labels.push_back(l);
        return p;
    }

    bool frames(int n)
    {
        bool ended = false;
        // Stops early once run_frame reports the end. The return value says whether the game ended
        // within n frames.
        for (int k = 0; k < n && !ended; ++k)
            ended = run_frame(e);
        return ended;
    }
    int64_t value(uint32_t n, int64_t index = 0) { return get_integer_element(e, n, index); }
    TaskRecord& system_task()
    {
        // Dereferences the lookup without a check, so it must only be called after a successful
        // load.
        return *find_object(e, e.vm.trees.tasks.root, "SYSTEM", FindMode::Leaf)->payload_as<TaskRecord>();
    }
};

}  // namespace zv::test
