// A writer and a reader of save files made from the format table alone,
// sharing no code with the engine's own: files written here must load in
// zarven, and files zarven writes must read here.
#pragma once

#include <snappy-c.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv::test::save_table {

// Builds save files byte by byte in little-endian order and parses them back into plain structs.
// On the writing side, payload helpers feed variable_item or layer_item, which compress the
// payload and prefix a block header. file then writes a 4112-byte header and offset table and
// appends each block after its four-byte DNO. Reading reverses this: read_file walks the offset
// table and slices out each block's stored bytes, snappy_unpack or zlib_unpack restores the
// payload, and read_variable decodes it. Read failures come back as an empty optional, except that
// get32 reads through at(), which throws std::out_of_range on a short buffer.
inline void u32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char(v >> (8 * i)));
}
inline void u64(std::string& b, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(char(v >> (8 * i)));
}
// Assembles four bytes starting at offset at, low byte first, the inverse of u32.
inline uint32_t get32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(b.at(at + size_t(i)))) << (8 * i);
    return v;
}

inline std::string snappy_pack(const std::string& in)
{
    // The buffer starts at snappy's worst-case size, then shrinks to the real length that
    // snappy_compress writes back through n.
    std::string out(snappy_max_compressed_length(in.size()), '\0');
    size_t n = out.size();
    snappy_compress(in.data(), in.size(), out.data(), &n);
    out.resize(n);
    return out;
}

inline std::string zlib_pack(const std::string& in, int level)
{
    // compressBound gives the largest possible output; compress2 replaces n with the actual
    // length, which the resize then keeps.
    uLongf n = compressBound(uLong(in.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()),
              level);
    out.resize(n);
    return out;
}

// Block: kind, method 1, number, stored size, unpacked size, data.
inline std::string block_header(uint8_t kind, uint16_t number, uint32_t stored, uint32_t unpacked)
{
    std::string b;
    b.push_back(char(kind));
    // The method byte is written as 1 for both the snappy variable blocks and the zlib layer
    // blocks.
    b.push_back(1);
    // Number is stored low byte first, matching how read_file rebuilds it from the bytes at at+6
    // and at+7.
    b.push_back(char(number & 0xFF));
    b.push_back(char(number >> 8));
    u32(b, stored);
    u32(b, unpacked);
    return b;
}

// Variable payload: type, dimension count, sizes, data length, data.
inline std::string variable_payload(uint32_t type, const std::vector<uint32_t>& dims, const std::string& data)
{
    std::string p;
    u32(p, type);
    // read_variable multiplies these sizes to get its element count, so empty dims stands for a
    // single element.
    u32(p, uint32_t(dims.size()));
    for (uint32_t d : dims)
        u32(p, d);
    u32(p, uint32_t(data.size()));
    return p + data;
}
// Eight bytes per value, the element form read_variable decodes for type 1 and, as raw bits, for
// reals.
inline std::string integers(const std::vector<int64_t>& values)
{
    std::string d;
    for (int64_t v : values)
        u64(d, uint64_t(v));
    return d;
}
// A four-byte length then the raw bytes per string, the form read_variable decodes when type is 3.
inline std::string strings(const std::vector<std::string>& values)
{
    std::string d;
    for (const std::string& s : values) {
        u32(d, uint32_t(s.size()));
        d += s;
    }
    return d;
}

inline std::string variable_item(uint16_t number, const std::string& payload)
{
    const std::string packed = snappy_pack(payload);
    return block_header(0, number, uint32_t(packed.size()), uint32_t(payload.size())) + packed;
}

// Layer payload: 1600, pixel byte count, a 1600-byte record with width at
// 120 and height at 124, the pixels.
inline std::string layer_item(int32_t width, int32_t height, const std::string& pixels)
{
    std::string p;
    u32(p, 1600);
    u32(p, uint32_t(pixels.size()));
    std::string record(1600, '\0');
    std::string wh;
    u32(wh, uint32_t(width));
    u32(wh, uint32_t(height));
    // Width and height land in bytes 120 to 127 of an otherwise zeroed record.
    record.replace(120, 8, wh);
    p += record + pixels;
    // The header's unpacked size is p.size(), which zlib_unpack needs because zlib does not record
    // it.
    const std::string packed = zlib_pack(p, 9);
    return block_header(1, 0, uint32_t(packed.size()), uint32_t(p.size())) + packed;
}

