#include "platform/instance_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "common/murmur.h"
#include "platform/files.h"

namespace zv {

std::string lock_file_name(std::string_view key)
{
    // Keys are long paths with ':' for separators; keep a readable tail and
    // make the name unique with the hash of the whole key.
    std::string tail;
    for (char c : key.substr(key.size() > 48 ? key.size() - 48 : 0))
        tail.push_back((c == '/' || c == ':' || c == '\\' || c == ' ') ? '_' : c);
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", murmur2(key));
    return "zarven-" + std::string(hash) + "-" + tail + ".lock";
}

namespace {

// A record lock is granted to the process, not to an open file: this
// process would be granted a lock it holds again, and closing that second
// file would drop the first holder's lock. So the process keeps the lock
// files it holds, and refuses a second holder itself as the kernel refuses
// other processes. The set mirrors the kernel's per-process lock table,
// which is why it is one per process.
struct HeldLocks {
    std::mutex lock;
    std::set<std::string> paths;
};

HeldLocks& held_locks()
{
    static HeldLocks held;
    return held;
}

}  // namespace

std::unique_ptr<NamedLock> NamedLock::try_acquire(std::string_view key)
{
    std::string path = runtime_folder() + "/" + lock_file_name(key);
    HeldLocks& held = held_locks();
    std::lock_guard guard(held.lock);
    if (held.paths.count(path) != 0)
        return nullptr;
    // Close-on-exec as well: a program the engine starts gets no copy.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;  // to the end of the file, however long it grows
    if (::fcntl(fd, F_SETLK, &whole) != 0) {
        ::close(fd);
        return nullptr;
    }
    held.paths.insert(path);
    return std::unique_ptr<NamedLock>(new NamedLock(fd, std::move(path)));
}

NamedLock::~NamedLock()
{
    // Closing the file drops the lock. The file stays: removing it while
    // another process waits on the same path would let two holders exist.
    // An unheld file is harmless.
    HeldLocks& held = held_locks();
    std::lock_guard guard(held.lock);
    ::close(fd_);
    held.paths.erase(path_);
}

namespace {

// Abstract-namespace datagram sockets leave nothing on disk and vanish with
// the process, like the lock itself.
socklen_t raise_address(std::string_view key, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    char name[64];
    int n = std::snprintf(name, sizeof name, "zarven-raise-%08x-%u", murmur2(key), unsigned(::getuid()));
    std::memcpy(addr.sun_path + 1, name, size_t(n));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
}

}  // namespace

std::unique_ptr<RaiseChannel> RaiseChannel::listen(std::string_view key)
{
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_un addr;
    socklen_t len = raise_address(key, addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RaiseChannel>(new RaiseChannel(fd));
}

RaiseChannel::~RaiseChannel() { ::close(fd_); }

bool RaiseChannel::poll()
{
    bool any = false;
    char buf[16];
    while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0)
        any = true;
    return any;
}

void send_raise_request(std::string_view key)
{
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr;
    socklen_t len = raise_address(key, addr);
    ::sendto(fd, "raise", 5, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), len);
    ::close(fd);
}

}  // namespace zv
