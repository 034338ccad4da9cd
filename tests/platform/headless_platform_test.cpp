// The headless backend writes its dialogs as text and tells an observer of
// each error dialog, once the text is out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

using namespace zv;

namespace {

// Flushes, rewinds and reads to end of file, returning every byte written to f so far.
std::string written(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    return s;
}

}  // namespace

TEST(HeadlessPlatform, ErrorDialogsReachTheObserverAfterTheirText)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::vector<int> codes;
    std::vector<std::string> text_at_notice;
    // The observer reads the stream as it is called, so text_at_notice records how much text was
    // already out at each error dialog.
    auto platform = create_headless_platform(false, out, std::nullopt, [&](const ErrorDialogRequest& r) {
        codes.push_back(r.code);
        text_at_notice.push_back(written(out));
    });
    ErrorDialogRequest first;
    first.code = 104060;
    first.text = "one";
    platform->show_error_dialog(first);
    // A message box writes text too, but it is no error dialog and must not reach the observer.
    platform->message_box("caption", "not an error");
    ErrorDialogRequest second;
    second.code = 7;
    second.text = "two";
    platform->show_error_dialog(second);

    EXPECT_EQ(codes, (std::vector<int>{104060, 7}));
    ASSERT_EQ(text_at_notice.size(), 2u);
    EXPECT_EQ(text_at_notice[0], "[error 104060]\none\n");
    // The code is printed zero-padded to six digits, so 7 appears as 000007.
    EXPECT_EQ(text_at_notice[1], "[error 104060]\none\n[notice caption]\nnot an error\n[error 000007]\ntwo\n");
    std::fclose(out);
}
