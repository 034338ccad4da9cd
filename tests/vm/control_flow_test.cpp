/*
 * Runs the virtual machine on small scripts built from instruction helpers and checks its control
 * flow. It covers blocks with else and chained tests, multi-level break and again, counted loops,
 * jumps, calls with parameters and results, ending tasks and the program, and several info and
 * math commands. Each test builds a Game from instructions, or from a whole Project, and advances
 * it with frames(). It then reads variables, the system task's depth counters and the report text.
 * Errors are found by searching the reports for the bracketed header that reported() builds.
 */
#include <cmath>

#include "vm/scheduler_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

// True when the reports contain the header "[error CODE]" anywhere, so other reports before or
// after it do not affect the result.
bool reported(Game& g, const char* code)
{
    return g.reports().find(std::string("[error ") + code + "]") != std::string::npos;
}

}  // namespace

TEST(ControlFlow, BlockWithElseTakesOneBranch)
{
    // Each pair is a condition and the marker expected in 1001. On 1 the then part at 1 runs and
    // the leave at 2 exits. On 0 the opening jumps through target 1 to the else at 3. Target 2
    // names the close at 5 in both cases.
    for (auto [condition, want] : std::initializer_list<std::pair<int64_t, int64_t>>{{1, 1}, {0, 2}}) {
        SCOPED_TRACE(condition);
        Game g({
            ins(45, {num(0, condition), target(1, 3), target(2, 5)}),  // 0
            set(1001, 1),                                              // 1
            ins(46),                                                   // 2 leave
            ins(11),                                                   // 3 else
            set(1001, 2),                                              // 4
            ins(49),                                                   // 5
            set(1002, 1),                                              // 6
            park(),
        });
        // A nonzero load result means the project was rejected; the assertion stops here so later
        // checks do not run on a game that never loaded.
        ASSERT_EQ(g.load_result, 0);
        g.frames(1);
        EXPECT_EQ(g.value(1001), want);
        EXPECT_EQ(g.value(1002), 1);
        // Both paths must close the block they opened, whether by leaving at 2 or by reaching the
        // close at 5.
        EXPECT_EQ(g.system_task().block_depth, 0);
        EXPECT_EQ(g.reports(), "");
    }
}

TEST(ControlFlow, BlockTestChainsConditions)
{
    // if 1000 == 0 … elif 1000 == 1 … else …
    auto chain = [](int64_t v) {
        // Target 1 of each test points at the next else, and target 2 of the opening points at the
        // shared close at 9. Trace for 5: the test at 1 fails and jumps to 4, the test at 4 fails
        // and jumps to the plain else at 7, and 8 writes 12.
        return std::vector<w::Instruction>{
            set(1000, v),                                                       // 0
            ins(45, {equals(0, 1000, 0), target(1, 4), target(2, 9)}),          // 1
            set(1001, 10),                                                      // 2
            ins(46),                                                            // 3
            ins(11, {equals(0, 1000, 1), target(1, 7)}),                        // 4
            set(1001, 11),                                                      // 5
            ins(46),                                                            // 6
            ins(11),                                                            // 7
            set(1001, 12),                                                      // 8
            ins(49),                                                            // 9
            park(),
        };
    };
    // Values 0 and 1 select the first two arms; 5 fails both tests and reaches the final else.
    for (auto [v, want] : std::initializer_list<std::pair<int64_t, int64_t>>{{0, 10}, {1, 11}, {5, 12}}) {
        SCOPED_TRACE(v);
        Game g(chain(v));
        g.frames(1);
        EXPECT_EQ(g.value(1001), want);
        EXPECT_EQ(g.system_task().block_depth, 0);
    }
}

TEST(ControlFlow, BlockBreakTwoLeavesBothBlocks)
{
    // Two true blocks nest, and the break at 2 with count 2 leaves both. It skips the writes at 3
    // and 5, so 1001 stays 0 and control resumes at 7.
    Game g({
        ins(45, {num(0, 1), target(1, 0), target(2, 6)}),  // 0
        ins(45, {num(0, 1), target(1, 0), target(2, 4)}),  // 1
        ins(47, {num(0, 2)}),                              // 2
        set(1001, 99),                                     // 3
        ins(49),                                           // 4
        set(1001, 98),                                     // 5
        ins(49),                                           // 6
        set(1002, 1),                                      // 7
        park(),
    });
    g.frames(1);
    EXPECT_EQ(g.value(1001), 0);
    EXPECT_EQ(g.value(1002), 1);
    EXPECT_EQ(g.system_task().block_depth, 0);
    EXPECT_EQ(g.reports(), "");
}

