// Declarations, labels, control flow targets, errors and includes.
#include "compiler/internal.h"
#include "compiler_fixture.h"

namespace zv::compiler::test {
namespace {

// Linear search by number; nullptr when nothing matches, so callers assert before dereferencing.
const writer::Declaration* declaration(const writer::Project& p, uint16_t number)
{
    for (const auto& d : p.declarations)
        if (d.number == number)
            return &d;
    return nullptr;
}

// Numbers go in source order across files: a.zvs gets 1000 to 1002, and b.zvs gets table 1003 and
// used_later 1004. score reads used_later before b.zvs declares it. Initializers are folded during
// compilation: 2 * 21 becomes 42, 0x10 becomes 16, and "x" + "y" becomes one "xy" string token.
TEST(CompilerProgram, DeclarationsGetNumbersFrom1000)
{
    auto r = compile_sources({
        {"a.zvs", "global int score = 2 * 21\nglobal real ratio = -1.5\nlocal str name = \"x\" + \"y\"\n"
                  "*SYSTEM_START\nscore = used_later\n"},
        {"b.zvs", "global int table[3][4], used_later = 0x10\n"},
    });
    ASSERT_TRUE(r.ok) << all_errors(r);
    // kind and scope are 1 for the global declarations and 2 for the local one in the rows below.
    struct Want {
        uint16_t number;
        int8_t kind;
        uint8_t scope;
        uint16_t owner;
        uint8_t type;
        std::vector<uint32_t> dimensions;
    };
    for (const Want& w : std::initializer_list<Want>{{1000, 1, 1, 0, 1, {}},
                                                      {1001, 1, 1, 0, 2, {}},
                                                      {1002, 2, 2, 0, 3, {}},
                                                      {1003, 1, 1, 0, 1, {3, 4}},
                                                      {1004, 1, 1, 0, 1, {}}}) {
        SCOPED_TRACE(w.number);
        const writer::Declaration* d = declaration(r.project, w.number);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, w.kind);
        EXPECT_EQ(d->scope, w.scope);
        EXPECT_EQ(d->owner, w.owner);
        EXPECT_EQ(d->type, w.type);
        EXPECT_EQ(d->dimensions, w.dimensions);
    }
    EXPECT_EQ(declaration(r.project, 1000)->integer, 42);
    EXPECT_EQ(declaration(r.project, 1001)->real, -1.5);
    EXPECT_EQ(declaration(r.project, 1002)->string_code, writer::token('M', "\"xy\""));
    EXPECT_EQ(declaration(r.project, 1004)->integer, 16);
    // System variables are declared too, so that their getters have a type.
    ASSERT_NE(declaration(r.project, 10), nullptr);
    EXPECT_EQ(declaration(r.project, 10)->type, 2);
    // The count is the highest number, 1004, not how many declarations there are.
    EXPECT_EQ(r.project.variable_count, 1004u);  // the highest number in use
    EXPECT_EQ(r.project.scripts[0].code[0].arguments[1].code, variable_token('H', 1004));
}

TEST(CompilerProgram, LocalNamesHideGlobalsAndStayInTheirScript)
{
    auto r = compile_sources({
        {"a.zvs", "global int x\nlocal int x\n*SYSTEM_START\nx = 1\n"},
        {"b.zvs", "*other\nx = 2\n"},
    });
    ASSERT_TRUE(r.ok) << all_errors(r);
    EXPECT_EQ(r.project.scripts[0].code[0].arguments[0].code, variable_token('H', 1001));
    EXPECT_EQ(r.project.scripts[1].code[0].arguments[0].code, variable_token('H', 1000));
    EXPECT_EQ(declaration(r.project, 1001)->owner, 0);
}

// The target record's op is the operator's index in ops, from 0 for "=" to 8 for "^=". The value
// record holds only the right-hand side, 3.
TEST(CompilerProgram, AssignmentOperators)
{
    const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    for (uint8_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(ops[k]);
        auto r = compile_main(std::string("x ") + ops[k] + " 3", "global int x\n");
        ASSERT_TRUE(r.ok) << all_errors(r);
        const writer::Instruction& ins = r.project.scripts[0].code[0];
        EXPECT_EQ(ins.command, 54);
        EXPECT_EQ(ins.arguments[0].op, k);
        EXPECT_EQ(ins.arguments[1].code, writer::integer_literal(3));
    }
    // Assigning to a whole array without subscripts writes a 'v' token rather than 'H' or 'V'.
    auto whole = compile_main("t = 7", "global int t[4]\n");
    ASSERT_TRUE(whole.ok) << all_errors(whole);
    EXPECT_EQ(whole.project.scripts[0].code[0].arguments[0].code, variable_token('v', 1000));
}

// Instruction commands and the targets of their records, for compact tables.
std::string shape(const writer::Script& s)
{
    std::string out;
    for (size_t i = 0; i < s.code.size(); ++i) {
        const auto& ins = s.code[i];
        out += std::to_string(ins.command);
        for (const auto& a : ins.arguments)
            if (a.target)
                out += "@" + std::to_string(a.target);
        // A space separates instructions, with none after the last.
        out += i + 1 < s.code.size() ? " " : "";
    }
    return out;
}

// Targets are indices into the script's instructions. In "if x / wait 1 / end" the 45 record
// targets index 2, the closing 49. Inside a while, break compiles to 47 and continue to 48, and 48
// also ends the while body. Inside a loop they are 57 and 58.
TEST(CompilerProgram, StructuredControlFlowTargets)
{
    struct Case {
        const char* body;
        const char* want;  // command codes with @targets
    };
    const Case cases[] = {
        {"if x\nwait 1\nend", "45@2 102 49"},
        {"if x\nwait 1\nelse\nwait 2\nend", "45@3@5 102 46 11 102 49"},
        {"if x\nwait 1\nelif x == 2\nwait 2\nelse\nwait 3\nend", "45@3@8 102 46 11@6 102 46 11 102 49"},
        {"loop 3\nwait 1\nend", "56@2 102 59"},
        {"loop -1\nif x\nbreak\nend\ncontinue\nend", "56@5 45@3 57 49 58 59"},
        {"while x < 3\nx += 1\nend", "45@3 54 48 49"},
        {"while x\nif x == 2\nbreak\nend\nif x == 3\ncontinue\nend\nend", "45@8 45@3 47 49 45@6 48 49 48 49"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = compile_main(c.body, "global int x\n");
        ASSERT_TRUE(r.ok) << all_errors(r);
        EXPECT_EQ(shape(r.project.scripts[0]), c.want);
    }
    // break from a while through an if leaves two blocks; continue restarts the while.
    auto r = compile_main("while x\nif x == 2\nbreak\nend\nif x == 3\ncontinue\nend\nend", "global int x\n");
    // Both the break (index 2) and the continue (index 5) sit in an if inside the while, so each
    // carries the count 2.
    EXPECT_EQ(r.project.scripts[0].code[2].arguments.at(0).code, writer::integer_literal(2));
    EXPECT_EQ(r.project.scripts[0].code[5].arguments.at(0).code, writer::integer_literal(2));
}

// flag1 is the block depth and flag2 the loop depth at the label, and instruction is the index of
// the instruction after it. The loop counts only toward loop depth: "inner" at index 3 has 1 block
// (the if) and 1 loop. "in_loop" at 5 has 0 blocks and 1 loop.
TEST(CompilerProgram, LabelsCarryBlockAndLoopDepths)
{
    auto r = compile_main("wait 1\nloop 2\nif 1\n*inner\nwait 1\nend\n*in_loop\nend\n*after\nend_program");
    ASSERT_TRUE(r.ok) << all_errors(r);
    struct Want {
        const char* name;
        uint32_t instruction;
        uint8_t blocks, loops;
    };
    for (const Want& w : std::initializer_list<Want>{
             {"SYSTEM_START", 0, 0, 0}, {"inner", 3, 1, 1}, {"in_loop", 5, 0, 1}, {"after", 6, 0, 0}}) {
        SCOPED_TRACE(w.name);
        auto it = std::find_if(r.project.labels.begin(), r.project.labels.end(),
                               [&](const writer::Label& l) { return l.name == w.name; });
        ASSERT_NE(it, r.project.labels.end());
        EXPECT_EQ(it->instruction, w.instruction);
        EXPECT_EQ(it->flag1, w.blocks);
        EXPECT_EQ(it->flag2, w.loops);
        EXPECT_EQ(it->script, 0);
    }
}

TEST(CompilerProgram, CallAndReturnPackTheirCounts)
{
    auto r = compile_main("call f(1, 2, 0.5, \"s\") -> (a, q)\n*f\nreturn 1, 2.5, 3.5, 4.5, 5.5, 6.5, \"x\"",
                          "global int a\nglobal real q\n");
    ASSERT_TRUE(r.ok) << all_errors(r);
    const auto& code = r.project.scripts[0].code;
    ASSERT_EQ(code.size(), 4u);
    // The call is 44. Its word packs how many values of each type are passed; the result
    // assignment 54 follows.
    EXPECT_EQ(code[0].command, 44);
    // 2 integers in bits 3..7, 1 string in bits 9..13, 1 real in bits 14..15.
    EXPECT_EQ(code[0].word, (2 << 3) | (1 << 9) | (1 << 14));
    std::vector<uint8_t> ids;
    for (const auto& a : code[0].arguments)
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<uint8_t>{0, 1, 2, 32, 63}));
    EXPECT_EQ(code[1].command, 54);
    EXPECT_EQ(code[3].command, 77);
    // 5 reals: high part 1 in bits 0..2, low part 1 in bits 14..15.
    EXPECT_EQ(code[3].word, (1 << 3) | (1 << 9) | 1 | (1 << 14));
    unsigned i, re, s;
    // Unpacking the word must give back the counts 1, 5 and 1.
    unpack_parameter_counts(code[3].word, i, re, s);
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(re, 5u);
    EXPECT_EQ(s, 1u);
}

