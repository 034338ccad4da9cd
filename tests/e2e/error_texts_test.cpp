// The texts of the errors an author's game can meet: a game compiled with
// zvtool shows each error with its own text, never the fall-back, and the
// reference in docs/errors.md is the one zvtool generates.
#include <gtest/gtest.h>

#include "e2e/run_zarven.h"

using namespace zv::test;

namespace {

const char* FALLBACK = "エラー文字列の指定ミスです。";

}  // namespace

TEST(ErrorTexts, TheReferenceInDocsIsTheGeneratedOne)
{
    RunResult r = run_zvtool({"errors", "--markdown"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(std::string(ZV_SOURCE_DIR) + "/docs/errors.md"), r.out)
        << "run: zvtool errors --markdown > docs/errors.md";
}

TEST(ErrorTexts, ACompiledGameShowsTheTextOfEachError)
{
    struct Case {
        const char* tag;
        const char* script;
        const char* report;  // what zarven writes on stderr
    };
    for (const Case& c : std::initializer_list<Case>{
             {"err_wait", "global int n = -5\n*SYSTEM_START\nwait frames=n\nend_program\n",
              "[error 101010]\n[対象ファイル]\nmain.zvs\n\n[場所]\n3 行目\n\n[内容]\n\n"
              "[wait]コマンドの引数[frames]の値(-5)が\n小さすぎます。\n（0以上）\n"},
             {"err_menu", "*SYSTEM_START\nmenu_item path=\"item\" text=\"File\"\nend_program\n",
              "[menu_item]コマンド：\n表示順(order)が指定されていないため、\nオブジェクトを作成できません。\n"},
             {"err_label", "global str where = \"nowhere\"\n*SYSTEM_START\njump (where)\n",
              "ラベル[nowhere]が\n存在しません。\n"},
         }) {
        SCOPED_TRACE(c.tag);
        ScriptGame g(c.tag);
        g.source("main.zvs", c.script);
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        g.run_game(30);
        EXPECT_EQ(g.run.status, 1);
        EXPECT_NE(g.run.err.find(c.report), std::string::npos) << g.run.err;
        EXPECT_EQ(g.run.err.find(FALLBACK), std::string::npos) << g.run.err;
    }
}
