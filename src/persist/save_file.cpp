/*
 * Builds and reads save images: a fixed header holding magic, version, block count, table size and
 * a table of block offsets indexed from 1, followed by blocks that each start with their u32 block
 * number. Every block, and every item inside a class block, starts with a 12-byte header of kind,
 * method, number, stored size and unpacked size. Variable payloads are packed with snappy, layer
 * payloads with zlib at level 9 and memory slots with zlib at level 1, while a class block just
 * concatenates variable items. Reading goes parse_save_header, find_save_block or
 * check_save_blocks, parse_save_item, unpack_item, then parse_variable_payload or
 * parse_layer_payload. Writing encodes payloads, wraps them with the make_ functions and places
 * them with build_save_image or update_save_image, which take blocks indexed by number with index
 * 0 unused.
 */
#include "persist/save_file.h"

#include <algorithm>
#include <cstring>

#include <snappy-c.h>
#include <zlib.h>

#include "common/sjis.h"
#include "engine/error_codes.h"

namespace zv {
namespace {

// zlib never expands less than this: a stored size claiming more is damage,
// and checking it first keeps a size field from asking for gigabytes.
constexpr uint64_t ZLIB_MAX_RATIO = 1032;
// The largest payload a saved layer can have: 8192 x 8192 pixels.
constexpr uint64_t MAX_LAYER_PAYLOAD = 8 + SAVED_LAYER_RECORD + uint64_t(MAX_SAVED_LAYER_WIDTH) * 4 * 8192;
// Covers the type, the dimension count, up to eight dimension sizes and the data length that come
// ahead of the data itself.
constexpr uint64_t MAX_VARIABLE_PAYLOAD = 16 + 4 * 8 + MAX_VARIABLE_DATA;
// A memory slot holds a save image; none comes near this.
constexpr uint64_t MAX_SLOT_IMAGE = 512ull << 20;

Error save_error(int code, std::string what) { return Error::coded(code, std::move(what)); }

// Blocks and items all use this layout. The method byte is always written as 1, and
// parse_save_item does not check it.
void put_block_header(Bytes& b, uint8_t kind, uint16_t number, uint32_t stored, uint32_t unpacked)
{
    put_u8(b, kind);
    put_u8(b, 1);
    put_u16(b, number);
    put_u32(b, stored);
    put_u32(b, unpacked);
}

Result<Bytes> zlib_compress(std::string_view in, int level)
{
    // 1.5 times the input is what the format's writer allots; compressBound
    // is added so that input that does not compress still fits.
    uLongf room = uLongf(in.size() + in.size() / 2 + compressBound(uLong(in.size())));
    // For 1000 input bytes the buffer is 1500 plus compressBound(1000).
    Bytes out(room, '\0');
    // compress2 shrinks room to the bytes written, and the resize keeps that length. Any failure,
    // not only a lack of memory, is reported as SAVE_NO_MEMORY.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &room, reinterpret_cast<const Bytef*>(in.data()),
                  uLong(in.size()), level) != Z_OK)
        return save_error(SAVE_NO_MEMORY, "zlib could not compress");
    out.resize(room);
    return out;
}

Result<Bytes> zlib_uncompress(std::string_view in, uint64_t unpacked, int code)
{
    // Rejects sizes beyond what zlib could produce, before allocating: 100 stored bytes allow at
    // most 100 * 1032 + 64 = 103,264 unpacked bytes.
    if (unpacked > in.size() * ZLIB_MAX_RATIO + 64)
        return save_error(code, "unpacked size larger than the data can hold");
    Bytes out(unpacked, '\0');
    uLongf length = uLongf(unpacked);
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                              reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()));
    // The stream must fill exactly the claimed size, so a shorter result is damage too. code is
    // the error the caller chose.
    if (rc != Z_OK || length != unpacked)
        return save_error(code, "damaged zlib data");
    return out;
}

// Fills the header fields after magic and version, which empty_image writes. Callers pass images
// begun by empty_image or already checked by parse_save_header, so the fixed positions exist.
// offsets[0] is never written because block numbers start at 1.
void put_header(Bytes& image, uint32_t count, const std::array<uint32_t, SAVE_TABLE_ENTRIES + 1>& offsets)
{
    set_u32(image.data() + 8, count);
    set_u32(image.data() + 12, SAVE_TABLE_ENTRIES);
    for (uint32_t n = 1; n <= SAVE_TABLE_ENTRIES; ++n)
        set_u32(image.data() + 12 + 4 * n, offsets[n]);
}