// Positional values fill the arguments in order, so the 6 in "wait 5, 6" gets id 1 like
// milliseconds. A command naming only milliseconds gets a single record, so an omitted argument
// writes no record.
TEST(CompilerProgram, CommandArgumentsByNameAndPosition)
{
    auto r = compile_main("wait frames=2 milliseconds=30\nwait 5, 6\nwait milliseconds = 1 + 1");
    ASSERT_TRUE(r.ok) << all_errors(r);
    const auto& code = r.project.scripts[0].code;
    for (const auto& ins : code)
        EXPECT_EQ(ins.command, 102);
    EXPECT_EQ(code[0].arguments[1].id, 1);
    EXPECT_EQ(code[0].arguments[1].code, writer::integer_literal(30));
    EXPECT_EQ(code[1].arguments[1].id, 1);
    EXPECT_EQ(code[2].arguments.size(), 1u);
    EXPECT_EQ(code[2].arguments[0].id, 1);
}

// Compiling goes on after each error, so all eight are reported in line order. An unclosed 'if' is
// reported at its own line, and a duplicate label names its first place.
TEST(CompilerProgram, EveryErrorIsReportedWithItsPosition)
{
    auto r = compile_sources({{"main.zvs",
                               "global int x\n"
                               "*SYSTEM_START\n"
                               "wiat 1\n"
                               "wait frame=1\n"
                               "x = \n"
                               "end\n"
                               "jump nowhere\n"
                               "if x\n"
                               "break\n"
                               "*SYSTEM_START\n"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(all_errors(r),
              "main.zvs:3:1: unknown command 'wiat' (did you mean: wait?)\n"
              "main.zvs:4:6: command 'wait' has no argument 'frame' (did you mean: frames?)\n"
              "main.zvs:5:5: expected a value\n"
              "main.zvs:6:1: 'end' without 'if', 'loop' or 'while'\n"
              "main.zvs:7:6: unknown label 'nowhere'\n"
              "main.zvs:8:1: 'if' without 'end'\n"
              "main.zvs:9:1: 'break' outside 'loop' or 'while'\n"
              "main.zvs:10:1: label 'SYSTEM_START' is defined twice (first at main.zvs:2)\n");
}

// One compile lists every mistake, in the order of the sources, also
// several on one line and in one expression.
TEST(CompilerProgram, EveryMistakeOfACompileIsListedInOnePass)
{
    // Errors in one expression or one command line each get their own column, for example y at 3:5
    // and z at 3:9.
    auto r = compile_sources({{"a.zvs",
                               "global int x\n"
                               "*SYSTEM_START\n"
                               "x = y + z * 2\n"
                               "layer_update name=nme x=x1 y=\"s\" saturation=300\n"
                               "call sub(q, 1, r) -> x\n"
                               "missing = x\n"
                               "jump nowhere\n"},
                              {"b.zvs", "*sub\nwait frames=-5 milliseconds=undefined\nreturn\n"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(all_errors(r),
              "a.zvs:3:5: unknown variable 'y'\n"
              "a.zvs:3:9: unknown variable 'z'\n"
              "a.zvs:4:19: unknown variable 'nme'\n"
              "a.zvs:4:25: unknown variable 'x1'\n"
              "a.zvs:4:30: 'y' of 'layer_update' needs a number, not a string\n"
              "a.zvs:4:45: 'saturation' of 'layer_update' must be in 0..256, not 300\n"
              "a.zvs:5:10: unknown variable 'q'\n"
              "a.zvs:5:16: unknown variable 'r'\n"
              "a.zvs:6:1: unknown variable 'missing'\n"
              "a.zvs:7:6: unknown label 'nowhere'\n"
              "b.zvs:2:13: 'frames' of 'wait' must be at least 0, not -5\n"
              "b.zvs:2:29: unknown variable 'undefined'\n");
}

// A constant outside the range the command takes is refused with the
// argument's name and range, exactly where the engine would refuse it.
TEST(CompilerProgram, ConstantArgumentsOutsideTheirRangeAreErrors)
{
    // Only constant values are range-checked. A variable or a compound assignment such as "+="
    // passes, and 2.6 * 100 is folded to 260 before the check.
    struct Case {
        const char* line;
        const char* error;  // "" when it compiles
    };
    for (const Case& c : std::initializer_list<Case>{
             {"wait frames=0", ""},
             {"wait frames=-1", "'frames' of 'wait' must be at least 0, not -1"},
             {"wait 2 - 3", "'frames' of 'wait' must be at least 0, not -1"},
             {"wait frames=n", ""},  // a variable is checked when the command runs
             {"layer_update name=\"a\" saturation=256", ""},
             {"layer_update name=\"a\" saturation=257", "'saturation' of 'layer_update' must be in 0..256, not 257"},
             {"layer_update name=\"a\" saturation=-1", "'saturation' of 'layer_update' must be in 0..256, not -1"},
             {"layer_update name=\"a\" saturation+=4", ""},
             {"layer_update name=\"a\" saturation=0x100000000", ""},  // the low 32 bits are 0, as the engine reads them
             {"layer_update name=\"a\" saturation=2.6 * 100", "'saturation' of 'layer_update' must be in 0..256, not 260"},
         }) {
        SCOPED_TRACE(c.line);
        auto r = compile_main(c.line, "global int n\n");
        std::string errors = all_errors(r);
        // An empty expected error means the line must compile.
        if (*c.error == 0)
            EXPECT_TRUE(r.ok) << errors;
        else
            EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
}

// "more.zvi" included from lib/defs.zvi resolves to lib/more.zvi, so paths are taken relative to
// the including file. A cycle is reported at the include that closes it; column 9 is its opening
// quote.
TEST(CompilerProgram, IncludesAreTextualAndCyclesAreErrors)
{
    auto ok = compile_sources({{"main.zvs", "include \"lib/defs.zvi\"\n*SYSTEM_START\nx = 1\n"},
                               {"lib/defs.zvi", "include \"more.zvi\"\n"},
                               {"lib/more.zvi", "global int x\n"}});
    EXPECT_TRUE(ok.ok) << all_errors(ok);

    auto cycle = compile_sources({{"main.zvs", "include \"a.zvi\"\n*SYSTEM_START\n"},
                                  {"a.zvi", "include \"b.zvi\"\n"},
                                  {"b.zvi", "\ninclude \"a.zvi\"\n"}});
    EXPECT_EQ(all_errors(cycle), "b.zvi:2:9: include cycle: main.zvs -> a.zvi -> b.zvi -> a.zvi\n");

    auto missing = compile_sources({{"main.zvs", "*SYSTEM_START\ninclude \"gone.zvi\"\n"}});
    EXPECT_EQ(all_errors(missing), "main.zvs:2:9: cannot find included file \"gone.zvi\"\n");
}

TEST(CompilerProgram, ProjectSettings)
{
    // The UTF-8 title is stored as Shift-JIS, and script_key's hex digit pairs become 4 bytes.
    // variables sets variable_count outright.
    auto r = compile_sources({{"project.zvp", "title = ゲーム\nwidth = 800\nheight = 600\ndebug = 1\n"
                                              "script_key = 01020304\nvariables = 2000\n"},
                              {"main.zvs", "*SYSTEM_START\n"}});
    ASSERT_TRUE(r.ok) << all_errors(r);
    EXPECT_EQ(r.project.config.width, 800u);
    EXPECT_EQ(r.project.config.height, 600u);
    EXPECT_EQ(r.project.config.debug_mode, 1u);
    EXPECT_EQ(r.project.config.title, "\x83\x51\x81\x5B\x83\x80");
    EXPECT_EQ(r.project.script_key, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(r.project.variable_count, 2000u);

    auto defaults = compile_sources({{"main.zvs", "*SYSTEM_START\n"}});
    // Without project.zvp the title is the name passed to compile and the width is 640.
    EXPECT_EQ(defaults.project.config.title, "game");
    EXPECT_EQ(defaults.project.config.width, 640u);

    // Both bad settings are reported, so checking goes on past the first.
    auto bad = compile_sources({{"project.zvp", "width = 90000\ncolour = 3\n"}, {"main.zvs", "*SYSTEM_START\n"}});
    EXPECT_EQ(all_errors(bad), "project.zvp:1:9: width must be a number from 0 to 8192\n"
                               "project.zvp:2:1: unknown setting 'colour'\n");
}

}  // namespace
}  // namespace zv::compiler::test
