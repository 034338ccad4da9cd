// The archive format alone: name lengths, kinds, the recovery record and
// entry decoding with inflate and repair.
#include <gtest/gtest.h>

#include <zlib.h>

#include "archive/pack.h"
#include "archive/archive_fixture.h"
#include "common/murmur.h"

using namespace zv;
using namespace zv::test;

namespace {

// The data region of one entry as the writer lays it out: stored bytes, then
// the recovery record.
struct Region {
    // The record fields decode_entry needs, copied from the parsed table.
    EntryData entry;
    // Bytes from the entry's data offset to the end of the archive.
    Bytes bytes;
};

// A one-entry archive is built with the real writer, and its single record is parsed from the
// table right after the header with the default name-length table.
Region region_of(const Bytes& data, bool compress, bool recovery = true)
{
    writer::PackOptions o;
    o.store = !compress;
    o.recovery = recovery;
    std::vector<writer::PackedEntry> layout;
    Bytes pack = pack_of({{"a.bin", data}}, o, &layout);
    Region r;
    auto records = parse_entry_table(std::string_view(pack).substr(PACK_HEADER_SIZE), 1, NameLengthTable());
    EXPECT_TRUE(records.ok());
    const PackRecord& rec = records->front();
    r.entry = {rec.compression, rec.size, rec.stored_size, rec.data_offset, rec.data_hash};
    r.bytes = pack.substr(rec.data_offset);
    return r;
}

void damage_block(Bytes& b, size_t block, size_t at = 17)
{
    // XOR with 0x5A always changes the byte, at offset at inside the given block.
    b[block * RECOVERY_BLOCK + at] ^= 0x5A;
}

}  // namespace

TEST(PackFormat, NameLengthTableIsItsOwnInverse)
{
    NameLengthTable t({{2, 5}, {7, 14}, {20, 33}, {40, 61}, {70, 96}});
    // The round trip must hold for every byte value, not just the paired lengths.
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(t.decode(t.encode(uint8_t(n))), n);
    struct Case { int length; int coded; };
    // The expected codes fit a swap within each pair followed by subtraction from 255. For
    // example, 2 pairs with 5 and 255 − 5 = 250, while the unpaired 3 gives 252.
    for (auto [length, coded] : std::initializer_list<Case>{{2, 250}, {5, 253}, {3, 252}, {96, 185}, {0, 255}})
        EXPECT_EQ(t.encode(uint8_t(length)), coded) << length;
}

TEST(PackFormat, NameLengthPairsParse)
{
    struct Case { const char* text; bool ok; size_t pairs; };
    // Empty text is valid with no pairs. A length paired with itself, a length in two pairs, a
    // value above 255, non-numbers and negatives are refused.
    for (auto [text, ok, pairs] : std::initializer_list<Case>{{"2:5,7:14", true, 2},
                                                                {"", true, 0},
                                                                {"1:1", false, 0},
                                                                {"1:2,2:3", false, 0},
                                                                {"1:256", false, 0},
                                                                {"a:b", false, 0},
                                                                {"-1:2", false, 0}}) {
        SCOPED_TRACE(text);
        std::vector<std::pair<int, int>> p;
        EXPECT_EQ(parse_name_length_pairs(text, p), ok);
        if (ok) {
            EXPECT_EQ(p.size(), pairs);
        }
    }
}

TEST(PackFormat, KindFromExtension)
{
    struct Case { const char* name; FileKind kind; };
    // Extensions match in any case. ".jpeg", a name with no dot and an empty name are Other.
    for (auto [name, kind] : std::initializer_list<Case>{{"a.BMP", FileKind::Bmp}, {"cg\\b.png", FileKind::Png},
                                                           {"c.jpg", FileKind::Jpeg}, {"d.gif", FileKind::Gif},
                                                           {"e.Wav", FileKind::Wav}, {"f.ogg", FileKind::Ogg},
                                                           {"g.psd", FileKind::Psd}, {"h.zcg", FileKind::Zcg},
                                                           {"i.psb", FileKind::Psb}, {"j.jpeg", FileKind::Other},
                                                           {"png", FileKind::Other}, {"", FileKind::Other}})
        EXPECT_EQ(kind_from_extension(name), kind) << name;
}

