/*
 * Runs small projects on the Game fixture to pin down the scheduler. It covers the order tasks run
 * in within a pass, run switches, frame and time waits, argument check kinds and their error
 * codes, and argument binding by id. It also covers how the start label seeds the system task,
 * where errors are reported, pausing on an inactive window and the developer escape corners. Most
 * tests build one script from the fixture's instruction helpers, run a few frames, and read
 * variable 1000 or the error reports. add_task attaches extra tasks straight to the task tree.
 */
#include "vm/scheduler_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

// Adds a task under the top group, started at a label of script 0.
TaskRecord& add_task(Game& g, std::string_view path, int64_t key, uint32_t instruction)
{
    // key orders the new task among its siblings. The scheduler test uses 1 and 2 to fix the run
    // order.
    ObjectNode* node = create_object(g.e, g.e.vm.trees.tasks.root, path, false, key);
    EXPECT_TRUE(node);
    auto record = create_task_record();
    // The reference is taken before the record moves into the node's payload, so it refers to the
    // record the node now holds.
    TaskRecord& t = *record;
    node->payload = std::move(record);
    t.instruction = int32_t(instruction);
    EXPECT_TRUE(enter_script(g.e, t, 0));
    return t;
}

}  // namespace

TEST(Scheduler, TasksRunLastToFirstEachOncePerPass)
{
    // Each task appends its digit to variable 1000, then parks.
    auto digit = [](int d) {
        w::ArgumentRecord x{1, 1, 0, w::token('H', variable_operand(1000)) + w::integer_literal(10) + w::token('*') +
                                         w::integer_literal(d) + w::token('+')};
        return ins(61, {var(0, 1000), x, num(15, 1)});
    };
    Game g({digit(1), park(), digit(2), park(), digit(3), park(), digit(4), park()});
    ASSERT_EQ(g.load_result, 0);
    // "SYSTEM" is the root's last child; the others are in the top group.
    add_task(g, "/low", 1, 2);
    add_task(g, "/high", 2, 4);
    add_task(g, "/same", 1, 6);  // equal keys: the later sibling runs first
    g.frames(1);
    // SYSTEM runs first, giving 0*10+1 = 1. Then the top group runs last to first: high (13), same
    // (134), low (1342).
    EXPECT_EQ(g.value(1000), 1342);

    // A second visit in the same pass runs nobody.
    run_tasks(g.e, g.e.vm.trees.tasks.root);
    EXPECT_EQ(g.value(1000), 1342);
}

TEST(Scheduler, RunSwitchesWithoutACommonBitParkTheTask)
{
    Game g({add(1000, 1), wait_frames(1), ins(43, {txt(0, "SYSTEM_START")})});
    ASSERT_EQ(g.load_result, 0);
    TaskRecord& t = g.system_task();
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
    t.run_switch_a = 2;  // 2 & 1 == 0
    // Three frames pass with no common bit, and the task stays parked.
    g.frames(3);
    EXPECT_EQ(g.value(1000), 1);
    // 3 shares bit 2 with run_switch_a, so the task resumes.
    t.run_switch_b = 3;
    g.frames(1);
    EXPECT_EQ(g.value(1000), 2);
}

TEST(Scheduler, FrameWaitCountsPasses)
{
    Game g({add(1000, 1), wait_frames(3), ins(43, {txt(0, "SYSTEM_START")})});
    ASSERT_EQ(g.load_result, 0);
    // Each case starts a fresh game. The add runs on frames 1, 4 and 7, so the pass that starts a
    // wait counts as the first of its three.
    for (auto [frames, want] : std::initializer_list<std::pair<int, int64_t>>{{1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}}) {
        SCOPED_TRACE(frames);
        Game h({add(1000, 1), wait_frames(3), ins(43, {txt(0, "SYSTEM_START")})});
        h.frames(frames);
        EXPECT_EQ(h.value(1000), want);
    }
}

