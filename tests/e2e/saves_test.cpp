// Saves end to end: one run of zarven saves, a second run of another script
// loads, and what the scripts see and the files on disk are checked. The
// files are read, and fixtures written, by the table reader and writer that
// share no code with the engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "e2e/run_zarven.h"
#include "persist/save_table.h"
#include "zvwriter/image_writer.h"

using namespace zv::test;
namespace st = zv::test::save_table;

namespace {

// Test fixture on top of ScriptGame that compiles and runs one script per call; each later call
// replaces main.zvs, while files left in the game folder, the save folder among them, carry over
// to the next run.
struct SaveGame : ScriptGame {
    using ScriptGame::ScriptGame;

    // Compiles `text` as the game's only script and runs it.
    void play_script(const std::string& text, int frames = 60)
    {
        source("main.zvs", text);
        // ASSERT_TRUE only leaves play_script, not the calling test, so a failed compile skips the
        // run and the caller's own check of run.status must still stop the test.
        ASSERT_TRUE(compile_sources()) << compile.err;
        run_game(frames);
    }
    std::string save_file(const std::string& name) const { return game + "/save/" + name; }
    // Looks up a global in the variable dump by its number; the tests show script globals numbered
    // from 1000 in declaration order, so with DECLARATIONS a is 1000, r 1001 and pixel 1010.
    std::string value(int number) const { return vars.values(uint32_t(number)); }
};

// A 2 x 1 bitmap of 24 bits: blue then red pixels.
std::string two_pixel_bmp()
{
    zv::writer::BmpImage image;
    image.width = 2;
    image.height = 1;
    image.bits = 24;
    // Pixels are written as 0xAARRGGBB, so the second one reads back later as 0xFF0000, which is
    // 16711680 once the alpha byte is dropped.
    image.pixels = {0xFF0000FFu, 0xFFFF0000u};
    return zv::writer::bmp(image);
}

// Declared once and shared by both runs of the round-trip test so the variable numbers match
// between saving and loading: a=1000, r=1001, s=1002, grid=1003, names=1004, weights=1005,
// result=1006, w=1007, h=1008, x=1009, pixel=1010.
const char* DECLARATIONS = R"(
global int a = 1
global real r = 0.5
global str s = "start"
global int grid[3][2]
global str names[4]
global real weights[2]
global int result = 0
global int w, h, x, pixel
)";

}  // namespace

