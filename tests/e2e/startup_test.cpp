// The real zarven binary, headless, on small projects.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/sjis.h"
#include "e2e/run_zarven.h"
#include "platform/files.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Writes the project into a fresh temporary folder. A failed write is recorded as a non-fatal
// failure, but the folder is still returned so the test can go on and show what the run makes of
// it.
TempDir write_game(const std::string& tag, const w::Project& p)
{
    TempDir dir(tag);
    EXPECT_TRUE(w::write_project(dir, p).ok());
    return dir;
}

}  // namespace

TEST(Startup, AMinimalProjectRunsItsFramesAndEndsCleanly)
{
    TempDir game = write_game("ok", minimal_project());
    // A leftover diagnostics file is planted before the run. The last check passes only if a clean
    // run removes it, not merely if the run avoids writing a new one.
    std::ofstream(game / "info.txt") << "stale";
    auto r = run_zarven({"--game", game, "--headless", "--frames", "30"}, isolated(game));
    EXPECT_EQ(r.status, 0) << r.err;
    // A clean run must print nothing at all on standard error, so even a notice here fails the
    // test.
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::ifstream(game / "info.txt").good());  // the stale diagnostics file is gone
}

TEST(Startup, ProjectFileFailuresReportTheirCodeAndExitOne)
{
    // Each case damages a valid project in one of two ways. It either edits a field of the project
    // before it is written, or it changes a file after the folder exists. `want` is the start of
    // the expected standard error, with the project's own message text where the code has one.
    struct Case {
        const char* tag;
        void (*damage)(w::Project&, const std::string& game);
        std::string want;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"nozvc", [](w::Project&, const std::string& game) { ::unlink((game + "/zvbin/zvc.zbn").c_str()); },
              "[error 104060]\n[zvbin\\zvc.zbn]ファイルが\n存在しません。\n"},
             {"version", [](w::Project& p, const std::string&) { p.version = 480; }, "[error 105000]\n"},
             {"width", [](w::Project& p, const std::string&) { p.config.width = 8193; }, "[error 901020]\n"},
             {"title", [](w::Project& p, const std::string&) { p.config.title = std::string(129, 'T'); },
              "[error 901000]\n"},
             {"cut", [](w::Project&, const std::string& game) { ::truncate((game + "/zvbin/zvt_list.zbn").c_str(), 10); },
              "[error 901040]\n[内部エラー]\n\nパックファイル[zvbin\\zvt_list.zbn]が\nオープンできませんでした。\n"},
         }) {
        SCOPED_TRACE(c.tag);
        w::Project p = minimal_project();
        TempDir game(c.tag);
        // The damage runs both before and after writing. Field edits made the first time are
        // written out, and repeating them is harmless. File edits the first time act on a folder
        // that does not hold the project yet, so they change nothing. The second call is the one
        // that deletes or truncates the written file.
        c.damage(p, game);
        ASSERT_TRUE(w::write_project(game, p).ok());
        c.damage(p, game);  // file damage applies after writing
        auto r = run_zarven({"--game", game, "--headless", "--frames", "5"}, isolated(game));
        EXPECT_EQ(r.status, 1);
        // Only a prefix is compared, so whatever the run prints after the error block does not
        // matter. `substr` cannot throw here, because its start is 0.
        EXPECT_EQ(r.err.substr(0, c.want.size()), c.want);
    }
}

TEST(Startup, ProjectTextsAreUsedForTheirCodes)
{
    w::Project p = minimal_project();
    // The same version that the "version" case damages, so the run is expected to stop with code
    // 105000.
    p.version = 480;
    // The project's own text for the code is stored as Shift JIS. The expected output below is
    // UTF-8, so the run must convert it when printing. The text must also replace, not follow, any
    // built-in wording, because the whole of standard error is compared.
    p.error_texts = {{105000, utf8_to_sjis("バージョンが違います。")}};
    TempDir game = write_game("text", p);
    auto r = run_zarven({"--game", game, "--headless"}, isolated(game));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "[error 105000]\nバージョンが違います。\n");
}

