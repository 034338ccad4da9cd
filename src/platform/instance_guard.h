// Named instance locks. The engine's three start-up guards become lock files
// named from their key strings and held with flock(2), so a crashed process
// never leaves a stale guard: the kernel drops the lock with the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zv {

class NamedLock {
public:
    // Null when another process holds the lock (or the lock cannot be made).
    static std::unique_ptr<NamedLock> try_acquire(std::string_view key);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    explicit NamedLock(int fd) : fd_(fd) {}
    int fd_;
};

// The running copy listens on a channel named from its key; a second copy
// sends one request there so that the first raises its window.
class RaiseChannel {
public:
    static std::unique_ptr<RaiseChannel> listen(std::string_view key);
    ~RaiseChannel();
    // True when at least one raise request arrived since the last poll.
    bool poll();

private:
    explicit RaiseChannel(int fd) : fd_(fd) {}
    int fd_;
};

void send_raise_request(std::string_view key);

// The lock-file name used for a key (kept short and free of separators).
std::string lock_file_name(std::string_view key);

}  // namespace zv
