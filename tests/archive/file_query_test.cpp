// The table-file splitting rules, and the file query and table-file commands
// run from small compiled scripts on a headless engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "archive/archive.h"
#include "compiler/compiler.h"
#include "vm/scheduler_fixture.h"
#include "zvwriter/pack_writer.h"

using namespace zv;
using namespace zv::test;

namespace {

using Cells = std::vector<std::string>;

// Each case gives the input bytes, the cells split_table_cells returns in read mode, and what
// count_table_cells returns; the two can differ, as "abc" with no break yields no cell but a count
// of 1.
TEST(TableFile, SplittingRules)
{
    struct Case {
        const char* name;
        std::string bytes;
        Cells cells;  // read mode
        int64_t count;
    };
    const std::string sjis_trail_comma = "\x82\x2C";  // a lead byte whose trail byte is ','
    // A line break closes a cell just as a comma does, so "x,y\n" has an empty third cell and
    // "lone CR and LF" shows that a CR alone and an LF alone each end a line.
    for (const Case& c : std::initializer_list<Case>{
             {"two cells and a break", "x,y\n", {"x", "y", ""}, 3},
             {"no final break", "x,y", {"x", "y"}, 2},
             {"trailing comma", "a,b,\r\n", {"a", "b", "", ""}, 4},
             {"empty line", "\r\n", {"", ""}, 2},
             {"empty file", "", {""}, 1},
             {"line without comma", "abc\r\n", {""}, 1},
             {"line without comma, no break", "abc", {}, 1},
             {"quoted comma", "\"a,b\",c\n", {"\"a,b\"", "c", ""}, 3},
             {"single quotes protect commas", "'a,b',c\n", {"'a,b'", "c", ""}, 3},
             {"leading blanks dropped, trailing kept", "  x  ,y\n", {"x  ", "y", ""}, 3},
             {"leading comma", ",a\n", {"", "a", ""}, 3},
             {"adjacent commas", "a,,b\r", {"a", "", "b", ""}, 4},
             {"line break ends a quote", "\"a\nb,c\n", {"b", "c", ""}, 3},
             {"single quote survives the line", "'a\nb,c\n", {""}, 1},
             {"only quotes on a line", "\"\"\n", {"", ""}, 2},
             {"double-byte trail is no comma", "a," + sjis_trail_comma + "\n", {"a", sjis_trail_comma, ""}, 3},
             {"lone CR and LF", "a,b\rc,d\n", {"a", "b", "c", "d", ""}, 5},
         }) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE adds the case name to any failure in these two checks, so a failure points
        // to its case.
        EXPECT_EQ(split_table_cells(c.bytes), c.cells);
        EXPECT_EQ(count_table_cells(c.bytes), c.count);
    }
}

TEST(TableFile, LongCellsAreCutWithoutSplittingCharacters)
{
    // 5000 ASCII bytes are more than MAX_TABLE_CELL, so the cell is cut to exactly that length.
    std::string long_ascii(5000, 'a');
    // The leading comma makes the long text the second cell, between an empty first cell and the
    // empty cell after the break.
    auto cells = split_table_cells("," + long_ascii + "\n");
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1].size(), MAX_TABLE_CELL);
    // 4094 ASCII bytes then a two-byte character that would end at 4096.
    std::string mixed = std::string(4094, 'b') + "\x82\xA0" + "c";
    cells = split_table_cells("," + mixed + "\n");
    ASSERT_EQ(cells.size(), 3u);
    // The two-byte character is dropped whole instead of keeping only its lead byte, so the cell
    // stops at 4094 bytes and the "c" after it is lost too.
    EXPECT_EQ(cells[1], std::string(4094, 'b'));
}

TEST(TableFile, QueryNamesArePlainAndBounded)
{
    // Letters are lowercased and '/' becomes a backslash.
    EXPECT_EQ(prepare_query_name("Data/Table.CSV"), "data\\table.csv");
    // The trail byte 0x5C of this character is not a separator and stays.
    EXPECT_EQ(prepare_query_name("\x95\x5C" "A/B"), "\x95\x5C" "a\\b");
    // A name of exactly MAX_QUERY_NAME bytes is accepted and one byte more is refused.
    EXPECT_TRUE(prepare_query_name(std::string(MAX_QUERY_NAME, 'a')));
    EXPECT_FALSE(prepare_query_name(std::string(MAX_QUERY_NAME + 1, 'a')));
}

// A compiled script on a headless engine whose project folder holds `files`.
struct ScriptGame {
    std::unique_ptr<Game> game;