TEST(ControlFlow, BlockAgainReopensTheBlock)
{
    // The again at 5 sends control back to the outer opening, so 1 is added on each pass. The
    // inner block is true only once 1000 is 3. Trace: passes leave 1000 at 1 and then 2, and on
    // the third pass 3 triggers the break out of both blocks, after which 1002 is set.
    Game g({
        ins(45, {num(0, 1), target(1, 0), target(2, 6)}),           // 0 outer
        add(1000, 1),                                               // 1
        ins(45, {equals(0, 1000, 3), target(1, 0), target(2, 4)}),  // 2 inner: when 1000 is 3
        ins(47, {num(0, 2)}),                                       // 3 leave both
        ins(49),                                                    // 4
        ins(48, {num(0, 1)}),                                       // 5 the outer block again
        ins(49),                                                    // 6
        set(1002, 1),
        park(),
    });
    g.frames(1);
    EXPECT_EQ(g.value(1000), 3);
    EXPECT_EQ(g.value(1002), 1);
    EXPECT_EQ(g.system_task().block_depth, 0);
    EXPECT_EQ(g.reports(), "");
}

TEST(ControlFlow, UnmatchedClosesReport101300)
{
    // With no block open, each of these commands must report 101300 and request quitting before
    // the following set runs.
    for (uint8_t command : {11, 46, 47, 48, 49}) {
        SCOPED_TRACE(int(command));
        Game g({ins(command), set(1000, 1), park()});
        g.frames(1);
        EXPECT_TRUE(reported(g, "101300"));
        EXPECT_TRUE(g.e.quit_requested());
    }
}

TEST(ControlFlow, CountedLoops)
{
    // One loop scenario: a trace label, its instructions and the count expected in 1000.
    struct Case {
        const char* what;
        std::vector<w::Instruction> code;
        int64_t want;
    };
    // Target 1 of each loop names its close. Nested 3 by 4 adds 12 times. A count of 0 jumps
    // straight to the close, and -1 loops until the block breaks out at 5. Command 58 skips the
    // add of 100, leaving 4. A two-level break right after the first add leaves 1.
    for (auto& c : std::vector<Case>{
             {"nested 3 x 4",
              {ins(56, {num(0, 3), target(1, 4)}), ins(56, {num(0, 4), target(1, 3)}), add(1000, 1), ins(59), ins(59),
               park()},
              12},
             {"count 0 skips its body", {ins(56, {num(0, 0), target(1, 2)}), add(1000, 1), ins(59), park()}, 0},
             {"endless until break",
              {ins(56, {num(0, -1), target(1, 5)}), add(1000, 1), ins(45, {equals(0, 1000, 5), target(1, 0), target(2, 4)}),
               ins(57), ins(49), ins(59), park()},
              5},
             {"next skips the rest of the body",
              {ins(56, {num(0, 4), target(1, 4)}), add(1000, 1), ins(58), add(1000, 100), ins(59), park()},
              4},
             {"break 2 leaves both loops",
              {ins(56, {num(0, 3), target(1, 5)}), ins(56, {num(0, 3), target(1, 4)}), add(1000, 1), ins(57, {num(0, 2)}),
               ins(59), ins(59), park()},
              1},
         }) {
        SCOPED_TRACE(c.what);
        Game g(c.code);
        g.frames(1);
        EXPECT_EQ(g.value(1000), c.want);
        // Every case must leave no loop or block open, including the case that breaks out of a
        // loop from inside a block.
        EXPECT_EQ(g.system_task().loop_depth, 0);
        EXPECT_EQ(g.system_task().block_depth, 0);
        EXPECT_EQ(g.reports(), "");
    }
}

TEST(ControlFlow, CountLoopCloseWithoutLoopReports108120)
{
    // A loop close with no loop open reports 108120.
    Game g({ins(59), park()});
    g.frames(1);
    EXPECT_TRUE(reported(g, "108120"));
}

