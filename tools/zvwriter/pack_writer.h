// Writes pack archives (".zpf") from in-memory entries: zvtool pack and
// bundle, the tests and the fuzz seeds build their archives with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/pack.h"
#include "common/byte_reader.h"

namespace zv::writer {

struct PackEntry {
    std::string name;  // plain form: Shift-JIS, lower case, '\' separators
    Bytes data;
    int kind = -1;     // -1: from the name's extension
};

struct PackOptions {
    uint32_t version = PACK_MIN_VERSION;
    bool store = false;     // keep every entry stored, never deflated
    bool recovery = true;   // a recovery record after each entry's data
    NameLengthTable name_lengths;
};

// Where an entry landed, for tests that damage archives on purpose.
struct PackedEntry {
    std::string name;
    uint8_t compression = 0;
    uint64_t data_offset = 0;
    uint32_t stored_size = 0;
};

// The archive's bytes, offsets counted from its first byte (so it can be
// appended to an executable unchanged). Names longer than 255 bytes fail.
Result<Bytes> write_pack(const std::vector<PackEntry>& entries, const PackOptions& options,
                         std::vector<PackedEntry>* layout = nullptr);

// The plain form of a relative path on disk (UTF-8, '/' separators).
std::string plain_entry_name(std::string_view relative_utf8);

}  // namespace zv::writer