    ScriptGame(const std::string& source, const std::map<std::string, std::string>& files,
               const std::vector<writer::PackEntry>& packed = {})
    {
        // Compile diagnostics become test failures, but construction goes on, so later checks show
        // their own results.
        auto r = compiler::compile({{"main.zvs", source}}, "t", compiler::default_commands());
        for (const auto& d : r.errors)
            ADD_FAILURE() << compiler::format_diagnostic(d);
        game = std::make_unique<Game>(r.project);
        for (const auto& [name, data] : files) {
            // Only the folder directly above the file is created, so a path with two folder levels
            // needs the outer one to exist already.
            auto slash = name.rfind('/');
            if (slash != std::string::npos)
                ::mkdir((game->folder / name.substr(0, slash)).c_str(), 0755);
            std::ofstream(game->folder / name, std::ios::binary) << data;
        }
        // data.zpf is written and the folder mounted only when packed entries are given; otherwise
        // only loose files are visible.
        if (!packed.empty()) {
            auto pack = writer::write_pack(packed, {});
            EXPECT_TRUE(pack.ok());
            if (pack.ok())
                std::ofstream(game->folder / "data.zpf", std::ios::binary) << pack.value();
            EXPECT_EQ(game->e.files.mount_folder(game->folder), 0);
        }
        EXPECT_EQ(game->load_result, 0);
        EXPECT_EQ(start_system_task(game->e), 0);
        // The script starts through the task found by start_system_task and gets three frames to
        // run before the test checks anything.
        game->frames(3);
    }
    int64_t integer(uint32_t n, int64_t i = 0) { return get_integer_element(game->e, n, i); }
    double real(uint32_t n, int64_t i = 0) { return get_real_element(game->e, n, i); }
    std::string text(uint32_t n, int64_t i = 0)
    {
        const std::string* s = get_string_element(game->e, n, i);
        return s ? *s : "<none>";
    }
};

// The checks assume declared variables are numbered from 1000 in order, so cells is 1000, n is
// 1001 and r is 1002.
TEST(TableFileCommand, ReadsCellsAndCounts)
{
    ScriptGame g(R"(global str cells[5]
global int n
global real r
*SYSTEM_START
read_table_file "Data/T.csv", read=1, result=&cells
read_table_file file="DATA/t.CSV", count=1, result=&n
read_table_file file="data/t.csv", count=1, result=&r
end_program
)",
                 {{"data/t.csv", "\"a,b\",  x  \r\n1,2,3,4,5,6\n"}});
    // Cells past the array's end are not stored.
    EXPECT_EQ(g.text(1000, 0), "\"a,b\"");
    EXPECT_EQ(g.text(1000, 1), "x  ");
    // The first line gives two cells, so the second line starts at index 2: "1" at 2 and "3" at 4,
    // while "4", "5" and "6" fall past the five slots.
    EXPECT_EQ(g.text(1000, 2), "1");
    EXPECT_EQ(g.text(1000, 4), "3");
    // 2 cells on the first line, 6 on the second and the empty cell after the final break make 9,
    // the rule of "two cells and a break".
    EXPECT_EQ(g.integer(1001), 9);
    // A count stored into a real variable arrives as 9.0.
    EXPECT_EQ(g.real(1002), 9.0);
}

// Each source must produce a report that contains the given text and sets stop_reported; in the
// first, n staying 0 shows that "n = 5" after the failing command never ran.
TEST(TableFileCommand, ErrorsStopTheScript)
{
    struct Case {
        const char* source;
        const char* report;
    };
    for (auto c : std::initializer_list<Case>{
             {"global int n\n*SYSTEM_START\nread_table_file \"none.csv\", count=1, result=&n\nn = 5\nend_program\n",
              "none.csv"},
             {"global str s\n*SYSTEM_START\nread_table_file \"t.csv\", count=1, result=&s\nend_program\n", "101140"},
             {"global int n\n*SYSTEM_START\nread_table_file \"t.csv\", read=1, result=&n\nend_program\n", "101140"},
         }) {
        SCOPED_TRACE(c.source);
        ScriptGame g(c.source, {{"t.csv", "a,b\n"}});
        EXPECT_NE(g.game->reports().find(c.report), std::string::npos) << g.game->reports();
        EXPECT_TRUE(g.game->e.vm.errors.stop_reported);
        EXPECT_EQ(g.integer(1000), 0);
    }
}