// The count and offsets stay zero until put_header runs, and blocks are appended from
// SAVE_DATA_START.
Bytes empty_image()
{
    Bytes image(SAVE_DATA_START, '\0');
    std::memcpy(image.data(), SAVE_MAGIC.data(), 4);
    set_u32(image.data() + 4, SAVE_VERSION);
    return image;
}

// The table offset points at this block number, so readers skip 4 bytes to reach the block header.
void append_block(Bytes& image, uint32_t dno, std::string_view bytes)
{
    put_u32(image, dno);
    image.append(bytes);
}

}  // namespace

// ---- the block compressor ----

size_t snp_compressed_length(size_t length) { return snappy_max_compressed_length(length); }

int snp_compress(const char* in, size_t length, char* out, size_t* out_length)
{
    // Maps snappy's status to 0 for success and 1 for any failure, as the three wrappers below
    // also do.
    return snappy_compress(in, length, out, out_length) == SNAPPY_OK ? 0 : 1;
}

int snp_uncompressed_length(const char* in, size_t length, size_t* result)
{
    return snappy_uncompressed_length(in, length, result) == SNAPPY_OK ? 0 : 1;
}

int snp_uncompress(const char* in, size_t length, char* out, size_t* out_length)
{
    return snappy_uncompress(in, length, out, out_length) == SNAPPY_OK ? 0 : 1;
}

// ---- payloads ----

Bytes encode_variable_payload(uint32_t type, std::span<const uint32_t> dimensions, std::string_view data)
{
    // Layout: type, dimension count, each dimension size, data length, then the data.
    // parse_variable_payload reads the same order.
    Bytes b;
    b.reserve(12 + 4 * dimensions.size() + data.size());
    put_u32(b, type);
    put_u32(b, uint32_t(dimensions.size()));
    for (uint32_t d : dimensions)
        put_u32(b, d);
    put_u32(b, uint32_t(data.size()));
    b.append(data);
    return b;
}

Result<VariablePayload> parse_variable_payload(std::string_view payload)
{
    ByteReader in(payload, "variable payload");
    VariablePayload p;
    uint32_t length = 0;
    // Only types 1 to 3 and at most 8 dimensions are accepted. Anything else, or a payload too
    // short for these two words, is damage.
    if (!in.read_u32(p.type).ok() || !in.read_u32(p.dimension_count).ok() || p.type < 1 || p.type > 3 ||
        p.dimension_count > 8)
        return save_error(ERROR_DAMAGED_CODE, "variable payload with a bad type or dimension count");
    for (uint32_t i = 0; i < p.dimension_count; ++i)
        if (!in.read_u32(p.dimensions[i]).ok())
            return save_error(ERROR_DAMAGED_CODE, "truncated dimension sizes");
    if (!in.read_u32(length).ok())
        return save_error(ERROR_DAMAGED_CODE, "truncated variable payload");
    // The limit is checked before reading, so an oversize length gets its own code rather than a
    // truncation error.
    if (length > MAX_VARIABLE_DATA)
        return save_error(ERROR_SAVE_DATA_LENGTH, "variable data above 40,000,000 bytes");
    if (!in.read_view(length, p.data).ok())
        return save_error(ERROR_DAMAGED_CODE, "variable data runs past the payload");
    return p;
}

Status parse_saved_strings(std::string_view data, size_t count, std::vector<std::string_view>& out)
{
    ByteReader in(data, "string elements");
    out.clear();
    for (size_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        std::string_view text;
        // Each element is a u32 length followed by that many bytes. A length over
        // MAX_SAVED_STRING, or one running past data, marks the save as tampered and names the
        // zero-based element. Bytes after the count-th element are not looked at.
        if (!in.read_u32(length).ok() || length > MAX_SAVED_STRING || !in.read_view(length, text).ok())
            return save_error(SAVE_TAMPERED, "string element " + std::to_string(i) + " cannot be genuine");
        out.push_back(text);
    }
    return {};
}