TEST(ControlFlow, NestingBeyond63Reports101600)
{
    // A false block whose end is its own opening opens again and again.
    Game g({ins(45, {num(0, 0), target(1, 0), target(2, 0)})});
    g.frames(1);
    EXPECT_TRUE(reported(g, "101600"));
    // The depth stops at 63 rather than growing further with each reopening.
    EXPECT_EQ(g.system_task().block_depth, 63);
}

TEST(ControlFlow, JumpsByConstantComputedAndToAnotherScript)
{
    // The first jump names a label known at load time, the second reads its label name from string
    // 1005, and the last enters script 1 at label "other".
    w::Project p;
    p.scripts = {{0, "main.zvs", 0,
                  {
                      ins(43, {txt(0, "second")}),   // 0: resolved at load
                      set(1001, 99),                 // 1 (skipped)
                      ins(43, {var_text(0, 1005)}),  // 2: the name is in a variable
                      set(1001, 98),                 // 3 (skipped)
                      set(1002, 1),                  // 4: "fourth"
                      ins(43, {txt(0, "other")}),    // 5
                  }},
                 {1, "sub.zvs", 0, {set(1003, 1), park()}}};
    // Each label gives a name, an instruction index and a script number, so "other" is instruction
    // 0 of script 1.
    p.labels = {{"SYSTEM_START", 0, 0}, {"second", 2, 0}, {"fourth", 4, 0}, {"other", 0, 1}};
    w::Declaration name;
    name.number = 1005;
    // Type 3 is the string type used throughout these tests; its initial text is the label name
    // that the computed jump reads.
    name.type = 3;
    name.string_code = w::string_literal("fourth");
    // Declares integers 1000 to 1004 for the script and the checks.
    for (uint16_t n = 1000; n < 1005; ++n)
        p.declarations.push_back(integer_variable(n));
    p.declarations.push_back(name);
    Game g(p);
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    EXPECT_EQ(g.value(1001), 0);
    EXPECT_EQ(g.value(1002), 1);
    EXPECT_EQ(g.value(1003), 1);
    // The task finishes in script 1, which shows the last jump changed scripts and not only the
    // instruction.
    EXPECT_EQ(g.system_task().script_number, 1);
    EXPECT_EQ(g.reports(), "");
}

TEST(ControlFlow, JumpResetsDepthsToTheLabels)
{
    // Label "out" at 3 is reached from inside an endless loop. The jump resets the depths to the
    // label's recorded ones, zero here, so the close at 4 finds no loop.
    Game g({ins(56, {num(0, -1), target(1, 2)}), ins(43, {txt(0, "out")}), ins(59), set(1000, 1), ins(59), park()},
           {{"out", 3, 0, 0, 0}});
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
    // The close after the label finds no loop: the depth was reset.
    EXPECT_TRUE(reported(g, "108120"));
}

TEST(ControlFlow, JumpToAMissingLabelReports108180)
{
    Game g({ins(43, {txt(0, "nowhere")}), park()});
    g.frames(1);
    EXPECT_TRUE(reported(g, "108180"));
    // The report also carries the missing label's name.
    EXPECT_NE(g.reports().find("nowhere"), std::string::npos);
}

TEST(ControlFlow, CallPassesParametersAndReturnGivesResults)
{
    // 2 integers, 1 real, 1 string passed; 1 integer and 1 string returned.
    uint16_t call_word = (2 << 3) | (1 << 9) | (1 << 14);
    // One integer from bit 3 and one string from bit 9: 8 + 512 = 520.
    uint16_t return_word = (1 << 3) | (1 << 9);
    for (bool by_name : {false, true}) {
        SCOPED_TRACE(by_name);
        // Label number 0 cannot be resolved at load time: the call looks
        // it up by name when it runs.
        w::Project p = Game::project({ins(44, {txt(0, "callee"), num(1, 7), num(2, -9), real(32, 2.5), txt(63, "abc")}, call_word),
                                      set(1001, 1), park(), set(1000, 1),
                                      ins(77, {num(1, 42), txt(63, "ok")}, return_word)},
                                     {});
        p.labels = {{"SYSTEM_START", 0, 0}, {"callee", 3, 0}};
        // With by_name, "callee" becomes label 0, which can only be found by name at run time, and
        // SYSTEM_START moves to index 1.
        if (by_name)
            std::swap(p.labels[0], p.labels[1]);
        Game g(p);
        ASSERT_EQ(g.load_result, 0);
        g.frames(1);
        TaskRecord& t = g.system_task();
        EXPECT_EQ(g.reports(), "");
        EXPECT_EQ(g.value(1000), 1);
        EXPECT_EQ(g.value(1001), 1);
        // After the return the call depth is back to 0. Frame 1 still holds what the callee
        // received, and frame 0 holds the results handed back.
        EXPECT_EQ(t.call_depth, 0);
        const CallFrame& callee = t.call_frame(1);
        EXPECT_EQ(callee.parameters.integer_count, 2);
        EXPECT_EQ(callee.parameters.integers[0], 7);
        EXPECT_EQ(callee.parameters.integers[1], -9);
        EXPECT_EQ(callee.parameters.real_count, 1);
        EXPECT_EQ(callee.parameters.reals[0], 2.5);
        EXPECT_EQ(callee.parameters.strings[0], "abc");
        EXPECT_EQ(callee.parameters.string_present[0], 1);
        const CallFrame& caller = t.call_frame(0);
        EXPECT_EQ(caller.results.integer_count, 1);
        EXPECT_EQ(caller.results.integers[0], 42);
        EXPECT_EQ(caller.results.integer_present[0], 1);
        EXPECT_EQ(caller.results.strings[0], "ok");
    }
}

