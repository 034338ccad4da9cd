/*
 * Checks how command-line arguments and zarven.ini text fill a CommandLine. parse_command_line
 * fills its options and settings and puts any refusal in its message. apply_ini_file then fills
 * only what the arguments left unset and reports errors through a separate string. settings_agree
 * checks combinations at the end. The tests run these in that order, so a value given on the
 * command line is kept over the file's.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"

using namespace zv;

TEST(Options, CommandLineAndGameArguments)
{
    CommandLine cl;
    // '/info' is not an option, so it goes to the game arguments. '--' itself is dropped, and the
    // word after it becomes a game argument even though it starts with '--'.
    ASSERT_TRUE(parse_command_line({"--game", "g", "--headless", "--frames=30", "--script-key", "01aBff10",
                                    "--name-table", "1:2,3:4", "/info", "--", "--not-an-option"},
                                   cl))
        << cl.message;
    EXPECT_EQ(cl.options.game_folder, "g");
    EXPECT_TRUE(cl.options.headless);
    EXPECT_EQ(cl.options.frames, 30);
    // The eight hex digits become four bytes in order, read in either case, so 'aB' gives 0xAB.
    EXPECT_EQ(cl.settings.script_key, (std::array<uint8_t, 4>{0x01, 0xAB, 0xFF, 0x10}));
    EXPECT_EQ(cl.settings.name_length_pairs, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(cl.options.game_arguments, (std::vector<std::string>{"/info", "--not-an-option"}));
}

TEST(Options, BadValuesAreRefusedWithAReason)
{
    // Each case must be refused with a non-empty reason: a missing or negative frame count, a key
    // that is not eight hex digits, name tables the parser rejects, an impossible or unreadable
    // date, and an unknown option.
    for (auto args : std::initializer_list<std::vector<std::string>>{
             {"--frames", "-1"},
             {"--frames"},
             {"--script-key", "12345"},
             {"--script-key", "1234567G"},
             {"--name-table", "1:1"},
             {"--name-table", "1:2,2:3"},  // a value used twice breaks the permutation
             {"--name-table", "1:256"},
             {"--date", "2024-02-30 10:00:00"},
             {"--date", "yesterday"},
             {"--bogus"},
         }) {
        CommandLine cl;
        // Labels each failure with the option and its value, if it has one.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_FALSE(parse_command_line(args, cl));
        EXPECT_FALSE(cl.message.empty());
    }
}

TEST(Options, IniFillsWhatTheCommandLineLeftOut)
{
    CommandLine cl;
    // The key is set on the command line first, so the file's script-key line can be seen to lose.
    ASSERT_TRUE(parse_command_line({"--script-key", "00000000"}, cl));
    std::string message;
    ASSERT_TRUE(apply_ini_file("# comment\nscript-key = FFFFFFFF\nname-table = 9:10\nheadless = yes\n", cl,
                               message))
        << message;
    EXPECT_EQ(cl.settings.script_key, (std::array<uint8_t, 4>{0, 0, 0, 0}));  // the option wins
    EXPECT_EQ(cl.settings.name_length_pairs, (std::vector<std::pair<int, int>>{{9, 10}}));
    EXPECT_TRUE(cl.options.headless);
    EXPECT_FALSE(apply_ini_file("frames = many\n", cl, message));
    EXPECT_NE(message.find("zarven.ini:1"), std::string::npos);
    // A line without '=' is refused as well.
    EXPECT_FALSE(apply_ini_file("no equals sign\n", cl, message));
}

TEST(Options, DateIsForHeadlessRuns)
{
    CommandLine cl;
    ASSERT_TRUE(parse_command_line({"--date", "2024-02-29 23:59:58"}, cl)) << cl.message;
    ASSERT_TRUE(cl.options.date);
    EXPECT_EQ(*cl.options.date, (LocalTime{2024, 2, 29, 4, 23, 59, 58, 0}));
    std::string message;
    // The parser accepts a date alone, but settings_agree refuses it without headless and gives
    // this exact message.
    EXPECT_FALSE(settings_agree(cl, message));
    EXPECT_EQ(message, "--date needs --headless");

    // zarven.ini may give both.
    CommandLine ini;
    // The file may set both, and then the combination agrees.
    ASSERT_TRUE(apply_ini_file("headless = yes\ndate = 2001-09-09 01:46:40\n", ini, message)) << message;
    ASSERT_TRUE(ini.options.date);
    EXPECT_EQ(ini.options.date->year, 2001);
    EXPECT_TRUE(settings_agree(ini, message));
}

// --fullscreen and --window choose the first mode; the later one wins, and
// either one on the command line wins over zarven.ini's.
TEST(Options, FullScreenOrWindowForTheFirstMode)
{
    // The arguments, the ini text applied after them, and the mode expected at the end.
    struct Case {
        std::vector<std::string> args;
        const char* ini;
        bool full_screen;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{}, "", false},
             {{"--fullscreen"}, "", true},
             {{"--window"}, "", false},
             {{"--fullscreen", "--window"}, "", false},
             {{"--window", "--fullscreen"}, "", true},
             {{"--fullscreen=no"}, "", false},
             {{}, "fullscreen = yes\n", true},
             {{}, "window = yes\n", false},
             {{"--window"}, "fullscreen = yes\n", false},
             {{"--fullscreen"}, "window = yes\n", true},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " ini " + c.ini);
        CommandLine cl;
        ASSERT_TRUE(parse_command_line(c.args, cl)) << cl.message;
        std::string message;
        // An empty ini text is still applied, so every case passes through both stages.
        ASSERT_TRUE(apply_ini_file(c.ini, cl, message)) << message;
        EXPECT_EQ(cl.options.start_full_screen, c.full_screen);
    }
    // The usage text names both options together.
    EXPECT_NE(usage_text().find("--fullscreen, --window"), std::string::npos);
}

TEST(Options, TextLogAndFontAliases)
{
    CommandLine cl;
    // '-' is accepted as a value and kept as given.
    ASSERT_TRUE(parse_command_line({"--text-log", "-"}, cl)) << cl.message;
    EXPECT_EQ(cl.options.text_log, "-");
    std::string message;
    // Every font-alias line adds one; the text log of the command line wins.
    ASSERT_TRUE(apply_ini_file("text-log = log.txt\nfont-alias = ＭＳ ゴシック: Noto Sans CJK JP\n"
                               "font-alias = 丸ゴシック:VL PGothic\n",
                               cl, message))
        << message;
    // The file's text-log line is ignored because the command line already set one. Each
    // font-alias line is appended in order, with its text kept as written, including any space
    // after the colon.
    EXPECT_EQ(cl.options.text_log, "-");
    EXPECT_EQ(cl.options.font_aliases,
              (std::vector<std::string>{"ＭＳ ゴシック: Noto Sans CJK JP", "丸ゴシック:VL PGothic"}));
    // Refused: --text-log with no value or an empty one, and a font alias with no colon.
    for (auto args : std::initializer_list<std::vector<std::string>>{
             {"--text-log"}, {"--text-log", ""}, {"--font-alias", "no colon"}}) {
        CommandLine bad;
        EXPECT_FALSE(parse_command_line(args, bad));
        EXPECT_FALSE(bad.message.empty());
    }
}
