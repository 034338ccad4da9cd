// Parsing of archive headers and entry tables, and the decoding of entry
// data: every count, length and offset comes from the file and is checked
// against the bytes at hand before it is used.
#include "archive/pack.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <set>
#include <sstream>

#include <libdeflate.h>
#include <zlib.h>

#include "common/murmur.h"

namespace zv {

namespace {

bool ends_with_nocase(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

// A zlib stream of n bytes cannot inflate to more than about 1032 times its
// length; a declared size beyond that is damage, not data, and is refused
// before anything is allocated for it.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

}  // namespace

FileKind kind_from_extension(std::string_view name)
{
    static constexpr std::pair<const char*, FileKind> ORDER[] = {
        {".bmp", FileKind::Bmp}, {".png", FileKind::Png}, {".jpg", FileKind::Jpeg},
        {".gif", FileKind::Gif}, {".psd", FileKind::Psd}, {".zcg", FileKind::Zcg},
        {".psb", FileKind::Psb}, {".wav", FileKind::Wav}, {".ogg", FileKind::Ogg},
    };
    for (auto [ext, kind] : ORDER)
        if (ends_with_nocase(name, ext))
            return kind;
    return FileKind::Other;
}

const char* kind_name(FileKind kind)
{
    static constexpr const char* NAMES[] = {"other", "bmp", "png", "jpeg", "gif", "wav", "ogg", "psd", "zcg", "psb"};
    auto k = size_t(kind);
    return k < std::size(NAMES) ? NAMES[k] : "unknown";
}

NameLengthTable::NameLengthTable(const std::vector<std::pair<int, int>>& pairs)
{
    for (int i = 0; i < 256; ++i)
        table_[size_t(i)] = uint8_t(i);
    // Pairs are disjoint (the parser and the settings guarantee it); a value
    // outside a byte is ignored rather than indexing out of the table.
    for (auto [a, b] : pairs)
        if (a >= 0 && a < 256 && b >= 0 && b < 256)
            std::swap(table_[size_t(a)], table_[size_t(b)]);
}

bool parse_name_length_pairs(const std::string& text, std::vector<std::pair<int, int>>& pairs)
{
    pairs.clear();
    std::set<int> seen;
    std::stringstream in(text);
    std::string item;
    auto number = [](const std::string& s, int& v) {
        if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), ::isdigit))
            return false;
        v = std::atoi(s.c_str());
        return v <= 255;
    };
    while (std::getline(in, item, ',')) {
        auto colon = item.find(':');
        int a, b;
        if (colon == std::string::npos || !number(item.substr(0, colon), a) || !number(item.substr(colon + 1), b))
            return false;
        if (a == b || !seen.insert(a).second || !seen.insert(b).second)
            return false;
        pairs.emplace_back(a, b);
    }
    return true;
}

PackHeader parse_pack_header(std::string_view bytes)
{
    PackHeader h;
    if (bytes.size() < 16 || bytes.substr(0, 4) != std::string_view("ZPF\0", 4))
        return h;
    h.is_pack = true;
    h.version = get_u32(bytes.data() + 4);
    h.entry_count = get_u32(bytes.data() + 8);
    h.index_size = get_u32(bytes.data() + 12);
    return h;
}

std::string complement_name(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = char(~static_cast<unsigned char>(c));
    return out;
}

std::string PackRecord::name() const { return complement_name(stored_name); }

Result<std::vector<PackRecord>> parse_entry_table(std::string_view table, uint32_t count,
                                                  const NameLengthTable& lengths)
{
    if (uint64_t(count) * PACK_RECORD_FIXED > table.size())
        return Error::truncated("entry table");
    std::vector<PackRecord> records;
    records.reserve(count);
    ByteReader in(table, "entry table");
    for (uint32_t i = 0; i < count; ++i) {
        PackRecord r;
        uint64_t position = PACK_HEADER_SIZE + in.position() + 4;
        if (position > UINT32_MAX)
            return Error::too_large("entry table");
        r.record_position = uint32_t(position);
        uint8_t coded;
        ZV_TRY(in.read_u32(r.name_hash));
        ZV_TRY(in.read_u8(coded));
        ZV_TRY(in.read_view(lengths.decode(coded), r.stored_name));
        ZV_TRY(in.read_u8(r.kind));
        ZV_TRY(in.read_u8(r.compression));
        ZV_TRY(in.read_u32(r.size));
        ZV_TRY(in.read_u32(r.stored_size));
        ZV_TRY(in.read_u64(r.data_offset));
        ZV_TRY(in.read_u32(r.data_hash));
        records.push_back(r);
    }
    return records;
}