TEST(Saves, EveryKindOfBlockComesBackInTheNextRun)
{
    SaveGame g("saves_roundtrip");
    g.file("pic.bmp", two_pixel_bmp());
    // Blocks 1 to 8 only collect in memory; the final save_data with file="Game1" writes all eight
    // at once, under the lowercased name game1.sd.
    g.play_script(std::string(DECLARATIONS) + R"(
*SYSTEM_START
a = -1234567890123
r = 2.75
s = "saved text"
grid[2][1] = 21
grid[0][1] = 1
names[1] = "one"
names[3] = "three"
weights[1] = 0.125
layer_update name="pic" file="pic.bmp" order=1 x=7
save_data block=1 variable=&a
save_data block=2 variable=&r
save_data block=3 variable=&s
save_data block=4 variable=&grid
save_data block=5 variable=&names
save_data block=6 variable=&names[3]
save_data block=7 layer="pic"
save_data block=8 real_scope_1=1
save_data file="Game1"
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    const std::string file = g.save_file("game1.sd");
    auto f = st::read_file(read_file(file));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 8u);
    // Kind 0 is a variable block, 1 a layer block and 2 a class block; block 1 records the number
    // of the variable it came from, 1000 for a.
    EXPECT_EQ(f->blocks[1].kind, 0);
    EXPECT_EQ(f->blocks[1].number, 1000);
    EXPECT_EQ(f->blocks[7].kind, 1);
    EXPECT_EQ(f->blocks[8].kind, 2);
    // Block data is stored snappy-compressed, so it must be unpacked before the variable payload
    // can be parsed.
    auto grid = st::read_variable(*st::snappy_unpack(f->blocks[4].data));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (std::vector<uint32_t>{3, 2}));
    // The grid is stored row-major with the last index fastest: grid[2][1] lands at 2*2+1 = 5 and
    // grid[0][1] at 1.
    EXPECT_EQ(grid->integers, (std::vector<int64_t>{0, 1, 0, 0, 0, 21}));
    struct stat st_folder;
    ASSERT_EQ(::stat((g.game + "/save").c_str(), &st_folder), 0);
    // Only the permission bits are compared, so the test holds whatever umask the runner has, as
    // long as the engine creates the folder with mode 0700.
    EXPECT_EQ(st_folder.st_mode & 0777, 0700u);

    // File names are matched without regard to case and with or without the .sd extension, as the
    // first load_data shows with "GAME1.SD".
    g.play_script(std::string(DECLARATIONS) + R"(
*SYSTEM_START
layer_update name="pic" file="pic.bmp" order=1 x=30 width=5 height=5
load_data file="GAME1.SD" block=1 variable=&a
load_data file="game1" block=2 variable=&r
load_data file="game1" block=3 variable=&s
load_data file="game1" block=4 variable=&grid
load_data file="game1" block=5 variable=&names
names[3] = "changed"
names[0] = "kept"
load_data file="game1" block=6 variable=&names[3]
load_data file="game1" block=7 layer="pic"
layer_query name="pic" result=&w width=1
layer_query name="pic" result=&h height=1
layer_query name="pic" result=&x x=1
layer_query name="pic" result=&pixel color_at=1 point_x=1 point_y=0
weights = 9.0
load_data file="game1" block=8
result = 1
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.value(1000), "[-1234567890123]");
    EXPECT_EQ(g.value(1001), "[2.75]");
    EXPECT_EQ(g.value(1002), "[\"saved text\"]");
    EXPECT_EQ(g.value(1003), "[0,1,0,0,0,21]");
    EXPECT_EQ(g.value(1004), "[\"kept\",\"one\",\"\",\"three\"]");
    EXPECT_EQ(g.value(1005), "[0,0.125]");
    EXPECT_EQ(g.value(1006), "[1]");
    // The layer has the saved size and picture at the default place.
    EXPECT_EQ(g.value(1007), "[2]");
    EXPECT_EQ(g.value(1008), "[1]");
    // The loaded layer sits at x 0, neither at the 7 it had when saved nor at the 30 set just
    // before the load.
    EXPECT_EQ(g.value(1009), "[0]");
    EXPECT_EQ(g.value(1010), "[16711680]");  // the saved red pixel, not the 5 x 5 picture's
}

TEST(Saves, NewBlocksAreAppendedAndASavedBlockIsRewrittenInPlace)
{
    SaveGame g("saves_append");
    g.play_script(R"(
global int a = 3
*SYSTEM_START
save_data block=3 variable=&a
save_data block=7 variable=&a file="t"
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    const std::string first = read_file(g.save_file("t.sd"));
    auto f = st::read_file(first);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 2u);
    // The first block starts at byte 4112; each block has a 16-byte header before its stored
    // bytes, so block 7 follows at 4112 + 16 + block 3's stored size.
    EXPECT_EQ(f->blocks[3].offset, 4112u);
    EXPECT_EQ(f->blocks[7].offset, 4112u + 16 + f->blocks[3].stored);
    EXPECT_EQ(f->blocks.size(), 2u);

    g.play_script(R"(
global int a = 5
*SYSTEM_START
save_data block=5 variable=&a file="t"
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    const std::string second = read_file(g.save_file("t.sd"));
    auto s = st::read_file(second);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->count, 3u);
    // Every byte from 4112 to the end of the first file is unchanged in the second, so adding
    // block 5 leaves the old blocks where they were and places the new one at the old end of the
    // file.
    EXPECT_EQ(second.compare(4112, first.size() - 4112, first, 4112), 0);
    EXPECT_EQ(s->blocks[5].offset, first.size());

    g.play_script(R"(
global int a = 7777777
global int b = 0
*SYSTEM_START
save_data block=3 variable=&a file="t"
load_data file="t" block=3 variable=&b
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    auto t = st::read_file(read_file(g.save_file("t.sd")));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->count, 3u);
    EXPECT_EQ(t->blocks[3].offset, 4112u);
    EXPECT_LT(t->blocks[7].offset, t->blocks[5].offset);
    EXPECT_EQ(g.value(1001), "[7777777]");
}

