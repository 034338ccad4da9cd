// The translator's tools, run as a translator runs them: zvtool disasm,
// text extract, text apply and text check on compiled games, and zarven on
// the results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/run_zarven.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// Every source folder of the sample games: the folders below demo/ that
// hold scripts, so that a new sample game is covered as soon as it lands.
std::vector<fs::path> sample_game_sources()
{
    // Each folder that directly holds a .zvs script is recorded once, however many scripts it
    // holds.
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overloads end the walk at the first failure instead of throwing, so a missing
    // ZV_SAMPLE_GAMES gives an empty list, which the test reports.
    for (auto it = fs::recursive_directory_iterator(ZV_SAMPLE_GAMES, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".zvs" &&
            std::find(out.begin(), out.end(), it->path().parent_path()) == out.end())
            out.push_back(it->path().parent_path());
    }
    // A folder whose parent is already a source folder is part of it.
    std::vector<fs::path> roots;
    for (const fs::path& p : out)
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& q) {
                // The appended "/" keeps demo/ab from counting as inside demo/a; when demo/a and
                // demo/a/sub are both found, only demo/a is kept and compiled as one project.
                return q != p && p.native().rfind(q.native() + "/", 0) == 0;
            }))
            roots.push_back(p);
    return roots;
}

// Each compiled file in a's zvbin folder must have a file of the same name in b's zvbin with
// identical bytes.
void expect_same_project(const std::string& a, const std::string& b)
{
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(a + "/zvbin")) {
        SCOPED_TRACE(entry.path().string());
        std::string other = b + "/zvbin/" + entry.path().filename().string();
        // A failed ASSERT returns from this helper, not from the test, at the first missing file.
        ASSERT_TRUE(fs::exists(other));
        EXPECT_TRUE(read_file(entry.path()) == read_file(other));
        ++files;
    }
    // The loop passes trivially over an empty zvbin, so the count must exceed seven for the
    // comparison to mean anything.
    EXPECT_GT(files, 7u);
}

TEST(Translation, SampleGamesDisassembleIntoSourceThatCompilesBack)
{
    auto games = sample_game_sources();
    ASSERT_FALSE(games.empty()) << "no sample game below " << ZV_SAMPLE_GAMES;
    for (const fs::path& src : games) {
        SCOPED_TRACE(src.string());
        TempDir dir("disasm");
        // Each game gets its own temporary folder, holding game, source and again side by side.
        auto first = run_zvtool({"compile", src.string(), "-o", dir / "game"});
        ASSERT_EQ(first.status, 0) << first.err;
        auto disasm = run_zvtool({"disasm", dir / "game", "-o", dir / "source"});
        ASSERT_EQ(disasm.status, 0) << disasm.err;
        // Disassembly must not warn: any stderr output fails the test even when the status is 0.
        EXPECT_EQ(disasm.err, "");
        auto again = run_zvtool({"compile", dir / "source", "-o", dir / "again"});
        ASSERT_EQ(again.status, 0) << again.err;
        expect_same_project(dir / "game", dir / "again");
    }
}