TEST(PackFormat, HeaderMagicDecidesWhetherAFileIsAnArchive)
{
    Bytes pack = pack_of({{"x", "1"}});
    PackHeader h = parse_pack_header(pack);
    EXPECT_TRUE(h.is_pack);
    // The writer stamps the lowest accepted version.
    EXPECT_EQ(h.version, PACK_MIN_VERSION);
    EXPECT_EQ(h.entry_count, 1u);
    // One record with a one-byte name takes the fixed record size plus one.
    EXPECT_EQ(h.index_size, PACK_RECORD_FIXED + 1);
    // Changing the fourth byte, cutting the file to three bytes or lowering the first three
    // letters each make the magic fail.
    for (std::string bad : {std::string("ZPF!") + pack.substr(4), std::string("ZPF"), std::string("zpf") + pack.substr(3)})
        EXPECT_FALSE(parse_pack_header(bad).is_pack);
}

TEST(PackFormat, EntryTableRecordsMustLieInsideTheTable)
{
    Bytes pack = pack_of({{"zvbin\\zvc.zbn", "abc"}, {"b", "d"}});
    std::string_view table = std::string_view(pack).substr(PACK_HEADER_SIZE, parse_pack_header(pack).index_size);
    auto ok = parse_entry_table(table, 2, NameLengthTable());
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->at(0).name(), "zvbin\\zvc.zbn");
    // Record positions are absolute in the archive; the first record starts 4 bytes into the
    // table.
    EXPECT_EQ(ok->at(0).record_position, PACK_HEADER_SIZE + 4);
    EXPECT_EQ(ok->at(1).name(), "b");
    // Asking for more records than the table holds fails, and so does a table one byte short.
    EXPECT_FALSE(parse_entry_table(table, 3, NameLengthTable()).ok());
    EXPECT_FALSE(parse_entry_table(table.substr(0, table.size() - 1), 2, NameLengthTable()).ok());
    // Another name-length table reads other lengths, which run off the table.
    EXPECT_FALSE(parse_entry_table(table, 2, NameLengthTable({{1, 200}, {13, 250}})).ok());
}

// verify_and_repair returns 0 when intact, 1 after mending one block and -1 when it cannot, and it
// checks against the hash of the original data.
TEST(PackFormat, RecoveryRepairsOneDamagedBlockAndNeverTwo)
{
    struct Case {
        const char* what;
        size_t length;
        std::vector<size_t> damaged;
        int want;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"intact", 5000, {}, 0},
             {"first block", 5000, {0}, 1},
             {"middle block", 5000, {2}, 1},
             {"short last block", 5000, {4}, 1},
             {"single short block", 300, {0}, 1},
             {"exact blocks, last", 4096, {3}, 1},
             {"two blocks", 5000, {1, 3}, -1},
             {"two blocks, one short", 5000, {0, 4}, -1},
         }) {
        SCOPED_TRACE(c.what);
        Bytes data = noise(c.length);
        RecoveryRecord r = make_recovery_record(data);
        Bytes record;
        // The record is laid out as the block size, the check count, one 16-bit check per block
        // and then the parity bytes.
        put_u32(record, RECOVERY_BLOCK);
        put_u32(record, uint32_t(r.checks.size()));
        for (uint16_t check : r.checks)
            put_u16(record, check);
        record.append(reinterpret_cast<const char*>(r.parity.data()), r.parity.size());

        Bytes bytes = data;
        for (size_t b : c.damaged)
            damage_block(bytes, b, b == c.length / RECOVERY_BLOCK ? 3 : 17);
        std::span<uint8_t> span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(verify_and_repair(span, murmur2(data), record), c.want);
        if (c.want >= 0)
            EXPECT_EQ(bytes, data);
        else
            EXPECT_NE(bytes, data);
    }
}

