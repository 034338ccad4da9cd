/*
 * Builds a pack archive in memory in two passes. The first pass chooses each entry's stored bytes,
 * deflated with zlib only when that is smaller, and adds up the table's length so the data offsets
 * are known before any record is written. The second pass writes the header, one table record per
 * entry and the data region, where each entry's stored bytes are followed by a recovery block or a
 * zero word. plain_entry_name turns a disk path into the Shift-JIS plain form used for entry
 * names.
 */
#include "zvwriter/pack_writer.h"

#include <zlib.h>

#include "common/murmur.h"
#include "common/sjis.h"

namespace zv::writer {

namespace {

Bytes deflate_zlib(std::string_view data)
{
    // compressBound gives the worst-case output size, so one call has room. On failure the empty
    // result tells the caller to keep the entry stored; empty data never reaches here, so an empty
    // result means only failure.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

}  // namespace

std::string plain_entry_name(std::string_view relative_utf8)
{
    std::string sjis;
    if (!utf8_to_sjis_strict(relative_utf8, sjis))
        sjis = std::string(relative_utf8);  // already Shift-JIS bytes on disk
    return sjis_plain_name(sjis);
}

Result<Bytes> write_pack(const std::vector<PackEntry>& entries, const PackOptions& options,
                         std::vector<PackedEntry>* layout)
{
    struct Prepared {
        Bytes stored;
        uint8_t compression = 0;
    };
    std::vector<Prepared> prepared;
    prepared.reserve(entries.size());
    Bytes table;
    for (const PackEntry& e : entries) {
        // The name's length is written into a single byte, so 255 is the most it can hold.
        if (e.name.size() > 255)
            return Error::too_large("entry name " + e.name);
        Prepared p;
        p.stored = e.data;
        if (!options.store && !e.data.empty()) {
            Bytes packed = deflate_zlib(e.data);
            // Deflated only where that makes the entry smaller.
            if (!packed.empty() && packed.size() < e.data.size()) {
                p.stored = std::move(packed);
                p.compression = 1;
            }
        }
        // Both the original size and the stored size are written as 32-bit fields.
        if (e.data.size() > UINT32_MAX || p.stored.size() > UINT32_MAX)
            return Error::too_large("entry " + e.name);
        prepared.push_back(std::move(p));
        // This only measures. Each record takes PACK_RECORD_FIXED bytes plus its name, and the
        // second pass must write exactly that much, or every data offset is off.
        table.resize(table.size() + PACK_RECORD_FIXED + e.name.size());
    }

    Bytes out;
    out.append("ZPF\0", 4);
    put_u32(out, options.version);
    put_u32(out, uint32_t(entries.size()));
    put_u32(out, uint32_t(table.size()));
    out.append(16, '\0');
    // The data regions follow the table.
    const uint64_t offset = PACK_HEADER_SIZE + table.size();
    table.clear();

    Bytes data;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& e = entries[i];
        const Prepared& p = prepared[i];
        // A negative kind means the kind is taken from the name's extension.
        uint8_t kind = uint8_t(e.kind >= 0 ? e.kind : int(kind_from_extension(e.name)));
        put_u32(table, murmur2(e.name));
        put_u8(table, options.name_lengths.encode(uint8_t(e.name.size())));
        table += complement_name(e.name);
        put_u8(table, kind);
        put_u8(table, p.compression);
        put_u32(table, uint32_t(e.data.size()));
        put_u32(table, uint32_t(p.stored.size()));
        put_u64(table, offset + data.size());
        put_u32(table, murmur2(p.stored));
        if (layout)
            layout->push_back({e.name, p.compression, offset + data.size(), uint32_t(p.stored.size())});

        data += p.stored;
        // With recovery on, the block is the RECOVERY_BLOCK tag, the number of 16-bit checks, the
        // checks and then the parity bytes; otherwise a single zero word takes its place.
        if (options.recovery) {
            RecoveryRecord r = make_recovery_record(p.stored);
            put_u32(data, RECOVERY_BLOCK);
            put_u32(data, uint32_t(r.checks.size()));
            for (uint16_t c : r.checks)
                put_u16(data, c);
            data.append(reinterpret_cast<const char*>(r.parity.data()), r.parity.size());
        } else {
            put_u32(data, 0);
        }
    }
    out += table;
    out += data;
    return out;
}

}  // namespace zv::writer