Bytes encode_layer_payload(const SavedLayerAttributes& l, std::string_view pixels)
{
    // Layout: u32 record size, u32 pixel byte count, the fixed record, then the pixels as given.
    // The caller must supply width * 4 * height bytes, because parse_layer_payload requires
    // exactly that.
    Bytes b;
    b.reserve(8 + SAVED_LAYER_RECORD + pixels.size());
    put_u32(b, SAVED_LAYER_RECORD);
    put_u32(b, uint32_t(pixels.size()));
    // The record in the layout of the layer record: user values at 88 and
    // 96, position at 104 and 112, size at 120 and 124, then opacity, the
    // rule progress and softness, alpha use, blend mode and visibility.
    Bytes record(SAVED_LAYER_RECORD, '\0');
    // Writes v least significant byte first over eight bytes, and put16 does the same over two.
    // Record bytes not written here stay zero.
    auto put64 = [&](size_t at, int64_t v) {
        for (int i = 0; i < 8; ++i)
            record[at + size_t(i)] = char(uint64_t(v) >> (8 * i));
    };
    auto put16 = [&](size_t at, int16_t v) {
        record[at] = char(uint16_t(v));
        record[at + 1] = char(uint16_t(v) >> 8);
    };
    put64(80, 1);  // share count
    put64(88, l.user_value_1);
    put64(96, l.user_value_2);
    put64(104, l.x);
    put64(112, l.y);
    set_u32(record.data() + 120, uint32_t(l.width));
    set_u32(record.data() + 124, uint32_t(l.height));
    put16(128, l.opacity);
    // Always written as 256, and parse_layer_payload does not read it back.
    put16(130, 256);
    record[134] = char(l.has_alpha);
    record[135] = char(l.blend_mode);
    record[136] = char(l.visible);
    b.append(record);
    b.append(pixels);
    return b;
}

Result<SavedLayer> parse_layer_payload(std::string_view payload)
{
    ByteReader in(payload, "layer payload");
    uint32_t record_size = 0, pixel_bytes = 0;
    // The record size must equal SAVED_LAYER_RECORD exactly. Any other value is reported as not
    // being a layer rather than as damage.
    if (!in.read_u32(record_size).ok() || record_size != SAVED_LAYER_RECORD)
        return save_error(ERROR_SAVE_NOT_A_LAYER, "layer payload does not start with 1600");
    std::string_view record;
    if (!in.read_u32(pixel_bytes).ok() || !in.read_view(SAVED_LAYER_RECORD, record).ok())
        return save_error(ERROR_DAMAGED_CODE, "truncated layer record");
    SavedLayer l;
    // Reassembles eight bytes least significant first, the inverse of put64. The share count at 80
    // and bytes 130 to 133 are not read.
    auto get64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t(uint8_t(record[at + size_t(i)])) << (8 * i);
        return int64_t(v);
    };
    l.attributes.user_value_1 = get64(88);
    l.attributes.user_value_2 = get64(96);
    l.attributes.x = get64(104);
    l.attributes.y = get64(112);
    l.attributes.width = int32_t(get_u32(record.data() + 120));
    l.attributes.height = int32_t(get_u32(record.data() + 124));
    l.attributes.opacity = int16_t(uint16_t(uint8_t(record[128]) | uint8_t(record[129]) << 8));
    l.attributes.has_alpha = uint8_t(record[134]);
    l.attributes.blend_mode = uint8_t(record[135]);
    l.attributes.visible = uint8_t(record[136]);
    // The sizes are widened to 64 bits so that width * 4 * height below cannot overflow.
    const int64_t w = l.attributes.width, h = l.attributes.height;
    // A size of zero or less is damage.
    if (w <= 0 || h <= 0)
        return save_error(ERROR_DAMAGED_CODE, "layer size of 0 or less");
    // A width above the limit has its own notice; the pixels of such a
    // layer are not looked at.
    if (w > MAX_SAVED_LAYER_WIDTH)
        return l;
    // A 640 x 480 layer needs pixel_bytes of 640 * 4 * 480 = 1,228,800. The count must match
    // exactly, and the bytes must be present.
    if (uint64_t(pixel_bytes) != uint64_t(w) * 4 * uint64_t(h) || !in.read_view(pixel_bytes, l.pixels).ok())
        return save_error(ERROR_DAMAGED_CODE, "layer pixels do not match its size");
    return l;
}

SaveClass save_class_of(const std::array<bool, 12>& set)
{
    SaveClass c;
    // Flag k stands for scope k % 4 + 1 and type k / 4 + 1, and each is the maximum over all set
    // flags taken separately: flags 1 and 6 give scope max(2, 3) = 3 and type max(1, 2) = 2. With
    // no flag set, both keep SaveClass's defaults.
    for (int k = 0; k < 12; ++k)
        if (set[size_t(k)]) {
            c.scope = std::max(c.scope, k % 4 + 1);
            c.type = std::max(c.type, k / 4 + 1);
        }
    return c;
}

