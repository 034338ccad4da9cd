// The save file format without an engine: the layout of new files, append
// against rewrite, the payloads, and damaged or foreign input.
#include <gtest/gtest.h>

#include <cstring>

#include "persist/persist.h"
#include "persist/save_table.h"

using namespace zv;
namespace st = zv::test::save_table;

namespace {

// A variable item numbered `number` whose payload is type 1, with no dimensions and one integer.
Bytes item_of(int64_t value, uint16_t number = 1000)
{
    return make_variable_item(number, encode_variable_payload(1, {}, st::integers({value})));
}

// Follows the load path from the header to the block numbered dno, its unpacked payload and the
// parsed variable, then reads the first 8 data bytes as an int64 in host byte order.
int64_t integer_of(std::string_view image, uint32_t dno)
{
    auto h = parse_save_header(image);
    EXPECT_TRUE(h.ok());
    auto b = find_save_block(image, *h, dno);
    EXPECT_TRUE(b.ok());
    auto payload = unpack_item(*b);
    EXPECT_TRUE(payload.ok());
    auto v = parse_variable_payload(*payload);
    EXPECT_TRUE(v.ok());
    int64_t out = 0;
    std::memcpy(&out, v->data.data(), 8);
    return out;
}

}  // namespace

TEST(SaveFile, NewFileHoldsTheBlocksInOrderWithTheirOffsets)
{
    PendingBlocks p;
    p[3] = item_of(33);
    p[7] = item_of(77);
    // With SAVE_TABLE_ENTRIES as the limit, every block number in p is kept.
    const Bytes image = build_save_image(p, SAVE_TABLE_ENTRIES);
    auto f = st::read_file(image);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version, 481u);
    EXPECT_EQ(f->count, 2u);
    EXPECT_EQ(f->table_size, 1024u);
    ASSERT_EQ(f->blocks.size(), 2u);
    // The first block starts at 4112, and the next follows after a 4-byte field and the item, i.e.
    // 4112 + 4 + p[3].size(); the bad-number test shows those 4 bytes hold the block number.
    EXPECT_EQ(f->blocks[3].offset, 4112u);
    EXPECT_EQ(f->blocks[7].offset, 4112u + 4 + p[3].size());
    EXPECT_EQ(f->blocks[7].dno, 7u);
    EXPECT_EQ(f->blocks[3].method, 1);
    EXPECT_EQ(integer_of(image, 3), 33);
    EXPECT_EQ(integer_of(image, 7), 77);
}

TEST(SaveFile, MemorySlotImagesLeaveOutBlocks1023And1024)
{
    PendingBlocks p;
    p[1] = item_of(1);
    p[1022] = item_of(2);
    p[1023] = item_of(3);
    p[1024] = item_of(4);
    // With a limit two below SAVE_TABLE_ENTRIES, blocks 1023 and 1024 are dropped while 1 and 1022
    // remain, giving a count of 2.
    auto f = st::read_file(build_save_image(p, SAVE_TABLE_ENTRIES - 2));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 2u);
    EXPECT_TRUE(f->blocks.count(1022));
    EXPECT_FALSE(f->blocks.count(1023));
    EXPECT_FALSE(f->blocks.count(1024));
}

