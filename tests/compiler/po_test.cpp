// The PO reader: what PO editors and the gettext tools write, and the
// faults a hand-edited file can have, each named with its line.
#include <gtest/gtest.h>

#include "compiler/po.h"

namespace zv::compiler {
namespace {

// The input mixes a UTF-8 byte order mark, CRLF line ends, a msgid split over several strings,
// octal and hex escapes, plural forms and an obsolete "#~" entry. The obsolete entry is not
// counted among the entries.
TEST(PoFile, ReadsWhatTheGettextToolsWrite)
{
    auto po = parse_po("\xEF\xBB\xBF# translator comment\r\n"
                       "msgid \"\"\r\n"
                       "msgstr \"\"\r\n"
                       "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
                       "\r\n"
                       "#. message text\n"
                       "#: main.zvs:4\n"
                       "#, fuzzy, c-format\n"
                       "msgctxt \"main.zvs:4\"\n"
                       "msgid \"\"\n"
                       "\"a\\n\"\n"
                       "\"b\\t\\\"\\\\\\101\\x42\"\n"
                       "msgstr \"x\"\n"
                       "\n"
                       "msgid \"one\"\n"
                       "msgid_plural \"many\"\n"
                       "msgstr[0] \"1\"\n"
                       "msgstr[1] \"2\"\n"
                       "#~ msgctxt \"old.zvs:1\"\n"
                       "#~ msgid \"old\"\n"
                       "#~ msgstr \"alt\"\n");
    ASSERT_TRUE(po.ok()) << po.error().message;
    EXPECT_EQ(po->header, "Content-Type: text/plain; charset=UTF-8\n");
    ASSERT_EQ(po->entries.size(), 2u);
    const PoEntry& e = po->entries[0];
    EXPECT_TRUE(e.fuzzy);
    EXPECT_EQ(e.context, "main.zvs:4");
    // The escape \101 is octal for 'A' and \x42 is hex for 'B'.
    EXPECT_EQ(e.id, "a\nb\t\"\\AB");
    EXPECT_EQ(e.strings, std::vector<std::string>{"x"});
    // Only the "#." comment lands in comments. Fuzzy comes from the "#," flag line.
    EXPECT_EQ(e.comments, std::vector<std::string>{"message text"});
    // line is the entry's msgctxt line (9) and string_line its msgstr line (13), counted from 1,
    // with the CRLF header lines counted too.
    EXPECT_EQ(e.line, 9u);
    EXPECT_EQ(e.string_line, 13u);
    EXPECT_TRUE(po->entries[1].has_plural);
    EXPECT_EQ(po->entries[1].strings.size(), 2u);
    // Written back, it reads the same.
    auto again = parse_po(format_po_entry(e));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->entries[0].id, e.id);
    EXPECT_EQ(again->entries[0].context, e.context);
}

// Each error message starts with the 1-based line of the fault. A charset other than UTF-8 in the
// header is refused with a hint to convert the file.
TEST(PoFile, FaultsAreNamedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    for (auto [text, error] : std::initializer_list<Case>{
             {"msgid \"a\"\nmsgstr \"open\n", "2: expected a string in double quotes"},
             {"msgid \"a\"\n", "1: an entry without msgstr"},
             {"msgstr \"a\"\n", "1: msgstr without msgid"},
             {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", "2: a second msgid in one entry"},
             {"msgid \"a\\q\"\nmsgstr \"\"\n", "1: unknown escape \\q"},
             {"msgid \"a\"\nmsgstr \"\"\n\"more\"\nnonsense \"x\"\n", "4: unknown keyword 'nonsense'"},
             {"\"stray\"\n", "1: a string without a keyword before it"},
             {"msgid \"a\"\nmsgstr[0] \"\"\n", "2: expected msgstr[0]"},
             {"msgid \"a\\\"\nmsgstr \"\"\n", "1: a string ends in a backslash"},
             {"msgid \"\xff\"\nmsgstr \"\"\n", "1: not UTF-8 text"},
             {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
              "1: the file is in iso-8859-1; save it as UTF-8 (msgconv --to-code=UTF-8)"},
             {"msgid \"\"\nmsgstr \"\"\n\nmsgid \"\"\nmsgstr \"\"\n", "4: a second header entry (msgid \"\")"}}) {
        SCOPED_TRACE(text);
        auto po = parse_po(text);
        ASSERT_FALSE(po.ok());
        EXPECT_EQ(po.error().message, error);
    }
}

}  // namespace
}  // namespace zv::compiler