TEST(ControlFlow, AbsentParametersAreZeroAndNotPresent)
{
    // Three integer parameters are declared (3 << 3 = 24) but only slot 2 is supplied, so index 1
    // holds 5 and indices 0 and 2 are zero and marked absent.
    Game g({ins(44, {txt(0, "sub"), num(2, 5)}, 3 << 3), park(), ins(77)}, {{"sub", 2, 0}});
    g.frames(1);
    const CallValues& v = g.system_task().call_frame(1).parameters;
    EXPECT_EQ(v.integer_count, 3);
    EXPECT_EQ(v.integer_present[0], 0);
    EXPECT_EQ(v.integers[0], 0);
    EXPECT_EQ(v.integer_present[1], 1);
    EXPECT_EQ(v.integers[1], 5);
    EXPECT_EQ(v.integer_present[2], 0);
    EXPECT_EQ(g.system_task().call_depth, 0);
}

TEST(ControlFlow, ReturnFromInsideABlockRestoresTheCallersNesting)
{
    // "sub" opens a block at 3 and returns at 4, before its close. The return must drop that block
    // so the caller resumes at 1 with depth 0.
    Game g({ins(44, {txt(0, "sub")}), set(1000, 1), park(),
            ins(45, {num(0, 1), target(1, 0), target(2, 5)}),  // 3: "sub"
            ins(77),                                            // 4
            ins(49)},
           {{"sub", 3, 0}});
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
    EXPECT_EQ(g.system_task().block_depth, 0);
}

TEST(ControlFlow, ReturnWithoutCall)
{
    // In "SYSTEM" it is an error; another task ends.
    Game g({ins(77), park(), ins(77)});
    g.frames(1);
    EXPECT_TRUE(reported(g, "101300"));

    // The worker starts at 1 and adds once. Its return with no call then ends the task, so the add
    // at 3 never runs and 1000 is 1 after three frames.
    Game h({park(), add(1000, 1), ins(77), add(1000, 1)});
    // The record gets its start instruction and is entered into script 0 before it becomes the
    // payload of the new task node.
    ObjectNode* node = create_object(h.e, h.e.vm.trees.tasks.root, "/worker", false, 1);
    auto record = create_task_record();
    record->instruction = 1;
    ASSERT_TRUE(enter_script(h.e, *record, 0));
    node->payload = std::move(record);
    h.frames(3);
    EXPECT_EQ(h.value(1000), 1);
    // Ending removes the worker's node from the task tree.
    EXPECT_FALSE(find_object(h.e, h.e.vm.trees.tasks.root, "/worker", FindMode::Leaf));
    EXPECT_EQ(h.reports(), "");
}

