// The translator's tools, run as a translator runs them: zvtool disasm,
// text extract, text apply and text check on compiled games, and zarven on
// the results.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/run_zarven.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// Every source folder of the sample games: the folders below demo/ that
// hold scripts, so that a new sample game is covered as soon as it lands.
std::vector<fs::path> sample_game_sources()
{
    std::vector<fs::path> out;
    std::error_code ec;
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
                return q != p && p.native().rfind(q.native() + "/", 0) == 0;
            }))
            roots.push_back(p);
    return roots;
}

void expect_same_project(const std::string& a, const std::string& b)
{
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(a + "/zvbin")) {
        SCOPED_TRACE(entry.path().string());
        std::string other = b + "/zvbin/" + entry.path().filename().string();
        ASSERT_TRUE(fs::exists(other));
        EXPECT_TRUE(read_file(entry.path()) == read_file(other));
        ++files;
    }
    EXPECT_GT(files, 7u);
}

TEST(Translation, SampleGamesDisassembleIntoSourceThatCompilesBack)
{
    auto games = sample_game_sources();
    ASSERT_FALSE(games.empty()) << "no sample game below " << ZV_SAMPLE_GAMES;
    for (const fs::path& src : games) {
        SCOPED_TRACE(src.string());
        TempDir dir("disasm");
        auto first = run_zvtool({"compile", src.string(), "-o", dir / "game"});
        ASSERT_EQ(first.status, 0) << first.err;
        auto disasm = run_zvtool({"disasm", dir / "game", "-o", dir / "source"});
        ASSERT_EQ(disasm.status, 0) << disasm.err;
        EXPECT_EQ(disasm.err, "");
        auto again = run_zvtool({"compile", dir / "source", "-o", dir / "again"});
        ASSERT_EQ(again.status, 0) << again.err;
        expect_same_project(dir / "game", dir / "again");
    }
}

}  // namespace
}  // namespace zv::test