// q is variable 1000 and p is 1001; the queries cover folders, files, images and sounds against
// loose files and the packed data.zpf.
TEST(FileQueryCommand, ExistenceSizeAndProgram)
{
    ScriptGame g(R"(global int q[14]
global str p[3]
*SYSTEM_START
file_query folder="Sub", exists=1, result=&q[0]
file_query folder="a.txt", exists=1, result=&q[1]
file_query file="SUB/A.TXT", exists=1, result=&q[2]
file_query file="missing.txt", exists=1, result=&q[3]
file_query image="bg", exists=1, result=&q[4]
file_query image="fg", exists=1, result=&q[5]
file_query sound="se", exists=1, result=&q[6]
file_query file="sub/a.txt", size=1, result=&q[7]
file_query image="sub/a.txt", size=1, result=&q[8]
file_query file="packed.txt", size=1, result=&q[9]
file_query file="packed.txt", exists=1, result=&q[10]
file_query folder="sub", program=1, result=&p[0]
file_query folder="x", file="sub/a.txt", exists=1, size=1, result=&q[11]
file_query image="fg2", exists=1, result=&q[12]
end_program
)",
                 {{"sub/a.txt", "12345"}, {"se.wav", "w"}, {"bg.png", "i"}},
                 {{"fg2.png", "p"}, {"packed.txt", "t"}});
    EXPECT_EQ(g.integer(1000, 0), 1);
    // No folder is named "a.txt"; the only such file is inside sub.
    EXPECT_EQ(g.integer(1000, 1), 0);
    EXPECT_EQ(g.integer(1000, 2), 1);
    EXPECT_EQ(g.integer(1000, 3), 0);
    // "bg" is found as bg.png without its extension being given, while nothing named fg exists.
    EXPECT_EQ(g.integer(1000, 4), 1);
    EXPECT_EQ(g.integer(1000, 5), 0);
    EXPECT_EQ(g.integer(1000, 12), 1);  // only "fg2.png", packed
    EXPECT_EQ(g.integer(1000, 6), 1);
    EXPECT_EQ(g.integer(1000, 7), 5);
    // sub/a.txt queried as an image gives a size of 0, although the same file queried as a file
    // has size 5.
    EXPECT_EQ(g.integer(1000, 8), 0);
    EXPECT_EQ(g.integer(1000, 9), 0);  // packed only: the size is of disk files
    EXPECT_EQ(g.integer(1000, 10), 1);
    // Asking for the program of a folder stores an empty string.
    EXPECT_EQ(g.text(1001, 0), "");
    // The last name given decides the kind; the first selector is answered.
    EXPECT_EQ(g.integer(1000, 11), 1);
    EXPECT_FALSE(g.game->e.vm.errors.stop_reported) << g.game->reports();
}

TEST(FileQueryCommand, NumberIntoStringReports)
{
    // An exists answer is numeric, so a string result must report the code.
    ScriptGame g("global str s\n*SYSTEM_START\nfile_query file=\"a\", exists=1, result=&s\nend_program\n", {});
    EXPECT_TRUE(g.game->reported(101140)) << g.game->reports();
}

// A stand-in xdg-mime on PATH answers the two queries the way the desktop does.
TEST(FileQueryCommand, ProgramComesFromTheMimeAssociations)
{
    // The temporary folder goes first on PATH so that its xdg-mime is found before any other, and
    // PATH is restored once the game has run.
    TempDir fake_bin("fake_xdg");
    const std::string& bin = fake_bin.path();
    {
        std::ofstream f(bin + "/xdg-mime");
        f << "#!/bin/sh\n"
             "case \"$3\" in *.txt) echo text/plain;; text/plain) echo 'org.example.Editor.desktop';; esac\n";
    }
    ::chmod((bin + "/xdg-mime").c_str(), 0755);
    // An unset PATH is kept as an empty string.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    ScriptGame g(R"(global str p[3]
global int n
global real r
*SYSTEM_START
file_query file="a.txt", program=1, result=&p[0]
file_query file="b.bin", program=1, result=&p[1]
file_query file="missing.txt", program=1, result=&p[2]
file_query file="a.txt", program=1, result=&n
file_query file="a.txt", program=1, result=&r
end_program
)",
                 {{"a.txt", "x"}, {"b.bin", "y"}});
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(g.text(1000, 0), "org.example.Editor.desktop");
    // b.bin gets no type from the script and missing.txt does not exist, so both store an empty
    // string.
    EXPECT_EQ(g.text(1000, 1), "");
    EXPECT_EQ(g.text(1000, 2), "");
    // A program answer into an integer or a real stores nothing, so both read as 0.
    EXPECT_EQ(g.integer(1001), 0);
    EXPECT_EQ(g.real(1002), 0.0);
}

}  // namespace