TEST(Scheduler, TimeWaitEndsOnTheFirstPassAtOrAfterItsTarget)
{
    Game g({add(1000, 1), ins(102, {num(1, 100)}), add(1000, 1), park()});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    ASSERT_EQ(g.value(1000), 1);
    // time_wait holds the target on the now_ms clock. The differences are cast to int32_t so that
    // a wrap of the 32-bit clock still compares correctly.
    uint32_t target = g.system_task().time_wait;
    EXPECT_NE(target, 0u);
    while (g.value(1000) == 1) {
        uint32_t before = g.e.now_ms();
        g.frames(1);
        if (g.value(1000) == 1) {
            EXPECT_LT(int32_t(g.e.now_ms() - target), 0) << before;
        }
    }
    EXPECT_GE(int32_t(g.e.now_ms() - target), 0);
    EXPECT_LT(g.e.now_ms() - target, 17u);  // one frame period at most
}

TEST(Scheduler, WaitWithoutAValueDoesNotYield)
{
    // A wait with no arguments, a zero frame count, and a negative frame count with 0 ms all fall
    // through in the same pass, so the add runs in frame 1.
    Game g({ins(102), wait_frames(0), ins(102, {num(0, -5), num(1, 0)}), add(1000, 1), park()});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
}

TEST(Scheduler, CheckKindsReportTheirCodes)
{
    struct Case {
        uint8_t check;
        int64_t value;
        int want;  // 0 for a value that passes
    };
    for (auto c : std::initializer_list<Case>{
             {1, 0, 0},
             {1, -1, 101010},
             {2, 0, 101010},
             {2, 1, 0},
             {3, 2, 101000},
             {6, 0, 101000},
             {6, 3, 0},
             {13, 256, 0},
             {13, 257, 101000},
             {17, 127, 101000},
             {23, 8192, 0},
             {24, -1, 0},
             {24, 16777216, 101020},
             {25, -1, 101030},
             {26, 639, 0},
             {26, 640, 101000},
             {27, 480, 101000},
             {28, 3, 0},
             {28, 4, 101210},
             {28, -1, 101220},
             {10, int64_t(0x100000005), 0},  // only the low 32 bits are tested
         }) {
        SCOPED_TRACE(testing::Message() << "check " << int(c.check) << " value " << c.value);
        // Command 7 is "probe", and its only argument's check kind is replaced for each case. A
        // failing check reports its code, requests quit and stops before the add.
        w::Project p = Game::project({ins(7, {num(0, c.value)}), add(1000, 1), park()}, {});
        p.commands = test_commands();
        p.commands[7].arguments[0].check_kind = c.check;
        Game g(p);
        ASSERT_EQ(g.load_result, 0);
        // Check kinds 26 and 27 are measured against this size: width 639 passes and 640 fails,
        // and height 480 fails.
        g.e.displays[0].width = 640;
        g.e.displays[0].height = 480;
        g.frames(1);
        std::string reports = g.reports();
        if (c.want) {
            EXPECT_EQ(g.error_codes(), std::vector<int>{c.want}) << reports;
            EXPECT_NE(reports.find("probe"), std::string::npos) << "names the command";
            EXPECT_TRUE(g.e.quit_requested());
            EXPECT_EQ(g.value(1000), 0);
        } else {
            EXPECT_EQ(reports, "");
            EXPECT_EQ(g.value(1000), 1);
        }
    }
}

TEST(Scheduler, BindingFillsSlotsByArgumentId)
{
    // Records appear in the order of ids 2, 0, 3. slot_map gives each id its 1-based position in
    // that order, and id 1 has no slot. Slot 0's evaluation kind 2 comes from command 61's table
    // entry, while the record itself carries 1.
    Game g({ins(61, {num(2, 5), var(0, 1003), txt(3, "abc")})});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    const BoundArguments& a = g.e.vm.args;
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.slot_map[2], 1);
    EXPECT_EQ(a.slot_map[0], 2);
    EXPECT_EQ(a.slot_map[3], 3);
    EXPECT_FALSE(a.has(1));
    EXPECT_EQ(a.number(2), 5);
    EXPECT_EQ(a.text(3), "abc");
    EXPECT_EQ(a.slot(0)->evaluation_kind, 2);
}

TEST(Scheduler, MissingStartLabelOrScriptEndsTheLoad)
{
    w::Project p = Game::project({park()}, {});
    p.labels = {{"elsewhere", 0, 0}};
    Game no_label(p);
    EXPECT_EQ(no_label.load_result, -1);
    EXPECT_TRUE(no_label.reported(108180)) << no_label.reports();
    EXPECT_NE(no_label.reports().find("SYSTEM_START"), std::string::npos);

    p = Game::project({park()}, {});
    p.labels = {{"SYSTEM_START", 0, 1}};  // script 1 does not exist
    Game no_script(p);
    // A start label that points at a missing script makes the load return 1.
    EXPECT_EQ(no_script.load_result, 1);
}

