// The pack archive format (".zpf"), independent of the engine: header and
// entry-table parsing, the name-length table, entry data decoding with
// inflate, hash check and parity repair. The engine's mounting and lookup
// (archive.h) and zvtool's archive commands are built on it.
//
// Layout, all integers little-endian, offsets from the archive's start:
//   header (32 bytes): "ZPF\0", version, entry_count, index_size, 16 reserved
//   entry table at 32: entry_count records of 27 + n bytes
//     u32 name_hash, u8 coded_length, n name bytes (complemented), u8 kind,
//     u8 compression, u32 size, u32 stored_size, u64 data_offset, u32 data_hash
//   per entry at data_offset: stored_size bytes, then the recovery record
//     u32 parity_length (0 or 1024), u32 block_count, u16 checks[block_count],
//     parity[parity_length]
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_reader.h"
#include "common/result.h"

namespace zv {

constexpr uint32_t PACK_MIN_VERSION = 234;
constexpr size_t PACK_HEADER_SIZE = 32;
constexpr size_t PACK_RECORD_FIXED = 27;  // a record without its name
constexpr uint32_t RECOVERY_BLOCK = 1024;
constexpr size_t RECOVERY_HEADER = 8;
// An entry's fields after the compression byte up to and including data_hash.
constexpr size_t PACK_ENTRY_TAIL = 21;

enum class FileKind : uint8_t { Other = 0, Bmp, Png, Jpeg, Gif, Wav, Ogg, Psd, Zcg, Psb };

// The kind by the name's ending, ignoring case (".bmp" 1 ... ".psb" 9).
FileKind kind_from_extension(std::string_view name);
const char* kind_name(FileKind kind);

// The value pairs of this build's name-length table; games made with other
// pairs are read with the --name-table setting.
inline std::vector<std::pair<int, int>> default_name_length_pairs()
{
    return {{2, 5}, {7, 14}, {20, 33}, {40, 61}, {70, 96}};
}

// The 256-byte permutation that codes name lengths: the identity with
// disjoint value pairs exchanged, so it is its own inverse.
class NameLengthTable {
public:
    NameLengthTable() : NameLengthTable(default_name_length_pairs()) {}
    explicit NameLengthTable(const std::vector<std::pair<int, int>>& pairs);
    uint8_t decode(uint8_t coded_length) const { return table_[255 - coded_length]; }
    uint8_t encode(uint8_t length) const { return uint8_t(255 - table_[length]); }

private:
    std::array<uint8_t, 256> table_{};
};

// "A:B,C:D,...": disjoint value pairs 0..255 (the --name-table option).
bool parse_name_length_pairs(const std::string& text, std::vector<std::pair<int, int>>& pairs);

struct PackHeader {
    bool is_pack = false;  // magic "ZPF\0"; anything else is not an archive
    uint32_t version = 0;
    uint32_t entry_count = 0;
    uint32_t index_size = 0;
};

// From the first 32 bytes (fewer bytes: not an archive).
PackHeader parse_pack_header(std::string_view bytes);

struct PackRecord {
    uint32_t name_hash = 0;
    uint32_t record_position = 0;    // of the coded_length byte, from the archive's start
    std::string_view stored_name;    // complemented bytes, a view into the table
    uint8_t kind = 0;
    uint8_t compression = 0;
    uint32_t size = 0;
    uint32_t stored_size = 0;
    uint64_t data_offset = 0;
    uint32_t data_hash = 0;

    std::string name() const;  // the plain name
};

// Walks `count` records of an entry table that starts at archive offset 32.
// Fails when a record runs past the table.
Result<std::vector<PackRecord>> parse_entry_table(std::string_view table, uint32_t count,
                                                  const NameLengthTable& lengths);

// The stored name bytes of a plain name, and back.
std::string complement_name(std::string_view name);

// The fields that follow the compression byte.
struct EntryData {
    uint8_t compression = 0;
    uint32_t size = 0;
    uint32_t stored_size = 0;
    uint64_t data_offset = 0;
    uint32_t data_hash = 0;
};
EntryData parse_entry_tail(const uint8_t* compression_byte_and_21);

// Bytes of the entry's region worth reading: data plus the largest recovery
// record that can belong to it.
uint64_t entry_region_size(uint32_t stored_size);

enum class EntryStatus {
    Ok,               // read as stored
    Repaired,         // the parity mended one damaged block
    Damaged,          // hash mismatch the recovery record could not mend (104100)
    OutputTooSmall,   // inflate needed more room than the declared size (900040)
    OutOfMemory,      // no memory for the result or the stored bytes (104030)
    InflateFailed,    // inflate ran out of memory or failed otherwise (106010)
    BadCompression,   // compression other than 0 and 1 (901040)
};

struct DecodeOptions {
    // The engine checks a compressed entry's hash only when it fails to
    // inflate; tools that verify archives check it always.
    bool always_check_hash = false;
};

// Decodes an entry from its region (stored bytes followed by as much of the
// recovery record as the file holds) into `out` of `size` bytes.
// `repair_attempted` tells whether the parity was consulted.
EntryStatus decode_entry(const EntryData& entry, std::string_view region, Bytes& out, bool& repair_attempted,
                         const DecodeOptions& options = {});

// Checks `bytes` against `hash` and, when they differ, repairs one damaged
// 1 KiB block from the recovery record. 0 intact, 1 repaired, -1 damaged.
int verify_and_repair(std::span<uint8_t> bytes, uint32_t hash, std::string_view recovery);

// The low 16 bits of the CRC-32 of each 1 KiB block and their XOR parity.
struct RecoveryRecord {
    std::vector<uint16_t> checks;
    std::array<uint8_t, RECOVERY_BLOCK> parity{};
};
RecoveryRecord make_recovery_record(std::string_view stored);
uint32_t pack_crc32(std::string_view bytes);

// Inflates one zlib stream into exactly `out.size()` bytes of room. Uses the
// fast inflater and asks zlib for its status only when that fails, so the
// result codes are zlib's: 0 Z_OK, Z_DATA_ERROR, Z_BUF_ERROR, Z_MEM_ERROR.
// `produced` is the byte count written.
int inflate_zlib(std::string_view in, std::span<uint8_t> out, size_t& produced);
// zlib's uncompress alone (the baseline of the benchmark).
int inflate_zlib_reference(std::string_view in, std::span<uint8_t> out, size_t& produced);

}  // namespace zv
