// Named shared memory between two processes of the same user (POSIX shm).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zv {

class SharedMemory {
public:
    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    SharedMemory(SharedMemory&& o) noexcept;
    SharedMemory& operator=(SharedMemory&& o) noexcept;
    // Unmaps; the creator also removes the name.
    ~SharedMemory();

    // Creates a new object of `size` zero bytes, readable and writable by
    // this user only (mode 0600), and maps it. `name` starts with '/'. A
    // stale object of that name (left by a process that died) is replaced.
    static std::optional<SharedMemory> create(const std::string& name, size_t size);
    // Maps an existing object whole; its size is what the creator gave it.
    // Objects larger than `max_size` are refused.
    static std::optional<SharedMemory> open(const std::string& name, size_t max_size);

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // 32-bit little-endian fields, read and written atomically so that the
    // other process sees each field whole and in order.
    uint32_t load_u32(size_t offset) const;
    void store_u32(size_t offset, uint32_t value);

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string unlink_name_;  // set for the creator
};

}  // namespace zv