TEST(Startup, InfoShowsTheLibraryNoticeAndZvcfgNeverStartsTheGame)
{
    TempDir game = write_game("info", minimal_project());
    // The switch is written in upper case here and in lower case in the later tests, and both
    // reach the library notice.
    auto r = run_zarven({"--game", game, "--headless", "/INFO"}, isolated(game));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("[error 100000]\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("SDL2"), std::string::npos);
    // The libraries opened on first use are listed too, and this run that
    // played no movie, drew nothing and converted no sound loaded none.
    for (const char* lazy : {"FFmpeg\n", "libsndfile\n", "libglvnd\n"}) {
        const size_t at = r.err.find(lazy);
        ASSERT_NE(at, std::string::npos) << lazy;
        // The "not loaded" phrase must come before the next blank line after the library's name,
        // which is inside that library's own paragraph. If the phrase is missing, its `find` gives
        // npos, and the comparison fails even when there is no later blank line.
        EXPECT_LT(r.err.find("; not loaded in this run.", at), r.err.find("\n\n", at)) << lazy;
    }

    // After `--` the switch is not taken as a zarven option. It must open the settings tool and
    // exit 0 without running the game.
    auto cfg = run_zarven({"--game", game, "--headless", "--", "/zvcfg"}, isolated(game));
    EXPECT_EQ(cfg.status, 0);
    EXPECT_NE(cfg.err.find("settings tool"), std::string::npos);
}

// An empty folder shows the library notice and says what it looked for.
TEST(Startup, AFolderWithNoGameSaysWhatWasLookedFor)
{
    TempDir empty("nogame");
    auto r = run_zarven({"--game", empty, "--headless"}, isolated(empty));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("[error 100000]\n", 0), 0u) << r.err;
    // The folder is given relative, but the message names it by its absolute path. The line must
    // be the very last thing on standard error.
    const std::string line = "zarven: no game in " + absolute_path(empty) +
                             ": no zvbin folder, no .zpf archive and no compiler (see zarven --help)\n";
    // This guards the `substr` below, which would throw if standard error were shorter than the
    // expected line.
    ASSERT_GE(r.err.size(), line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);
}

// Without a frame there is no picture to write: the run says why it ended
// instead of failing to write one.
TEST(Startup, ARunEndedBeforeItsFirstFrameSaysWhyInsteadOfAScreenshot)
{
    // `argument` is an extra command-line switch; an empty string adds none, as checked by its
    // first character. `reason` is the ending the "no screenshot" line must carry for that way of
    // stopping early.
    struct Case {
        const char* tag;
        bool damaged;
        const char* argument;
        int status;
        std::string reason;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"info", false, "/info", 0, ": it was started with /info, for the library notices"},
             {"damaged", true, "", 1, ": an error ended it"},
         }) {
        SCOPED_TRACE(c.tag);
        w::Project p = minimal_project();
        if (c.damaged)
            p.version = 480;
        TempDir game = write_game(c.tag, p);
        const std::string shot = game / "shot.png";
        std::vector<std::string> args = {"--game", game, "--headless", "--screenshot", shot};
        if (*c.argument)
            args.push_back(c.argument);
        auto r = run_zarven(args, isolated(game));
        EXPECT_EQ(r.status, c.status);
        const std::string want = "zarven: no screenshot " + shot + ": the run ended before its first frame" + c.reason + "\n";
        ASSERT_GE(r.err.size(), want.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want);
        // The run must explain itself instead of trying and failing to write the picture, so the
        // write error must never appear.
        EXPECT_EQ(r.err.find("cannot write screenshot"), std::string::npos) << r.err;
    }
}

// The licence text of "/info" has a notice for every library the program
// loads, read from the program's own list of needed libraries.
TEST(Startup, InfoHasANoticeForEveryLibraryTheProgramLinks)
{
    RunOptions readelf;
    readelf.binary = "/usr/bin/readelf";
    if (::access(readelf.binary.c_str(), X_OK) != 0)
        GTEST_SKIP() << "readelf is not installed";
    // `run_zarven` runs whatever binary the options name. Here it lists the dynamic section of the
    // zarven executable.
    auto dynamic = run_zarven({"-d", ZARVEN_BIN}, readelf);
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;

    TempDir game = write_game("notices", minimal_project());
    auto info = run_zarven({"--game", game, "--headless", "/info"}, isolated(game));
    ASSERT_EQ(info.status, 0) << info.err;

    struct Library {
        const char* soname_prefix;
        const char* notice;  // empty: part of the system, no notice needed
    };
    // A soname matches an entry when it starts with that entry's prefix. The trailing dots keep
    // prefixes apart: "libvorbis." does not match "libvorbisfile.so". The loop below does not stop
    // at the first match, so the last matching entry wins. An empty notice only excuses the
    // library from having a notice. Any linked library missing from this table fails the test.
    constexpr Library LIBRARIES[] = {
        {"libSDL2", "SDL2"}, {"libz.", "zlib"}, {"libdeflate.", "libdeflate"}, {"libpng", "libpng"},
        {"libjpeg.", "libjpeg"}, {"libsnappy.", "Snappy"}, {"libc.", ""}, {"libm.", ""}, {"libstdc++.", ""}, {"libgcc_s.", ""},
        {"ld-linux", ""}, {"libpthread.", ""}, {"libdl.", ""}, {"librt.", ""},
        {"libogg.", "libogg"}, {"libvorbis.", "libvorbis"}, {"libvorbisfile.", "libvorbis"},
        {"libsndfile.", "libsndfile"}, {"libsamplerate.", "libsamplerate"},
        {"libfreetype.", "FreeType"}, {"libfontconfig.", "Fontconfig"}, {"libsystemd.", "libsystemd"},
        {"libEGL.", "libglvnd"}, {"libGLESv2.", "libglvnd"},
        {"libavformat.", "FFmpeg"}, {"libavcodec.", "FFmpeg"}, {"libavutil.", "FFmpeg"},
        {"libswscale.", "FFmpeg"}, {"libswresample.", "FFmpeg"},
    };
    std::istringstream lines(dynamic.out);
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find("Shared library: [");
        if (line.find("(NEEDED)") == std::string::npos || open == std::string::npos)
            continue;
        // The soname is read from between "Shared library: [" (17 characters) and the next "]".
        // For example, "0x1 (NEEDED) Shared library: [libz.so.1]" gives "libz.so.1".
        const std::string soname = line.substr(open + 17, line.find(']', open) - open - 17);
        SCOPED_TRACE(soname);
        ++needed;
        const Library* known = nullptr;
        for (const Library& l : LIBRARIES)
            if (soname.rfind(l.soname_prefix, 0) == 0)
                known = &l;
        ASSERT_NE(known, nullptr) << "a linked library without a notice";
        if (*known->notice) {
            // The notice title must stand on a line of its own. A name that only appears inside
            // other text, such as a licence body, does not count.
            EXPECT_NE(info.err.find("\n" + std::string(known->notice) + "\n"), std::string::npos) << info.err;
        }
    }
    // If readelf's output had no lines in the expected form, the loop would check nothing. This
    // makes that case fail instead of passing with no checks.
    EXPECT_GT(needed, 0) << dynamic.out;
}

