// The declaration, assignment, array utility and array information
// commands run from small scripts, with the default command table, and the
// system variables read and written through them.
#include <cmath>
#include <numbers>

#include "common/sjis.h"
#include "vm/command_table.h"
#include "vm/scheduler_fixture.h"
#include "vm/variable_commands.h"

using namespace zv;
using namespace zv::test;

namespace {

// Token 'H' with the variable's operand. The tests use it for a variable without subscripts, both
// as the declare target when no sizes are given and as an assignment target or string source.
Bytes h(uint16_t n) { return w::token('H', variable_operand(n)); }
// Variable n with subscripts, as one expression.
Bytes element(uint16_t n, std::initializer_list<int64_t> subscripts)
{
    // Each subscript literal is followed by a ',' token, and ')' closes the list. So element(1000,
    // {2}) encodes the 'V' token for 1000, the literal 2, ',' and ')'. The indirect expression
    // built in the assignment test puts no commas between its literals.
    Bytes code = w::token('V', variable_operand(n));
    for (int64_t s : subscripts)
        code += w::integer_literal(s) + w::token(',');
    return code + w::token(')');
}
// Token 'v' names the whole array. An assignment through it writes the value into every element,
// as the whole-array test checks on three reals and two strings.
Bytes whole(uint16_t n) { return w::token('v', variable_operand(n)); }

// Builds an argument record from its id, expression type, operator and encoded bytes. Type 1 and
// operator 0 are the defaults that the integer and plain-set cases rely on.
w::ArgumentRecord code(uint8_t id, Bytes c, uint8_t type = 1, uint8_t op = 0) { return {id, type, op, std::move(c)}; }

// With sizes, the target carries them as subscripts, so {2, 2} declares a two-by-two array. With
// none, it is the bare 'H' token and the variable gets one element. Argument 0 is the target and
// the value record supplies the fill.
w::Instruction declare(uint8_t command, uint16_t n, std::initializer_list<int64_t> sizes, w::ArgumentRecord value)
{
    Bytes target = sizes.size() ? element(n, sizes) : h(n);
    return ins(command, {code(0, target), std::move(value)});
}
w::Instruction assign(Bytes target, int op, w::ArgumentRecord value)
{
    // The target record takes the value's expression type and carries the operator in its op
    // field. That field is how the operator cases select add, subtract and the rest.
    return ins(command_code("assign"), {code(0, std::move(target), value.expression_type, uint8_t(op)), value});
}
// Source argument with id 1; type 3 is passed when the source is a string variable.
w::ArgumentRecord value_of(Bytes c, uint8_t type = 1) { return code(1, std::move(c), type); }

// Declaration with no initial text. Empty dimensions give a single element, which the tests reach
// as element 0.
w::Declaration typed(uint16_t number, uint8_t type, std::vector<uint32_t> dimensions = {})
{
    w::Declaration d;
    d.number = number;
    d.type = type;
    d.dimensions = std::move(dimensions);
    d.string_code = w::string_literal("");
    return d;
}

// A game with the default command table and the given declarations.
struct VarGame : Game {
    explicit VarGame(std::vector<w::Instruction> code, std::vector<w::Declaration> declarations)
        : Game(make(std::move(code), std::move(declarations)))
    {
    }
    static w::Project make(std::vector<w::Instruction> code, std::vector<w::Declaration> declarations)
    {
        code.push_back(park());
        w::Project p = project(std::move(code), {});
        p.commands = default_commands();
        p.declarations = std::move(declarations);
        // 1100 variables cover the test variables 1000 to 1004 and system variable 124, which must
        // read back 1100.
        p.variable_count = 1100;
        p.project_value = 77;  // beside the variable count, which 124 reads
        return p;
    }
    // A direct reference, so tests can seed values before frames() and read the results after it.
    VariableRecord& var(uint32_t n) { return e.vm.variables[n]; }
    std::string text(uint32_t n, int64_t i = 0)
    {
        const std::string* s = get_string_element(e, n, i);
        return s ? *s : std::string("<none>");
    }
    // Errors appear in the report text as "[error CODE]". Matching the closing bracket too keeps a
    // code from matching the start of a longer one.
    bool reported(const char* code) { return reports().find(std::string("[error ") + code + "]") != std::string::npos; }
};

// Script strings are Shift-JIS, so UTF-8 literals are converted before they are stored or
// compared.
std::string sj(const char* utf8) { return utf8_to_sjis(utf8); }

}  // namespace

