// Bounded little-endian reading of untrusted buffers: every read checks the
// remaining length first and fails cleanly instead of reading past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zv {

using Bytes = std::string;  // owned file contents; bytes, not text

// A cursor over a borrowed buffer: it keeps only the pointer, so the bytes must outlive the reader
// and every view it returns. Every read checks remaining() before it touches memory. A failed read
// leaves the position unchanged and returns a Truncated error.
class ByteReader {
public:
    // what_ labels errors: "header" with a short read gives "truncated header field".
    ByteReader(const void* data, size_t size, std::string what = "data")
        : p_(static_cast<const uint8_t*>(data)), size_(size), what_(std::move(what)) {}
    explicit ByteReader(std::string_view s, std::string what = "data")
        : ByteReader(s.data(), s.size(), std::move(what)) {}

    size_t position() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - pos_; }
    const uint8_t* here() const { return p_ + pos_; }
    const std::string& what() const { return what_; }

    // A position equal to size_ is allowed and leaves nothing remaining; any position past it
    // fails.
    Status seek(size_t pos)
    {
        if (pos > size_)
            return fail("offset");
        pos_ = pos;
        return {};
    }
    Status skip(size_t n)
    {
        if (n > remaining())
            return fail("field");
        pos_ += n;
        return {};
    }

    Status read_u8(uint8_t& v) { return read_le(v); }
    Status read_s8(int8_t& v) { return read_le(v); }
    Status read_u16(uint16_t& v) { return read_le(v); }
    Status read_u32(uint32_t& v) { return read_le(v); }
    Status read_s32(int32_t& v) { return read_le(v); }
    Status read_u64(uint64_t& v) { return read_le(v); }
    Status read_s64(int64_t& v) { return read_le(v); }
    Status read_f64(double& v)
    {
        uint64_t bits = 0;  // GCC cannot see that a failed read returns first
        ZV_TRY(read_le(bits));
        std::memcpy(&v, &bits, 8);
        return {};
    }

    // A view of the next n bytes; the reader moves past them.
    Status read_view(size_t n, std::string_view& out)
    {
        if (n > remaining())
            return fail("field");
        // The view points into the borrowed buffer, not a copy.
        out = std::string_view(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        return {};
    }

    // A NUL-terminated text; fails when no terminator lies inside the buffer.
    Status read_cstring(std::string_view& out)
    {
        // The search covers only the remaining bytes, so an unterminated tail is rejected rather
        // than read past. At the end of the buffer the search length is zero and the read fails.
        const void* nul = std::memchr(p_ + pos_, 0, remaining());
        if (!nul)
            return fail("text (no terminator)");
        size_t n = static_cast<const uint8_t*>(nul) - (p_ + pos_);
        out = std::string_view(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n + 1;
        return {};
    }

private:
    template <typename T>
    Status read_le(T& v)
    {
        // Builds the value lowest byte first, whatever the host order: bytes 34 12 read as u16
        // give 0x1234. The final cast gives signed types their two's-complement value, so byte FF
        // read as s8 gives -1.
        if (sizeof(T) > remaining())
            return fail("field");
        uint64_t acc = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            acc |= uint64_t(p_[pos_ + i]) << (8 * i);
        pos_ += sizeof(T);
        v = static_cast<T>(acc);
        return {};
    }
    Error fail(const char* field) const { return Error::truncated(what_ + " " + field); }

    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    std::string what_;
};

// Little-endian appending for the writers.
inline void put_u8(Bytes& b, uint8_t v) { b.push_back(char(v)); }
// Appends the lowest byte first, the mirror of read_le: put_u16(0x1234) appends 34 12.
inline void put_u16(Bytes& b, uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        b.push_back(char(v >> (8 * i)));
}
inline void put_u32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char(v >> (8 * i)));
}
inline void put_u64(Bytes& b, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(char(v >> (8 * i)));
}
inline void put_f64(Bytes& b, double v)
{
    // Writes the raw IEEE-754 bits, the inverse of read_f64.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put_u64(b, bits);
}
inline void put_cstring(Bytes& b, std::string_view s)
{
    b.append(s);
    b.push_back('\0');
}
// Works on raw pointers without checking length; the caller must supply at least four bytes.
inline uint32_t get_u32(const void* p)
{
    const auto* q = static_cast<const uint8_t*>(p);
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
}
inline void set_u32(void* p, uint32_t v)
{
    auto* q = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i)
        q[i] = uint8_t(v >> (8 * i));
}

}  // namespace zv
