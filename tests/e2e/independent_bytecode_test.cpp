// A compiled project written byte by byte from the file formats, without the
// project writer or the compiler, and run by the real zarven. The command
// codes and argument ids come from the table "zvtool command-table" writes,
// read here by a reader of our own. A disagreement between our writer or
// compiler and the formats shows up as a difference between this test and
// the compiled-script tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/run_zarven.h"
#include "engine/engine.h"

using namespace zv::test;

namespace {

using Bytes = std::string;

void u8(Bytes& b, uint8_t v) { b += char(v); }
// Little-endian, low byte first: 0x1234 appends 0x34 and then 0x12.
void u16(Bytes& b, uint16_t v)
{
    u8(b, uint8_t(v));
    u8(b, uint8_t(v >> 8));
}
// Built from two u16 halves, so 32-bit values, and u64 above them, stay little-endian too.
void u32(Bytes& b, uint32_t v)
{
    u16(b, uint16_t(v));
    u16(b, uint16_t(v >> 16));
}
void u64(Bytes& b, uint64_t v)
{
    u32(b, uint32_t(v));
    u32(b, uint32_t(v >> 32));
}

// Every project file starts with a 4-byte signature and a 32-bit version.
Bytes file_header(const char* signature, uint32_t version = 1)
{
    // Exactly four signature bytes, with no terminator, followed by the version. "ZVT0" with
    // version 1 makes 8 bytes.
    Bytes b(signature, 4);
    u32(b, version);
    return b;
}

// MurmurHash2 with seed 0. h starts as the length, each full four-byte little-endian block is
// mixed in, then the one to three tail bytes, then a final avalanche. The label file stores this
// hash beside the label name.
uint32_t murmur2(std::string_view s)
{
    const uint32_t m = 0x5bd1e995;
    uint32_t h = uint32_t(s.size());
    size_t i = 0;
    // i never passes size(), so size() - i cannot wrap, and the loop stops with 0 to 3 bytes left
    // over.
    for (; s.size() - i >= 4; i += 4) {
        uint32_t k = uint32_t(uint8_t(s[i])) | uint32_t(uint8_t(s[i + 1])) << 8 | uint32_t(uint8_t(s[i + 2])) << 16 |
                     uint32_t(uint8_t(s[i + 3])) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    }
    // The fallthrough folds in the tail bytes from highest to lowest. With no tail left, nothing
    // here runs and h goes straight to the final mix.
    switch (s.size() - i) {
    case 3:
        h ^= uint32_t(uint8_t(s[i + 2])) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(uint8_t(s[i + 1])) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint32_t(uint8_t(s[i]));
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// ---- a tiny reader of the command table ----

struct TableCommand {
    // Stays -1 until the table reader sets it. A command name missing from the table is
    // default-built by operator[] with code -1 and fails its code check.
    int code = -1;
    std::vector<std::string> arguments;
    // An argument's id is its position in the list: with ["variable", "value"], argument("value")
    // is 1. An unknown name records a failure and gives 0, so the test can go on.
    int argument(const std::string& name) const
    {
        for (size_t k = 0; k < arguments.size(); ++k)
            if (arguments[k] == name)
                return int(k);
        ADD_FAILURE() << "no argument " << name;
        return 0;
    }
};

std::map<std::string, TableCommand> read_command_table(const Bytes& file)
{
    std::map<std::string, TableCommand> out;
    // The command records start after a 16-byte header.
    size_t at = 16;
    auto text = [&] {
        size_t end = file.find('\0', at);
        if (end == std::string::npos)
            throw std::runtime_error("unterminated text");
        std::string s = file.substr(at, end - at);
        at = end + 1;
        return s;
    };
    auto byte = [&] {
        if (at >= file.size())
            throw std::runtime_error("truncated");
        return uint8_t(file[at++]);
    };
    if (file.size() < 16)
        throw std::runtime_error("no header");
    // The command count sits in bytes 8..11, little-endian. The top byte is widened to uint32_t
    // before its shift by 24.
    uint32_t count = uint8_t(file[8]) | uint8_t(file[9]) << 8 | uint8_t(file[10]) << 16 | uint32_t(uint8_t(file[11])) << 24;
    // Commands are numbered by their order in the file, so the n-th record gets code n.
    for (uint32_t code = 0; code < count; ++code) {
        TableCommand c;
        c.code = int(code);
        std::string name = text();
        int arguments = byte();
        for (int k = 0; k < arguments; ++k) {
            c.arguments.push_back(text());
            byte();  // evaluation kind
            byte();  // check kind
        }
        // If a name appears twice, emplace keeps the first code.
        out.emplace(name, std::move(c));
    }
    return out;
}

// ---- expression code: opcode, u16 operand length, operand ----

Bytes op(char opcode, const Bytes& operand = {})
{
    // One opcode byte, a u16 operand length and then the operand: op(')') is the three bytes ')',
    // 0, 0.
    Bytes b(1, opcode);
    u16(b, uint16_t(operand.size()));
    return b + operand;
}
Bytes byte_literal(int8_t v) { return op('B', Bytes(1, char(v))); }
Bytes int32_literal(int32_t v)
{
    Bytes o;
    u32(o, uint32_t(v));
    return op('I', o);
}
Bytes int64_literal(int64_t v)
{
    Bytes o;
    u64(o, uint64_t(v));
    return op('L', o);
}
// The operand is a zero byte followed by the u16 variable number. 'V' marks an array element and
// is followed by the index expression and op(')').
Bytes variable(uint16_t number, char opcode = 'H')
{
    Bytes o(1, '\0');
    u16(o, number);
    return op(opcode, o);
}
// The quotes are part of the operand, so "ab" is stored as four bytes.
Bytes text_literal(const std::string& text) { return op('M', "\"" + text + "\""); }

// ---- instructions ----

struct Argument {
    int id = 0;
    Bytes code;
    // 0 sets and 1 adds, as SET and ADD in the test.
    uint8_t assign_op = 0;
    int32_t target = -1;  // a branch target stored in the length field instead of code
};

struct Instruction {
    int command = 0;
    std::vector<Argument> arguments;
};

// Four regions are built. The table has 4 bytes per instruction (command, argument count, zero).
// There is a 12-byte record per argument, then the joined expression code that records point into
// by length and offset, then a line number per instruction. The header gives the instruction count
// and the four region sizes, and every region is XORed with the key.
Bytes script_file(const std::vector<Instruction>& code, const std::array<uint8_t, 4>& key)
{
    Bytes table, records, data, lines;
    for (size_t i = 0; i < code.size(); ++i) {
        const Instruction& in = code[i];
        u8(table, uint8_t(in.command));
        u8(table, uint8_t(in.arguments.size()));
        u16(table, 0);
        for (const Argument& a : in.arguments) {
            u8(records, uint8_t(a.id));
            u8(records, 0);
            u8(records, 1);  // expression type: integer, strings in integer arithmetic
            u8(records, a.assign_op);
            // A branch keeps its target instruction in the length field with offset 0 and adds
            // nothing to data.
            if (a.target >= 0) {
                u32(records, uint32_t(a.target));
                u32(records, 0);
            } else {
                u32(records, uint32_t(a.code.size()));
                u32(records, uint32_t(data.size()));
                data += a.code;
            }
        }
        // Instruction i is recorded as line i + 3.
        u32(lines, uint32_t(i + 3));
    }
    Bytes b = file_header("ZVT0");
    u32(b, uint32_t(code.size()));
    for (const Bytes* region : {&table, &records, &data, &lines})
        u32(b, uint32_t(region->size()));
    u32(b, 0);
    for (const Bytes* region : {&table, &records, &data, &lines})
        for (size_t j = 0; j < region->size(); ++j)
            b += char(uint8_t((*region)[j]) ^ key[j % 4]);
    return b;
}

// ---- the other project files ----

Bytes config_file()
{
    // A 640 x 480 game picture.
    Bytes b = file_header("ZVCF");
    b.append(8, '\0');
    u32(b, 640);
    u32(b, 480);
    u32(b, 0);         // show mode
    b.append(8, '\0');  // image extension order
    b.append(4, '\0');  // sound extension order
    for (uint32_t word : {0u, 0u, 0u, 0u, 1u})  // thread, debug, sound, sizing border, framed
        u32(b, word);
    b.append(12, '\0');
    b.append(4, '\0');
    // The title is written with a u16 length and no terminator.
    const std::string title = "independent";
    u16(b, uint16_t(title.size()));
    return b + title;
}

Bytes error_text_file()
{
    Bytes b = file_header("ZVE_");
    u32(b, 0);
    u32(b, 0);
    return b;
}

Bytes variable_count_file(uint32_t count)
{
    // Version 481 here, unlike the other files' 1; the test passes a count of 1010.
    Bytes b = file_header("ZVT_", 481);
    u32(b, count);
    u32(b, 0);
    return b;
}

Bytes script_list_file()
{
    Bytes b = file_header("ZVTL");
    u32(b, 1);
    u32(b, 0);
    const std::string name = "main.zvs";
    u32(b, uint32_t(name.size()));
    b += name;
    b.append(16, '\0');
    u32(b, 0);
    return b;
}

// Project-load declarations (kind 1): integers with an initial value, one
// integer array, one string.
Bytes declaration_file()
{
    struct Integer {
        uint16_t number;
        std::vector<uint32_t> dimensions;
        int64_t value;
    };
    // Each entry gives a number, its dimensions and an initial value: 1000 starts at 5, and 1002
    // is an array of 5.
    const std::vector<Integer> integers = {{1000, {}, 5}, {1001, {}, 0}, {1002, {5}, 0}, {1007, {}, 0}, {1008, {}, 0}};
    Bytes records;
    for (const Integer& v : integers) {
        u8(records, 1);  // kind
        u8(records, 1);  // scope
        u16(records, 0);
        u16(records, v.number);
        u8(records, 1);  // integer
        u8(records, uint8_t(v.dimensions.size()));
        for (uint32_t d : v.dimensions)
            u32(records, d);
        u64(records, uint64_t(v.value));
    }
    // The string 1003 has kind 1, scope 1, type 3 and no dimensions. Its initial value is a text
    // literal expression behind a u16 length.
    u8(records, 1);
    u8(records, 1);
    u16(records, 0);
    u16(records, 1003);
    u8(records, 3);  // string
    u8(records, 0);
    Bytes initial = text_literal("ab");
    u16(records, uint16_t(initial.size()));
    records += initial;

    Bytes b = file_header("ZVV_");
    // Five integers and the string make 6 records.
    u16(b, uint16_t(integers.size() + 1));
    return b + records;
}

Bytes label_file()
{
    Bytes b = file_header("ZVL_");
    // The file holds one label.
    u32(b, 1);
    for (int t = 0; t < 256; ++t)
        u32(b, 0);  // every bucket scan starts at the only label
    const std::string name = "SYSTEM_START";
    u8(b, uint8_t(name.size()));
    b += name;
    u32(b, murmur2(name));
    u32(b, 0);  // instruction
    u16(b, 0);  // script
    u8(b, 0);
    u8(b, 0);
    return b;
}

void write(const std::string& path, const Bytes& bytes)
{
    // The << of a std::string writes all its bytes, NULs included, and binary mode keeps them
    // unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(IndependentBytecode, HandWrittenProjectRunsWithTheExpectedValues)
{
    // Nothing is compiled: the files below are the whole game.
    ScriptGame g("independent");
    // The project files go straight into the game's zvbin directory.
    const std::string zvbin = g.game + "/zvbin";
    ::mkdir(zvbin.c_str(), 0755);

    // zvtool writes only the command table; nothing of the game is compiled.
    RunResult table = run_zvtool({"command-table", "-o", zvbin + "/zvc.zbn"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::map<std::string, TableCommand> commands;
    ASSERT_NO_THROW(commands = read_command_table(read_file(zvbin + "/zvc.zbn")));

    // The handler slots are fixed by the runtime; the table must name them
    // at those positions.
    const TableCommand& declare = commands["declare_integer"];
    const TableCommand& assign = commands["assign"];
    const TableCommand& loop_open = commands["count_loop_open"];
    const TableCommand& loop_close = commands["count_loop_close"];
    const TableCommand& block_open = commands["block_open"];
    const TableCommand& block_close = commands["block_close"];
    const TableCommand& end_program = commands["end_program"];
    EXPECT_EQ(declare.code, 51);
    EXPECT_EQ(assign.code, 54);
    EXPECT_EQ(loop_open.code, 56);
    EXPECT_EQ(loop_close.code, 59);
    EXPECT_EQ(block_open.code, 45);
    EXPECT_EQ(block_close.code, 49);
    EXPECT_EQ(end_program.code, 14);

    // Argument ids are looked up by name, so the instructions follow whatever order the table
    // gives.
    const int dv = declare.argument("variable"), dval = declare.argument("value");
    const int target = assign.argument("target"), value = assign.argument("value");
    // Target first and value second; only the target carries assign_op.
    auto assignment = [&](Bytes to, uint8_t assign_op, Bytes from) {
        return Instruction{assign.code, {{target, std::move(to), assign_op}, {value, std::move(from)}}};
    };
    const uint8_t SET = 0, ADD = 1;
    // Instruction indices of the branch targets below.
    const int32_t BLOCK_CLOSE = 9, LOOP_CLOSE = 10;
    // Branch arguments carry no code, only a target. The block's `next` points at instruction 0,
    // and the loop body, instructions 5 to 9, runs five times with v1007 going from 1 to 5.
    const std::vector<Instruction> code = {
        // 0, 1: declarations by command: a plain integer and an array of 3.
        {declare.code, {{dv, variable(1004)}, {dval, byte_literal(7)}}},
        {declare.code, {{dv, variable(1005, 'V') + byte_literal(3) + op(')')}, {dval, byte_literal(2)}}},
        // 2: v1000 += 10 * 3 (5 + 30)
        assignment(variable(1000), ADD, byte_literal(10) + byte_literal(3) + op('*')),
        // 3: v1001 = v1000 + 2^40 - 100000 / 7 % 1000
        assignment(variable(1001), SET,
                   variable(1000) + int64_literal(int64_t(1) << 40) + op('+') + int32_literal(100000) +
                       byte_literal(7) + op('/') + int32_literal(1000) + op('%') + op('-')),
        // 4: five iterations
        {loop_open.code, {{loop_open.argument("count"), byte_literal(5)}, {loop_open.argument("end"), {}, 0, LOOP_CLOSE}}},
        // 5: v1007 += 1
        assignment(variable(1007), ADD, byte_literal(1)),
        // 6: v1002[v1007 - 1] = v1007 * v1007
        assignment(variable(1002, 'V') + variable(1007) + byte_literal(1) + op('-') + op(')'), SET,
                   variable(1007) + variable(1007) + op('*')),
        // 7: if v1007 % 2 == 0
        {block_open.code,
         {{block_open.argument("condition"), variable(1007) + byte_literal(2) + op('%') + byte_literal(0) + op('=')},
          {block_open.argument("next"), {}, 0, 0},
          {block_open.argument("end"), {}, 0, BLOCK_CLOSE}}},
        // 8: v1008 += v1007
        assignment(variable(1008), ADD, variable(1007)),
        // 9, 10
        {block_close.code, {}},
        {loop_close.code, {}},
        // 11: v1003 += "-" + str(v1007)
        assignment(variable(1003), ADD, text_literal("-") + variable(1007) + op('s') + op('+')),
        // 12
        {end_program.code, {}},
    };

    // The script is XORed with the default EngineSettings key.
    const auto key = zv::EngineSettings{}.script_key;
    write(zvbin + "/zvcfg.zbn", config_file());
    write(zvbin + "/zve.zbn", error_text_file());
    // A count of 1010 covers the numbers 1000 to 1008 used here.
    write(zvbin + "/zvt.zbn", variable_count_file(1010));
    write(zvbin + "/zvt_list.zbn", script_list_file());
    write(zvbin + "/zvv.zbn", declaration_file());
    write(zvbin + "/zvl.zbn", label_file());
    write(zvbin + "/zvt00000.zbn", script_file(code, key));

    // Runs the hand-written files for at most 60 frames.
    g.run_game(60);
    EXPECT_EQ(g.run.status, 0) << g.run.err;

    // 5 from the declaration file plus 10 * 3.
    EXPECT_EQ(g.vars.values(1000), "[35]");
    // 100000 / 7 is 14285, and % 1000 leaves 285, which is subtracted from 35 + 2^40.
    EXPECT_EQ(g.vars.values(1001), "[" + std::to_string(35 + (int64_t(1) << 40) - 14285 % 1000) + "]");
    // Five passes with v1007 = 1..5 store each square at index v1007 - 1.
    EXPECT_EQ(g.vars.values(1002), "[1,4,9,16,25]");
    // After the loop v1007 is 5, so "ab" grows by "-" and "5".
    EXPECT_EQ(g.vars.values(1003), "[\"ab-5\"]");
    EXPECT_EQ(g.vars.values(1004), "[7]");
    // The declared array of 3, each element set to 2.
    EXPECT_EQ(g.vars.values(1005), "[2,2,2]");
    EXPECT_EQ(g.vars.values(1007), "[5]");
    // Only the even passes, 2 and 4, add to v1008.
    EXPECT_EQ(g.vars.values(1008), "[6]");
}