TEST(Declarations, ShapeAndFillEachType)
{
    // The {2, 2} real array fills four elements and its second dimension reads 2. The string array
    // copies "ab" into both elements, and the scalar integer gets one element holding -4.
    VarGame g({declare(command_code("declare_integer"), 1000, {3}, num(1, 5)),
               declare(command_code("declare_real"), 1001, {2, 2}, real(1, 1.5)),
               declare(command_code("declare_string"), 1002, {2}, txt(1, "ab")),
               declare(command_code("declare_integer"), 1003, {}, num(1, -4))},
              {});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(g.var(1000).integers, (std::vector<int64_t>{5, 5, 5}));
    EXPECT_EQ(g.var(1000).dimension_count, 1);
    EXPECT_EQ(g.var(1001).reals, (std::vector<double>{1.5, 1.5, 1.5, 1.5}));
    EXPECT_EQ(g.var(1001).dimensions[1], 2u);
    EXPECT_EQ(g.var(1002).strings, (std::vector<std::string>{"ab", "ab"}));
    EXPECT_EQ(g.var(1003).element_count, 1u);
    EXPECT_EQ(g.value(1003), -4);
}

TEST(Declarations, FourMillionElementsAndNoMore)
{
    struct Case { int64_t rows; const char* error; uint64_t count; };
    // 2000 × 2000 = 4,000,000 elements is accepted, while 2001 × 2000 = 4,002,000 reports 101100.
    // Zero or negative rows report 101110. In every failing case the element count stays at the
    // earlier declaration's 3.
    for (auto [rows, error, count] : std::initializer_list<Case>{{2000, "", 4000000}, {2001, "101100", 3},
                                                                  {0, "101110", 3}, {-1, "101110", 3}}) {
        SCOPED_TRACE(rows);
        // The declaration table first gives 1000 a three-element shape, which a refused
        // re-declaration must leave untouched.
        VarGame g({declare(command_code("declare_integer"), 1000, {rows, 2000}, num(1, 1))}, {typed(1000, 1, {3})});
        g.frames(1);
        EXPECT_EQ(g.var(1000).element_count, count);
        if (*error) {
            EXPECT_TRUE(g.reported(error));
            // The old storage and its shape stay together.
            EXPECT_EQ(g.var(1000).dimension_count, 1);
            EXPECT_EQ(g.var(1000).dimensions[0], 3u);
            EXPECT_EQ(g.var(1000).integers.size(), 3u);
        }
    }
}

TEST(Assignment, IntegerAndRealOperators)
{
    struct Case { int op; int64_t start, value, want; double rstart, rvalue, rwant; };
    // Operator 0 sets, 1 adds (10 + 3 = 13), 2 subtracts and 3 multiplies. Operator 4 divides: 10
    // / 3 gives 3 for integers and 10 / 4 gives 2.5 for reals. Operator 5 takes the remainder: 10
    // % 3 = 1 and 10 fmod 4 = 2. A zero divisor for 4 or 5 leaves 10 unchanged. Operators 6, 7 and
    // 8 give 12 & 10 = 8, 12 | 10 = 14 and 12 ^ 10 = 6 for both types.
    for (auto c : std::initializer_list<Case>{
             {0, 10, 3, 3, 10, 4, 4},       {1, 10, 3, 13, 10, 4, 14},   {2, 10, 3, 7, 10, 4, 6},
             {3, 10, 3, 30, 10, 4, 40},     {4, 10, 3, 3, 10, 4, 2.5},   {4, 10, 0, 10, 10, 0, 10},
             {5, 10, 3, 1, 10, 4, 2},       {5, 10, 0, 10, 10, 0, 10},   {6, 12, 10, 8, 12, 10, 8},
             {7, 12, 10, 14, 12, 10, 14},   {8, 12, 10, 6, 12, 10, 6},
         }) {
        SCOPED_TRACE(c.op);
        VarGame g({declare(command_code("declare_integer"), 1000, {}, num(1, c.start)),
                   declare(command_code("declare_real"), 1001, {}, real(1, c.rstart)),
                   assign(h(1000), c.op, num(1, c.value)),
                   assign(h(1001), c.op, real(1, c.rvalue))},
                  {});
        g.frames(1);
        EXPECT_EQ(g.reports(), "");
        EXPECT_EQ(g.value(1000), c.want);
        EXPECT_EQ(g.var(1001).reals[0], c.rwant);
    }
}

