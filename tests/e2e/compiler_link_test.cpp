// An author's folder of script sources, with zvtool linked in as the
// compiler "system/ZVCom/ZVCom": zarven compiles the scripts at start and
// runs them, or shows the compiler's errors and does not start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e/run_zarven.h"

using namespace zv::test;

namespace {

const char* const GOOD = R"(global int answer = 0
global str said = ""
*SYSTEM_START
answer = 6 * 7
said = "compiled at start"
end_program
)";

struct Folder {
    std::string root, game;
};

// `compiler` is the path of the compiler below the game folder, or empty.
Folder author_folder(const std::string& tag, const std::string& source_dir, const std::string& source,
                     const std::string& compiler)
{
    Folder f;
    f.root = temp_folder(tag);
    f.game = f.root + "/game";
    ::mkdir(f.game.c_str(), 0755);
    std::string src = source_dir.empty() ? f.game : f.game + "/" + source_dir;
    ::mkdir(src.c_str(), 0755);
    std::ofstream(src + "/main.zvs") << source;
    if (!compiler.empty()) {
        std::string at = f.game;
        for (size_t pos = 0, next; (next = compiler.find('/', pos)) != std::string::npos; pos = next + 1) {
            at = f.game + "/" + compiler.substr(0, next);
            ::mkdir(at.c_str(), 0755);
        }
        EXPECT_EQ(::symlink(ZVTOOL_BIN, (f.game + "/" + compiler).c_str()), 0);
    }
    return f;
}

RunResult run(const Folder& f)
{
    RunOptions o;
    o.env["XDG_RUNTIME_DIR"] = f.root;
    o.env["XDG_DATA_HOME"] = f.root + "/data";
    return run_zarven({"--game", f.game, "--headless", "--frames", "30", "--dump-vars", f.root + "/vars.json"}, o);
}

}  // namespace

TEST(CompilerLink, SourcesCompileAtStartAndTheGameRuns)
{
    struct Case {
        const char* tag;
        const char* source_dir;
        const char* compiler;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"link_src", "src", "system/ZVCom/ZVCom"},
             {"link_top", "", "system/ZVCom/ZVCom"},
             {"link_case", "Src", "System/zvcom/ZVCOM.EXE"},
         }) {
        SCOPED_TRACE(c.tag);
        Folder f = author_folder(c.tag, c.source_dir, GOOD, c.compiler);
        RunResult r = run(f);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string vars = read_file(f.root + "/vars.json");
        EXPECT_NE(vars.find("\"values\":[42]"), std::string::npos) << vars;
        EXPECT_NE(vars.find("compiled at start"), std::string::npos) << vars;
        // The compiled files came through memory: nothing was written to disk.
        struct stat st {};
        EXPECT_NE(::stat((f.game + "/zvbin").c_str(), &st), 0);
    }
}

TEST(CompilerLink, CompileErrorsAreShownAndTheEngineDoesNotStart)
{
    Folder f = author_folder("link_error", "src", "*SYSTEM_START\nanswer = 1\nno_such_command 3\n", "system/ZVCom/ZVCom");
    RunResult r = run(f);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("main.zvs:2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("main.zvs:3:"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(f.root + "/vars.json").find("\"number\":1000"), std::string::npos);
}

TEST(CompilerLink, WithoutCompilerOrCompiledProjectTheNoticeEndsStartUp)
{
    Folder f = author_folder("link_none", "src", GOOD, "");
    RunResult r = run(f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("[error 100000]\n", 0), 0u) << r.err;
}
