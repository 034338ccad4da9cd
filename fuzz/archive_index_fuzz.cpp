// Fuzzes the reading of archive headers and entry tables. The first byte
// picks the name-length table (this build's or one with other pairs); the
// rest is the start of an archive file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const zv::NameLengthTable tables[] = {zv::NameLengthTable(), zv::NameLengthTable({{0, 255}, {1, 200}})};
    const zv::NameLengthTable& lengths = tables[data[0] % 2];
    std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    zv::PackHeader h = zv::parse_pack_header(file);
    if (!h.is_pack || file.size() < zv::PACK_HEADER_SIZE)
        return 0;
    std::string_view table = file.substr(zv::PACK_HEADER_SIZE);
    if (h.index_size < table.size())
        table = table.substr(0, h.index_size);
    auto records = zv::parse_entry_table(table, h.entry_count, lengths);
    if (!records.ok())
        return 0;
    for (const zv::PackRecord& r : *records) {
        // What the index and the lookup derive from a record.
        std::string name = r.name();
        (void)zv::kind_from_extension(name);
        if (r.record_position + 1 + r.stored_name.size() + 1 + zv::PACK_ENTRY_TAIL <= file.size()) {
            auto tail = reinterpret_cast<const uint8_t*>(file.data()) + r.record_position + 1 + r.stored_name.size() + 1;
            (void)zv::parse_entry_tail(tail);
        }
    }
    return 0;
}
