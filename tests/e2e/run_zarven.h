// Runs the real zarven binary and captures what a user would see.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/variable_dump.h"
#include "support/temp_dir.h"
#include "zvwriter/writer.h"

namespace zv::test {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed or timed out
    std::string out;
    std::string err;
    long peak_memory_kib = 0;  // the process's peak resident memory
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to (or, with empty value, removed from) the environment
    int timeout_ms = 30000;
    std::string binary;  // default: the zarven under test
    std::string working_folder;  // the folder the program starts in; default: the test's own
};

RunResult run_zarven(const std::vector<std::string>& args, const RunOptions& options = {});

// A zarven started in the background, for tests that act on the running
// process; finish() waits for its end (at most the options' time-out, then
// it is killed) and gives what it printed. A process never finished is
// killed when the object goes.
class RunningZarven {
public:
    explicit RunningZarven(const std::vector<std::string>& args, const RunOptions& options = {});
    ~RunningZarven();
    RunningZarven(const RunningZarven&) = delete;
    RunningZarven& operator=(const RunningZarven&) = delete;

    int pid() const { return pid_; }
    RunResult finish();

private:
    int pid_ = -1;
    int out_ = -1, err_ = -1;
    int timeout_ms_;
};
// zvtool with `args`.
RunResult run_zvtool(const std::vector<std::string>& args);

// Options whose runtime folder (instance locks), data folder (saves,
// settings) and configuration folder (the registry file) lie below `folder`, so that runs never meet unless a test wants
// them to and nothing is left in the user's home.
RunOptions isolated(const std::string& folder);

// A minimal project that loads: one empty script and the start label.
writer::Project minimal_project();

std::string read_file(const std::string& path);
VariableDump read_variable_dump(const std::string& path);

// A game made from script sources below a temporary folder: "src" holds the
// sources, zvtool compiles them into "game", and zarven runs that headless,
// isolated below the folder, dumping its variables.
struct ScriptGame {
    TempDir root;
    std::string src, game;
    RunResult compile, run;
    VariableDump vars;

    explicit ScriptGame(std::string_view tag);

    // Writes `text` as src/<name>.
    void source(const std::string& name, std::string_view text) const;
    // Writes `data` as game/<name>, for the files a script loads.
    void file(const std::string& name, std::string_view data) const;
    // Compiles src into game; false when zvtool refused (see `compile`).
    bool compile_sources();
    // Runs game for `frames` frames, with `extra` arguments after the usual
    // ones; `run` and `vars` hold what came of it.
    void run_game(int frames, const std::vector<std::string>& extra = {});
    // Compiles, then runs when that worked; false when it did not.
    bool play(int frames, const std::vector<std::string>& extra = {});
};

// A game of the given sources (file name to text), compiled and run for
// `frames` frames; a game that ends itself stops earlier.
ScriptGame compile_and_run(std::string_view tag, const std::map<std::string, std::string>& sources, int frames = 600,
                           const std::vector<std::string>& extra = {});

}  // namespace zv::test