TEST(ControlFlow, EndTask)
{
    struct Case {
        const char* path;  // nullptr: the task ends itself
        // The code expected in the reports, or nullptr when the call must succeed silently.
        const char* error;
    };
    // Ending "w" from the system task succeeds. Naming "SYSTEM" reports 101420, and an unknown
    // path reports 101400.
    for (auto c : std::initializer_list<Case>{{"w", nullptr}, {"SYSTEM", "101420"}, {"nobody", "101400"}}) {
        SCOPED_TRACE(c.path);
        Game g({add(1000, 1), ins(94, {txt(0, c.path)}), park(), add(1001, 1), ins(94), add(1001, 100)});
        ObjectNode* node = create_object(g.e, g.e.vm.trees.tasks.root, "w", false, 1);
        auto record = create_task_record();
        // The worker would start at 3, add to 1001 and then end itself.
        record->instruction = 3;
        ASSERT_TRUE(enter_script(g.e, *record, 0));
        node->payload = std::move(record);
        g.frames(2);
        EXPECT_EQ(g.value(1000), 1);
        if (c.error) {
            EXPECT_TRUE(reported(g, c.error));
        } else {
            EXPECT_EQ(g.reports(), "");
            // "SYSTEM" runs first and ends the worker before its turn.
            EXPECT_EQ(g.value(1001), 0);
            EXPECT_FALSE(find_object(g.e, g.e.vm.trees.tasks.root, "w", FindMode::Leaf));
        }
    }
    // A task ending itself.
    Game g({park(), add(1001, 1), ins(94), add(1001, 100)});
    ObjectNode* node = create_object(g.e, g.e.vm.trees.tasks.root, "w", false, 1);
    auto record = create_task_record();
    record->instruction = 1;
    ASSERT_TRUE(enter_script(g.e, *record, 0));
    node->payload = std::move(record);
    g.frames(3);
    EXPECT_EQ(g.value(1001), 1);
    EXPECT_FALSE(find_object(g.e, g.e.vm.trees.tasks.root, "w", FindMode::Leaf));
}

TEST(ControlFlow, EndProgramSetsTheRestartFlag)
{
    // Without an argument the restart flag stays 0, and argument 1 sets it to 1. Either way
    // quitting is requested and the set that follows never runs.
    for (auto [args, restart] : std::initializer_list<std::pair<bool, int>>{{false, 0}, {true, 1}}) {
        Game g({args ? ins(14, {num(0, 1)}) : ins(14), set(1000, 1), park()});
        EXPECT_TRUE(g.frames(1));
        EXPECT_TRUE(g.e.quit_requested());
        EXPECT_EQ(g.e.proc.restart_on_exit, restart);
        EXPECT_EQ(g.value(1000), 0);
    }
}

TEST(ControlFlow, LabelExistsWritesOnlyWhenAsked)
{
    // Lookup matches case exactly: "here" writes 1 and "Here" writes 0. Without the slot 2
    // argument nothing is written, so 1002 keeps 7.
    Game g({set(1000, 7), set(1001, 7), set(1002, 7),
            ins(53, {txt(0, "here"), var(1, 1000), num(2, 1)}),
            ins(53, {txt(0, "Here"), var(1, 1001), num(2, 1)}),
            ins(53, {txt(0, "here"), var(1, 1002)}), park()},
           {{"here", 0, 0}});
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
    EXPECT_EQ(g.value(1001), 0);
    EXPECT_EQ(g.value(1002), 7);
}

TEST(ControlFlow, CommandSwitches)
{
    // Slots 2, 5 and 120 set switches 1, 4 and 119 to their values. Switch 0 reads 1 despite the 9
    // in slot 1, and the untouched switch 2 also reads 1.
    Game g({ins(15, {num(2, 0), num(5, 7), num(120, 3), num(1, 9)}), park()});
    g.frames(1);
    const auto& s = g.e.vm.scheduler.command_switches;
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[4], 7);
    EXPECT_EQ(s[119], 3);
    EXPECT_EQ(s[2], 1);
}

