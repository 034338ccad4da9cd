#include <gtest/gtest.h>

#include "common/sjis.h"
#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "vm/vm.h"

using namespace zv;
using namespace zv::test;

TEST(Errors, BuiltInTextsWinAndUnknownCodesFallBack)
{
    EngineFixture c;
    c.e.vm.error_texts.entries = {{104060, "project's own"}, {123456, "custom %s"}};
    EXPECT_EQ(sjis_to_utf8(error_text(c.e, 104060)), "[%s]ファイルが\n存在しません。");
    EXPECT_EQ(error_text(c.e, 123456), "custom %s");
    EXPECT_EQ(sjis_to_utf8(error_text(c.e, 777777)),
              "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。");
}

TEST(Errors, OnlyTheFirstReportIsShownButEveryStopCounts)
{
    EngineFixture c;
    report_error(c.e, 104060, false, {"zvbin\\zvc.zbn"});
    EXPECT_FALSE(c.e.quit_requested());
    report_error(c.e, 104010, true, {"second"});
    EXPECT_TRUE(c.e.quit_requested());
    EXPECT_EQ(c.reports(), "[error 104060]\n[zvbin\\zvc.zbn]ファイルが\n存在しません。\n");
}

TEST(Errors, ScriptReportsCarryTheLocationHeader)
{
    EngineFixture c;
    c.e.vm.scripts.names = {"main.zvs", "100%d.zvs"};
    c.e.vm.error_texts.entries = {{107010, "out of range %d"}};
    c.e.vm.current_script = 1;  // a file name with a placeholder is never read as a format
    c.e.vm.current_line = 12;
    report_script_error(c.e, 107010, true, {5});
    EXPECT_EQ(c.e.vm.errors.last_error_file, "100%d.zvs");
    EXPECT_EQ(c.e.vm.errors.last_error_line, 12);
    EXPECT_EQ(c.reports(), "[error 107010]\n[対象ファイル]\n100%d.zvs\n\n[場所]\n12 行目\n\n[内容]\n\nout of range 5\n");

    // A later plain report clears the location.
    report_error(c.e, 100010, false);
    EXPECT_FALSE(c.e.vm.errors.last_error_file);
    EXPECT_EQ(c.e.vm.errors.last_error_line, 1);
}

TEST(Errors, TextsWithoutArgumentsAreNotExpanded)
{
    EngineFixture c;
    c.e.vm.error_texts.entries = {{500000, "keeps %s and %d"}};
    report_error(c.e, 500000, false);
    EXPECT_EQ(c.reports(), "[error 500000]\nkeeps %s and %d\n");
}

TEST(Errors, LongMessagesAreKeptWhole)
{
    EngineFixture c;
    std::string arg(3000, 'x');
    report_error(c.e, 104060, false, {arg});
    EXPECT_NE(c.reports().find(arg + "]"), std::string::npos);
}

TEST(Errors, NoticesGoToStderrWithTheirCaption)
{
    EngineFixture c;
    show_notice(c.e, utf8_to_sjis("エラー"), utf8_to_sjis("ウィンドウが生成できませんでした。"));
    EXPECT_EQ(c.reports(), "[notice エラー]\nウィンドウが生成できませんでした。\n");
}
