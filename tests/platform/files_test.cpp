/*
 * Exercises the game-file layer on real folders in a temporary directory. resolve_game_path maps a
 * backslash-separated game path onto files as stored, matching each component without case and in
 * UTF-8 or Shift-JIS, and prefers an exact name. read_whole_file reports a missing path and an
 * unreadable folder as different error kinds. The user folders come from the XDG variables,
 * falling back to HOME.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "common/sjis.h"
#include "platform/files.h"
#include "support/temp_dir.h"

using namespace zv;
using zv::test::TempDir;

namespace {

// Creates or truncates the file and writes content in binary, so the bytes land unchanged.
void touch(const std::string& path, const std::string& content = "x")
{
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

TEST(Files, ResolvesComponentsWithoutCaseAndInEitherEncoding)
{
    TempDir temp("files");
    const std::string& root = temp.path();
    ::mkdir((root + "/ZvBin").c_str(), 0755);
    touch(root + "/ZvBin/ZVC.ZBN", "cmd");
    // One name stored as UTF-8 (unpacked on Linux), one as raw Shift-JIS
    // bytes (copied from Windows).
    ::mkdir((root + "/画像").c_str(), 0755);
    touch(root + "/画像/Bg.PNG", "png");
    touch(root + "/" + utf8_to_sjis("音楽.ogg"), "ogg");

    // A lower-case request with backslashes resolves to the folder and file under their stored
    // case.
    auto p = resolve_game_path(root, "zvbin\\zvc.zbn");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, root + "/ZvBin/ZVC.ZBN");
    EXPECT_EQ(read_whole_file(*p).value(), "cmd");

    p = resolve_game_path(root, utf8_to_sjis("画像\\bg.png"));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, root + "/画像/Bg.PNG");

    // Only the content is checked here, since the stored name is raw Shift-JIS bytes; the
    // extension differs in case as well.
    p = resolve_game_path(root, utf8_to_sjis("音楽.OGG"));
    ASSERT_TRUE(p);
    EXPECT_EQ(read_whole_file(*p).value(), "ogg");

    // A missing final component and a missing folder both yield no path.
    EXPECT_FALSE(resolve_game_path(root, "zvbin\\missing.zbn"));
    EXPECT_FALSE(resolve_game_path(root, "nothing\\zvc.zbn"));
}

TEST(Files, ExactNameWinsOverCaseInsensitiveMatch)
{
    TempDir temp("files");
    const std::string& root = temp.path();
    touch(root + "/a.txt", "lower");
    touch(root + "/A.TXT", "upper");
    // Both spellings exist, so each request must get its own exact file rather than whichever
    // case-insensitive match comes first.
    EXPECT_EQ(read_whole_file(*resolve_game_path(root, "a.txt")).value(), "lower");
    EXPECT_EQ(read_whole_file(*resolve_game_path(root, "A.TXT")).value(), "upper");
}

TEST(Files, ReadErrorsAreDistinguished)
{
    TempDir temp("files");
    const std::string& root = temp.path();
    auto missing = read_whole_file(root + "/none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Error::Kind::NotFound);
    // Reading a folder is ReadFailed rather than NotFound; the same empty folder also lists as
    // empty and counts as writable.
    auto folder = read_whole_file(root);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, Error::Kind::ReadFailed);
    EXPECT_TRUE(folder_is_writable(root));
    EXPECT_TRUE(list_directory(root).empty());
}

TEST(Files, UserFoldersFollowXdg)
{
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(app_data_folder(), "/data/home");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/player", 1);
    // Without XDG_DATA_HOME the data folder is HOME plus .local/share.
    EXPECT_EQ(app_data_folder(), "/home/player/.local/share");
    ::setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    // Pointing XDG_CONFIG_HOME at a folder that does not exist still gives Documents below HOME.
    EXPECT_EQ(documents_folder(), "/home/player/Documents");
}
