// Script VM speed: a counted loop of integer arithmetic, array element
// updates and string building, run by the scheduler on a compiled project,
// against the same computation in Lua 5.4 embedded in this process. Prints
// ns per executed instruction, ns per source statement for both, and the
// ratio. Also counts the heap allocations of a warmed-up batch through a
// counting global operator new.
#include <lua.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "compiler/compiler.h"
#include "shell/shell.h"
#include "platform/platform.h"
#include "vm/vm.h"

// ---- allocation counting ----

namespace {
// Counts every call to the global operator new for the whole process. Relaxed ordering is enough
// because only before/after totals are compared.
std::atomic<uint64_t> g_allocations{0};
}

// Replaces global new so each allocation is counted. A zero-size request becomes malloc(1) so a
// distinct pointer is still returned, and failure throws bad_alloc as the standard requires. The
// array form forwards here and is counted too.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Every delete form calls free, matching the malloc in operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace zv;

namespace {

using Clock = std::chrono::steady_clock;

// Iterations per batch; one batch runs per frame (and per Lua call).
constexpr int BATCH = 200000;
// The first batch is thrown away, so timings are the best of the remaining 6.
constexpr int ROUNDS = 7;  // batches; the first one warms up
// Source statements executed per iteration: the four assignments, the
// condition, and the reset every 100th iteration.
constexpr double STATEMENTS_PER_ITERATION = 5.01;

// BATCH and ROUNDS are text placeholders replaced before compiling. The outer `loop -1` repeats
// until end_program, and `wait 1` ends the frame, so each run_frame call executes one batch.
const char* ZARVEN_SOURCE = R"(
global int i, t, rounds, a[16]
global str s
*SYSTEM_START
loop -1
    loop BATCH
        i += 1
        t = t + i * 3 % 7
        a[i % 16] = a[i % 16] + i
        s = s + str(i * 3)
        if i % 100 == 0
            s = ""
        end
    end
    rounds += 1
    if rounds == ROUNDS
        end_program
    end
    wait 1
end
)";

// Lua tables index from 1, so `a[i % 16 + 1]` spans 1..16 where the script's `a[i % 16]` spans
// 0..15. `result` sums the same 16 cells so the totals can be compared.
const char* LUA_SOURCE = R"(
local i, t, s = 0, 0, ""
local a = {}
for k = 1, 16 do a[k] = 0 end
function batch(n)
    for _ = 1, n do
        i = i + 1
        t = t + i * 3 % 7
        a[i % 16 + 1] = a[i % 16 + 1] + i
        s = s .. tostring(i * 3)
        if i % 100 == 0 then
            s = ""
        end
    end
end
function result()
    local sum = 0
    for k = 1, 16 do sum = sum + a[k] end
    return t, sum, s
end
)";

// Each search resumes after the inserted text, so a replacement that contains `from` cannot loop
// forever. The search is case-sensitive, so the script's lowercase `rounds` is left alone.
std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Measured {
    // `best_seconds` starts huge so the first measured batch always replaces it; `ok` stays false
    // on every early return.
    double best_seconds = 1e30;  // fastest batch
    uint64_t instructions = 0;   // per batch
    uint64_t allocations = 0;    // in one warmed-up batch
    int64_t t = 0, sum = 0;
    std::string s;
    bool ok = false;
};

Measured run_zarven_batches(const std::string& folder)
{
    Measured m;
    std::string source = replace_all(ZARVEN_SOURCE, "ROUNDS", std::to_string(ROUNDS));
    source = replace_all(source, "BATCH", std::to_string(BATCH));
    auto compiled = compiler::compile({{"main.zvs", source}}, "vm_bench", compiler::default_commands());
    if (!compiled.ok) {
        for (const auto& d : compiled.errors)
            std::fprintf(stderr, "%s\n", compiler::format_diagnostic(d).c_str());
        return m;
    }
    if (!writer::write_project(folder, compiled.project).ok()) {
        std::fprintf(stderr, "cannot write the project below %s\n", folder.c_str());
        return m;
    }

    // The platform is given /dev/null for its output.
    std::FILE* devnull = std::fopen("/dev/null", "w");
    auto platform = create_headless_platform(false, devnull);
    {
        Engine e(*platform);
        e.options.game_folder = folder;
        e.options.headless = true;
        if (process_start(e) != 0 || initialise_engine(e) != 0) {
            std::fprintf(stderr, "the engine did not start\n");
            std::fclose(devnull);
            return m;
        }
        // Stops early once the program has asked to quit. Round 0 only warms up. `instructions`
        // keeps the last measured batch's count, while `allocations` keeps the largest count seen
        // in any warmed batch.
        for (int round = 0; round < ROUNDS && !e.quit_requested(); ++round) {
            uint64_t executed = e.vm.scheduler.executed;
            uint64_t allocations = g_allocations.load();
            auto start = Clock::now();
            run_frame(e);
            double took = seconds_since(start);
            if (round == 0)
                continue;
            m.best_seconds = std::min(m.best_seconds, took);
            m.instructions = e.vm.scheduler.executed - executed;
            m.allocations = std::max(m.allocations, g_allocations.load() - allocations);
        }
        const auto& vars = e.vm.variables;
        // Results are read only when the variable table has these slots, with 16 integers in one
        // of them. `ok` also requires that the engine reports a quit request.
        if (vars.size() > 1004 && !vars[1001].integers.empty() && vars[1003].integers.size() == 16 &&
            !vars[1004].strings.empty()) {
            m.t = vars[1001].integers[0];
            for (int64_t v : vars[1003].integers)
                m.sum += v;
            m.s = vars[1004].strings[0];
            m.ok = e.quit_requested();
        }
        shutdown_engine(e);
    }
    // The platform is destroyed before /dev/null is closed, so the file outlives the platform that
    // was handed it.
    platform.reset();
    std::fclose(devnull);
    return m;
}

