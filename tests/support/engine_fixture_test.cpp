// The shared engine fixture records the codes of the dialogs its engine
// shows, and hands back what was written in whole or since the last look.
#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "vm/vm.h"

using namespace zv;
using namespace zv::test;

TEST(EngineFixture, RecordsTheCodesOfTheDialogsShown)
{
    EngineFixture f;
    f.e.vm.error_texts.entries = {{200001, "first %s"}, {200002, "second"}, {200003, "third"}};
    EXPECT_TRUE(f.error_codes().empty());
    report_error(f.e, 200001, false, {"report"});
    // Only the first report of a run opens a dialog.
    report_error(f.e, 200002, false);
    EXPECT_EQ(f.error_codes(), std::vector<int>{200001});
    f.allow_next_report();
    report_error(f.e, 200003, true);
    EXPECT_EQ(f.error_codes(), (std::vector<int>{200001, 200003}));
    EXPECT_TRUE(f.e.quit_requested());
    EXPECT_EQ(f.reports(), "[error 200001]\nfirst report\n[error 200003]\nthird\n");
}

TEST(EngineFixture, NewOutputIsWhatCameSinceTheLastLook)
{
    EngineFixture f;
    EXPECT_EQ(f.new_output(), "");
    f.platform->message_box("a", "one");
    EXPECT_EQ(f.new_output(), "[notice a]\none\n");
    EXPECT_EQ(f.new_output(), "");
    f.platform->message_box("b", "two");
    // A whole read in between neither loses nor repeats anything.
    EXPECT_EQ(f.output(), "[notice a]\none\n[notice b]\ntwo\n");
    f.platform->message_box("c", "three");
    EXPECT_EQ(f.new_output(), "[notice b]\ntwo\n[notice c]\nthree\n");
    EXPECT_TRUE(f.error_codes().empty());
}

TEST(EngineFixture, EnginesAreIndependent)
{
    EngineFixture a, b;
    report_error(a.e, 104060, false, {"x"});
    EXPECT_EQ(a.error_codes(), std::vector<int>{104060});
    EXPECT_TRUE(b.error_codes().empty());
    EXPECT_EQ(b.reports(), "");
    EXPECT_FALSE(b.e.vm.errors.error_dialog_shown);
}
