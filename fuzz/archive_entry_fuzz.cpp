// Fuzzes the decoding of one archive entry with inflate, hash check and
// parity repair. Input: flags (bit 0 compression, bit 1 always check the
// hash), u32 size, u32 stored_size, u32 data_hash, then the data region
// (stored bytes and recovery record).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 13)
        return 0;
    zv::EntryData e;
    e.compression = data[0] & 1;
    // The declared size is bounded here only to keep the fuzzer inside its
    // memory limit; the decoder bounds it by the stored length itself.
    e.size = zv::get_u32(data + 1) % (8u << 20);
    e.stored_size = zv::get_u32(data + 5);
    e.data_hash = zv::get_u32(data + 9);
    std::string_view region(reinterpret_cast<const char*>(data + 13), size - 13);
    zv::Bytes out;
    bool attempted = false;
    zv::EntryStatus s = zv::decode_entry(e, region, out, attempted, zv::DecodeOptions{(data[0] & 2) != 0});
    if ((s == zv::EntryStatus::Ok || s == zv::EntryStatus::Repaired) && out.size() != e.size)
        __builtin_trap();
    return 0;
}