TEST(ControlFlow, MathFunctions)
{
    struct Case {
        const char* what;
        std::vector<w::ArgumentRecord> args;
        double want;
    };
    // Slots 1 and 2 hold the operands, and a flag in a higher slot picks the function; when sin
    // and cos are both flagged, sin wins. 0xCBF43926 is the standard CRC-32 check value for
    // "123456789".
    for (auto& c : std::vector<Case>{
             {"sin", {real(1, 0.5), num(4, 1)}, std::sin(0.5)},
             {"sin wins over cos", {real(1, 0.5), num(7, 1), num(4, 1)}, std::sin(0.5)},
             {"atan2", {real(1, 1), real(2, -1), num(12, 1)}, std::atan2(1.0, -1.0)},
             {"sqrt", {num(1, 2), num(14, 1)}, std::sqrt(2.0)},
             {"abs real", {real(1, -2.25), num(15, 1)}, 2.25},
             {"pow", {num(1, 2), num(2, 10), num(19, 1)}, 1024},
             {"log10", {num(1, 1000), num(18, 1)}, 3},
             {"crc32", {txt(3, "123456789"), num(21, 1)}, double(0xCBF43926u)},
         }) {
        SCOPED_TRACE(c.what);
        w::Project p = Game::project({}, {});
        w::Declaration r;
        r.number = 1000;
        // Type 2 makes 1000 a real, so the result is read with get_real_element.
        r.type = 2;
        p.declarations = {r};
        std::vector<w::ArgumentRecord> args = c.args;
        // The destination always goes in slot 0, ahead of the case's own arguments.
        args.insert(args.begin(), var(0, 1000));
        p.scripts[0].code = {ins(61, args), park()};
        Game g(p);
        g.frames(1);
        EXPECT_DOUBLE_EQ(get_real_element(g.e, 1000, 0), c.want);
    }
}

TEST(ControlFlow, MathAbsoluteIntegerAndRandomRange)
{
    // The absolute value of INT64_MIN + 1 is INT64_MAX. Inside the 200-pass loop, 1001 gets a draw
    // from 3 to 9, and 1002 becomes the absolute value of 1002 plus 1001.
    Game g({ins(61, {var(0, 1000), num(1, INT64_MIN + 1), num(15, 1)}),
            ins(56, {num(0, 200), target(1, 4)}),
            ins(61, {var(0, 1001), num(1, 9), num(2, 3), num(20, 1)}),
            ins(61, {var(0, 1002 - 0), {1, 1, 0, w::token('H', variable_operand(1002)) + w::token('H', variable_operand(1001)) + w::token('+')}, num(15, 1)}),
            ins(59), park()});
    // 1002 accumulates the 200 draws; each must lie in 3..9.
    g.frames(1);
    EXPECT_EQ(g.value(1000), INT64_MAX);
    EXPECT_GE(g.value(1001), 3);
    EXPECT_LE(g.value(1001), 9);
    EXPECT_GE(g.value(1002), 600);
    EXPECT_LE(g.value(1002), 1800);
    // A sum of exactly 600 or 1800 needs every one of the 200 draws at the same end, so these
    // checks fail when the draws do not vary.
    EXPECT_NE(g.value(1002), 600);
    EXPECT_NE(g.value(1002), 1800);
}

TEST(ControlFlow, ScriptInfo)
{
    w::Project p;
    p.scripts = {{0, "main.zvs", 11, {}}, {1, "two.zvs", 22, {}}};
    p.labels = {{"SYSTEM_START", 0, 0}};
    p.declarations = {integer_variable(1000), integer_variable(1001), integer_variable(1002)};
    // The names of script numbers -1 .. 2 into the strings 1003 .. 1006.
    for (uint16_t n = 1003; n <= 1006; ++n) {
        w::Declaration text;
        text.number = n;
        text.type = 3;
        p.declarations.push_back(text);
    }
    // Selector 1 writes the script count, 2. Selector 2 reads list values by position in slot 4,
    // giving 22 at position 2 and 0 past the end at position 3.
    p.scripts[0].code = {ins(92, {num(1, 1), var(5, 1000)}), ins(92, {num(2, 1), num(4, 2), var(5, 1001)}),
                         ins(92, {num(2, 1), num(4, 3), var(5, 1002)})};
    // Script numbers -1 to 2 write into strings 1003 to 1006; only 0 and 1 name a script, and the
    // others yield empty text.
    for (int64_t script = -1; script <= 2; ++script)
        p.scripts[0].code.push_back(ins(92, {num(0, 1), num(4, script), var(5, uint16_t(1004 + script))}));
    p.scripts[0].code.push_back(park());
    Game g(p);
    g.frames(1);
    EXPECT_EQ(g.value(1000), 2);
    EXPECT_EQ(g.value(1001), 22);  // list values by 1-based position
    EXPECT_EQ(g.value(1002), 0);
    // Names by script number.
    for (auto [variable, want] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {1003, ""}, {1004, "main.zvs"}, {1005, "two.zvs"}, {1006, ""}}) {
        SCOPED_TRACE(variable);
        ASSERT_TRUE(get_string_element(g.e, variable, 0));
        EXPECT_EQ(*get_string_element(g.e, variable, 0), want);
    }
}