Measured run_lua_batches()
{
    Measured m;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, LUA_SOURCE) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return m;
    }
    for (int round = 0; round < ROUNDS; ++round) {
        lua_getglobal(L, "batch");
        lua_pushinteger(L, BATCH);
        auto start = Clock::now();
        // Only the protected call is timed, not pushing the function and its argument. On error,
        // the message is on top of the stack.
        int rc = lua_pcall(L, 1, 0, 0);
        double took = seconds_since(start);
        if (rc != LUA_OK) {
            std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
            lua_close(L);
            return m;
        }
        if (round > 0)
            m.best_seconds = std::min(m.best_seconds, took);
    }
    lua_getglobal(L, "result");
    // The three results sit at -3, -2 and -1. A missing string is read as empty.
    if (lua_pcall(L, 0, 3, 0) == LUA_OK) {
        m.t = lua_tointeger(L, -3);
        m.sum = lua_tointeger(L, -2);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        m.s.assign(text ? text : "", length);
        m.ok = true;
    }
    lua_close(L);
    return m;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/zvvmbenchXXXXXX";
    // mkdtemp fills in the X's in place, so `pattern` then holds the real folder name.
    if (!::mkdtemp(pattern))
        return 1;
    const std::string root = pattern;
    // The start-up guard lives in the runtime folder; keep it private.
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);

    Measured z = run_zarven_batches(root + "/game");
    Measured lua = run_lua_batches();
    // The scratch folder is removed before the results are checked, so it is gone on failure as
    // well.
    std::system(("rm -rf '" + root + "'").c_str());
    if (!z.ok || !lua.ok) {
        std::fprintf(stderr, "a run failed (zarven %d, lua %d)\n", int(z.ok), int(lua.ok));
        return 1;
    }
    // Timings are printed only when both runs computed the same t, sum and s.
    if (z.t != lua.t || z.sum != lua.sum || z.s != lua.s) {
        std::fprintf(stderr, "results differ: zarven t=%lld sum=%lld s=\"%s\"; lua t=%lld sum=%lld s=\"%s\"\n",
                     (long long)z.t, (long long)z.sum, z.s.c_str(), (long long)lua.t, (long long)lua.sum,
                     lua.s.c_str());
        return 1;
    }

    // 200000 * 5.01 = 1,002,000 statements per batch.
    const double statements = BATCH * STATEMENTS_PER_ITERATION;
    const double z_ns = z.best_seconds * 1e9, lua_ns = lua.best_seconds * 1e9;
    std::printf("counted loop, %d iterations per batch, best of %d batches (results agree: t=%lld, sum=%lld)\n",
                BATCH, ROUNDS - 1, (long long)z.t, (long long)z.sum);
    std::printf("zarven: %.2f instructions/iteration, %.2f ns/instruction, %.2f ns/statement\n",
                double(z.instructions) / BATCH, z_ns / double(z.instructions), z_ns / statements);
    std::printf("lua 5.4 (locals): %.2f ns/statement\n", lua_ns / statements);
    // Both runs perform the same number of statements, so the ratio of batch times equals the
    // ratio per statement.
    std::printf("ratio zarven/lua per statement: %.2f (goal: at most 1.00)\n", z_ns / lua_ns);
    std::printf("zarven heap allocations in a warmed-up batch: %llu (%.4f per iteration)\n",
                (unsigned long long)z.allocations, double(z.allocations) / BATCH);
    return 0;
}