// ---- blocks ----

Bytes make_variable_item(uint16_t variable_number, std::string_view payload)
{
    // The buffer is sized to snappy's worst case, and stored is then cut to the bytes actually
    // written.
    Bytes packed(snp_compressed_length(payload.size()), '\0');
    size_t stored = packed.size();
    snp_compress(payload.data(), payload.size(), packed.data(), &stored);
    packed.resize(stored);
    Bytes b;
    b.reserve(SAVE_BLOCK_HEADER + stored);
    // The header records the compressed size and the raw payload size, and unpack_item compares
    // the raw size against snappy's own length.
    put_block_header(b, SAVE_ITEM_VARIABLE, variable_number, uint32_t(stored), uint32_t(payload.size()));
    b.append(packed);
    return b;
}

Result<Bytes> make_layer_item(std::string_view payload)
{
    // Layer items use the highest zlib level and always carry number 0.
    auto packed = zlib_compress(payload, 9);
    ZV_TRY(packed);
    Bytes b;
    put_block_header(b, SAVE_ITEM_LAYER, 0, uint32_t(packed->size()), uint32_t(payload.size()));
    b.append(*packed);
    return b;
}

Bytes make_class_block(std::span<const Bytes> items)
{
    // Reads each item's unpacked-size field at offset 8 of its header. The class block's stored
    // size is the items' total byte length including their headers, and its unpacked size is the
    // sum of theirs, though its own content is not compressed.
    uint64_t total = 0, unpacked = 0;
    for (const Bytes& item : items) {
        total += item.size();
        unpacked += get_u32(item.data() + 8);
    }
    Bytes b;
    b.reserve(SAVE_BLOCK_HEADER + total);
    put_block_header(b, SAVE_ITEM_CLASS, 0, uint32_t(total), uint32_t(unpacked));
    for (const Bytes& item : items)
        b.append(item);
    return b;
}

Result<Bytes> pack_memory_slots(std::span<const Bytes> slots)
{
    Bytes records;
    uint64_t unpacked = 0;
    // Always writes MEMORY_SLOTS records: missing slots are written as empty, and slots beyond
    // that count are ignored. Each record is the raw length, the packed length, then the zlib
    // data. An empty slot is two zero words with no data.
    for (int k = 0; k < MEMORY_SLOTS; ++k) {
        const std::string_view slot = size_t(k) < slots.size() ? std::string_view(slots[size_t(k)]) : "";
        // The unpacked total counts each slot's raw size plus its 8-byte record header.
        unpacked += slot.size() + 8;
        put_u32(records, uint32_t(slot.size()));
        if (slot.empty()) {
            put_u32(records, 0);
            continue;
        }
        auto packed = zlib_compress(slot, 1);
        ZV_TRY(packed);
        put_u32(records, uint32_t(packed->size()));
        records.append(*packed);
    }
    Bytes b;
    // The slot block uses the variable item kind with number 0, but its records are zlib data
    // rather than snappy data.
    put_block_header(b, SAVE_ITEM_VARIABLE, 0, uint32_t(records.size()), uint32_t(unpacked));
    b.append(records);
    return b;
}

Result<SaveItem> parse_save_item(ByteReader& in)
{
    SaveItem item;
    // The method byte is read but not checked. The data is the stored_size bytes after the header,
    // and a size running past the end fails.
    if (!in.read_u8(item.kind).ok() || !in.read_u8(item.method).ok() || !in.read_u16(item.number).ok() ||
        !in.read_u32(item.stored_size).ok() || !in.read_u32(item.unpacked_size).ok() ||
        !in.read_view(item.stored_size, item.data).ok())
        return save_error(ERROR_DAMAGED_CODE, "block runs past the end of the data");
    return item;
}

Result<std::vector<SaveItem>> parse_class_items(std::string_view data)
{
    ByteReader in(data, "class block");
    std::vector<SaveItem> items;
    // Items follow each other with no gap until the data ends. Only variable items may appear, and
    // an empty class block gives an empty list.
    while (in.remaining() > 0) {
        auto item = parse_save_item(in);
        ZV_TRY(item);
        if (item->kind != SAVE_ITEM_VARIABLE)
            return save_error(ERROR_DAMAGED_CODE, "class block item that is not a variable");
        items.push_back(*item);
    }
    return items;
}