TEST(SaveFile, NewBlocksAreAppendedAndAnExistingOneRewritesInItsPlace)
{
    PendingBlocks first;
    first[1] = item_of(10);
    first[2] = item_of(20);
    const Bytes old = build_save_image(first, SAVE_TABLE_ENTRIES);

    PendingBlocks more;
    more[5] = item_of(50);
    // When an update fails on a stored block number, update_save_image copies that number here, as
    // the next test checks.
    uint32_t bad = 0;
    auto appended = update_save_image(old, more, bad);
    ASSERT_TRUE(appended.ok());
    // Only new block numbers are added, so the image is extended, not rebuilt.
    EXPECT_FALSE(appended->rewritten);
    // The old blocks are untouched; the new one follows them.
    EXPECT_EQ(appended->image.compare(SAVE_DATA_START, old.size() - SAVE_DATA_START, old, SAVE_DATA_START), 0);
    auto f = st::read_file(appended->image);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 3u);
    // The new block starts where the old file ended.
    EXPECT_EQ(f->blocks[5].offset, old.size());

    PendingBlocks again;
    // Block 2 already exists, so this update rebuilds the file; the value needs more than 32 bits,
    // which checks that all 8 bytes survive.
    again[2] = item_of(-2'000'000'000'000LL);
    again[9] = item_of(90);
    auto rewritten = update_save_image(appended->image, again, bad);
    ASSERT_TRUE(rewritten.ok());
    EXPECT_TRUE(rewritten->rewritten);
    auto g = st::read_file(rewritten->image);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->count, 4u);
    // Block 2 keeps its place between 1 and 5; 9 comes last.
    EXPECT_LT(g->blocks[1].offset, g->blocks[2].offset);
    EXPECT_LT(g->blocks[2].offset, g->blocks[5].offset);
    EXPECT_LT(g->blocks[5].offset, g->blocks[9].offset);
    EXPECT_EQ(integer_of(rewritten->image, 1), 10);
    EXPECT_EQ(integer_of(rewritten->image, 2), -2'000'000'000'000LL);
    EXPECT_EQ(integer_of(rewritten->image, 5), 50);
    EXPECT_EQ(integer_of(rewritten->image, 9), 90);
}

TEST(SaveFile, RewritingAFileWithABlockNumberOutOfRangeFails)
{
    // 0 and 1025 lie outside the block numbers 1 to 1024 that the table holds, and so does
    // 0xFFFFFFFF.
    for (uint32_t wrong : {0u, 1025u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(wrong);
        PendingBlocks p;
        p[1] = item_of(1);
        Bytes old = build_save_image(p, SAVE_TABLE_ENTRIES);
        // Overwrites the number stored at the start of the first block.
        set_u32(old.data() + SAVE_DATA_START, wrong);
        uint32_t bad = 0;
        // p holds block 1, which the file already has, so the file is rewritten; the update fails
        // with SAVE_BAD_DNO and copies the stored number into bad.
        auto u = update_save_image(old, p, bad);
        ASSERT_FALSE(u.ok());
        EXPECT_EQ(u.error().code, SAVE_BAD_DNO);
        EXPECT_EQ(bad, wrong);
    }
}

TEST(SaveFile, ForeignDamagedAndTruncatedFilesGiveTheirErrors)
{
    PendingBlocks p;
    p[4] = item_of(4);
    const Bytes good = build_save_image(p, SAVE_TABLE_ENTRIES);
    struct Case {
        const char* what;
        Bytes image;
        int header_code;  // 0: the header reads
        int block_code;
    };
    Bytes other_version = good;
    // Offset 4 holds the version, which is 481 in new files.
    set_u32(other_version.data() + 4, 480);
    Bytes outside = good;
    // Writes the file's size into the table, so an offset points at the very end of the file and
    // fetching block 4 fails as damaged.
    set_u32(outside.data() + 12 + 16, uint32_t(good.size()));
    Bytes huge = good;
    // The word 8 bytes into the first block, which the case calls its stored size, becomes
    // 0x7FFFFFFF, more than the file holds.
    set_u32(huge.data() + SAVE_DATA_START + 8, 0x7FFFFFFF);
    // Header failures come first: an empty, foreign or 100-byte file reports ERROR_SAVE_MAGIC and
    // a changed version reports ERROR_SAVE_VERSION. The other cases read their header and fail
    // only when block 4 is fetched.
    const Case cases[] = {
        {"empty", "", ERROR_SAVE_MAGIC, 0},
        {"foreign", "PNG\x0d\x0a...." + good.substr(8), ERROR_SAVE_MAGIC, 0},
        {"other version", other_version, ERROR_SAVE_VERSION, 0},
        {"no table", good.substr(0, 100), ERROR_SAVE_MAGIC, 0},
        {"truncated block", good.substr(0, good.size() - 1), 0, ERROR_DAMAGED_CODE},
        {"offset outside", outside, 0, ERROR_DAMAGED_CODE},
        {"huge stored size", huge, 0, ERROR_DAMAGED_CODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = parse_save_header(c.image);
        if (c.header_code) {
            ASSERT_FALSE(h.ok());
            EXPECT_EQ(h.error().code, c.header_code);
            uint32_t bad = 0;
            // update_save_image must refuse the same images with the same code as the header
            // parser.
            auto u = update_save_image(c.image, p, bad);
            ASSERT_FALSE(u.ok());
            EXPECT_EQ(u.error().code, c.header_code);
            continue;
        }
        ASSERT_TRUE(h.ok());
        auto b = find_save_block(c.image, *h, 4);
        ASSERT_FALSE(b.ok());
        EXPECT_EQ(b.error().code, c.block_code);
    }
    auto h = parse_save_header(good);
    ASSERT_TRUE(h.ok());
    // A block that the table lacks gets its own code, distinct from damage.
    auto missing = find_save_block(good, *h, 5);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ERROR_SAVE_NO_BLOCK);
}

TEST(SaveFile, SizeFieldsNeverAskForHugeAllocations)
{
    // A variable item that claims a 4 GB payload, a layer item that claims
    // more than zlib can give from its bytes, and a memory slot record of
    // the same kind all fail before anything is allocated.
    SaveItem variable{SAVE_ITEM_VARIABLE, 1, 1000, 3, 0xFFFFFFFFu, "abc"};
    // The variable item claims an unpacked size of 0xFFFFFFFF from three data bytes and fails with
    // the Snappy code; the layer item below fails the same way with the zlib code.
    auto v = unpack_item(variable);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().code, SAVE_SNP_UNCOMPRESS);
    SaveItem layer{SAVE_ITEM_LAYER, 1, 0, 3, 0xFFFFFFF0u, "abc"};
    auto l = unpack_item(layer);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().code, SAVE_UNCOMPRESS);
    // One slot record: two u32 fields, 0xFFFFFFF0 and 3, the length of the bytes that follow them.
    std::string records;
    st::u32(records, 0xFFFFFFF0u);
    st::u32(records, 3);
    records += "abc";
    auto slots = unpack_memory_slots(records);
    ASSERT_FALSE(slots.ok());
    EXPECT_EQ(slots.error().code, SAVE_UNCOMPRESS);
    // A variable item whose header disagrees with the stream.
    Bytes item = item_of(5);
    auto parsed_reader = ByteReader(item);
    auto parsed = parse_save_item(parsed_reader);
    ASSERT_TRUE(parsed.ok());
    // Only the size field changes, so the failure comes from the mismatch alone.
    parsed->unpacked_size += 1;
    EXPECT_FALSE(unpack_item(*parsed).ok());
}