TEST(Assignment, ElementsWholeArraysAndOutsideIndices)
{
    // 50(1003, 10) names flat element 10 of a 2 x 5 array: one subscript
    // for two dimensions is a flat index, checked only by the write.
    Bytes indirect = w::token('V', variable_operand(50)) + w::integer_literal(1003) + w::integer_literal(10) +
                     w::token(')');
    // Element 2 of the ten integers receives 8. The whole-array targets fill all three reals with
    // 0.5 and both strings with "z".
    VarGame g({assign(element(1000, {2}), 0, num(1, 8)),
               assign(indirect, 0, num(1, 99)),
               assign(whole(1001), 0, real(1, 0.5)),
               assign(whole(1002), 0, txt(1, "z"))},
              {typed(1000, 1, {10}), typed(1001, 2, {3}), typed(1002, 3, {2}), typed(1003, 1, {2, 5})});
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    std::vector<int64_t> want(10, 0);
    want[2] = 8;
    EXPECT_EQ(g.var(1000).integers, want);
    // Flat index 10 is one past the last element (0..9) of the 2 x 5 array. The write changes
    // nothing and, as the empty report shows, raises no error.
    EXPECT_EQ(g.var(1003).integers, std::vector<int64_t>(10, 0));
    EXPECT_EQ(g.var(1001).reals, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(g.var(1002).strings, (std::vector<std::string>{"z", "z"}));
}

TEST(Assignment, StringSetAppendAndRefusedOperators)
{
    // Operator 1 on a string appends: "ab" plus itself gives "abab", and appending to the empty
    // 1001 gives "tail". Operator 2 on a string is refused with 101140.
    VarGame g({assign(h(1000), 0, txt(1, "ab")),
               assign(h(1000), 1, value_of(h(1000), 3)),
               assign(h(1001), 1, txt(1, "tail")),
               assign(h(1000), 2, txt(1, "x"))},
              {typed(1000, 3), typed(1001, 3)});
    g.frames(1);
    EXPECT_EQ(g.text(1000), "abab");
    EXPECT_GE(g.var(1000).strings[0].capacity(), 5u);
    EXPECT_EQ(g.text(1001), "tail");
    EXPECT_TRUE(g.reported("101140"));
}

TEST(SystemVariables, WritableCurrentPathsAndReadBack)
{
    // Variables 128 and 131 write the layer tree's and the menu tree's current paths. Operator 1
    // appends, so "M0" plus "/x" gives "M0/x". The last step reads 128 back into 1000.
    VarGame g({assign(h(128), 0, txt(1, "W0/abc")),
               assign(h(131), 0, txt(1, "M0")),
               assign(h(131), 1, txt(1, "/x")),
               assign(h(1000), 0, value_of(h(128), 3))},
              {typed(128, 3), typed(131, 3), typed(1000, 3)});
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(g.e.vm.trees.layers.current_path, "W0/abc");
    EXPECT_EQ(g.e.vm.trees.menus.current_path, "M0/x");
    EXPECT_EQ(g.text(1000), "W0/abc");
    // A read stores the value into the system variable's own element.
    EXPECT_EQ(g.text(128), "W0/abc");
}

TEST(SystemVariables, IntegerGetters)
{
    VarGame g({}, {});
    Engine& e = g.e;
    // An empty argument is an argument.
    e.options.game_arguments = {"a", "", "b"};
    e.proc.command_line = {"zarven", "a", "", "b"};
    e.proc.read_only_project_folder = true;
    e.proc.frame_counter = 12;
    e.proc.desktop = {800, 600, 24, 60};
    init_displays(e);  // the monitor size starts as the desktop's
    e.vm.commands.keymap[3] = 42;
    // Traced from the setup: 13 gives 3, the game arguments with the empty one counted. 109 reads
    // the frame counter 12. 114, 115 and 116 give the 24, 800 and 600 set on the desktop. 124
    // reads the variable count 1100, and 999 reads 0.
    struct Case { uint32_t number; int64_t index; int64_t want; };
    for (auto [number, index, want] : std::initializer_list<Case>{
             {2, 0, e.proc.os_version_code}, {3, 0, 9},     {8, 0, 0},       {9, 0, 1},     {13, 0, 3},
             {49, 0, 999},                   {108, 0, 481}, {109, 0, 12},    {114, 0, 24},  {115, 0, 800},
             {116, 0, 600},                  {124, 0, 1100},  {418, 0, 42},    {543, 1, 420}, {546, 0, 387},
             {547, 33, 425},                 {548, 0, 0},   {999, 0, 0},     {0, 16, 0},    {1, 5, 0},
         }) {
        SCOPED_TRACE(number);
        EXPECT_EQ(read_system_integer(e, number, index), want);
    }
    // Variable 10 read as a real gives exactly std::numbers::pi.
    EXPECT_EQ(read_system_real(e, 10, 0), std::numbers::pi);
    char buffer[64];
    // Subscript 3 of variable 12 is the fourth command-line word, "b". The empty word still takes
    // subscript 2. The return value is the copied length, 1.
    EXPECT_EQ(read_system_string(e, 12, 3, buffer), 1u);
    EXPECT_STREQ(buffer, "b");
}

// Scripts append file names to the folders, so both come in the Windows
// form with the separator at the end.
TEST(SystemVariables, FoldersInTheWindowsForm)
{
    VarGame g({}, {});
    Engine& e = g.e;
    e.proc.exe_folder = "\\games\\demo\\";
    e.proc.project_folder = "/games/demo";
    char buffer[256];
    // The executable folder is already in the Windows form, while the project folder uses '/' with
    // no trailing separator. Yet both read back as the same 12-byte string.
    for (uint32_t number : {103u, 104u}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(read_system_string(e, number, 0, buffer), 12u);
        EXPECT_STREQ(buffer, "\\games\\demo\\");
    }
    e.proc.project_folder = "/games/" "\xe8\xa1\xa8";  // 表 in UTF-8
    read_system_string(e, 104, 0, buffer);
    // The converted name keeps its two bytes as they are, the second being the backslash value.
    // Only the one trailing separator follows it.
    EXPECT_STREQ(buffer, "\\games\\\x95\x5c\\");
}

// Variable 50 names its target by its first subscript and writes it through
// the integer operators; a real or string target is refused.
TEST(SystemVariables, IndirectWritesReachIntegerVariablesOnly)
{
    struct Case { uint16_t target; bool refused; };
    for (auto [target, refused] : std::initializer_list<Case>{{1000, false}, {1001, true}, {1002, true}}) {
        SCOPED_TRACE(target);
        // Operator 1 adds 5 through variable 50, whose first subscript names the target variable.
        VarGame g({assign(element(50, {target}), 1, value_of(w::integer_literal(5)))},
                  {typed(50, 1), typed(1000, 1), typed(1001, 2), typed(1002, 3)});
        // Each target starts at 2, so only the integer target ends at 7. The real and string
        // targets keep their value and report 108230.
        g.var(1000).integers[0] = 2;
        g.var(1001).reals[0] = 2.0;
        g.var(1002).strings[0] = "2";
        g.frames(1);
        EXPECT_EQ(g.reported("108230"), refused) << g.reports();
        EXPECT_EQ(g.value(1000), target == 1000 ? 7 : 2);
        EXPECT_EQ(g.var(1001).reals[0], 2.0);
        EXPECT_EQ(g.text(1002), "2");
    }
}

TEST(SystemVariables, TimersCountFromTheirStartTimes)
{
    VarGame g({}, {});
    Engine& e = g.e;
    uint32_t now = e.now_ms();
    // Subscripts 1 to 4 of variable 1 count from these start times. Unless a timer is stopped,
    // they read 100, 200, 300 and 400 ms.
    e.proc.start_times = {now - 100, now - 200, now - 300, now - 400};
    e.vm.scheduler.pause.timer_running[2] = 0;
    // Index 2 of the pause arrays belongs to subscript 3. That timer started at now - 300 and
    // stopped at now - 250, so it reads the frozen 50 instead of 300.
    e.vm.scheduler.pause.timer_stopped_at[2] = now - 250;
    // Subscript 0 returns the current time itself.
    EXPECT_EQ(read_system_integer(e, 1, 0), now);
    EXPECT_EQ(read_system_integer(e, 1, 1), 100);
    EXPECT_EQ(read_system_integer(e, 1, 2), 200);
    EXPECT_EQ(read_system_integer(e, 1, 3), 50);
    EXPECT_EQ(read_system_integer(e, 1, 4), 400);
    // Variable 111 reads the same 100 as subscript 1 of variable 1.
    EXPECT_EQ(read_system_integer(e, 111, 0), 100);
    // Subscripts 8.. are the start-up time: year, month, day, day of week.
    e.proc.startup_local_time = LocalTime{2024, 5, 17, 3, 9, 8, 7, 6};
    EXPECT_EQ(read_system_integer(e, 0, 8), 2024);
    EXPECT_EQ(read_system_integer(e, 0, 10), 17);
    EXPECT_EQ(read_system_integer(e, 0, 11), 3);
    EXPECT_GE(read_system_integer(e, 0, 0), 2024);
}

TEST(SystemVariables, CallParametersOfTheCurrentFrame)
{
    VarGame g({}, {});
    Engine& e = g.e;
    // Making this task current at call depth 1 makes frame 1's parameters and results the ones
    // read and written.
    TaskRecord& t = g.system_task();
    e.vm.scheduler.current_task = &t;
    t.call_depth = 1;
    CallValues& p = t.call_frame(1).parameters;
    p.integer_count = 2;
    p.integers[0] = 11;
    p.integers[1] = 22;
    p.integer_present[1] = 1;
    p.real_count = 1;
    p.reals[0] = 2.5;
    t.call_frame(1).results.integer_count = 1;
    t.call_frame(1).results.integers[0] = 5;
    // Subscript k of variable 53 reads integer parameter k - 1, so 1 gives 11 and 2 gives 22.
    // Subscript 0 reads 0.
    EXPECT_EQ(read_system_integer(e, 53, 1), 11);
    EXPECT_EQ(read_system_integer(e, 53, 2), 22);
    EXPECT_EQ(read_system_integer(e, 53, 3), 0);  // beyond the count
    EXPECT_EQ(read_system_integer(e, 53, 0), 0);
    // Variable 57 gives 1 at subscript 2 because integer_present[1] is set. Variable 60 reads the
    // results and 54 the real parameters, with the same offset of one.
    EXPECT_EQ(read_system_integer(e, 57, 2), 1);
    EXPECT_EQ(read_system_integer(e, 60, 1), 5);
    EXPECT_EQ(read_system_real(e, 54, 1), 2.5);
    // Operator 1 adds 8 to the second parameter: 22 + 8 = 30. The call returns 0.
    EXPECT_EQ(write_system_integer(e, 53, 2, 1, 8), 0);
    EXPECT_EQ(p.integers[1], 30);
    EXPECT_EQ(write_system_integer(e, 53, 3, 0, 8), 0);  // beyond the count: ignored
    EXPECT_EQ(p.integers[2], 0);
}

TEST(ArrayUtility, Conversions)
{
    auto utility = [](std::vector<w::ArgumentRecord> args) { return ins(command_code("array_utility"), std::move(args)); };
    // Argument 0 is the source, 1 the destination, and id 6 selects conversion. The second call
    // overwrites 1001, so only the real-to-text result "1.500000" is left to check.
    VarGame g({utility({var_text(0, 1000), var_text(1, 1001), num(6, 1)}),
               utility({var_text(0, 1002), var_text(1, 1001), num(6, 1)}),
               utility({var_text(0, 1003), var_text(1, 1000), num(6, 1)}),
               utility({var_text(0, 1004), var_text(1, 1002), num(6, 1)}),
               utility({var_text(0, 1000), var_text(1, 1002), num(6, 1)})},
              {typed(1000, 1), typed(1001, 3), typed(1002, 2), typed(1003, 3), typed(1004, 3)});
    g.var(1000).integers[0] = -42;
    g.var(1002).reals[0] = 1.5;
    g.var(1003).strings[0] = "0x1F";
    g.var(1004).strings[0] = "-3.25";
    g.frames(1);
    // integer -> text, real -> text, text -> integer, text -> real, then
    // two numbers, which is refused.
    EXPECT_EQ(g.text(1001), "1.500000");
    // "0x1F" converts to 31, so hexadecimal text with the 0x prefix is accepted.
    EXPECT_EQ(g.value(1000), 31);
    EXPECT_EQ(g.var(1002).reals[0], -3.25);
    // The last call converts integer 1000 into real 1002 and is refused with 108200. 1002 keeps
    // the -3.25 written by the fourth call.
    EXPECT_TRUE(g.reported("108200"));
}

TEST(ArrayUtility, SubstringSearchAndErrors)
{
    auto utility = [](std::vector<w::ArgumentRecord> args) { return ins(command_code("array_utility"), std::move(args)); };
    struct Case { std::vector<w::ArgumentRecord> args; const char* error; };
    // "aあbいc" has five characters in seven bytes. The positions below count characters, so each
    // two-byte character takes one position.
    std::string text = sj("aあbいc");
    // Case by case: start 1 with length 2 gives "あb". Start 5 is past the last index 4 (120010).
    // Start 3 with length 3 runs to 6, past 5 (120020). A substring into the integer 1002 is
    // refused (108220). Searching "b" finds character index 2. A search start of 9 gives 120110
    // and a length of 9 gives 120120. An integer source is refused (108220).
    for (auto& [args, error] : std::vector<Case>{
             {{var_text(0, 1000), var_text(1, 1001), num(3, 1), num(4, 1), num(5, 2)}, ""},
             {{var_text(0, 1000), var_text(1, 1001), num(3, 1), num(4, 5)}, "120010"},
             {{var_text(0, 1000), var_text(1, 1001), num(3, 1), num(4, 3), num(5, 3)}, "120020"},
             {{var_text(0, 1000), var_text(1, 1002), num(3, 1)}, "108220"},
             {{var_text(0, 1000), var_text(1, 1002), txt(2, "b")}, ""},
             {{var_text(0, 1000), var_text(1, 1002), txt(2, "b"), num(4, 9)}, "120110"},
             {{var_text(0, 1000), var_text(1, 1002), txt(2, "b"), num(4, 1), num(5, 9)}, "120120"},
             {{var_text(0, 1002), var_text(1, 1002), txt(2, "b")}, "108220"},
         }) {
        SCOPED_TRACE(error);
        VarGame g({utility(args)}, {typed(1000, 3), typed(1001, 3), typed(1002, 1)});
        g.var(1000).strings[0] = text;
        g.frames(1);
        if (*error) {
            EXPECT_TRUE(g.reported(error));
            continue;
        }
        EXPECT_EQ(g.reports(), "");
        // Only the five-argument case succeeds with a substring; the other successful case is the
        // search.
        if (args.size() == 5)
            EXPECT_EQ(g.text(1001), sj("あb"));
        else
            EXPECT_EQ(g.value(1002), 2);
    }
}

TEST(ArrayUtility, WidthAndCaseTransformations)
{
    struct Case { int id; const char* in; const char* want; };
    // Id 11 widens, joining the half-width katakana and its voiced mark into one full-width
    // character; id 12 narrows and splits it again. Ids 7 and 9 change the case of half-width
    // letters only, while 8 and 10 change both widths.
    for (auto [id, in, want] : std::initializer_list<Case>{
             {11, "ｶﾞA1", "ガＡ１"}, {12, "パＡｂ", "ﾊﾟAb"}, {7, "aｂ", "Aｂ"},
             {8, "aｂ", "AＢ"},      {9, "AＢ", "aＢ"},     {10, "AＢ", "aｂ"},
         }) {
        SCOPED_TRACE(id);
        VarGame g({ins(command_code("array_utility"), {var_text(0, 1000), var_text(1, 1001), num(uint8_t(id), 1)})},
                  {typed(1000, 3), typed(1001, 3)});
        g.var(1000).strings[0] = sj(in);
        g.frames(1);
        EXPECT_EQ(g.reports(), "");
        EXPECT_EQ(g.text(1001), sj(want));
        // The source string is left as it was.
        EXPECT_EQ(g.text(1000), sj(in));
    }
    // A string source into an integer destination is refused with 108220.
    VarGame g({ins(command_code("array_utility"), {var_text(0, 1000), var_text(1, 1001), num(7, 1)})},
              {typed(1000, 3), typed(1001, 1)});
    g.frames(1);
    EXPECT_TRUE(g.reported("108220"));
}

TEST(ArrayUtility, ResizeInsertDeleteAndReset)
{
    w::Declaration scoped = typed(1003, 1);
    scoped.scope = 2;
    scoped.integer = 5;
    w::Declaration other_scope = typed(1001, 1, {3});
    other_scope.scope = 3;
    // In order: id 14 at 0 inserts into 1000, id 15 at 0 deletes from 1001, and id 13 with 4 grows
    // 1002 to four elements. Then 1003 is set to 9, and id 16 with 17 and then with 18 runs the
    // two resets.
    VarGame g({ins(command_code("array_utility"), {var_text(0, 1000), num(14, 0)}),
               ins(command_code("array_utility"), {var_text(0, 1001), num(15, 0)}),
               ins(command_code("array_utility"), {var_text(0, 1002), num(13, 4)}),
               assign(h(1003), 0, num(1, 9)),
               ins(command_code("array_utility"), {var_text(0, 1000), num(16, 1), num(17, 1)}),
               ins(command_code("array_utility"), {var_text(0, 1000), num(16, 1), num(18, 1)})},
              {typed(1000, 1, {3}), other_scope, typed(1002, 3, {2}), scoped});
    for (int k = 0; k < 3; ++k)
        g.var(1000).integers[size_t(k)] = g.var(1001).integers[size_t(k)] = k + 1;
    g.var(1002).strings = {"p", "q"};
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    // The first reset (scope 1 of the integers) brings 1000 back to its
    // declaration; the second (scope 2) resets 1003.
    EXPECT_EQ(g.var(1000).integers, (std::vector<int64_t>{0, 0, 0}));
    // 1001's scope 3 keeps it out of both resets, so it still shows the deletion: {1, 2, 3} loses
    // element 0 and 0 fills the end.
    EXPECT_EQ(g.var(1001).integers, (std::vector<int64_t>{2, 3, 0}));
    // Growing keeps "p" and "q" and adds empty strings.
    EXPECT_EQ(g.var(1002).strings, (std::vector<std::string>{"p", "q", "", ""}));
    EXPECT_EQ(g.value(1003), 5);
}

TEST(ArrayUtility, InsertBeforeResetShowsTheShift)
{
    VarGame g({ins(command_code("array_utility"), {var_text(0, 1000), num(14, 0)})}, {typed(1000, 1, {3})});
    g.var(1000).integers = {1, 2, 3};
    g.frames(1);
    // Inserting at 0 keeps the length at 3: every element moves up one, the last is dropped, and 0
    // fills element 0.
    EXPECT_EQ(g.var(1000).integers, (std::vector<int64_t>{0, 1, 2}));
}

TEST(ArrayUtility, ResizeOfATwoDimensionalArrayIsRefused)
{
    VarGame g({ins(command_code("array_utility"), {var_text(0, 1000), num(13, 8)}), assign(h(1001), 0, num(1, 1))},
              {typed(1000, 1, {2, 2}), typed(1001, 1)});
    g.frames(1);
    EXPECT_NE(g.reports().find("１次元配列ではありません"), std::string::npos);
    // The 2 x 2 array keeps its four elements.
    EXPECT_EQ(g.var(1000).element_count, 4u);
    // The command failed: the task's turn ended before the next instruction.
    EXPECT_EQ(g.value(1001), 0);
}

TEST(ArrayInfo, ElementAndDimensionCounts)
{
    // Without argument 3 the command yields the element count, 4 × 5 = 20. With num(3, 1) it
    // yields the dimension count, 2, stored as a real.
    VarGame g({ins(command_code("array_info"), {var_text(0, 1000), var_text(1, 1001)}),
               ins(command_code("array_info"), {var_text(0, 1000), var_text(1, 1002), num(3, 1)})},
              {typed(1000, 3, {4, 5}), typed(1001, 1), typed(1002, 2)});
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(g.value(1001), 20);
    EXPECT_EQ(g.var(1002).reals[0], 2.0);
}