Result<Bytes> unpack_item(const SaveItem& item)
{
    // Layer items are zlib data with their own size cap, and every other kind is taken as snappy
    // data.
    if (item.kind == SAVE_ITEM_LAYER) {
        if (item.unpacked_size > MAX_LAYER_PAYLOAD)
            return save_error(SAVE_UNCOMPRESS, "layer payload too large");
        return zlib_uncompress(item.data, item.unpacked_size, SAVE_UNCOMPRESS);
    }
    size_t length = 0;
    // Snappy's own length header must agree with the recorded unpacked size before the buffer is
    // allocated, and the output must then fill it exactly.
    if (item.unpacked_size > MAX_VARIABLE_PAYLOAD ||
        snp_uncompressed_length(item.data.data(), item.data.size(), &length) != 0 || length != item.unpacked_size)
        return save_error(SAVE_SNP_UNCOMPRESS, "damaged variable data");
    Bytes out(length, '\0');
    if (snp_uncompress(item.data.data(), item.data.size(), out.data(), &length) != 0 || length != out.size())
        return save_error(SAVE_SNP_UNCOMPRESS, "damaged variable data");
    return out;
}

Result<std::vector<Bytes>> unpack_memory_slots(std::string_view data)
{
    ByteReader in(data, "memory slots");
    std::vector<Bytes> slots(MEMORY_SLOTS);
    for (Bytes& slot : slots) {
        uint32_t length = 0, stored = 0;
        if (!in.read_u32(length).ok() || !in.read_u32(stored).ok())
            return save_error(SAVE_UNCOMPRESS, "truncated memory slot record");
        // An empty slot has no data to skip, whatever its stored word says.
        if (length == 0)
            continue;
        std::string_view packed;
        // The slot size is capped before zlib's own ratio check, and the packed bytes must be
        // present.
        if (length > MAX_SLOT_IMAGE || !in.read_view(stored, packed).ok())
            return save_error(SAVE_UNCOMPRESS, "damaged memory slot record");
        auto image = zlib_uncompress(packed, length, SAVE_UNCOMPRESS);
        ZV_TRY(image);
        slot = std::move(*image);
    }
    return slots;
}

// ---- whole images ----

Result<SaveHeader> parse_save_header(std::string_view image)
{
    // Checks run in order: magic, version, then full header length. A short file with the right
    // magic and version is therefore still reported with the magic error. Offsets are not
    // validated here; find_save_block and check_save_blocks do that.
    if (image.size() < 4 || image.substr(0, 4) != SAVE_MAGIC)
        return save_error(ERROR_SAVE_MAGIC, "not a save file");
    if (image.size() < 8 || get_u32(image.data() + 4) != SAVE_VERSION)
        return save_error(ERROR_SAVE_VERSION, "save file of another version");
    if (image.size() < SAVE_DATA_START)
        return save_error(ERROR_SAVE_MAGIC, "save file shorter than its header");
    SaveHeader h;
    h.block_count = get_u32(image.data() + 8);
    for (uint32_t n = 1; n <= SAVE_TABLE_ENTRIES; ++n)
        h.offsets[n] = get_u32(image.data() + 12 + 4 * n);
    return h;
}

Result<SaveItem> find_save_block(std::string_view image, const SaveHeader& header, uint32_t dno)
{
    // An offset of 0 means the block is absent. The offset points at the block number, which is
    // skipped before the item header is read.
    if (dno < 1 || dno > SAVE_TABLE_ENTRIES || header.offsets[dno] == 0)
        return save_error(ERROR_SAVE_NO_BLOCK, "no block " + std::to_string(dno));
    ByteReader in(image, "save block");
    if (!in.seek(header.offsets[dno]).ok() || !in.skip(4).ok())
        return save_error(ERROR_DAMAGED_CODE, "block offset outside the file");
    return parse_save_item(in);
}

Status check_save_blocks(std::string_view image, const SaveHeader& header)
{
    for (uint32_t n = 1; n <= SAVE_TABLE_ENTRIES; ++n) {
        if (header.offsets[n] == 0)
            continue;
        auto block = find_save_block(image, header, n);
        ZV_TRY(block);
        // find_save_block succeeding means the four bytes at the offset exist, so the number can
        // be read directly. It must equal the table index it is filed under.
        if (get_u32(image.data() + header.offsets[n]) != n)
            return save_error(ERROR_DAMAGED_CODE, "block " + std::to_string(n) + " carries another number");
    }
    return {};
}