TEST(SaveFile, VariablePayloadChecksComeInTheLoadOrder)
{
    struct Case {
        const char* what;
        Bytes payload;
        int code;
    };
    // Type 1, no dimensions, then a data length one above MAX_VARIABLE_DATA with no data after it;
    // it still reports ERROR_SAVE_DATA_LENGTH, so the limit is checked before the bytes are looked
    // for.
    Bytes long_data;
    st::u32(long_data, 1);
    st::u32(long_data, 0);
    st::u32(long_data, MAX_VARIABLE_DATA + 1);
    // Type 1 and a count of 9 with no dimension words after it; the count alone is refused.
    Bytes nine_dims;
    st::u32(nine_dims, 1);
    st::u32(nine_dims, 9);
    // Types 1 to 3 are valid and 0 and 4 are not; cutting a one-integer payload to 15 bytes leaves
    // its data short.
    const Case cases[] = {
        {"type 0", st::variable_payload(0, {}, st::integers({1})), ERROR_DAMAGED_CODE},
        {"type 4", st::variable_payload(4, {}, st::integers({1})), ERROR_DAMAGED_CODE},
        {"nine dimensions", nine_dims, ERROR_DAMAGED_CODE},
        {"data above the limit", long_data, ERROR_SAVE_DATA_LENGTH},
        {"data past the end", st::variable_payload(1, {}, st::integers({1})).substr(0, 15), ERROR_DAMAGED_CODE},
        {"empty", "", ERROR_DAMAGED_CODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = parse_variable_payload(c.payload);
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().code, c.code);
    }
    // Dimensions {2, 3} come back with their count, even though only two strings follow.
    auto ok = parse_variable_payload(st::variable_payload(3, {2, 3}, st::strings({"a", "bc"})));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->dimension_count, 2u);
    EXPECT_EQ(ok->dimensions[1], 3u);
}

