#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zv {

// MurmurHash2, 32-bit, seed 0: the hash of labels, object names and archive
// entries. Stored hashes in compiled files depend on it bit for bit.
uint32_t murmur2(const void* data, size_t length, uint32_t seed = 0);
inline uint32_t murmur2(std::string_view s) { return murmur2(s.data(), s.size()); }

}  // namespace zv