TEST(Startup, WithoutDisplayItSaysSoAndSuggestsHeadless)
{
    TempDir game = write_game("nodisplay", minimal_project());
    RunOptions o = isolated(game);
    // Both display variables are emptied and the video driver is forced to x11, with `--headless`
    // left out, so opening a window has to fail.
    o.env["DISPLAY"] = "";
    o.env["WAYLAND_DISPLAY"] = "";
    o.env["SDL_VIDEODRIVER"] = "x11";
    auto r = run_zarven({"--game", game, "--frames", "1"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--headless"), std::string::npos);
    // Exactly one newline means the whole report is a single line, with no library notice or error
    // block before it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST(Startup, ResourceTrailerWithZeroOffsetShowsFS)
{
    TempDir dir("trailer");
    std::string exe = dir / "game";
    {
        std::ifstream in(ZARVEN_BIN, std::ios::binary);
        std::ofstream out(exe, std::ios::binary);
        out << in.rdbuf();
        // Twelve bytes are appended: the six-character marker and six zero bytes. This is the
        // zero-offset trailer named in the test.
        out.write("ZV_RES\0\0\0\0\0\0", 12);
    }
    ::chmod(exe.c_str(), 0755);
    RunOptions o = isolated(dir);
    o.binary = exe;
    auto r = run_zarven({"--game", dir, "--headless"}, o);
    EXPECT_EQ(r.status, 0);
    // Standard error is compared in full. This run must print only this notice, with no error
    // code.
    EXPECT_EQ(r.err, "[notice ]\nFS\n");
}

TEST(Startup, DeclaredVariablesAreDumpedAsJson)
{
    w::Project p = minimal_project();
    w::Declaration a;
    a.number = 1000;
    // A one-dimensional array of three elements whose initial value 7 fills every element, which
    // gives [7,7,7] in the dump.
    a.dimensions = {3};
    a.integer = 7;
    w::Declaration b;
    b.number = 1001;
    b.type = 3;
    // The initial string is stored in Shift JIS. The dump must show it as UTF-8, with the double
    // quote escaped for JSON.
    b.string_code = w::string_literal(utf8_to_sjis("あ\"b"));
    w::Declaration local;  // belongs to script 0, applied when "SYSTEM" enters it at start
    local.kind = 2;
    local.number = 1002;
    p.declarations = {a, b, local};
    p.variable_count = 1100;
    TempDir game = write_game("dump", p);
    auto r = run_zarven({"--game", game, "--headless", "--frames", "1", "--dump-vars", game / "vars.json"},
                        isolated(game));
    EXPECT_EQ(r.status, 0) << r.err;
    // Each declared variable is dumped as one object per line, in number order, and the last line
    // has no trailing comma. The local declaration with no initial value reads 0 and has no
    // dimensions.
    EXPECT_EQ(read_file(game / "vars.json"),
              "{\"variables\":[\n"
              "{\"number\":1000,\"type\":\"integer\",\"dimensions\":[3],\"values\":[7,7,7]},\n"
              "{\"number\":1001,\"type\":\"string\",\"dimensions\":[],\"values\":[\"あ\\\"b\"]},\n"
              "{\"number\":1002,\"type\":\"integer\",\"dimensions\":[],\"values\":[0]}\n"
              "]}\n");
}
