// The guide for game authors, docs/authoring.md, kept true: every script
// in it compiles with zvtool and runs headless in zarven, with the sample
// game's pictures and sounds beside it, without an error report; the
// example of a mistake fails to compile with the message the guide shows;
// and a game packed as the guide says runs from its archive.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/run_zarven.h"
#include "graphics/image/image.h"

using namespace zv;
using namespace zv::test;

namespace {

struct CodeBlock {
    std::string info;  // the word after the opening fence
    std::string text;
    int line = 0;  // of the opening fence
};

// The fenced blocks of a Markdown text, in order.
std::vector<CodeBlock> code_blocks(const std::string& markdown)
{
    std::vector<CodeBlock> blocks;
    std::istringstream in(markdown);
    std::string line;
    int number = 0;
    CodeBlock* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (open) {
                open = nullptr;
            } else {
                blocks.push_back({line.substr(3), "", number});
                open = &blocks.back();
            }
        } else if (open) {
            open->text += line + "\n";
        }
    }
    return blocks;
}

// The sample game's pictures and sounds, copied into `game`.
void copy_sample_assets(const std::string& game)
{
    DIR* dir = ::opendir(SAMPLE_GAME_DIR);
    ASSERT_NE(dir, nullptr) << SAMPLE_GAME_DIR;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && (name.ends_with(".png") || name.ends_with(".wav")))
            std::ofstream(game + "/" + name, std::ios::binary) << read_file(std::string(SAMPLE_GAME_DIR) + "/" + name);
    }
    ::closedir(dir);
}

// What a player does to each example: clicks now and then (messages go on,
// a choice is made), picks item 1 from a pop-up menu, types a name.
std::string player_input(const std::string& script)
{
    if (script.find("popup_menu") != std::string::npos)
        return "3 menu 1\n";
    if (script.find("input_dialog") != std::string::npos)
        return "3 text \"花子\"\n4 key down Return\n5 key up Return\n";
    std::string events;
    for (int frame = 30; frame < 600; frame += 30)
        events += std::to_string(frame) + " mouse down left\n" + std::to_string(frame + 1) + " mouse up left\n";
    return events;
}

const std::string GUIDE = std::string(ZV_SOURCE_DIR) + "/docs/authoring.md";

}  // namespace

TEST(AuthoringGuide, EveryScriptCompilesAndRunsWithoutAnErrorReport)
{
    const std::vector<CodeBlock> blocks = code_blocks(read_file(GUIDE));
    std::string project;
    int scripts = 0;
    for (const CodeBlock& block : blocks) {
        SCOPED_TRACE("docs/authoring.md:" + std::to_string(block.line));
        if (block.info == "zvp") {
            project = block.text;
            continue;
        }
        if (block.info != "zvs")
            continue;
        ++scripts;
        ScriptGame g("guide");
        g.source("project.zvp", project);
        g.source("main.zvs", block.text);
        copy_sample_assets(g.game);
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        const std::string input = g.root / "input.txt";
        std::ofstream(input) << player_input(block.text);
        g.run_game(600, {"--input", input});
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
        // Saves land in save/ inside the game folder, as the guide says.
        static const std::regex SAVED("save_data[^\n]* file=\"([^\"]+)\"");
        for (std::sregex_iterator m(block.text.begin(), block.text.end(), SAVED), end; m != end; ++m)
            EXPECT_TRUE(std::ifstream(g.game + "/save/" + (*m)[1].str() + ".sd").good()) << (*m)[1];
    }
    EXPECT_GE(scripts, 10) << "the guide's examples were found";
}

TEST(AuthoringGuide, TheMistakeFailsWithTheMessageShown)
{
    const std::vector<CodeBlock> blocks = code_blocks(read_file(GUIDE));
    int mistakes = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].info != "zvs-error")
            continue;
        SCOPED_TRACE("docs/authoring.md:" + std::to_string(blocks[i].line));
        ++mistakes;
        ASSERT_LT(i + 1, blocks.size());
        ASSERT_EQ(blocks[i + 1].info, "text") << "the message follows the mistake";
        ScriptGame g("guide_mistake");
        g.source("main.zvs", blocks[i].text);
        EXPECT_FALSE(g.compile_sources());
        EXPECT_EQ(g.compile.status, 1);
        EXPECT_NE(g.compile.err.find(blocks[i + 1].text), std::string::npos) << g.compile.err;
        EXPECT_FALSE(std::ifstream(g.game + "/zvbin/zvcfg.zbn").good()) << "nothing is written";
    }
    EXPECT_EQ(mistakes, 1);
}

// "zvtool pack mygame/game -o dist/data.zpf" and "zarven --game dist": the
// picture of the first example comes from the archive.
TEST(AuthoringGuide, APackedGameRunsFromItsArchive)
{
    const std::vector<CodeBlock> blocks = code_blocks(read_file(GUIDE));
    const auto first = std::find_if(blocks.begin(), blocks.end(), [](const CodeBlock& b) { return b.info == "zvs"; });
    ASSERT_NE(first, blocks.end());
    ScriptGame g("guide_pack");
    g.source("main.zvs", first->text);
    copy_sample_assets(g.game);
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string dist = g.root / "dist";
    ::mkdir(dist.c_str(), 0755);
    const RunResult pack = run_zvtool({"pack", g.game, "-o", dist + "/data.zpf", "-q"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const std::string shot = g.root / "shot.png";
    const RunResult run =
        run_zarven({"--game", dist, "--headless", "--frames", "5", "--screenshot", shot}, isolated(g.root));
    ASSERT_EQ(run.status, 0) << run.err;
    PixelImage image;
    ASSERT_TRUE(decode_png(read_file(shot), image).ok());
    PixelImage sky;
    ASSERT_TRUE(decode_png(read_file(g.game + "/bg_day.png"), sky).ok());
    EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, sky.pixel(10, 10) & 0xFFFFFF) << "the sky of bg_day.png";
}