TEST(Saves, ScriptMistakesGiveTheirErrors)
{
    struct Case {
        const char* what;
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"a block built twice", "save_data block=4 variable=&a\nsave_data block=4 variable=&a\n", "[error 102170]"},
        {"a name above 32 bytes", "save_data block=1 variable=&a file=\"abcdefghijklmnopqrstuvwxyz0123456\"\n",
         "[error 102160]"},
        {"a folder in the name", "save_data block=1 variable=&a file=\"x/y\"\n", "[error 102150]"},
        {"no such file", "load_data file=\"none\" block=1 variable=&a\n", "[error 102100]"},
        {"no such block", "save_data block=1 variable=&a file=\"f\"\nload_data file=\"f\" block=2 variable=&a\n",
         "[error 102110]"},
        {"a layer into a variable",
         "layer_update name=\"p\" file=\"pic.bmp\" order=1\nsave_data block=1 layer=\"p\" file=\"f\"\n"
         "load_data file=\"f\" block=1 variable=&a\n",
         "[error 108050]"},
        {"a variable into a layer",
         "layer_update name=\"p\" file=\"pic.bmp\" order=1\nsave_data block=1 variable=&a file=\"f\"\n"
         "load_data file=\"f\" block=1 layer=\"p\"\n",
         "[error 108100]"},
        {"a missing layer", "save_data block=1 layer=\"nothing\"\n", "[error 101250]"},
        {"another type", "save_data block=1 variable=&a file=\"f\"\nload_data file=\"f\" block=1 variable=&t\n",
         "[error 102120]"},
        {"an element into an array",
         "save_data block=1 variable=&a file=\"f\"\nload_data file=\"f\" block=1 variable=&list\n", "[error 108080]"},
        {"an array of another size",
         "save_data block=1 variable=&list file=\"f\"\nload_data file=\"f\" block=1 variable=&other\n",
         "[error 108090]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per case, so files saved by one case are not seen by the next.
        SaveGame g("saves_errors");
        g.file("pic.bmp", two_pixel_bmp());
        g.play_script(std::string("global int a = 1\nglobal str t\nglobal int list[3], other[4]\n*SYSTEM_START\n") +
                      c.script + "end_program\n");
        EXPECT_EQ(g.run.status, 1);
        EXPECT_NE(g.run.err.find(c.error), std::string::npos) << g.run.err;
    }
}

TEST(Saves, AFileThatCannotBeWrittenReportsItsErrorNumber)
{
    SaveGame g("saves_unwritable");
    // A file stands where the save folder would be made.
    g.file("save", "not a folder");
    g.play_script("global int a = 1\n*SYSTEM_START\nsave_data block=1 variable=&a file=\"f\"\nend_program\n");
    EXPECT_EQ(g.run.status, 1);
    EXPECT_NE(g.run.err.find("[error 102140]"), std::string::npos) << g.run.err;
    // The blocking file keeps its contents, so the failed save neither removed nor overwrote it.
    EXPECT_EQ(read_file(g.game + "/save"), "not a folder");
}

