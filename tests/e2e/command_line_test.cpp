// The zarven command line seen from outside: where relative paths point,
// which mistakes stop it before the game starts and what it says, and that
// the README's option table lists what --help lists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/run_zarven.h"

using namespace zv::test;

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Shows one message and ends, so that the text log gets a line.
const char* message_script = "*SYSTEM_START\n"
                             "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5\n"
                             "message_settings layer=\"msg\" mode=1 delay=0\n"
                             "message_append_text \"hello\"\n"
                             "message_end\n"
                             "wait frames=3\n"
                             "end_program\n";

// The option names of `text` that stand at the start of a line of --help,
// or in the first column of the README's table: "--name" and "-x".
std::set<std::string> option_names(const std::string& text, const std::regex& line_start)
{
    std::set<std::string> names;
    std::istringstream in(text);
    const std::regex option(R"((^|[\s`,])(--?[a-zA-Z][a-z-]*))");
    for (std::string line; std::getline(in, line);) {
        std::smatch head;
        if (!std::regex_search(line, head, line_start))
            continue;
        std::string first = head[1];
        for (std::sregex_iterator it(first.begin(), first.end(), option), end; it != end; ++it)
            names.insert((*it)[2]);
    }
    return names;
}

}  // namespace

TEST(CommandLine, RelativePathsOfOptionsNameFilesBelowTheStartFolder)
{
    ScriptGame g("cli_paths");
    g.source("main.zvs", message_script);
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string start = g.root / "start";
    ASSERT_EQ(::mkdir(start.c_str(), 0700), 0);
    std::ofstream(start + "/events.txt") << "2 mouse move 1 1\n";
    // zarven.ini's own paths are below the game folder, where the file lies.
    std::ofstream(g.game + "/zarven.ini") << "screenshot-window = ini-window.png\n";

    RunOptions o = isolated(g.root);
    o.working_folder = start;
    RunResult r = run_zarven({"--game", "../game", "--headless", "--frames", "20", "--text-log", "log.txt",
                              "--audio-out", "mix.wav", "--screenshot", "shot.png", "--screenshot-at", "2:early.png",
                              "--dump-vars", "vars.json", "--input", "events.txt"},
                             o);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"log.txt", "mix.wav", "shot.png", "early.png", "vars.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(exists(start + "/" + name));
        EXPECT_FALSE(exists(g.game + "/" + name));
    }
    EXPECT_EQ(read_file(start + "/log.txt"), "hello\n");
    EXPECT_TRUE(exists(g.game + "/ini-window.png"));
    EXPECT_FALSE(exists(start + "/ini-window.png"));
}

TEST(CommandLine, AVariableDumpThatCannotBeWrittenFailsTheRun)
{
    ScriptGame g("cli_dump");
    g.source("main.zvs", "global int x = 1\n*SYSTEM_START\nend_program\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    RunResult ok = run_zarven({"--game", g.game, "--headless", "--frames", "5", "--dump-vars", g.root / "vars.json"},
                              isolated(g.root));
    EXPECT_EQ(ok.status, 0) << ok.err;
    RunResult r = run_zarven(
        {"--game", g.game, "--headless", "--frames", "5", "--dump-vars", g.root / "no-such-folder/vars.json"},
        isolated(g.root));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-such-folder/vars.json"), std::string::npos) << r.err;
}

TEST(CommandLine, ShortHelpAndVersionAndUnknownOptions)
{
    RunResult help = run_zarven({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: zarven"), std::string::npos);
    RunResult h = run_zarven({"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);

    RunResult version = run_zarven({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zarven ", 0), 0u) << version.out;
    RunResult v = run_zarven({"-V"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, version.out);

    for (const char* bogus : {"--bogus", "--bogus=1", "--Headless"}) {
        SCOPED_TRACE(bogus);
        RunResult r = run_zarven({bogus, "--headless"});
        EXPECT_EQ(r.status, 2);
        std::string name = std::string(bogus).substr(0, std::string(bogus).find('='));
        EXPECT_EQ(r.err, "zarven: unknown option '" + name + "' (see zarven --help)\n");
    }
}

TEST(CommandLine, AScreenshotAfterTheLastFrameIsRefusedAtStart)
{
    ScriptGame g("cli_shot_late");
    g.source("main.zvs", "*SYSTEM_START\nwhile 1\n  wait 1\nend\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string late = g.root / "late.png", last = g.root / "last.png";
    RunResult r = run_zarven({"--game", g.game, "--headless", "--frames", "5", "--screenshot-at", "10:" + late},
                             isolated(g.root));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zarven: --screenshot-at 10:" + late + " is after the last frame (--frames 5)\n");
    EXPECT_FALSE(exists(late));

    // The last frame itself is taken; zarven.ini's frame count counts too.
    RunResult ok = run_zarven({"--game", g.game, "--headless", "--frames", "5", "--screenshot-at", "5:" + last},
                              isolated(g.root));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(exists(last));
    std::ofstream(g.game + "/zarven.ini") << "frames = 3\n";
    RunResult ini = run_zarven({"--game", g.game, "--headless", "--screenshot-at", "4:" + late}, isolated(g.root));
    EXPECT_EQ(ini.status, 2);
    EXPECT_NE(ini.err.find("after the last frame (--frames 3)"), std::string::npos) << ini.err;
}

TEST(CommandLine, ScriptsThatDoNotDecodeSuggestTheScriptKey)
{
    ScriptGame g("cli_key");
    g.source("main.zvs", "global int x\n*SYSTEM_START\nx = 7\nend_program\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(10, {"--script-key", "B5E36C1A"});
    EXPECT_EQ(g.run.status, 1);
    EXPECT_NE(g.run.err.find("zarven: the script zvbin\\zvt00000.zbn does not decode with the script key B5E36C1A; "
                             "the key may be wrong (see --script-key)\n"),
              std::string::npos)
        << g.run.err;
    g.run_game(10);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.run.err.find("script key"), std::string::npos) << g.run.err;
}

TEST(CommandLine, TheReadmeListsTheOptionsOfHelp)
{
    RunResult help = run_zarven({"--help"});
    ASSERT_EQ(help.status, 0);
    // Lines of --help that describe options start with two spaces and a dash.
    // The names stand before the first gap of two spaces.
    std::set<std::string> from_help = option_names(help.out, std::regex(R"(^  (-.*?)(  |$))"));

    std::string readme = read_file(std::string(ZV_SOURCE_DIR) + "/README.md");
    // The table of the zarven section: from its header to the first line that
    // is no table row.
    auto table_start = readme.find("| Option | Meaning |");
    ASSERT_NE(table_start, std::string::npos);
    auto table_end = readme.find("\n\n", table_start);
    std::string table = readme.substr(table_start, table_end - table_start);
    std::set<std::string> from_readme = option_names(table, std::regex(R"(^\| ([^|]*) \|)"));

    EXPECT_GT(from_help.size(), 20u);
    EXPECT_EQ(from_readme, from_help);
}