// The built sample games (folders below the build's demo/ that hold a
// compiled project), each run as a player would.
std::vector<fs::path> built_sample_games()
{
    std::vector<fs::path> out;
    std::error_code ec;
    // The walk stops at errors in the same way; a game is the folder above a zvbin folder that
    // holds zvcfg.zbn.
    for (auto it = fs::recursive_directory_iterator(ZV_SAMPLE_BUILDS, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().filename() == "zvcfg.zbn" && it->path().parent_path().filename() == "zvbin")
            out.push_back(it->path().parent_path().parent_path());
    return out;
}

// Clicks every 30 frames at one place, so that a title menu's first item
// starts the game and click waits pass.
std::string clicks(const std::string& path, int frames)
{
    // For frames = 900 the pointer moves at frame 30, then presses at 60, 90 … 870, each released
    // one frame later.
    std::string text = "30 mouse move 150 250\n";
    for (int f = 60; f < frames; f += 30)
        text += std::to_string(f) + " mouse down left\n" + std::to_string(f + 1) + " mouse up left\n";
    // The temporary stream is flushed and closed at the end of this statement, before the path
    // reaches zarven.
    std::ofstream(path) << text;
    return path;
}

std::string text_log(const std::string& game, const TempDir& dir, const std::string& tag, int frames,
                     const std::string& input = "")
{
    // Each tag gets its own log file and its own folder for isolated, so the before and after runs
    // of one test share no files.
    const std::string log = dir / (tag + ".log");
    std::vector<std::string> args = {"--game", game, "--headless", "--frames", std::to_string(frames), "--text-log",
                                     log};
    if (!input.empty())
        args.insert(args.end(), {"--input", input});
    auto r = run_zarven(args, isolated(dir / tag));
    // Only a status of -1 fails here; the callers judge the run by the log text.
    EXPECT_NE(r.status, -1) << r.err;
    return read_file(log);
}

// A copy of `game` whose every file is in one archive, as a packed game
// ships.
std::string packed_copy(const std::string& game, const TempDir& dir, const std::string& tag)
{
    std::string folder = dir / tag;
    fs::create_directories(folder);
    // The archive is written as data.zpf inside the new folder, which then stands for the game;
    // update archives are later written beside it.
    auto r = run_zvtool({"pack", game, "-o", folder + "/data.zpf", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    return folder;
}

TEST(Translation, EnglishCopyOfTheSampleGamesShowsTheSameTexts)
{
    // extract -> msgen (every translation equal to its original) -> apply:
    // the packed game with the update archive shows what it showed before.
    auto games = built_sample_games();
    ASSERT_FALSE(games.empty()) << "no built sample game below " << ZV_SAMPLE_BUILDS << " (build demo_game)";
    for (const fs::path& built : games) {
        SCOPED_TRACE(built.string());
        TempDir dir("msgen");
        const int frames = 900;
        // The packed copy is the game in every run, so the update archive is the only change
        // between the two logs.
        std::string game = packed_copy(built, dir, "packed");
        std::string input = clicks(dir / "clicks.txt", frames);
        // One click file drives both runs, so the same texts come up in the same order.
        std::string before = text_log(game, dir, "before", frames, input);
        EXPECT_NE(before, "");
        auto pot = run_zvtool({"text", "extract", game, "-o", dir / "game.pot"});
        ASSERT_EQ(pot.status, 0) << pot.err;
        // gettext's msgen fills each msgstr with its msgid, giving a translation equal to the
        // original.
        auto en = run_zarven({dir / "game.pot", "-o", dir / "en.po"}, {{}, 30000, "/usr/bin/msgen"});
        ASSERT_EQ(en.status, 0) << en.err;
        auto applied = run_zvtool({"text", "apply", game, dir / "en.po", "-o", game + "/update9.zpf"});
        ASSERT_EQ(applied.status, 0) << applied.err;
        EXPECT_TRUE(fs::exists(game + "/update9.zpf"));
        // Equal logs show that an update archive of unchanged texts alters nothing the player
        // sees.
        EXPECT_EQ(text_log(game, dir, "after", frames, input), before);
    }
}

const char* const SMALL_GAME =
    "*SYSTEM_START\n"
    "layer_update name=\"msg\" file=\"\" width=200 height=90 order=5\n"
    "message_settings layer=\"msg\" mode=1 delay=0\n"
    "message_append_text \"こんにちは\"\n"
    "message_end\n"
    "message_append_text \"残り%d回\"\n"
    "message_end\n"
    "message_append_text \"二行\\n目\"\n"
    "message_end\n"
    "message_append_value \"値\" + str(42)\n"
    "message_end\n"
    "menu_item path=\"file\" text=\"ファイル\" command_id=1\n"
    "layer_update name=\"こんにちは\" file=\"\"\n"
    "end_program\n";

// Writes the script and a project title into src and compiles them into game on construction; a
// failed compile is reported and the test goes on.
struct SmallGame {
    TempDir dir{"translate"};
    std::string src = dir / "src", game = dir / "game";
    SmallGame()
    {
        fs::create_directories(src);
        std::ofstream(src + "/main.zvs") << SMALL_GAME;
        std::ofstream(src + "/project.zvp") << "title = 小さな試験\n";
        auto r = run_zvtool({"compile", src, "-o", game});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::string po(const std::string& name, const std::string& text) const
    {
        std::string path = dir / name;
        std::ofstream(path) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" << text;
        return path;
    }
};

TEST(Translation, ExtractWritesOneEntryPerShownTextAndContext)
{
    SmallGame g;
    auto pot = run_zvtool({"text", "extract", g.game});
    ASSERT_EQ(pot.status, 0) << pot.err;
    const std::string& t = pot.out;
    // Contexts are file:line of the script, a msgid with an embedded \n is split after it, only
    // the literal part of message_append_value is a text, and the project title is keyed by
    // zvcfg.zbn.
    for (const char* want : {"#. message text\n#: main.zvs:4\nmsgctxt \"main.zvs:4\"\nmsgid \"こんにちは\"\nmsgstr \"\"\n",
                             "msgctxt \"main.zvs:8\"\nmsgid \"\"\n\"二行\\n\"\n\"目\"\n",
                             "#. message text (message_append_value)\n#: main.zvs:10\nmsgctxt \"main.zvs:10\"\nmsgid \"値\"\n",
                             "#. menu item text\n#: main.zvs:12\nmsgctxt \"main.zvs:12\"\nmsgid \"ファイル\"\n",
                             "msgctxt \"zvcfg.zbn\"\nmsgid \"小さな試験\"\n",
                             "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t;
    // Layer names, file names and the menu path are not texts to translate.
    EXPECT_EQ(t.find("main.zvs:13"), std::string::npos) << t;
    // The menu path "file" must not appear quoted, though the menu text on the same line is
    // extracted.
    EXPECT_EQ(t.find("\"file\""), std::string::npos) << t;
    // gettext reads it.
    std::ofstream(g.dir / "game.pot") << t;
    // msgfmt --check must accept the template; its output goes to /dev/null, since only the status
    // counts.
    auto fmt = run_zarven({"--check", "-o", "/dev/null", g.dir / "game.pot"}, {{}, 30000, "/usr/bin/msgfmt"});
    EXPECT_EQ(fmt.status, 0) << fmt.err;
}

TEST(Translation, ReplacedTextsReachThePlayerThroughTheUpdateArchiveAlone)
{
    SmallGame g;
    // The entries are a plain replacement, a fuzzy one, the literal part of message_append_value,
    // and a context the game does not have.
    std::string po = g.po("de.po",
                          "msgctxt \"main.zvs:4\"\nmsgid \"こんにちは\"\nmsgstr \"Guten Tag\"\n\n"
                          "#, fuzzy\nmsgctxt \"main.zvs:6\"\nmsgid \"残り%d回\"\nmsgstr \"Noch %d Mal\"\n\n"
                          "msgctxt \"main.zvs:10\"\nmsgid \"値\"\nmsgstr \"Wert \"\n\n"
                          "msgctxt \"main.zvs:99\"\nmsgid \"gone\"\nmsgstr \"weg\"\n\n");
    std::string packed = packed_copy(g.game, g.dir, "packed");
    std::string before = text_log(packed, g.dir, "before", 30);
    // Before applying, %d shows as written and the \n splits one message into two log lines.
    EXPECT_EQ(before, "こんにちは\n残り%d回\n二行\n目\n値42\n");
    auto r = run_zvtool({"text", "apply", packed, po, "-o", packed + "/Update3.zpf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The fuzzy entry keeps the original; an entry the game lacks is named.
    EXPECT_NE(r.err.find(po + ":17: main.zvs:99: the game has no such text here"), std::string::npos) << r.err;
    // "Wert " plus str(42) gives "Wert 42": only the literal operand is replaced.
    EXPECT_EQ(text_log(packed, g.dir, "after", 30), "Guten Tag\n残り%d回\n二行\n目\nWert 42\n");
    auto listing = run_zvtool({"list", packed + "/Update3.zpf"});
    // The listing names the archive's entry with a backslash separator.
    EXPECT_NE(listing.out.find("zvbin\\zvt00000.zbn"), std::string::npos) << listing.out;

    // A game with loose compiled files gets a folder, with a note.
    auto refused = run_zvtool({"text", "apply", g.game, po, "-o", g.dir / "update1.zpf"});
    // A game of loose compiled files exits with 1 when given -o, with a hint to use --out-dir.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("use --out-dir DIR"), std::string::npos) << refused.err;
    auto folder = run_zvtool({"text", "apply", g.game, po, "--out-dir", g.dir / "out"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    EXPECT_NE(folder.err.find("copy that zvbin folder over the game's"), std::string::npos) << folder.err;
    // Copying the written zvbin over the game's own makes the loose game show the translation too.
    fs::copy(g.dir / "out/zvbin", g.game + "/zvbin", fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    EXPECT_EQ(text_log(g.game, g.dir, "loose", 30), "Guten Tag\n残り%d回\n二行\n目\nWert 42\n");
}

TEST(Translation, ApplyRefusesWhatTheGameCannotShow)
{
    SmallGame g;
    // The first translation holds Ç and an emoji; the menu text is fullwidth, and none of the
    // expected messages name it.
    std::string po = g.po("xx.po",
                          "msgctxt \"main.zvs:4\"\nmsgid \"こんにちは\"\nmsgstr \"Ça va 😀\"\n\n"
                          "msgctxt \"main.zvs:12\"\nmsgid \"ファイル\"\nmsgstr \"Ｆｉｌｅ\"\n\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Bad archive names exit with 2; unshowable characters exit with 1 unless --closest makes them
    // a warning. Update3.zpf passed in the test above, so a capital U is accepted.
    for (const Case& c : std::vector<Case>{
             {{"-o", g.dir / "data.zpf"}, 2, "an update archive must be named update1.zpf ... update9.zpf"},
             {{"-o", g.dir / "update10.zpf"}, 2, "an update archive must be named"},
             {{"--out-dir", g.dir / "o1"}, 1, ":6: main.zvs:4: no Shift-JIS form for Ç 😀"},
             {{"--out-dir", g.dir / "o2", "--closest"}, 0, ":6: main.zvs:4: written with the closest Shift-JIS "
                                                           "forms for Ç 😀: \"Ca va ?\" (warning)"}}) {
        std::vector<std::string> args = {"text", "apply", g.game, po};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_zvtool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The refused run leaves no output folder behind.
    EXPECT_FALSE(fs::exists(g.dir / "o1"));
    fs::copy(g.dir / "o2/zvbin", g.game + "/zvbin", fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    // With --closest, Ç becomes C and the emoji becomes ?, while the other logged texts keep their
    // originals.
    EXPECT_EQ(text_log(g.game, g.dir, "closest", 30), "Ca va ?\n残り%d回\n二行\n目\n値42\n");

    // A damaged PO file is named with its line.
    std::string bad = g.po("bad.po", "msgctxt \"main.zvs:4\"\nmsgid \"こんにちは\"\nmsgstr \"open\n");
    auto r = run_zvtool({"text", "apply", g.game, bad, "--out-dir", g.dir / "o3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad + ":6: expected a string in double quotes"), std::string::npos) << r.err;
}

TEST(Translation, CheckNamesPlaceholdersControlCodesAndLinesThatDoNotFit)
{
    SmallGame g;
    // Each entry but the last holds one fault: a dropped %d, a dropped \n, and a text too long for
    // the msg layer; "Wert" for 値 passes.
    std::string po = g.po(
        "check.po",
        "msgctxt \"main.zvs:6\"\nmsgid \"残り%d回\"\nmsgstr \"noch einige Male\"\n\n"
        "msgctxt \"main.zvs:8\"\nmsgid \"\"\n\"二行\\n\"\n\"目\"\nmsgstr \"zwei Zeilen\"\n\n"
        "msgctxt \"main.zvs:4\"\nmsgid \"こんにちは\"\nmsgstr \"Einen wunderschönen guten Tag, liebe Freunde\"\n\n"
        "msgctxt \"main.zvs:10\"\nmsgid \"値\"\nmsgstr \"Wert\"\n\n");
    auto r = run_zvtool({"text", "check", g.game, po});
    EXPECT_EQ(r.status, 1) << r.err;
    // Findings go to stdout in file order, each with the PO line of its msgstr; the layer figures
    // come from SMALL_GAME's layer_update.
    EXPECT_EQ(r.out, po + ":6: main.zvs:6: placeholders differ: %d in the original, none in the translation\n" +
                         po + ":12: main.zvs:8: control codes differ: \\n in the original, none in the translation\n" +
                         po + ":16: main.zvs:4: needs 3 lines where the original needs 1 (message layer \"msg\", "
                              "200 x 90 pixels, characters 20 pixels)\n");
    // Keeping %d makes the same entry pass, with status 0 and no output.
    std::string fine = g.po("fine.po", "msgctxt \"main.zvs:6\"\nmsgid \"残り%d回\"\nmsgstr \"noch %d Mal\"\n\n");
    auto ok = run_zvtool({"text", "check", g.game, fine});
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_EQ(ok.out, "");
}

}  // namespace
}  // namespace zv::test