TEST(SaveFile, StringElementsStopAtOneThatCannotBeGenuine)
{
    std::vector<std::string_view> out;
    // An element of 4096 bytes is accepted, and so is an empty one.
    EXPECT_TRUE(parse_saved_strings(st::strings({"a", "", std::string(4096, 'x')}), 3, out).ok());
    EXPECT_EQ(out.size(), 3u);
    // Each call refills out: it held 3 entries and ends with only the one read before the
    // 4097-byte element.
    auto bad = parse_saved_strings(st::strings({"a", std::string(4097, 'x'), "c"}), 3, out);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, SAVE_TAMPERED);
    ASSERT_EQ(out.size(), 1u);  // the elements before it are kept
    EXPECT_EQ(out[0], "a");
    // Asking for two elements when the data holds one fails.
    EXPECT_FALSE(parse_saved_strings(st::strings({"a"}), 2, out).ok());
}

TEST(SaveFile, LayerPayloadRoundTripAndItsChecks)
{
    SavedLayerAttributes a;
    a.width = 3;
    a.height = 2;
    a.x = -5;
    // Four bytes per pixel, so 3 wide by 2 high is 24 bytes.
    const std::string pixels(3 * 4 * 2, '\x7f');
    const Bytes payload = encode_layer_payload(a, pixels);
    // The payload opens with the tag 1600, then width and height sit at bytes 128 and 132, which
    // are 120 and 124 into the attributes after 8 leading bytes.
    EXPECT_EQ(st::get32(payload, 0), 1600u);
    EXPECT_EQ(st::get32(payload, 8 + 120), 3u);
    EXPECT_EQ(st::get32(payload, 8 + 124), 2u);
    auto l = parse_layer_payload(payload);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l->attributes.width, 3);
    EXPECT_EQ(l->attributes.x, -5);
    EXPECT_EQ(l->pixels, pixels);

    Bytes not_layer = payload;
    // Any other tag, even 1599, is refused as not a layer.
    set_u32(not_layer.data(), 1599);
    auto wrong = parse_layer_payload(not_layer);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, ERROR_SAVE_NOT_A_LAYER);
    // A payload one pixel byte short counts as damaged.
    auto short_pixels = parse_layer_payload(payload.substr(0, payload.size() - 1));
    ASSERT_FALSE(short_pixels.ok());
    EXPECT_EQ(short_pixels.error().code, ERROR_DAMAGED_CODE);
}

TEST(SaveFile, ClassSelectionTakesTheHighestScopeAndTheLastType)
{
    struct Case {
        std::vector<int> set;  // argument ids 6 to 17
        int scope, type;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{}, 0, 0}, {{6}, 1, 1}, {{7, 12}, 3, 2}, {{9, 10}, 4, 2}, {{14, 7}, 2, 3}, {{17}, 4, 3}}) {
        // flags[id - 6] marks argument id, so id 6 is index 0 and id 17 is index 11; the order of
        // a set such as {14, 7} does not reach save_class_of.
        std::array<bool, 12> flags{};
        for (int id : c.set)
            flags[size_t(id - 6)] = true;
        const SaveClass got = save_class_of(flags);
        EXPECT_EQ(got.scope, c.scope) << c.set.size();
        EXPECT_EQ(got.type, c.type) << c.set.size();
    }
}