EntryData parse_entry_tail(const uint8_t* p)
{
    EntryData d;
    d.compression = p[0];
    d.size = get_u32(p + 1);
    d.stored_size = get_u32(p + 5);
    d.data_offset = uint64_t(get_u32(p + 9)) | uint64_t(get_u32(p + 13)) << 32;
    d.data_hash = get_u32(p + 17);
    return d;
}

uint64_t entry_region_size(uint32_t stored_size)
{
    uint64_t blocks = (uint64_t(stored_size) + RECOVERY_BLOCK - 1) / RECOVERY_BLOCK;
    return uint64_t(stored_size) + RECOVERY_HEADER + 2 * blocks + RECOVERY_BLOCK;
}

uint32_t pack_crc32(std::string_view bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

RecoveryRecord make_recovery_record(std::string_view stored)
{
    RecoveryRecord r;
    for (size_t start = 0; start < stored.size(); start += RECOVERY_BLOCK) {
        std::string_view block = stored.substr(start, RECOVERY_BLOCK);
        r.checks.push_back(uint16_t(pack_crc32(block)));
        for (size_t k = 0; k < block.size(); ++k)
            r.parity[k] ^= uint8_t(block[k]);
    }
    return r;
}

int verify_and_repair(std::span<uint8_t> bytes, uint32_t hash, std::string_view recovery)
{
    if (murmur2(bytes.data(), bytes.size()) == hash)
        return 0;
    ByteReader in(recovery, "recovery record");
    uint32_t parity_length, block_count;
    if (!in.read_u32(parity_length).ok() || parity_length != RECOVERY_BLOCK)
        return -1;
    // A block count that does not cover the data exactly would index blocks
    // that do not exist; such a record cannot belong to these bytes.
    const size_t length = bytes.size();
    const size_t blocks = (length + RECOVERY_BLOCK - 1) / RECOVERY_BLOCK;
    if (!in.read_u32(block_count).ok() || block_count != blocks)
        return -1;
    std::string_view checks, parity;
    if (!in.read_view(2 * size_t(block_count), checks).ok() || !in.read_view(RECOVERY_BLOCK, parity).ok())
        return -1;

    std::array<uint8_t, RECOVERY_BLOCK> computed{};
    for (size_t start = 0; start < length; start += RECOVERY_BLOCK) {
        size_t n = std::min<size_t>(RECOVERY_BLOCK, length - start);
        for (size_t k = 0; k < n; ++k)
            computed[k] ^= bytes[start + k];
    }
    // `current` follows the bytes as blocks are rewritten, so that "all other
    // blocks" means their present contents; `computed` stays as it was, which
    // is why only a single damaged block comes out right.
    std::array<uint8_t, RECOVERY_BLOCK> current = computed;
    for (size_t j = 0; j < blocks; ++j) {
        size_t start = j * RECOVERY_BLOCK;
        size_t n = std::min<size_t>(RECOVERY_BLOCK, length - start);
        uint8_t* block = bytes.data() + start;
        uint16_t want = uint16_t(uint8_t(checks[2 * j]) | uint8_t(checks[2 * j + 1]) << 8);
        if (uint16_t(libdeflate_crc32(0, block, n)) == want)
            continue;
        // Positions past the end of a short last block hold no byte to mend.
        for (size_t k = 0; k < n; ++k) {
            uint8_t p = uint8_t(parity[k]);
            if (p == computed[k])
                continue;
            uint8_t others = uint8_t(current[k] ^ block[k]);
            uint8_t mended = uint8_t(p ^ others);
            current[k] = uint8_t(others ^ mended);
            block[k] = mended;
        }
    }
    return murmur2(bytes.data(), bytes.size()) == hash ? 1 : -1;
}

int inflate_zlib_reference(std::string_view in, std::span<uint8_t> out, size_t& produced)
{
    uint8_t dummy = 0;
    uLongf dest_len = uLongf(out.size());
    int rc = ::uncompress(out.empty() ? &dummy : out.data(), &dest_len,
                          reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()));
    produced = rc == Z_OK ? size_t(dest_len) : 0;
    return rc;
}

