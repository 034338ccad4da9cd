/*
 * Checks the engine's error reporting and its catalog of error codes. The Errors tests read an
 * EngineFixture's captured reports to see how error_text chooses a text, how only the first report
 * is shown while each stopping one still requests quit, and how script errors add the file and
 * line. The ErrorCatalog tests pull the named codes out of the error-code header with a regular
 * expression and compare them with error_catalog(). They also check each entry's placeholders
 * against its parameter list and its English translation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_catalog.h"
#include "support/engine_fixture.h"
#include "vm/vm.h"

using namespace zv;
using namespace zv::test;

TEST(Errors, BuiltInTextsWinAndUnknownCodesFallBack)
{
    EngineFixture c;
    c.e.vm.error_texts.entries = {{104060, "project's own"}, {123456, "custom %s"}};
    // A built-in text wins over the project's entry for the same code, a code that only the
    // project lists uses the project's text, and an unknown code falls back to an internal error
    // text.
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
    // Only the first report appears; the second one stops and requests quit but adds no text.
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
    // The header gives the file and line, and the content fills %d with the argument 5.
    EXPECT_EQ(c.reports(), "[error 107010]\n[対象ファイル]\n100%d.zvs\n\n[場所]\n12 行目\n\n[内容]\n\nout of range 5\n");

    // A later plain report clears the location.
    report_error(c.e, 100010, false);
    EXPECT_FALSE(c.e.vm.errors.last_error_file);
    // After a plain report the file is cleared and the line reads 1.
    EXPECT_EQ(c.e.vm.errors.last_error_line, 1);
}

TEST(Errors, TextsWithoutArgumentsAreNotExpanded)
{
    EngineFixture c;
    c.e.vm.error_texts.entries = {{500000, "keeps %s and %d"}};
    report_error(c.e, 500000, false);
    // With no arguments the text is printed with its placeholders as written.
    EXPECT_EQ(c.reports(), "[error 500000]\nkeeps %s and %d\n");
}

TEST(Errors, LongMessagesAreKeptWhole)
{
    EngineFixture c;
    std::string arg(3000, 'x');
    report_error(c.e, 104060, false, {arg});
    // A 3000-character argument appears whole, followed by the closing bracket.
    EXPECT_NE(c.reports().find(arg + "]"), std::string::npos);
}

TEST(Errors, NoticesGoToStderrWithTheirCaption)
{
    EngineFixture c;
    show_notice(c.e, utf8_to_sjis("エラー"), utf8_to_sjis("ウィンドウが生成できませんでした。"));
    EXPECT_EQ(c.reports(), "[notice エラー]\nウィンドウが生成できませんでした。\n");
}

namespace {

// The placeholders of a text, in order: 's' for %s, 'd' for %d, '?' for any
// other conversion.
std::string placeholders(std::string_view text)
{
    std::string out;
    // Stops one short of the end, so a trailing lone '%' is ignored, and "%%" is skipped as a
    // literal percent sign.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        char c = text[++i];
        if (c != '%')
            out += c == 's' || c == 'd' ? c : '?';
    }
    return out;
}

size_t parameter_count(std::string_view parameters)
{
    // Parameters are comma-separated: an empty list has 0 and "a,b" has 2.
    return parameters.empty() ? 0 : size_t(std::count(parameters.begin(), parameters.end(), ',')) + 1;
}

}  // namespace

TEST(ErrorCatalog, EveryNamedCodeHasOneEntryInOrder)
{
    std::ifstream in(std::string(ZV_SOURCE_DIR) + "/src/engine/error_codes.h");
    std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<int> named;
    // Captures the six-digit value of each ERROR_ name assigned in the header.
    const std::regex name(R"(ERROR_[A-Z0-9_]+ = ([0-9]{6}),)");
    for (std::sregex_iterator it(header.begin(), header.end(), name), end; it != end; ++it)
        named.insert(std::stoi((*it)[1]));
    // Over 100 matches guards against an unread file, whose empty set could match an empty
    // catalog.
    ASSERT_GT(named.size(), 100u);

    std::set<int> listed;
    int previous = 0;
    for (const ErrorCatalogEntry& entry : error_catalog()) {
        SCOPED_TRACE(int(entry.code));
        // Strictly increasing codes mean the catalog is sorted with no duplicates.
        EXPECT_GT(int(entry.code), previous) << "in the order of the codes, once each";
        previous = entry.code;
        listed.insert(entry.code);
        // The lookup must return this very entry, not a copy or another entry with the same code.
        EXPECT_EQ(find_error_entry(entry.code), &entry);
    }
    EXPECT_EQ(listed, named);
    EXPECT_EQ(find_error_entry(123456), nullptr);
}

TEST(ErrorCatalog, TextsAgreeWithTheirParameters)
{
    for (const ErrorCatalogEntry& entry : error_catalog()) {
        SCOPED_TRACE(int(entry.code));
        // The English text, the when text and the remedy must all be non-empty.
        EXPECT_TRUE(*entry.english && *entry.when && *entry.remedy);
        if (entry.code == ERROR_LICENSE_NOTICE) {
            EXPECT_STREQ(entry.text, "");  // composed from the libraries this build links
            continue;
        }
        const std::string sjis = utf8_to_sjis(entry.text);
        ASSERT_FALSE(sjis.empty());
        // The text must round-trip through Shift-JIS unchanged.
        EXPECT_EQ(sjis_to_utf8(sjis), entry.text) << "every character has a Shift-JIS form";
        const std::string kinds = placeholders(entry.text);
        // Only %s and %d are allowed.
        EXPECT_EQ(kinds.find('?'), std::string::npos) << entry.text;
        EXPECT_EQ(kinds.size(), parameter_count(entry.parameters)) << entry.text << " / " << entry.parameters;
        // The translation shows the same placeholders, in the same order.
        EXPECT_EQ(placeholders(entry.english), kinds) << entry.english;
    }
}

TEST(ErrorCatalog, TheBuiltInTextsAreTheEnginesOwn)
{
    std::set<int> built_in;
    for (const ErrorCatalogEntry& entry : error_catalog())
        if (entry.built_in)
            built_in.insert(entry.code);
    EXPECT_EQ(built_in, (std::set<int>{ERROR_LICENSE_NOTICE, ERROR_NO_MEMORY, ERROR_FILE_READ,
                                       ERROR_NO_MEMORY_FOR_FILE, ERROR_FILE_MISSING, ERROR_DAMAGED_ENTRY,
                                       ERROR_TOO_MANY_FOLDERS, ERROR_FOLDERS_TOO_DEEP, ERROR_ARCHIVE_VERSION,
                                       ERROR_TOO_MANY_ARCHIVES, ERROR_TOO_MANY_ENTRIES, ERROR_DUPLICATE_ENTRY,
                                       ERROR_INFLATE, ERROR_BUFFER_TOO_SMALL, ERROR_CANNOT_OPEN}));
    // A project cannot change them; the others come from the project.
    EngineFixture c;
    c.e.vm.error_texts.entries = {{ERROR_TOO_MANY_ARCHIVES, "project's"}, {ERROR_NO_ORDER, "project's"}};
    // The project's text for a built-in code is ignored, while 696 shows that a non-built-in code
    // takes the project's text.
    EXPECT_EQ(sjis_to_utf8(error_text(c.e, ERROR_TOO_MANY_ARCHIVES)),
              "パックファイルを同時に扱えるのは %d 個までです。");
    EXPECT_EQ(error_text(c.e, ERROR_NO_ORDER), "project's");
}
