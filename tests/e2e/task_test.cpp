// Tasks created, ordered, parked and resumed by a compiled script, run by the
// real zarven headless; the results are read back from --dump-vars.
#include <gtest/gtest.h>

#include "e2e/run_zarven.h"

using namespace zv::test;

TEST(Tasks, RunInOrderAndAParkedTaskResumesFromItsStateString)
{
    // "a" and "b" trace their parameter each frame, the higher key first.
    // "p" counts inside a block and a loop; its state is taken, it is parked,
    // sent on a detour (where it parks itself), and its state string puts it
    // back inside its loop, which it then finishes.
    auto o = compile_and_run("tasks", {{"main.zvs", R"(
global int trace, resumed, detour_runs, p_done, same_state, b_order, p_run_a, p_loops, b_gone
global str saved, again
*SYSTEM_START
task_control task="a" label="worker" order=20 int_1=1
task_control task="b" label="worker" order=30 int_1=2
task_control task="p" label="parked" order=5
wait 3
task_info task="b" result=&b_order order=1
task_info task="p" result=&saved state=1
task_info task="p" result=&p_loops loop_depth=1
task_control task="p" run_a=0
wait 2
task_control task="p" label="detour" run_a=1
wait 2
task_control task="p" state=saved run_a=1
task_info task="p" result=&again state=1
same_state = saved == again
task_info task="p" result=&p_run_a run_a=1
wait 10
task_info task="b" result=&b_gone exists=1
end_program

*worker
loop 3
    trace = trace * 10 + sys_task_int[1]
    wait 1
end
end_task

*parked
if 1
    loop 6
        resumed += 1
        wait 1
    end
end
p_done = 1
end_task

*detour
detour_runs += 1
task_control run_a=0
wait 1
end_task
)"}}, 200);
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[212121]");  // trace
    EXPECT_EQ(o.vars.values(1001), "[6]");       // all six iterations, across the detour
    EXPECT_EQ(o.vars.values(1002), "[1]");       // the detour ran once
    EXPECT_EQ(o.vars.values(1003), "[1]");       // p left its block and loop normally
    EXPECT_EQ(o.vars.values(1004), "[1]");       // the restored task gives the same string
    EXPECT_EQ(o.vars.values(1005), "[30]");
    EXPECT_EQ(o.vars.values(1006), "[1]");
    EXPECT_EQ(o.vars.values(1007), "[1]");  // one open counted loop when the state was taken
    EXPECT_EQ(o.vars.values(1008), "[0]");  // an ended task reads as missing
    // One block, no call, one counted loop, and the script's name at the end.
    std::string saved = o.vars.values(1009);
    EXPECT_EQ(saved.rfind("[\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008ab", 0), 0u) << saved;
    EXPECT_NE(saved.find("aaaaaaaimain.zvs\"]"), std::string::npos) << saved;
}

TEST(Tasks, ADamagedStateStringStopsWithItsError)
{
    auto o = compile_and_run("badstate", {{"main.zvs", R"(
global int after
*SYSTEM_START
task_control task="p" label="idle"
task_control task="p" state="not a state"
after = 1
end_program
*idle
wait 1000
)"}}, 200);
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 1);
    EXPECT_NE(o.run.err.find("[error 900000]"), std::string::npos) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[0]");
}