TEST(Saves, DamagedAndForeignFilesGiveTheirErrorsAndStayUnchanged)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // A valid one-block file whose first block header begins at byte 4112, the same offset the
    // append test checks.
    std::string bad_dno = st::file({{1, st::variable_item(1000, st::variable_payload(1, {}, st::integers({1})))}});
    bad_dno[4112] = char(0x01);
    // The block number sits little-endian in the header's first two bytes: 0x01 + 0x04 * 256 =
    // 1025.
    bad_dno[4113] = char(0x04);  // block number 1025
    const Case cases[] = {
        {"foreign", std::string(5000, 'x'), "[error 108030]"},
        {"another version", "ZVSD\x01\x02\x00\x00" + std::string(4104, '\0'), "[error 108040]"},
        {"a block number out of range", bad_dno, "DNO = 1025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveGame g("saves_damaged");
        ::mkdir((g.game).c_str(), 0700);
        ::mkdir((g.game + "/save").c_str(), 0700);
        g.source("main.zvs", "global int a = 1\n*SYSTEM_START\nsave_data block=1 variable=&a file=\"d\"\nend_program\n");
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        g.file("save/d.sd", c.bytes);
        g.run_game(30);
        EXPECT_NE(g.run.err.find(c.error), std::string::npos) << g.run.err;
        // The script tries to save block 1 into the damaged file; the bytes must come out exactly
        // as written, so an unreadable file is never overwritten.
        EXPECT_EQ(read_file(g.save_file("d.sd")), c.bytes);
    }
}

TEST(Saves, AFileOfTheTableWriterLoads)
{
    SaveGame g("saves_fixture");
    g.source("main.zvs", R"(
global int n = 0
global str names[3]
global real q = 0.0
*SYSTEM_START
load_data file="fixture" block=2 variable=&n
load_data file="fixture" block=9 variable=&names
load_data file="fixture" block=1000 variable=&q
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    ::mkdir((g.game + "/save").c_str(), 0700);
    double quarter = -0.25;
    uint64_t bits;
    // memcpy copies the bit pattern of the double into an integer without breaking aliasing rules;
    // the payload of type 2 below carries a real as those raw bits in its integer list.
    std::memcpy(&bits, &quarter, 8);
    g.file("save/fixture.sd",
           st::file({{2, st::variable_item(1000, st::variable_payload(1, {}, st::integers({424242})))},
                     {9, st::variable_item(1001, st::variable_payload(3, {3}, st::strings({"\x82\xa0", "", "z"})))},
                     {1000, st::variable_item(1002, st::variable_payload(2, {}, st::integers({int64_t(bits)})))}}));
    g.run_game(30);
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.value(1000), "[424242]");
    EXPECT_EQ(g.value(1001), "[\"\xe3\x81\x82\",\"\",\"z\"]");
    EXPECT_EQ(g.value(1002), "[-0.25]");
}