TEST(PackFormat, RecoveryRecordsThatCannotBelongAreRefused)
{
    Bytes data = noise(3000);
    Region good = region_of(data, false);
    // The region is stored, not deflated, so the recovery record starts right after data.size()
    // bytes.
    std::string_view record = std::string_view(good.bytes).substr(data.size());
    struct Case { const char* what; std::string record; };
    Bytes wrong_count(record);
    // Byte 4 is the block count and byte 0 the block length, as in the record built in the test
    // above.
    set_u32(wrong_count.data() + 4, 99);
    Bytes wrong_length(record);
    set_u32(wrong_length.data(), 512);
    for (const auto& c : std::initializer_list<Case>{{"none", std::string(4, '\0')},
                                                     {"cut", std::string(record.substr(0, 20))},
                                                     {"empty", ""},
                                                     {"block count", wrong_count},
                                                     {"parity length", wrong_length}}) {
        SCOPED_TRACE(c.what);
        Bytes bytes = data;
        // Block 1 is damaged, so each record must be used in a repair and must be refused.
        damage_block(bytes, 1);
        std::span<uint8_t> span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(verify_and_repair(span, good.entry.data_hash, c.record), -1);
    }
}

TEST(PackFormat, DecodingEntries)
{
    struct Case {
        const char* what;
        bool compress;
        bool recovery;
        std::vector<size_t> damaged;  // blocks of the stored bytes
        EntryStatus want;
    };
    Bytes text = sample_text(9000);
    for (const auto& c : std::initializer_list<Case>{
             {"stored", false, true, {}, EntryStatus::Ok},
             {"deflated", true, true, {}, EntryStatus::Ok},
             {"stored, one block", false, true, {1}, EntryStatus::Repaired},
             {"deflated, one block", true, true, {0}, EntryStatus::Repaired},
             {"stored, two blocks", false, true, {0, 2}, EntryStatus::Damaged},
             {"deflated, two blocks", true, true, {0, 1}, EntryStatus::Damaged},
             {"stored, no record", false, false, {1}, EntryStatus::Damaged},
             {"deflated, no record", true, false, {0}, EntryStatus::Damaged},
         }) {
        SCOPED_TRACE(c.what);
        Region r = region_of(text, c.compress, c.recovery);
        ASSERT_EQ(r.entry.compression, c.compress ? 1 : 0);
        for (size_t b : c.damaged)
            damage_block(r.bytes, b, 5);
        Bytes out;
        bool attempted = false;
        EXPECT_EQ(decode_entry(r.entry, r.bytes, out, attempted), c.want);
        // attempted is set exactly when a repair was needed.
        EXPECT_EQ(attempted, !c.damaged.empty());
        if (c.want == EntryStatus::Ok || c.want == EntryStatus::Repaired)
            EXPECT_EQ(out, text);
        else
            EXPECT_TRUE(out.empty());
    }
}

