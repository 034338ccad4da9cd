// An author's folder of script sources, with zvtool linked in as the
// compiler "system/ZVCom/ZVCom": zarven compiles the scripts at start and
// runs them, or shows the compiler's errors and does not start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e/run_zarven.h"
#include "platform/files.h"

using namespace zv::test;

namespace {

const char* const GOOD = R"(global int answer = 0
global str said = ""
*SYSTEM_START
answer = 6 * 7
said = "compiled at start"
end_program
)";

// `compiler` is the path of the compiler below the game folder, or empty.
ScriptGame author_folder(const std::string& tag, const std::string& source_dir, const std::string& source,
                         const std::string& compiler)
{
    ScriptGame g(tag);
    std::string src = source_dir.empty() ? g.game : g.game + "/" + source_dir;
    ::mkdir(src.c_str(), 0755);
    std::ofstream(src + "/main.zvs") << source;
    if (!compiler.empty()) {
        for (size_t pos = 0, next; (next = compiler.find('/', pos)) != std::string::npos; pos = next + 1)
            ::mkdir((g.game + "/" + compiler.substr(0, next)).c_str(), 0755);
        EXPECT_EQ(::symlink(ZVTOOL_BIN, (g.game + "/" + compiler).c_str()), 0);
    }
    return g;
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
        ScriptGame g = author_folder(c.tag, c.source_dir, GOOD, c.compiler);
        g.run_game(30);
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.vars.values(1000), "[42]") << g.vars.text();
        EXPECT_EQ(g.vars.values(1001), "[\"compiled at start\"]") << g.vars.text();
        // The compiled files came through memory: nothing was written to disk.
        struct stat st {};
        EXPECT_NE(::stat((g.game + "/zvbin").c_str(), &st), 0);
    }
}

TEST(CompilerLink, CompileErrorsAreShownAndTheEngineDoesNotStart)
{
    ScriptGame g = author_folder("link_error", "src", "*SYSTEM_START\nanswer = 1\nno_such_command 3\n", "system/ZVCom/ZVCom");
    g.run_game(30);
    EXPECT_EQ(g.run.status, 1);
    EXPECT_NE(g.run.err.find("main.zvs:2:"), std::string::npos) << g.run.err;
    EXPECT_NE(g.run.err.find("main.zvs:3:"), std::string::npos) << g.run.err;
    EXPECT_EQ(g.vars.find(1000), nullptr) << g.vars.text();
}

TEST(CompilerLink, WithoutCompilerOrCompiledProjectTheNoticeEndsStartUp)
{
    ScriptGame g = author_folder("link_none", "src", GOOD, "");
    g.run_game(30);
    EXPECT_EQ(g.run.status, 1);
    EXPECT_EQ(g.run.err.rfind("[error 100000]\n", 0), 0u) << g.run.err;
    const std::string line = "zarven: no game in " + zv::absolute_path(g.game) +
                             ": no zvbin folder, no .zpf archive and no compiler (see zarven --help)\n";
    ASSERT_GE(g.run.err.size(), line.size());
    EXPECT_EQ(g.run.err.substr(g.run.err.size() - line.size()), line);
}
