// Named instance locks. The engine's three start-up guards become lock files
// named from their key strings and held with a POSIX record lock (fcntl), so
// a crashed process never leaves a stale guard: the kernel drops the lock
// with the process. The files live in the user's own folder,
// $XDG_RUNTIME_DIR/zarven (else a folder of the user's below the temporary
// folder, mode 0700), and the holder removes its file when it lets go. A record lock belongs to the process alone: a child it
// forks (a message box shown from a forked child) does not hold it, and so
// cannot keep the game from starting again after the engine was killed.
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
    NamedLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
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

// The folder of the lock files, made when missing: "$XDG_RUNTIME_DIR/zarven",
// or "zarven-<uid>" below $TMPDIR (or /tmp) when there is no runtime folder.
// Empty when it cannot be made, or when what is there is not a folder of
// this user's that only this user can enter.
std::string lock_folder();

}  // namespace zv