TEST(ControlFlow, VariableInfo)
{
    w::Project p = Game::project({}, {});
    w::Declaration array = integer_variable(1001, {2, 3});
    array.integer = 5;
    w::Declaration text;
    text.number = 1002;
    text.type = 3;
    text.string_code = w::string_literal("\x82\xA0" "bc");
    p.declarations = {integer_variable(1000, {20}), array, text};
    // Each query reads the variable in slot 0 with the given selector flag. It writes into element
    // out of 1000 through the indexed destination expression in slot 1.
    auto query = [](int selector, uint16_t source, int64_t out, std::vector<w::ArgumentRecord> more = {}) {
        std::vector<w::ArgumentRecord> a = {var(0, source),
                                            {1, 1, 0, w::token('V', variable_operand(1000)) + w::integer_literal(out) + w::token(')')},
                                            num(uint8_t(selector), 1)};
        a.insert(a.end(), more.begin(), more.end());
        return ins(101, a);
    };
    p.scripts[0].code = {
        query(2, 1001, 0),                     // type
        query(4, 1001, 1),                     // dimension count
        query(5, 1001, 2),                     // size of dimension 1
        query(6, 1001, 3),                     // size of dimension 2
        query(7, 1001, 4),                     // beyond the count
        query(13, 1002, 5),                    // characters
        query(3, 1002, 6),                     // lead byte class
        query(14, 1001, 7, {num(15, 5)}),      // search
        query(14, 1001, 8, {num(15, 5), num(18, 4)}),
        query(14, 1001, 9, {num(15, 5), num(18, 6)}),  // start at the end
        query(14, 1001, 10, {num(15, 6)}),
        park(),
    };
    Game g(p);
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    // The 2 by 3 array holds 5 everywhere. A search for 5 finds index 0, and from start 4 it finds
    // 4. Starting at 6, the end, finds nothing, and a search for 6 finds nothing.
    std::vector<int64_t> want = {1, 2, 2, 3, 0, 3, 2, 0, 4, -1, -1};
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(g.value(1000, int64_t(k)), want[k]) << k;
}

TEST(ControlFlow, VariableInfoFailures)
{
    w::Project p = Game::project({}, {});
    w::Declaration empty;
    empty.number = 1001;
    empty.type = 3;
    p.declarations = {integer_variable(1000), empty};
    for (auto [selector, source, code] : std::initializer_list<std::tuple<int, uint16_t, const char*>>{
             {3, 1001, "101450"}, {13, 1000, "108220"}}) {
        SCOPED_TRACE(code);
        p.scripts[0].code = {ins(101, {var(0, source), var(1, 1000), num(uint8_t(selector), 1)}), park()};
        Game g(p);
        g.frames(1);
        EXPECT_TRUE(reported(g, code));
    }
}

TEST(ControlFlow, SystemSettingsTimersAndInactiveRunning)
{
    Game g({ins(91, {num(1, 0), num(5, 0), num(0, 0), num(2, 800), num(3, 600)}), wait_frames(10),
            ins(91, {num(5, 1)}), park()});
    g.e.proc.start_times = {0, 0, 0, 0};
    g.frames(1);
    const Scheduler& s = g.e.vm.scheduler;
    EXPECT_EQ(s.pause.keep_running_inactive, 0);
    EXPECT_EQ(s.pause.timer_running[1], 0);
    EXPECT_EQ(s.system.block_screen_saver, 0);
    // A window keeps its size; the size waits for full screen.
    EXPECT_EQ(g.e.display.requested_width, 800);
    EXPECT_EQ(g.e.display.requested_height, 600);
    uint32_t stopped = s.pause.timer_stopped_at[1];
    // Up to 20 more frames let the 10-frame wait pass and the second command resume timer 1.
    for (int k = 0; k < 20 && !s.pause.timer_running[1]; ++k)
        g.frames(1);
    EXPECT_EQ(s.pause.timer_running[1], 1);
    // The resumed start is now minus the reading saved at the stop, and timer 0 keeps its start.
    EXPECT_EQ(g.e.proc.start_times[1], g.e.now_ms() - stopped);
    EXPECT_EQ(g.e.proc.start_times[0], 0u);
}