TEST(SaveFile, MemorySlotsPackAndUnpackByteForByte)
{
    // The other slots stay empty strings and must come back empty.
    std::vector<Bytes> slots(MEMORY_SLOTS);
    slots[0] = "first";
    slots[7] = std::string(70000, 'q');
    // Embedded NULs must survive byte for byte.
    slots[250] = Bytes("\0\1\2", 3);
    slots[499] = "last";
    auto block = pack_memory_slots(slots);
    ASSERT_TRUE(block.ok());
    ByteReader in(*block);
    auto item = parse_save_item(in);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->kind, SAVE_ITEM_VARIABLE);
    // The unpacked size is the slot bytes, 5 + 70000 + 3 + 4, plus 8 bytes per slot, empty ones
    // included, for each record's two u32 fields.
    EXPECT_EQ(item->unpacked_size, 5 + 70000 + 3 + 4 + 8u * MEMORY_SLOTS);
    auto back = unpack_memory_slots(item->data);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, slots);
}

TEST(SaveFile, NamesAreLowerCasedCheckedAndGetTheirExtension)
{
    struct Case {
        std::string in;
        std::string out;
        int code;
    };
    // Names are lower-cased and given .sd unless they already end in it in any case. 32 characters
    // pass and 33 give 102160, and a '/' or '\' gives 102150, but a 0x5C that trails the Shift-JIS
    // lead byte 0x95 belongs to the character.
    for (const Case& c : std::initializer_list<Case>{
             {"Slot1", "slot1.sd", 0},
             {"A.SD", "a.sd", 0},
             {std::string(32, 'a'), std::string(32, 'a') + ".sd", 0},
             {std::string(33, 'a'), "", 102160},
             {"dir/x", "", 102150},
             {"dir\\x", "", 102150},
             {"\x95\x5c.sd", "\x95\x5c.sd", 0},  // a trail byte 0x5C is no separator
         }) {
        SCOPED_TRACE(c.in);
        auto n = save_file_name(c.in);
        if (c.code) {
            ASSERT_FALSE(n.ok());
            EXPECT_EQ(n.error().code, c.code);
        } else {
            ASSERT_TRUE(n.ok());
            EXPECT_EQ(*n, c.out);
        }
    }
}

TEST(SaveFile, FilesOfTheTableWriterReadAndTheEngineFilesReadByTheTable)
{
    // The test's own table writer builds this fixture, so the engine's readers are checked against
    // a layout written separately.
    const std::string fixture =
        st::file({{2, st::variable_item(1001, st::variable_payload(3, {2}, st::strings({"x", "yz"})))},
                  {9, st::layer_item(1, 1, std::string("\1\2\3\4", 4))}});
    auto h = parse_save_header(fixture);
    ASSERT_TRUE(h.ok());
    auto b = find_save_block(fixture, *h, 2);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->number, 1001);
    auto payload = unpack_item(*b);
    ASSERT_TRUE(payload.ok());
    auto v = parse_variable_payload(*payload);
    ASSERT_TRUE(v.ok());
    std::vector<std::string_view> texts;
    ASSERT_TRUE(parse_saved_strings(v->data, 2, texts).ok());
    EXPECT_EQ(texts[1], "yz");
    auto layer_block = find_save_block(fixture, *h, 9);
    ASSERT_TRUE(layer_block.ok());
    auto layer = unpack_item(*layer_block);
    ASSERT_TRUE(layer.ok());
    EXPECT_EQ(parse_layer_payload(*layer)->pixels, std::string("\1\2\3\4", 4));

    PendingBlocks p;
    // Type 2 holds reals, and this 64-bit pattern is the double 3.141592653589793, as the last
    // check confirms.
    p[6] = make_variable_item(1002, encode_variable_payload(2, {}, st::integers({0x4009'21FB'5444'2D18})));
    auto f = st::read_file(build_save_image(p, SAVE_TABLE_ENTRIES));
    ASSERT_TRUE(f);
    // Variable blocks are Snappy-compressed, so the test table reader unpacks the block before
    // reading the variable.
    auto unpacked = st::snappy_unpack(f->blocks[6].data);
    ASSERT_TRUE(unpacked);
    auto var = st::read_variable(*unpacked);
    ASSERT_TRUE(var);
    EXPECT_EQ(var->type, 2u);
    ASSERT_EQ(var->reals.size(), 1u);
    EXPECT_DOUBLE_EQ(var->reals[0], 3.141592653589793);
}
