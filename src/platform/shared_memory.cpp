/*
 * Maps a POSIX shared-memory object read-write into this process. create makes a fresh object that
 * only this user can use and keeps its name, so that release unlinks it; open maps an existing
 * object whole, after checking its owner, mode and size, and never unlinks it. Both close the
 * descriptor right after mmap, because the mapping keeps the object alive. A move hands over the
 * mapping and the name and leaves the source empty, so only one object unmaps or unlinks. load_u32
 * and store_u32 pair acquire with release, so writes made before a store are visible to the
 * process that loads that field.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <utility>

namespace zv {

// The link's fields are little-endian; stored natively they must be too.
static_assert(std::endian::native == std::endian::little);

namespace {

// Closes a valid descriptor and returns the empty result that every failure path gives, so an
// early exit leaks no descriptor.
std::optional<SharedMemory> fail(int fd)
{
    if (fd >= 0)
        ::close(fd);
    return std::nullopt;
}

}  // namespace

SharedMemory::SharedMemory(SharedMemory&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), unlink_name_(std::move(o.unlink_name_))
{
    // A moved-from string is left in an unspecified state, so it is cleared; otherwise the
    // source's release could unlink the name the new owner now holds.
    o.unlink_name_.clear();
}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept
{
    // Without this guard, a self-move would unmap and unlink the very mapping it is about to take.
    if (this != &o) {
        release();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        unlink_name_ = std::move(o.unlink_name_);
        o.unlink_name_.clear();
    }
    return *this;
}

SharedMemory::~SharedMemory() { release(); }

void SharedMemory::release()
{
    if (data_)
        ::munmap(data_, size_);
    // Only an object returned by create carries a name, so an opener's release unmaps but leaves
    // the shared object in place.
    if (!unlink_name_.empty())
        ::shm_unlink(unlink_name_.c_str());
    // Resetting the fields makes a later release, such as the destructor's after a move, do
    // nothing.
    data_ = nullptr;
    size_ = 0;
    unlink_name_.clear();
}

std::optional<SharedMemory> SharedMemory::create(const std::string& name, size_t size)
{
    // A name needs '/' plus at least one more character, so "/" or "abc" is refused, as is a size
    // of 0.
    if (name.size() < 2 || name[0] != '/' || size == 0)
        return std::nullopt;
    // O_EXCL: never map an object someone else prepared under our name.
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // EEXIST means an object with this name is left over; it is unlinked and the exclusive open is
    // tried once more. If the second try fails as well, create returns nullopt.
    if (fd < 0 && errno == EEXIST) {
        ::shm_unlink(name.c_str());
        fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return std::nullopt;
    // A new object has size 0; ftruncate grows it to `size` bytes, which read as zero. If that
    // fails, the name is removed so no empty object is left behind.
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::shm_unlink(name.c_str());
        return fail(fd);
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        ::shm_unlink(name.c_str());
        return std::nullopt;
    }
    SharedMemory m;
    m.data_ = static_cast<uint8_t*>(p);
    m.size_ = size;
    // Recording the name makes this object the creator, whose release unlinks it.
    m.unlink_name_ = name;
    return m;
}

std::optional<SharedMemory> SharedMemory::open(const std::string& name, size_t max_size)
{
    if (name.size() < 2 || name[0] != '/')
        return std::nullopt;
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Only an object of our own user, private to it, is trusted.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || st.st_size <= 0 ||
        uint64_t(st.st_size) > max_size)
        return fail(fd);
    // The checks above guarantee 0 < st_size <= max_size, so this conversion cannot lose value.
    size_t size = size_t(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return std::nullopt;
    SharedMemory m;
    m.data_ = static_cast<uint8_t*>(p);
    m.size_ = size;
    return m;
}

uint32_t SharedMemory::load_u32(size_t offset) const
{
    // The field must be 4-aligned and lie inside the mapping. For example, with size 16, offset 12
    // is read and offset 16 gives 0, which looks the same as a stored 0.
    if (offset % 4 != 0 || offset + 4 > size_)
        return 0;
    // The fields are little-endian, as the hosts we run on are.
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset)).load(std::memory_order_acquire);
}

void SharedMemory::store_u32(size_t offset, uint32_t value)
{
    // The same check applies here; a misaligned or out-of-range store is dropped with no report.
    if (offset % 4 != 0 || offset + 4 > size_)
        return;
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset)).store(value, std::memory_order_release);
}

}  // namespace zv