// A file of blocks in ascending DNO order.
inline std::string file(const std::map<uint32_t, std::string>& blocks)
{
    std::string f = "ZVSD";
    u32(f, 481);
    u32(f, uint32_t(blocks.size()));
    u32(f, 1024);
    // 4112 is the 16-byte header plus 1024 four-byte offsets. The entry for DNO n sits at 12 + 4n,
    // so DNO 1 starts at 16 and DNO 1024 ends at 4112. DNO 0 would land on the table-size field,
    // which read_file never treats as an entry.
    f.resize(4112, '\0');
    for (const auto& [dno, bytes] : blocks) {
        // The offset points at the block's four-byte DNO, so the block header starts four bytes
        // later.
        const uint32_t at = uint32_t(f.size());
        std::string entry;
        u32(entry, at);
        f.replace(12 + 4 * dno, 4, entry);
        u32(f, dno);
        f += bytes;
    }
    return f;
}

// ---- reading ----

struct Block {
    uint32_t dno = 0;
    uint32_t offset = 0;
    uint8_t kind = 0, method = 0;
    uint16_t number = 0;
    uint32_t stored = 0, unpacked = 0;
    std::string data;  // stored bytes
};

struct File {
    uint32_t version = 0, count = 0, table_size = 0;
    std::map<uint32_t, Block> blocks;  // by DNO, from the table
};

inline std::optional<File> read_file(const std::string& f)
{
    if (f.size() < 4112 || f.compare(0, 4, "ZVSD") != 0)
        return std::nullopt;
    File out;
    out.version = get32(f, 4);
    out.count = get32(f, 8);
    out.table_size = get32(f, 12);
    // Slot number n, not the DNO stored inside the block, keys the result; a zero offset marks an
    // empty slot.
    for (uint32_t n = 1; n <= 1024; ++n) {
        const uint32_t at = get32(f, 12 + 4 * n);
        if (at == 0)
            continue;
        // There must be room for the DNO and the 12-byte block header, and then, at the next
        // check, for the stored bytes too.
        if (size_t(at) + 16 > f.size())
            return std::nullopt;
        Block b;
        b.offset = at;
        b.dno = get32(f, at);
        b.kind = uint8_t(f[at + 4]);
        b.method = uint8_t(f[at + 5]);
        b.number = uint16_t(uint8_t(f[at + 6]) | uint8_t(f[at + 7]) << 8);
        b.stored = get32(f, at + 8);
        b.unpacked = get32(f, at + 12);
        if (size_t(at) + 16 + b.stored > f.size())
            return std::nullopt;
        b.data = f.substr(at + 16, b.stored);
        out.blocks[n] = b;
    }
    return out;
}

inline std::optional<std::string> snappy_unpack(const std::string& in)
{
    size_t n = 0;
    // Snappy records the unpacked length in its stream, so the output is sized from that before
    // decompressing.
    if (snappy_uncompressed_length(in.data(), in.size(), &n) != SNAPPY_OK)
        return std::nullopt;
    std::string out(n, '\0');
    if (snappy_uncompress(in.data(), in.size(), out.data(), &n) != SNAPPY_OK)
        return std::nullopt;
    return out;
}

inline std::optional<std::string> zlib_unpack(const std::string& in, uint32_t size)
{
    // Any length other than the expected size counts as failure, even when uncompress succeeds.
    std::string out(size, '\0');
    uLongf n = size;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
                   uLong(in.size())) != Z_OK || n != size)
        return std::nullopt;
    return out;
}

struct Variable {
    uint32_t type = 0;
    std::vector<uint32_t> dims;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    std::vector<std::string> strings;
};

inline std::optional<Variable> read_variable(const std::string& payload)
{
    // Twelve bytes is the minimum payload: type, a zero dimension count and a zero data length.
    if (payload.size() < 12)
        return std::nullopt;
    Variable v;
    v.type = get32(payload, 0);
    const uint32_t count = get32(payload, 4);
    size_t at = 8;
    // Starts at 1 for the product of the dims: {2, 3} gives 6 elements, and no dims gives 1.
    size_t elements = 1;
    for (uint32_t i = 0; i < count; ++i, at += 4) {
        v.dims.push_back(get32(payload, at));
        elements *= v.dims.back();
    }
    const uint32_t length = get32(payload, at);
    at += 4;
    // The declared data length must reach exactly to the end of the payload.
    if (at + length != payload.size())
        return std::nullopt;
    for (size_t i = 0; i < elements; ++i) {
        if (v.type == 3) {
            const uint32_t n = get32(payload, at);
            v.strings.push_back(payload.substr(at + 4, n));
            at += 4 + n;
        } else {
            // Low word first, matching u64; type 1 keeps the bits as an integer, and any other
            // non-string type reinterprets them as a double.
            uint64_t bits = uint64_t(get32(payload, at)) | uint64_t(get32(payload, at + 4)) << 32;
            at += 8;
            if (v.type == 1) {
                v.integers.push_back(int64_t(bits));
            } else {
                double d;
                std::memcpy(&d, &bits, 8);
                v.reals.push_back(d);
            }
        }
    }
    return v;
}

}  // namespace zv::test::save_table
