// Temporary folders go with their owner, whatever they hold and however
// the test leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

using namespace zv::test;

namespace {

// True for any kind of entry, file or folder.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A folder with files and a nested folder in it.
void fill(const TempDir& d)
{
    ::mkdir((d / "sub").c_str(), 0755);
    ::mkdir((d / "sub/deeper").c_str(), 0755);
    // Each stream is a temporary closed at the end of its statement, so the byte is on disk before
    // the check.
    std::ofstream(d / "a.txt") << "a";
    std::ofstream(d / "sub/deeper/b.bin") << "b";
    // In a void helper ASSERT_TRUE leaves only fill(), not the test.
    ASSERT_TRUE(exists(d / "sub/deeper/b.bin"));
}

}  // namespace

TEST(TempDir, FreshNamedFoldersRemovedWithTheirContents)
{
    std::string kept;
    {
        TempDir d("naming");
        TempDir other("naming");
        kept = d.path();
        EXPECT_NE(d.path(), other.path());
        EXPECT_NE(d.path().find("/zv-naming-"), std::string::npos) << d.path();
        EXPECT_EQ(d / "x/y", d.path() + "/x/y");
        fill(d);
    }
    // The folder and everything fill() made in it went with the end of the block.
    EXPECT_FALSE(exists(kept));
}

TEST(TempDir, RemovedWhenATestLeavesEarly)
{
    std::string kept;
    try {
        TempDir d("thrown");
        kept = d.path();
        fill(d);
        // Unwinding runs the destructor before the handler, so the folder is already gone.
        throw std::runtime_error("the test stops here");
    } catch (const std::runtime_error&) {
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_FALSE(exists(kept));
}

TEST(TempDir, AMovedFolderBelongsToItsNewOwner)
{
    TempDir target("target");
    const std::string first = target.path();
    std::string moved_path;
    {
        TempDir source("source");
        moved_path = source.path();
        fill(source);
        // Move assignment first removes the folder target held, then takes over source's path.
        target = std::move(source);
    }
    // The folder target held before is gone; the moved one outlived `source`.
    EXPECT_FALSE(exists(first));
    EXPECT_EQ(target.path(), moved_path);
    EXPECT_TRUE(exists(target / "sub/deeper/b.bin"));
    // The move constructor takes the folder too; nothing is removed in between.
    TempDir constructed(std::move(target));
    EXPECT_EQ(constructed.path(), moved_path);
    EXPECT_TRUE(exists(moved_path));
}

TEST(TempDir, MadeBelowTmpdir)
{
    TempDir base("base");
    const char* old = std::getenv("TMPDIR");
    // A copy is kept because setenv may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", base.path().c_str(), 1);
    std::string inner;
    {
        TempDir d("inner");
        inner = d.path();
        EXPECT_EQ(inner.rfind(base.path() + "/zv-inner-", 0), 0u) << inner;
    }
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_FALSE(exists(inner));
    // Removing the inner folder leaves the enclosing base folder in place.
    EXPECT_TRUE(exists(base.path()));
}
