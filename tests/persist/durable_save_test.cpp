// Save files are replaced whole: a write that fails leaves the old file, and
// a process killed at any moment while saving leaves the old or the new file,
// complete.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "persist/persist.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "support/temp_dir.h"

using namespace zv;
using zv::test::TempDir;

namespace {

// Save number i: block 1 holds i, block 2 a text whose length follows from
// i, so that a file made of two saves cannot pass for one.
Bytes save_number(int64_t i)
{
    PendingBlocks p;
    Bytes data(8, '\0');
    std::memcpy(data.data(), &i, 8);
    p[1] = make_variable_item(1000, encode_variable_payload(1, {}, data));
    Bytes text;
    const uint32_t length = uint32_t(i * 7919 % 4000);
    put_u32(text, length);
    text.append(length, char('a' + i % 26));
    p[2] = make_variable_item(1001, encode_variable_payload(3, {}, text));
    return build_save_image(p, SAVE_TABLE_ENTRIES);
}

// The save number a file holds, checked whole; -1 when it is not complete.
int64_t number_in(const std::string& image)
{
    auto h = parse_save_header(image);
    if (!h)
        return -1;
    auto b1 = find_save_block(image, *h, 1);
    auto b2 = find_save_block(image, *h, 2);
    if (!b1 || !b2)
        return -1;
    auto p1 = unpack_item(*b1);
    auto p2 = unpack_item(*b2);
    if (!p1 || !p2)
        return -1;
    auto v1 = parse_variable_payload(*p1);
    auto v2 = parse_variable_payload(*p2);
    if (!v1 || !v2 || v1->data.size() != 8)
        return -1;
    int64_t i = 0;
    std::memcpy(&i, v1->data.data(), 8);
    std::vector<std::string_view> texts;
    if (!parse_saved_strings(v2->data, 1, texts) || texts[0] != std::string(size_t(i * 7919 % 4000), char('a' + i % 26)))
        return -1;
    return image == save_number(i) ? i : -1;
}

}  // namespace

TEST(DurableSave, ReplacesTheFileAndMakesPrivateFolders)
{
    TempDir dir;
    const std::string folder = dir / "a/b/save";
    ASSERT_TRUE(create_private_folders(folder).ok());
    for (const char* f : {"a", "a/b", "a/b/save"}) {
        struct stat st;
        ASSERT_EQ(::stat((dir / f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    const std::string path = folder + "/slot.sd";
    ASSERT_TRUE(replace_file_durably(path, save_number(1)).ok());
    ASSERT_TRUE(replace_file_durably(path, save_number(2)).ok());
    EXPECT_EQ(number_in(*read_whole_file(path)), 2);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(list_directory(folder).size(), 1u);
}

TEST(DurableSave, AFailedWriteReportsItsErrorAndLeavesTheOldFile)
{
    TempDir dir;
    // A folder standing where the file should go cannot be replaced.
    const std::string blocked = dir / "slot.sd";
    ASSERT_TRUE(create_private_folders(blocked).ok());
    ASSERT_TRUE(replace_file_durably(blocked + "/inner.sd", save_number(3)).ok());
    auto s = replace_file_durably(blocked, save_number(4));
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().code, 0);
    EXPECT_TRUE(is_directory(blocked));
    EXPECT_EQ(number_in(*read_whole_file(blocked + "/inner.sd")), 3);
    EXPECT_EQ(list_directory(dir.path()).size(), 1u);  // no temporary file is left
    // A folder that does not exist.
    auto missing = replace_file_durably(dir / "none/slot.sd", save_number(5));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    // A file where a folder should be made.
    auto not_folder = create_private_folders(blocked + "/inner.sd/deeper");
    ASSERT_FALSE(not_folder.ok());
    EXPECT_EQ(not_folder.error().code, ENOTDIR);
}

// A child saves again and again, telling the test after each save; it is
// killed at 200 seeded points (after 0 to 2 more saves, then at a random
// moment within one save), and after each kill the file is one complete
// save, at least as new as the saves the child reported.
TEST(DurableSave, KilledWhileSavingLeavesTheOldOrTheNewFile)
{
    TempDir dir;
    const std::string path = dir / "slot.sd";
    // How long one save takes here, to spread the kill points over it.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(replace_file_durably(path, save_number(0)).ok());
    const auto one_save =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count() / 3;
    std::mt19937 random(20261214);
    int64_t last = 0;
    for (int kill = 0; kill < 200; ++kill) {
        SCOPED_TRACE(kill);
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            for (int64_t i = last + 1;; ++i) {
                if (!replace_file_durably(path, save_number(i)).ok())
                    ::_exit(3);
                (void)!::write(done[1], "s", 1);
            }
        }
        ::close(done[1]);
        const int wait_saves = std::uniform_int_distribution<int>(0, 2)(random);
        char c;
        for (int i = 0; i < wait_saves; ++i)
            ASSERT_EQ(::read(done[0], &c, 1), 1);
        ::usleep(useconds_t(std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(one_save, 1))(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(done[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped saving by itself";
        auto image = read_whole_file(path);
        ASSERT_TRUE(image.ok());
        const int64_t now = number_in(*image);
        ASSERT_GE(now, last + wait_saves) << "the file is not a complete save, or an older one";
        last = now;
    }
    // The next save clears the temporary files the killed saves left.
    ASSERT_TRUE(replace_file_durably(path, save_number(last + 1)).ok());
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"slot.sd"});
}