int inflate_zlib(std::string_view in, std::span<uint8_t> out, size_t& produced)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d) {
        size_t actual = 0;
        auto rc = libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &actual);
        libdeflate_free_decompressor(d);
        if (rc == LIBDEFLATE_SUCCESS) {
            produced = actual;
            return Z_OK;
        }
    }
    // The status of a failure (damage, too little room, memory) is zlib's.
    return inflate_zlib_reference(in, out, produced);
}

EntryStatus decode_entry(const EntryData& entry, std::string_view region, Bytes& out, bool& repair_attempted,
                         const DecodeOptions& options)
{
    repair_attempted = false;
    out.clear();
    if (entry.compression > 1)
        return EntryStatus::BadCompression;
    if (region.size() < entry.stored_size)
        return EntryStatus::Damaged;
    std::string_view recovery = region.substr(entry.stored_size);
    try {
        if (entry.compression == 0) {
            // Stored data is its own result; a size that differs from the
            // stored length cannot be read as stored.
            if (entry.size != entry.stored_size)
                return EntryStatus::Damaged;
            out.assign(region.data(), entry.stored_size);
            std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(out.data()), out.size());
            if (murmur2(bytes.data(), bytes.size()) != entry.data_hash)
                repair_attempted = true;
            int r = verify_and_repair(bytes, entry.data_hash, recovery);
            if (r < 0) {
                out.clear();
                return EntryStatus::Damaged;
            }
            return r == 1 ? EntryStatus::Repaired : EntryStatus::Ok;
        }

        if (entry.size > uint64_t(entry.stored_size) * MAX_INFLATE_RATIO + 64)
            return EntryStatus::Damaged;
        // The packed bytes are inflated where they lie; only bytes that need
        // repairing are copied first.
        std::string_view stored = region.substr(0, entry.stored_size);
        std::string repaired_copy;
        auto repair = [&]() {
            repaired_copy.assign(stored);
            std::span<uint8_t> packed(reinterpret_cast<uint8_t*>(repaired_copy.data()), repaired_copy.size());
            const int r = verify_and_repair(packed, entry.data_hash, recovery);
            if (r >= 0)
                stored = repaired_copy;
            return r;
        };
        bool checked = false, repaired = false;
        if (options.always_check_hash) {
            checked = true;
            if (murmur2(stored) != entry.data_hash) {
                repair_attempted = true;
                const int r = repair();
                if (r < 0)
                    return EntryStatus::Damaged;
                repaired = r == 1;
            }
        }
        out.assign(entry.size, '\0');
        std::span<uint8_t> result(reinterpret_cast<uint8_t*>(out.data()), out.size());
        size_t produced = 0;
        int rc = inflate_zlib(stored, result, produced);
        if (rc == Z_DATA_ERROR && !checked) {
            repair_attempted = true;
            const int r = repair();
            if (r >= 0) {
                repaired = r == 1;
                rc = inflate_zlib(stored, result, produced);
            }
        }
        if (rc != Z_OK) {
            out.clear();
            if (rc == Z_DATA_ERROR)
                return EntryStatus::Damaged;
            return rc == Z_BUF_ERROR ? EntryStatus::OutputTooSmall : EntryStatus::InflateFailed;
        }
        // A stream shorter than the declared size leaves the rest as zeros.
        return repaired ? EntryStatus::Repaired : EntryStatus::Ok;
    } catch (const std::bad_alloc&) {
        out.clear();
        return EntryStatus::OutOfMemory;
    }
}

}  // namespace zv