Bytes build_save_image(const PendingBlocks& pending, uint32_t last)
{
    Bytes image = empty_image();
    std::array<uint32_t, SAVE_TABLE_ENTRIES + 1> offsets{};
    uint32_t count = 0;
    // Blocks go out in number order. An empty pending entry means no block, and its offset stays
    // 0. Numbers above last or above the table size are not written.
    for (uint32_t n = 1; n <= last && n <= SAVE_TABLE_ENTRIES; ++n) {
        if (pending[n].empty())
            continue;
        offsets[n] = uint32_t(image.size());
        append_block(image, n, pending[n]);
        ++count;
    }
    put_header(image, count, offsets);
    return image;
}

Result<SaveUpdate> update_save_image(std::string_view old_image, const PendingBlocks& pending, uint32_t& bad_dno)
{
    auto header = parse_save_header(old_image);
    ZV_TRY(header);
    SaveUpdate u;
    bool any_present = false;
    // A rewrite is needed only when a pending block replaces one already in the file, because
    // blocks with new numbers alone can be appended.
    for (uint32_t n = 1; n <= SAVE_TABLE_ENTRIES; ++n)
        if (!pending[n].empty() && header->offsets[n] != 0)
            any_present = true;
    std::array<uint32_t, SAVE_TABLE_ENTRIES + 1> offsets = header->offsets;
    uint32_t count = header->block_count;
    std::array<bool, SAVE_TABLE_ENTRIES + 1> written{};
    if (!any_present) {
        // Nothing is replaced here: old blocks stay byte for byte without being read, and only the
        // table and count change for the appended blocks.
        u.image.assign(old_image);
    } else {
        // Walk the old blocks back to back from the end of the table.
        u.rewritten = true;
        u.image = empty_image();
        ByteReader in(old_image, "save file");
        ZV_TRY(in.seek(SAVE_DATA_START));
        offsets = {};
        // The walk reads blocks in file order rather than through the old table. Each block's new
        // offset is where it lands in the rebuilt image.
        while (in.remaining() > 0) {
            uint32_t dno = 0;
            if (!in.read_u32(dno).ok())
                return save_error(ERROR_DAMAGED_CODE, "truncated block number");
            if (dno < 1 || dno > SAVE_TABLE_ENTRIES) {
                // The offending number is handed back through bad_dno.
                bad_dno = dno;
                return save_error(SAVE_BAD_DNO, "block number " + std::to_string(dno));
            }
            const size_t start = in.position();
            auto item = parse_save_item(in);
            ZV_TRY(item);
            offsets[dno] = uint32_t(u.image.size());
            if (!pending[dno].empty()) {
                append_block(u.image, dno, pending[dno]);
                written[dno] = true;
            } else {
                // An unchanged block is copied with its header and data, starting after its
                // number.
                append_block(u.image, dno, old_image.substr(start, in.position() - start));
            }
        }
    }
    // In the append case every pending block lands here, and in a rewrite only those not placed
    // during the walk do. Only these raise the count, since a replacement takes the place of an
    // old block.
    for (uint32_t n = 1; n <= SAVE_TABLE_ENTRIES; ++n) {
        if (pending[n].empty() || written[n])
            continue;
        offsets[n] = uint32_t(u.image.size());
        append_block(u.image, n, pending[n]);
        ++count;
    }
    put_header(u.image, count, offsets);
    return u;
}

Result<std::string> save_file_name(std::string_view name)
{
    // The length limit applies before ".sd" is added, so the final name can be up to three bytes
    // longer.
    std::string plain = sjis_plain_name(name);
    if (plain.size() > MAX_SAVE_NAME)
        return Error::coded(ERROR_SAVE_NAME_LENGTH, "save file name longer than 32 bytes");
    for (size_t i = 0; i < plain.size(); ++i) {
        // A lead byte takes the next byte with it, so a trail byte equal to '\' is not taken for a
        // separator.
        if (is_sjis_lead(uint8_t(plain[i])) && i + 1 < plain.size()) {
            ++i;
            continue;
        }
        if (plain[i] == '\\')
            return Error::coded(ERROR_SAVE_NAME_SEPARATOR, "save file name with a folder separator");
    }
    // ".sd" is compared with case kept: "save1" becomes "save1.sd", "save1.sd" stays as it is, and
    // "save1.SD" becomes "save1.SD.sd".
    if (plain.size() < 3 || plain.compare(plain.size() - 3, 3, ".sd") != 0)
        plain += ".sd";
    return plain;
}

}  // namespace zv
