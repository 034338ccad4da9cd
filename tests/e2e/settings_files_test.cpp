// The settings files beside the game, read by the real zarven at start-up
// and seen by the scripts through the system variables.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "e2e/run_zarven.h"

using namespace zv::test;

namespace {

// Builds a 128-byte file of 32 little-endian 32-bit words, all zero except the given word indexes;
// for example {21, 3} puts bytes 3, 0, 0, 0 at offsets 84 to 87.
std::string words_file(const std::map<size_t, uint32_t>& words)
{
    std::string bytes(128, '\0');
    for (auto [index, value] : words)
        for (size_t b = 0; b < 4; ++b)
            bytes[index * 4 + b] = char((value >> (8 * b)) & 0xFF);
    return bytes;
}

// Copies three system variables into globals, which the tests read back as variables 1000, 1001
// and 1002 in declaration order.
const char* settings_script = R"(
global int choice, flag
global str folder
*SYSTEM_START
choice = sys_save_folder_choice
flag = sys_settings_switch
folder = sys_save_folder
end_program
)";

}  // namespace

TEST(SettingsFiles, FilesBesideTheGameReachTheScripts)
{
    // Names in another case, as a folder copied from Windows may have them.
    ScriptGame g("settings");
    g.source("main.zvs", settings_script);
    g.source("project.zvp", "title = Settings Game\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    g.file("ZVCFG.DAT", words_file({{4, 1}, {10, 1}}));
    g.file("ZvSfs.dat", words_file({{21, 3}}));
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[3]");
    EXPECT_EQ(g.vars.values(1001), "[1]");
    // Escaped twice, for C++ and for the dump's quoted text, so each backslash of the path shows
    // as four here.
    EXPECT_NE(g.vars.values(1002).find("\\\\My Games\\\\TAMBRIX_SaveData\\\\Settings Game\\\\save\\\\\"]"),
              std::string::npos)
        << g.vars.values(1002);
}

TEST(SettingsFiles, WithoutFilesOrWithAnUnlistedChoiceTheStartValuesStay)
{
    // First with no settings files, then with files holding a choice of 7 and a word 10 of 2,
    // which leave every value at its start.
    for (bool unlisted : {false, true}) {
        SCOPED_TRACE(unlisted);
        ScriptGame g("settings_none");
        g.source("main.zvs", settings_script);
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        if (unlisted) {
            g.file("zvsfs.dat", words_file({{21, 7}}));
            g.file("zvcfg.dat", words_file({{4, 1}, {10, 2}}));
        }
        g.run_game(60);
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.vars.values(1000), "[0]");
        EXPECT_EQ(g.vars.values(1001), "[0]");
        // The start value of the folder is save followed by one backslash.
        EXPECT_EQ(g.vars.values(1002), "[\"save\\\\\"]");
    }
}