TEST(PackFormat, DecodingFailuresOfTheEntryFields)
{
    Bytes text = sample_text(5000);
    Region deflated = region_of(text, true);
    Region stored = region_of(text, false);
    struct Case { const char* what; Region r; void (*change)(Region&); EntryStatus want; };
    // c is taken by copy because change mutates c.r, while the list's elements are const.
    for (auto c : std::initializer_list<Case>{
             {"compression 2", stored, [](Region& r) { r.entry.compression = 2; }, EntryStatus::BadCompression},
             {"size too small", deflated, [](Region& r) { r.entry.size -= 1; }, EntryStatus::OutputTooSmall},
             {"stored size differs", stored, [](Region& r) { r.entry.size += 1; }, EntryStatus::Damaged},
             {"region cut", stored, [](Region& r) { r.bytes.resize(100); }, EntryStatus::Damaged},
             {"impossible size", deflated, [](Region& r) { r.entry.size = 0xFFFFFFFF; }, EntryStatus::Damaged},
         }) {
        SCOPED_TRACE(c.what);
        c.change(c.r);
        Bytes out;
        bool attempted;
        EXPECT_EQ(decode_entry(c.r.entry, c.r.bytes, out, attempted), c.want);
    }
    // A declared size larger than the stream leaves zeros after it.
    Region longer = region_of(text, true);
    longer.entry.size += 10;
    Bytes out;
    bool attempted;
    EXPECT_EQ(decode_entry(longer.entry, longer.bytes, out, attempted), EntryStatus::Ok);
    EXPECT_EQ(out, text + std::string(10, '\0'));
}

TEST(PackFormat, VerifyingToolsCheckTheHashOfDeflatedEntriesToo)
{
    Bytes text = sample_text(5000);
    Region r = region_of(text, true);
    // The hash is checked, and the damage mended, before inflating.
    r.bytes[r.entry.stored_size - 1] ^= 1;  // the Adler-32 check
    Bytes out;
    bool attempted;
    // This option makes decode_entry check the hash of a deflated entry as well.
    DecodeOptions always{true};
    EXPECT_EQ(decode_entry(r.entry, r.bytes, out, attempted, always), EntryStatus::Repaired);
    EXPECT_TRUE(attempted);
    EXPECT_EQ(out, text);
}

TEST(PackFormat, FastInflateAgreesWithZlib)
{
    for (const Bytes& data : {sample_text(100000), noise(3000), Bytes(70000, 'a'), Bytes()}) {
        // compressBound gives the worst-case size, and compress rewrites bound to the length it
        // used.
        uLongf bound = compressBound(uLong(data.size()));
        Bytes packed(bound, '\0');
        ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &bound,
                           reinterpret_cast<const Bytef*>(data.data()), uLong(data.size())),
                  Z_OK);
        packed.resize(bound);
        struct Case { size_t room; int status; };
        // The room is exact, five bytes larger, and one byte short. Only non-empty data can run
        // short, giving Z_BUF_ERROR, and empty data with zero room succeeds.
        for (auto [room, status] : std::initializer_list<Case>{{data.size(), Z_OK},
                                                               {data.size() + 5, Z_OK},
                                                               {data.size() ? data.size() - 1 : 0, data.empty() ? Z_OK : Z_BUF_ERROR}}) {
            // Both buffers start as 'x', so the compared prefixes hold only bytes that were
            // actually written.
            Bytes fast(room, 'x'), slow(room, 'x');
            size_t fast_n = 0, slow_n = 0;
            EXPECT_EQ(inflate_zlib(packed, {reinterpret_cast<uint8_t*>(fast.data()), room}, fast_n), status);
            EXPECT_EQ(inflate_zlib_reference(packed, {reinterpret_cast<uint8_t*>(slow.data()), room}, slow_n), status);
            EXPECT_EQ(fast_n, slow_n);
            if (status == Z_OK) {
                EXPECT_EQ(fast.substr(0, fast_n), data);
            }
        }
        // The stream is corrupted in the middle and its end is cut off. Both inflaters must fail
        // with the same status into the same buffer.
        if (packed.size() > 20) {
            Bytes broken = packed;
            broken[broken.size() / 2] ^= 0xFF;
            broken.resize(broken.size() - 3);
            Bytes out(data.size(), '\0');
            std::span<uint8_t> room(reinterpret_cast<uint8_t*>(out.data()), out.size());
            size_t n;
            int status = inflate_zlib(broken, room, n);
            EXPECT_NE(status, Z_OK);
            EXPECT_EQ(status, inflate_zlib_reference(broken, room, n));
        }
    }
}
