// The save and load commands inside one engine: class selection over the
// four scopes, pending blocks, discarding, and memory slots.
#include <gtest/gtest.h>

#include "persist/persist.h"
#include "vm/command_table.h"
#include "vm/scheduler_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

// The argument tables of the two commands, indexed by argument name to build the operands of each
// instruction below.
constexpr CommandArguments SAVE{"save_data"};
constexpr CommandArguments LOAD{"load_data"};

// Both the integer and the real value come from value, with the integer truncated. Empty dims
// means a single value, and the string is an empty literal.
w::Declaration declared(uint16_t number, uint8_t scope, uint8_t type, double value, std::vector<uint32_t> dims = {})
{
    w::Declaration d;
    d.number = number;
    d.scope = scope;
    d.type = type;
    d.integer = int64_t(value);
    d.real = value;
    d.dimensions = std::move(dims);
    d.string_code = w::string_literal("");
    return d;
}

struct SaveGame : Game {
    explicit SaveGame(std::vector<w::Instruction> code)
        : Game(make(std::move(code)))
    {
    }
    static w::Project make(std::vector<w::Instruction> code)
    {
        code.push_back(park());
        w::Project p = project(std::move(code), {});
        p.commands = default_commands();
        // Six variables, 1000 to 1005, each with its own scope and type. The wanted number lists
        // below follow from these pairs: 1001 and 1003 are scope 3 type 2, and 1003 has 2
        // elements.
        p.declarations = {declared(1000, 3, 1, 7), declared(1001, 3, 2, 1.5), declared(1002, 2, 2, 2.5),
                          declared(1003, 3, 2, 3.5, {2}), declared(1004, 4, 2, 4.5), declared(1005, 1, 1, 0)};
        return p;
    }
    // True when the report text holds the code in the form [error CODE].
    bool reported(const char* code) { return reports().find(std::string("[error ") + code + "]") != std::string::npos; }
};

// The variable numbers of the items of a class block.
std::vector<uint16_t> class_items(const Bytes& block)
{
    // The block must start with one class item. Its data is parsed again for the items inside, and
    // only their variable numbers are kept.
    std::vector<uint16_t> numbers;
    ByteReader in(block);
    auto head = parse_save_item(in);
    EXPECT_TRUE(head.ok());
    EXPECT_EQ(head->kind, SAVE_ITEM_CLASS);
    auto items = parse_class_items(head->data);
    EXPECT_TRUE(items.ok());
    for (const SaveItem& item : *items)
        numbers.push_back(item.number);
    return numbers;
}

}  // namespace

TEST(SaveCommands, ScopeTwoAndRealScopeThreeSelectTheRealsOfScopeThree)
{
    const uint8_t save = uint8_t(command_code("save_data"));
    // Block 1 asks for scope-2 integers and scope-3 reals, yet it gets only 1001 and 1003, the
    // type-2 scope-3 declarations, and not the scope-2 real 1002. Block 2's scope-3 integers give
    // 1000, and block 3's real_scope_4 gives 1004.
    SaveGame g({ins(save, {num(SAVE["block"], 1), num(SAVE["int_scope_2"], 1), num(SAVE["real_scope_3"], 1)}),
                ins(save, {num(SAVE["block"], 2), num(SAVE["int_scope_3"], 1)}),
                ins(save, {num(SAVE["block"], 3), num(SAVE["str_scope_1"], 0), num(SAVE["real_scope_4"], 1)})});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(class_items(g.e.saves.pending[1]), (std::vector<uint16_t>{1001, 1003}));
    EXPECT_EQ(class_items(g.e.saves.pending[2]), (std::vector<uint16_t>{1000}));
    // A class argument of 0 is not set.
    EXPECT_EQ(class_items(g.e.saves.pending[3]), (std::vector<uint16_t>{1004}));
}

TEST(SaveCommands, ABlockIsBuiltOncePerWriteAndDiscardingFreesIt)
{
    const uint8_t save = uint8_t(command_code("save_data"));
    const uint8_t discard = uint8_t(command_code("discard_save_blocks"));
    // Block 4 is written, discarded, written with 1001, then written again with 1000. The last
    // write is reported and leaves the 1001 build pending.
    SaveGame g({ins(save, {num(SAVE["block"], 4), var_text(SAVE["variable"], 1000)}), ins(discard),
                ins(save, {num(SAVE["block"], 4), var_text(SAVE["variable"], 1001)}),
                ins(save, {num(SAVE["block"], 4), var_text(SAVE["variable"], 1000)})});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    EXPECT_TRUE(g.reported("102170")) << g.reports();
    // The second build stays pending: the real variable.
    ByteReader in(g.e.saves.pending[4]);
    auto item = parse_save_item(in);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->number, 1001);
}

TEST(SaveCommands, MemorySlotsHoldAWholeImageAndReleaseThePendingBlocks)
{
    const uint8_t save = uint8_t(command_code("save_data"));
    const uint8_t load = uint8_t(command_code("load_data"));
    // Blocks 2 and 1023 are pending when the memory-slot save adds block 1. The slot image takes
    // blocks 1 and 2 (block_count 2), and block 1023 is reported instead. Loading block 2 from
    // slot 4 into 1005 then reads back 7, the value of 1000.
    SaveGame g({ins(save, {num(SAVE["block"], 2), var_text(SAVE["variable"], 1000)}),
                ins(save, {num(SAVE["block"], 1023), var_text(SAVE["variable"], 1000)}),
                ins(save, {num(SAVE["memory_slot"], 4), num(SAVE["block"], 1), var_text(SAVE["variable"], 1001)}),
                ins(load, {num(LOAD["memory_slot"], 4), num(LOAD["block"], 2), var_text(LOAD["variable"], 1005)}),
                ins(load, {num(LOAD["memory_slot"], 4), num(LOAD["block"], 1023), var_text(LOAD["variable"], 1005)})});
    ASSERT_EQ(g.load_result, 0);
    g.frames(1);
    EXPECT_EQ(g.e.vm.variables[1005].integers, (std::vector<int64_t>{7}));
    // Block 1023 stayed out of the slot.
    EXPECT_TRUE(g.reported("102110")) << g.reports();
    // Saving to a memory slot empties every pending entry from 1 to SAVE_TABLE_ENTRIES, including
    // block 1023, which it did not take.
    for (uint32_t n = 1; n <= SAVE_TABLE_ENTRIES; ++n)
        EXPECT_TRUE(g.e.saves.pending[n].empty()) << n;
    auto h = parse_save_header(g.e.saves.memory_slots[4]);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->block_count, 2u);
    // offsets is indexed by block number, and block 1's data starts at SAVE_DATA_START.
    EXPECT_EQ(h->offsets[1], SAVE_DATA_START);
}
