// The desktop commands run by the real zarven, headless: clipboard text,
// message boxes, the registry files and the system call.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "e2e/run_zarven.h"

using namespace zv::test;

namespace {

// Binary mode writes the bytes exactly as given, so the \r\n line ends of the .reg export below
// reach the importer unchanged. Like any ofstream, it does not create missing folders.
void write_text(const std::string& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

}  // namespace

// Globals are numbered from 1000 in declaration order, so here before is 1000, back is 1001 and
// ascii is 1002; the tests below use the same numbering.
TEST(Desktop, ClipboardTextRoundTripsWithoutControlBytes)
{
    ScriptGame g("clipboard");
    g.source("main.zvs", R"(
global str before = "unchanged"
global str back
global str ascii
*SYSTEM_START
clipboard_get get=1 result=&before
clipboard_put put=1 text="一行目\n\t二行目 表示"
clipboard_get get=1 result=&back
clipboard_put text="not put: argument 0 is missing"
clipboard_put put=0 text="plain"
clipboard_get get=1 result=&ascii
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[\"unchanged\"]") << "the headless clipboard starts empty";
    // The newline and tab escapes in the put text are gone from what comes back, while the space
    // stays.
    EXPECT_EQ(g.vars.values(1001), "[\"一行目二行目 表示\"]");
    // clipboard_put without put= changes nothing, but put=0 still stores its text, so only the
    // argument's presence counts, not its value.
    EXPECT_EQ(g.vars.values(1002), "[\"plain\"]");
}

TEST(Desktop, MessageBoxesAnswerHeadlessAndSayWhatTheyAsk)
{
    // Variables 1000 to 1007 are, in order: yes_no, yes_no_cancel, ok, ok_cancel, skipped,
    // input_result, yes_real and typed.
    ScriptGame g("message_box");
    g.source("main.zvs", R"(
global int yes_no = -1, yes_no_cancel = -1, ok = -1, ok_cancel = -1, skipped = -1, input_result = -1
global real yes_real
global str typed = "none"
*SYSTEM_START
message_dialog caption="確認" text="続けますか" yes_no=1 result=&yes_no default_button=2 icon=2
message_dialog caption="三択" text="保存しますか" yes_no=0 yes_no_cancel=0 result=&yes_no_cancel
message_dialog caption="お知らせ" text="完了" result=&ok icon=1
message_dialog caption="選択" text="よろしいですか" ok_cancel=1 result=&ok_cancel
message_dialog caption="実数" text="実数で" yes_no=1 result=&yes_real
message_dialog caption="出ない" text="出ない" result=&skipped skip=0
message_dialog caption="名前" text="名前を入力" input_dialog=1 initial_text="太郎" input=&typed result=&input_result
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    // The input dialog waits for the player to confirm it.
    const std::string events = g.root / "input.txt";
    write_text(events, "2 key down Return\n");
    // Return at frame 2 confirms the input dialog. Every other box here answers headless without
    // input.
    g.run_game(60, {"--input", events});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_NE(g.run.err.find("[question 確認]\n続けますか\n"), std::string::npos) << g.run.err;
    // A yes_no or yes_no_cancel argument prints the box as a question even when its value is 0. OK
    // and OK/Cancel boxes print as notices.
    EXPECT_NE(g.run.err.find("[question 三択]\n保存しますか\n"), std::string::npos) << g.run.err;
    EXPECT_NE(g.run.err.find("[notice お知らせ]\n完了\n"), std::string::npos) << g.run.err;
    EXPECT_NE(g.run.err.find("[notice 選択]\nよろしいですか\n"), std::string::npos) << g.run.err;
    EXPECT_EQ(g.run.err.find("出ない"), std::string::npos) << "argument 20 ends the command first";
    EXPECT_EQ(g.vars.values(1000), "[1]");
    EXPECT_EQ(g.vars.values(1001), "[1]");
    EXPECT_EQ(g.vars.values(1002), "[1]");
    EXPECT_EQ(g.vars.values(1003), "[1]");
    // With skip=0 the box neither prints nor writes its result, so skipped keeps its -1.
    EXPECT_EQ(g.vars.values(1004), "[-1]");
    EXPECT_EQ(g.vars.values(1005), "[1]");
    EXPECT_EQ(g.vars.values(1006), "[1]") << "a real variable takes 1.0";
    // The confirmed input dialog leaves its initial text in the input variable.
    EXPECT_EQ(g.vars.values(1007), "[\"太郎\"]");
}

TEST(Desktop, SystemCallReportsTheVersionAndKeepsTheComment)
{
    // Variables 1000 to 1005 are version, confirmed, untouched, start, comment and before.
    ScriptGame g("system_call");
    g.source("main.zvs", R"(
global int version, confirmed = -1, untouched = 9
global str start = "最初のコメント"
global str comment, before = "x"
*SYSTEM_START
system_call function=10205 result=&before
system_call function=1 result=&version
system_call function=10201 result=&confirmed comment=&start
system_call function=10205 result=&comment
system_call function=1001 result=&untouched value_1=&version value_2=&version
system_call function=1002 result=&untouched
system_call function=77 result=&untouched
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    // The comment dialog waits: Tab moves to its OK button, Return presses it.
    const std::string events = g.root / "input.txt";
    // Tab and Return in the same frame move to the comment dialog's OK button and press it.
    write_text(events, "2 key down Tab\n2 key down Return\n");
    g.run_game(60, {"--input", events});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[502]");
    EXPECT_EQ(g.vars.values(1001), "[1]");
    // Functions 1001, 1002 and 77 all leave untouched at its 9.
    EXPECT_EQ(g.vars.values(1002), "[9]");
    EXPECT_EQ(g.vars.values(1004), "[\"最初のコメント\"]");
    // before was read with 10205 before 10201 confirmed any comment, so it holds the empty string.
    EXPECT_EQ(g.vars.values(1005), "[\"\"]") << "no comment was confirmed yet";
}

TEST(Desktop, RegistryValuesComeFromBothFilesAndFromAnImportedExport)
{
    // Keys written with "/" or "\\" both find sections written with either separator. Variables
    // 1000 to 1010 follow the declaration order.
    ScriptGame g("registry");
    g.source("main.zvs", R"(
global str user_only, both, fallback, missing = "x", imported, dword, wrong_root = "keep", japanese, wrong_case_root = "keep"
global int number = 7, missing_number = 9
*SYSTEM_START
registry_read key="HKEY_CURRENT_USER/Software/Maker/Game" value_name="UserOnly" result=&user_only
registry_read key="HKEY_CURRENT_USER\\Software\\Maker\\Game" value_name="Both" result=&both
registry_read key="HKEY_CURRENT_USER\\Software\\Maker\\Game" result=&fallback
registry_read key="HKEY_CURRENT_USER\\Software\\Maker\\Game" value_name="Missing" result=&missing
registry_read key="HKEY_LOCAL_MACHINE/SOFTWARE/Maker/Installer" value_name="Path" result=&imported
registry_read key="HKEY_LOCAL_MACHINE/SOFTWARE/Maker/Installer" value_name="Volume" result=&dword
registry_read key="Software/Maker/Game" value_name="UserOnly" result=&wrong_root
registry_read key="HKEY_CURRENT_USER/Software/Maker/Game" value_name="名前" result=&japanese
registry_read key="hkey_current_user/Software/Maker/Game" value_name="UserOnly" result=&wrong_case_root
registry_read key="HKEY_CURRENT_USER/Software/Maker/Game" value_name="UserOnly" result=&number
registry_read key="HKEY_CURRENT_USER/Software/Maker/Game" value_name="Missing" result=&missing_number
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string config = g.root / "config";
    ::mkdir(config.c_str(), 0755);
    ::mkdir((config + "/zarven").c_str(), 0755);
    // This is the user's file, read together with the game folder's registry.ini. Its value named
    // Both is overridden there by "both", so value names match regardless of case.
    const std::string user_file = config + "/zarven/registry.ini";
    write_text(user_file, "; written by hand\n"
                          "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\n"
                          "UserOnly = from the user  \n"
                          "Both = user's\n"
                          "名前 = 日本語の値\n");
    // "@" is the key's default value, returned when registry_read has no value_name, as for
    // fallback.
    g.file("registry.ini", "[HKEY_CURRENT_USER/Software/Maker/Game]\nboth = the game's\n@ = default value\n");
    const std::string reg = g.root / "installer.reg";
    write_text(reg, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Installer]\r\n"
                    "\"Path\"=\"C:\\\\Program Files\\\\Maker\"\r\n\"Volume\"=dword:00000064\r\n");
    // The import runs before the game and adds the HKEY_LOCAL_MACHINE section to the hand-written
    // user file.
    const RunResult import = run_zvtool({"registry", "import", reg, "-o", user_file});
    ASSERT_EQ(import.status, 0) << import.err;
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The two trailing spaces after the "=" are kept in the value.
    EXPECT_EQ(g.vars.values(1000), "[\"from the user  \"]");
    EXPECT_EQ(g.vars.values(1001), "[\"the game's\"]") << "the game folder's file wins value by value";
    EXPECT_EQ(g.vars.values(1002), "[\"default value\"]");
    EXPECT_EQ(g.vars.values(1003), "[\"\"]");
    EXPECT_EQ(g.vars.values(1004), "[\"C:\\\\Program Files\\\\Maker\"]");
    // dword:00000064 is hexadecimal and comes back as the decimal text 100.
    EXPECT_EQ(g.vars.values(1005), "[\"100\"]");
    EXPECT_EQ(g.vars.values(1006), "[\"keep\"]");
    EXPECT_EQ(g.vars.values(1007), "[\"日本語の値\"]");
    EXPECT_EQ(g.vars.values(1008), "[\"keep\"]") << "root keys compare with case";
    EXPECT_EQ(g.vars.values(1009), "[7]") << "a found value leaves a number alone";
    // A value that is not found clears a string to "" and a number to 0, while a found value
    // leaves a number alone.
    EXPECT_EQ(g.vars.values(1010), "[0]");
    const std::string after = read_file(user_file);
    EXPECT_EQ(after.rfind("; written by hand\n", 0), 0u) << "the import adds to the file";
}

TEST(Desktop, ACursorPositionSetByTheGameStaysAndShapesAndPicturesAreTaken)
{
    // Variables 1000 to 1003 are x0, y0, x1 and y1.
    ScriptGame g("cursor");
    g.source("main.zvs", R"(
global int x0, y0, x1, y1
*SYSTEM_START
layer_update name="arrow/" width=16 height=16 order=1 visible=0
cursor_command x=100 y=50
wait 3
x0 = sys_mouse_x
y0 = sys_mouse_y
cursor_command shape=3
cursor_command layer="arrow/" hot_x=40 hot_y=2
cursor_command layer="missing"
cursor_command shape=99 y=60
wait 2
x1 = sys_mouse_x
y1 = sys_mouse_y
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // An unknown shape and a missing cursor layer must not print anything containing CURSOR to
    // stderr.
    EXPECT_EQ(g.run.err.find("CURSOR"), std::string::npos) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[100]");
    EXPECT_EQ(g.vars.values(1001), "[50]");
    EXPECT_EQ(g.vars.values(1002), "[100]");
    // shape=99 y=60 still moves the cursor, but only vertically: x stays 100 from the first
    // command.
    EXPECT_EQ(g.vars.values(1003), "[60]") << g.run.err;
}

TEST(Desktop, NumbersAskedIntoATextVariableAreReported)
{
    // Both commands answer with a number, which the only global, a str at 1000, cannot take.
    const char* lines[] = {
        "system_call function=1 result=&text",
        "message_dialog caption=\"c\" text=\"t\" result=&text",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ScriptGame g("string_result");
        g.source("main.zvs", std::string("global str text = \"kept\"\n*SYSTEM_START\n") + line + "\nend_program\n");
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        g.run_game(60);
        EXPECT_NE(g.run.err.find("[error 101140]"), std::string::npos) << g.run.err;
        // Error 101140 is reported and the text variable keeps its "kept" value.
        EXPECT_EQ(g.vars.values(1000), "[\"kept\"]");
    }
}