TEST(Scheduler, StartTakesTheLabelsPositionAndDepths)
{
    w::Project p = Game::project({park(), park(), add(1000, 1), park()}, {});
    // The label fields are name, instruction, script, block depth and loop depth, and all of them
    // seed the system task.
    p.labels = {{"SYSTEM_START", 2, 0, 3, 4}};
    Game g(p);
    ASSERT_EQ(g.load_result, 0);
    TaskRecord& t = g.system_task();
    EXPECT_EQ(t.instruction, 2);
    EXPECT_EQ(t.block_depth, 3);
    EXPECT_EQ(t.loop_depth, 4);
    EXPECT_EQ(t.system_task, 1);
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
}

TEST(Scheduler, ATaskRunningPastItsLastInstructionIsParkedQuietly)
{
    Game g({add(1000, 1)});
    ASSERT_EQ(g.load_result, 0);
    // Running past the last instruction neither ends the game nor reports anything, and the add
    // runs once.
    EXPECT_FALSE(g.frames(5));
    EXPECT_EQ(g.value(1000), 1);
    EXPECT_EQ(g.reports(), "");
}

TEST(Scheduler, ErrorsCarryTheScriptLocation)
{
    w::Instruction bad = ins(49);  // block_close without a block
    bad.line = 42;
    Game g({bad});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    std::string r = g.reports();
    EXPECT_TRUE(g.reported(101300)) << r;
    EXPECT_NE(r.find("main.zvs"), std::string::npos) << r;
    EXPECT_NE(r.find("42"), std::string::npos) << r;
    // After the error, no script is current.
    EXPECT_EQ(g.e.vm.current_script, -1);
}

TEST(Scheduler, InactiveWindowPausesAndShiftsRunningTimers)
{
    Game g({add(1000, 1), wait_frames(1), ins(43, {txt(0, "SYSTEM_START")})});
    ASSERT_EQ(g.load_result, 0);
    PauseState& p = g.e.vm.scheduler.pause;
    // Four timers start at 100, and timer 2 is marked as not running. Running timers are shifted
    // by the time spent paused, and the stopped one stays at 100.
    g.e.proc.start_times = {100, 100, 100, 100};
    p.timer_running[2] = 0;

    // Keeping running while inactive: no pause at all.
    g.e.proc.main_window_active = false;
    update_pause(g.e);
    EXPECT_EQ(p.paused, 0);

    // Clearing this flag makes an inactive window pause the scheduler.
    p.keep_running_inactive = 0;
    update_pause(g.e);
    EXPECT_EQ(p.paused, 1);
    uint32_t since = p.paused_since;
    g.e.platform.clock().frame_elapsed(500);
    // d is measured on the clock rather than assumed to be 500.
    uint32_t d = g.e.now_ms() - since;
    g.e.proc.main_window_active = true;
    update_pause(g.e);
    EXPECT_EQ(p.paused, 0);
    EXPECT_EQ(g.e.proc.start_times, (std::array<uint32_t, 4>{100 + d, 100 + d, 100, 100 + d}));

    // While paused, the next instruction waits in the wrapper; a quit
    // request lets it go without running the instruction.
    g.e.proc.main_window_active = false;
    update_pause(g.e);
    g.e.set_quit_requested();
    g.e.vm.scheduler.current_task = &g.system_task();
    EXPECT_EQ(pause_wrapper(g.e), 1);
    EXPECT_EQ(g.value(1000), 0);
}

TEST(Scheduler, DeveloperEscapeNeedsAllFourCorners)
{
    Scheduler s;
    struct Step {
        int x, y;
        bool done;
    };
    for (auto [x, y, done] : std::initializer_list<Step>{
             {8, 8, false}, {500, 500, false}, {0, 1071, false}, {1911, 0, false}, {1911, 1071, true}, {0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(note_escape_corner(s, x, y, 1920, 1080), done);
    }
    EXPECT_EQ(s.escape_corners, 1);
}