TEST(Saves, AStringElementLongerThanAnyGenuineOneStopsTheLoad)
{
    SaveGame g("saves_tamper");
    g.source("main.zvs", R"(
global str names[3]
*SYSTEM_START
names = "old"
load_data file="bad" block=1 variable=&names
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    ::mkdir((g.game + "/save").c_str(), 0700);
    g.file("save/bad.sd", st::file({{1, st::variable_item(1000, st::variable_payload(
                                                                  3, {3}, st::strings({"ok", std::string(5000, 'x'), "c"})))}}));
    g.run_game(30);
    EXPECT_NE(g.run.err.find("bad.sd"), std::string::npos) << g.run.err;
    // Nothing is changed: not even the elements before the bad one.
    EXPECT_EQ(g.value(1000), "[\"old\",\"old\",\"old\"]");
}

TEST(Saves, ALoadThatMeetsDamageChangesNoVariable)
{
    // Builds one variable item that holds a single integer under the given variable number.
    auto ints = [](uint16_t number, int64_t value) {
        return st::variable_item(number, st::variable_payload(1, {}, st::integers({value})));
    };
    // Wraps a run of items into a class block (kind 2) whose size field is the items' byte length.
    auto class_block = [](const std::string& items) { return st::block_header(2, 0, uint32_t(items.size()), 0) + items; };
    // An item whose packed bytes are not what its header says.
    const std::string garbled = st::block_header(0, 1002, 5, 20) + "\xff\xff\xff\xff\xff";
    const std::string tampered =
        st::variable_item(1003, st::variable_payload(3, {}, st::strings({std::string(5000, 'x')})));
    // Two one-number blocks whose tail (all of block 2 and the top bytes of
    // block 1's number) was overwritten: block 1 still unpacks, to garbage.
    std::string overwritten = st::file({{1, ints(1000, 3)}, {2, ints(1001, 5)}});
    // Overwrites the last 40 bytes with 0xAA, hitting all of block 2 and the high bytes of block
    // 1's stored number.
    overwritten.replace(overwritten.size() - 40, 40, std::string(40, '\xaa'));
    struct Case {
        const char* what;
        std::string bytes;
        const char* load;
        const char* notice;
    };
    const Case cases[] = {
        {"a class whose last item does not unpack", st::file({{1, class_block(ints(1000, 7) + ints(1001, 8) + garbled)}}),
         "load_data file=\"d\" block=1", "Snp Uncompress Error."},
        {"a class whose last item is tampered with",
         st::file({{1, class_block(ints(1000, 7) + ints(1001, 8) + tampered)}}), "load_data file=\"d\" block=1",
         "d.sd"},
        {"the intact block of a file with an overwritten tail", overwritten,
         "load_data file=\"d\" block=1 variable=&a", "Load Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveGame g("saves_damage_changes_nothing");
        ::mkdir((g.game).c_str(), 0700);
        ::mkdir((g.game + "/save").c_str(), 0700);
        g.source("main.zvs", std::string("global int a = 1, b = 2, c = 3\nglobal str s = \"old\"\n*SYSTEM_START\n") +
                                 c.load + "\nend_program\n");
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        g.file("save/d.sd", c.bytes);
        g.run_game(30);
        EXPECT_NE(g.run.err.find(c.notice), std::string::npos) << g.run.err;
        // Variables 1000 to 1003 are a, b, c and s; every case must leave all four at their
        // declared values.
        EXPECT_EQ(g.value(1000), "[1]");
        EXPECT_EQ(g.value(1001), "[2]");
        EXPECT_EQ(g.value(1002), "[3]");
        EXPECT_EQ(g.value(1003), "[\"old\"]");
    }
}

TEST(Saves, ClassesSaveEveryVariableOfTheirScopeAndType)
{
    SaveGame g("saves_class");
    const char* declarations = R"(
global int g1 = 0, g2 = 0
global real gr = 0.0
global int garr[2]
)";
    g.play_script(std::string(declarations) + R"(
*SYSTEM_START
g1 = 11
g2 = 22
gr = 1.5
garr[1] = 5
save_data block=1 int_scope_1=1 file="c"
save_data block=2 int_scope_1=1 real_scope_1=1 file="c"
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    auto f = st::read_file(read_file(g.save_file("c.sd")));
    ASSERT_TRUE(f);
    // Block 1: the three global integer variables in number order; block 2:
    // the last type given wins, the one real.
    std::vector<uint16_t> numbers;
    for (size_t at = 0; at < f->blocks[1].data.size();) {
        // Each item in a class block starts with a 12-byte header holding the variable number
        // little-endian in bytes 2 and 3 and the payload length in bytes 4 to 7; the loop steps
        // over header plus payload.
        numbers.push_back(uint16_t(uint8_t(f->blocks[1].data[at + 2]) | uint8_t(f->blocks[1].data[at + 3]) << 8));
        at += 12 + st::get32(f->blocks[1].data, at + 4);
    }
    // gr, number 1002, is real, so the integer class skips it and keeps g1, g2 and garr.
    EXPECT_EQ(numbers, (std::vector<uint16_t>{1000, 1001, 1003}));
    // Block 2 is exactly one item, the header plus one payload, and a class block records number
    // 0.
    EXPECT_EQ(f->blocks[2].data.size(), 12 + st::get32(f->blocks[2].data, 4));
    EXPECT_EQ(f->blocks[2].number, 0);

    g.play_script(std::string(declarations) + R"(
*SYSTEM_START
load_data file="c" block=1
load_data file="c" block=2
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.value(1000), "[11]");
    EXPECT_EQ(g.value(1001), "[22]");
    EXPECT_EQ(g.value(1002), "[1.5]");
    EXPECT_EQ(g.value(1003), "[0,5]");
}

TEST(Saves, MemorySlotsTravelThroughBlock1024)
{
    SaveGame g("saves_memory");
    // Slot 0 gets block 1 holding 41; slot 7 gets block 1 holding 42 plus nothing else; blocks 2
    // and 1023 are then left pending for slot 499. Slot 99999 lies outside the 500 slots the check
    // below reads, and the run must still end with status 0.
    g.play_script(R"(
global int a = 0, b = 0
*SYSTEM_START
a = 41
save_data block=1 variable=&a memory_slot=0
a = 42
save_data block=1 variable=&a memory_slot=7
save_data block=2 variable=&a
save_data block=1023 variable=&a
save_data memory_slot=499
save_data memory_slot=99999
save_data file="mem"
load_data memory_slot=7 block=1 variable=&b
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.value(1001), "[42]");
    auto f = st::read_file(read_file(g.save_file("mem.sd")));
    ASSERT_TRUE(f);
    // The file holds only block 1024, which carries the memory slots; no other block was written
    // to it.
    ASSERT_EQ(f->blocks.size(), 1u);
    const st::Block& packed = f->blocks[1024];
    // 500 records: slot length, stored size, data; three slots in use.
    std::vector<std::string> slots;
    size_t at = 0;
    // Each record holds two 32-bit fields, then zlib data only when the length is above zero; an
    // empty slot takes exactly 8 bytes, so walking all 500 records must reach the end of the
    // block.
    for (int k = 0; k < 500; ++k) {
        const uint32_t length = st::get32(packed.data, at), stored = st::get32(packed.data, at + 4);
        at += 8;
        std::string image;
        if (length > 0) {
            image = *st::zlib_unpack(packed.data.substr(at, stored), length);
            at += stored;
        }
        slots.push_back(image);
    }
    EXPECT_EQ(at, packed.data.size());
    for (int k : {0, 7, 499})
        EXPECT_TRUE(st::read_file(slots[size_t(k)])) << k;
    // Slot 499 left out the pending blocks 1023 (and 1024).
    auto slot499 = st::read_file(slots[499]);
    EXPECT_EQ(slot499->blocks.size(), 1u);
    EXPECT_TRUE(slot499->blocks.count(2));
    EXPECT_TRUE(slots[1].empty());

    g.play_script(R"(
global int a = 0, b = 0
*SYSTEM_START
load_data file="mem" block=1024
load_data memory_slot=0 block=1 variable=&a
load_data memory_slot=7 block=1 variable=&b
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.value(1000), "[41]");
    EXPECT_EQ(g.value(1001), "[42]");
}

TEST(Saves, TheSaveFolderFollowsTheChoiceAndTheUserFolders)
{
    struct Case {
        uint32_t choice;
        const char* folder;  // below the temporary home
    };
    const Case cases[] = {
        {1, "data/Maker_SaveData/Game/save"},
        {2, "docs/Maker_SaveData/Game/save"},
        {3, "docs/My Games/Maker_SaveData/Game/save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        SaveGame g("saves_folder");
        g.source("main.zvs", R"(
global int a = 9
global str folder, data, docs
*SYSTEM_START
folder = sys_save_folder
data = sys_appdata_folder
docs = sys_documents_folder
save_data block=1 variable=&a file="where"
end_program
)");
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        std::string words(128, '\0');
        // zvsfs.dat is 32 little-endian 32-bit words; word 21 holds the save-folder choice, so its
        // low byte sits at offset 84.
        words[21 * 4] = char(c.choice);
        g.file("zvsfs.dat", words);
        // The maker and game names given here become the Maker_SaveData/Game part of every folder
        // in the cases above.
        g.file("zarven.ini", "save-maker = Maker\nsave-game = Game\n");
        const std::string home = g.root / "home";
        ::mkdir(home.c_str(), 0700);
        ::mkdir((home + "/.config").c_str(), 0700);
        {
            std::ofstream dirs(home + "/.config/user-dirs.dirs");
            dirs << "XDG_DOCUMENTS_DIR=\"$HOME/docs\"\n";
        }
        RunOptions o = isolated(g.root);
        o.env["HOME"] = home;
        o.env["XDG_DATA_HOME"] = home + "/data";
        // Both are emptied so that neither a configuration folder nor a documents folder from the
        // test host is used; the documents folder then comes from the user-dirs file written under
        // the temporary home.
        o.env["XDG_CONFIG_HOME"] = "";
        o.env["XDG_DOCUMENTS_DIR"] = "";
        const std::string dump = g.root / "vars.json";
        // Run directly instead of through run_game so the custom environment applies; the variable
        // dump is then read by hand.
        g.run = run_zarven({"--game", g.game, "--headless", "--frames", "30", "--dump-vars", dump}, o);
        ASSERT_EQ(g.run.status, 0) << g.run.err;
        g.vars = read_variable_dump(dump);
        EXPECT_FALSE(read_file(home + "/" + c.folder + "/where.sd").empty());
        // The script sees the same folder in the Windows form.
        std::string windows = home + "/" + c.folder + "/";
        for (char& ch : windows)
            if (ch == '/')
                ch = '\\';
        std::string json;
        for (char ch : windows)
            json += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        EXPECT_EQ(g.value(1001), "[\"" + json + "\"]");
        EXPECT_NE(g.value(1002).find("data"), std::string::npos);
        EXPECT_NE(g.value(1003).find("docs"), std::string::npos);
    }
}

// Two games that do not name their save folder save below their own
// names, so that neither overwrites the other's saves.
TEST(Saves, GamesWithoutSaveNamesKeepTheirSavesApart)
{
    // Both games run with the same isolated root, so a shared save folder would let the second
    // game's save replace the first's.
    zv::test::TempDir shared;
    std::string words(128, '\0');
    words[21 * 4] = 1;  // the application-data folder
    struct Case {
        const char* tag;
        const char* project;
        int value;
        const char* folder;  // below XDG_DATA_HOME
    };
    const Case cases[] = {
        {"saves_own_a", "title = 星の海\n", 4242, "TAMBRIX_SaveData/星の海/save"},
        {"saves_own_b", "title = Other Game\n", 7373, "TAMBRIX_SaveData/Other Game/save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        SaveGame g(c.tag);
        g.source("project.zvp", c.project);
        g.source("main.zvs", "global int a = " + std::to_string(c.value) +
                                 "\n*SYSTEM_START\nsave_data block=1 variable=&a file=\"slot\"\nend_program\n");
        ASSERT_TRUE(g.compile_sources()) << g.compile.err;
        g.file("zvsfs.dat", words);
        g.run = run_zarven({"--game", g.game, "--headless", "--frames", "30"}, isolated(shared.path()));
        ASSERT_EQ(g.run.status, 0) << g.run.err;
    }
    for (const Case& c : cases) {
        // zvtool reads the save folder under shared.path()/data, where the isolated run placed the
        // application-data folder; finding each game's own value there shows the saves stayed
        // apart.
        auto saved = run_zvtool({"save-dump", shared.path() + "/data/" + c.folder + "/slot.sd", "--json"});
        ASSERT_EQ(saved.status, 0) << c.folder << ": " << saved.err;
        EXPECT_NE(saved.out.find(std::to_string(c.value)), std::string::npos) << saved.out;
    }
}

TEST(Saves, ZvtoolDumpsTheBlocksAndRefusesDamage)
{
    SaveGame g("saves_dump");
    g.play_script(R"(
global int a = 12
global str names[2]
*SYSTEM_START
names[1] = "b"
save_data block=2 variable=&a
save_data block=5 variable=&names
save_data block=9 str_scope_1=1 file="d"
end_program
)");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    auto json = run_zvtool({"save-dump", g.save_file("d.sd"), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"dno\":2,\"kind\":0,\"number\":1000"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"values\":[12]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"dimensions\":[2],\"values\":[\"\",\"b\"]"), std::string::npos) << json.out;
    // Block 9 is a class block (kind 2), dumped as a list of items instead of a single variable's
    // values.
    EXPECT_NE(json.out.find("\"dno\":9,\"kind\":2,\"items\":[{"), std::string::npos) << json.out;
    auto text = run_zvtool({"save-dump", g.save_file("d.sd")});
    EXPECT_NE(text.out.find("dno=2 kind=0 number=1000"), std::string::npos) << text.out;

    std::string cut = read_file(g.save_file("d.sd"));
    // Dropping the last three bytes leaves a truncated final block, which the dump must refuse
    // with status 1.
    cut.resize(cut.size() - 3);
    g.file("cut.sd", cut);
    auto damaged = run_zvtool({"save-dump", g.game + "/cut.sd"});
    EXPECT_EQ(damaged.status, 1);
    g.file("foreign.sd", std::string(5000, 'x'));
    auto foreign = run_zvtool({"save-dump", g.game + "/foreign.sd"});
    EXPECT_EQ(foreign.status, 1);
    // The tool reports a foreign file with the same error number the engine uses for it.
    EXPECT_NE(foreign.err.find("108030"), std::string::npos) << foreign.err;
}

TEST(Saves, ZvtoolWritesTheSettingsFilesByWordName)
{
    SaveGame g("saves_settings_tool");
    g.source("main.zvs", R"(
global int choice, flag
*SYSTEM_START
choice = sys_save_folder_choice
flag = sys_settings_switch
end_program
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    auto set = run_zvtool({"settings", "--game", g.game, "save-folder=2", "script-switch=1", "workers=0"});
    ASSERT_EQ(set.status, 0) << set.err;
    // The text output pads each word name to a fixed column before its value.
    EXPECT_NE(set.out.find("save-folder              2"), std::string::npos) << set.out;
    // A save-folder value outside the choices, and an unknown word, both make the tool exit with
    // status 2.
    EXPECT_EQ(run_zvtool({"settings", "--game", g.game, "save-folder=4"}).status, 2);
    EXPECT_EQ(run_zvtool({"settings", "--game", g.game, "no-such-word=1"}).status, 2);
    const std::string engine = read_file(g.game + "/zvcfg.dat");
    // The engine settings file is 128 bytes: 32 words of 32 bits, as with zvsfs.dat.
    ASSERT_EQ(engine.size(), 128u);
    EXPECT_EQ(st::get32(engine, 4 * 4), 0u);
    EXPECT_EQ(st::get32(engine, 0), 1u);   // a new file keeps the other start values
    // Word 8 reads 2 and word 4 reads 0, the values given for save-folder and workers.
    EXPECT_EQ(st::get32(engine, 8 * 4), 2u);
    g.run_game(30);
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    // The script sees the values written by the tool: choice is 2 and the settings switch is 1.
    EXPECT_EQ(g.value(1000), "[2]");
    EXPECT_EQ(g.value(1001), "[1]");
}
