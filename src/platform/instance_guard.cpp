#include "platform/instance_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {

// A folder only this user can use: made with mode 0700, or found as a real
// folder (not a link) of this user's that nobody else may enter.
bool private_folder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string lock_folder()
{
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/' && is_directory(v)) {
        std::string folder = std::string(v) + "/zarven";
        return private_folder(folder) ? folder : "";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zarven-" + std::to_string(::getuid());
    return private_folder(folder) ? folder : "";
}

std::unique_ptr<NamedLock> NamedLock::try_acquire(std::string_view key)
{
    const std::string folder = lock_folder();
    if (folder.empty())
        return nullptr;
    std::string path = folder + "/" + lock_file_name(key);
    HeldLocks& held = held_locks();
    std::lock_guard guard(held.lock);
    if (held.paths.count(path) != 0)
        return nullptr;
    // A holder removes its file before it lets the lock go, so a file
    // locked here may already be gone from the folder: then the lock is on
    // a removed file, guards nothing, and the name is opened again. A few
    // turns suffice unless other copies start and end without pause.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Close-on-exec as well: a program the engine starts gets no copy.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            held.paths.insert(path);
            return std::unique_ptr<NamedLock>(new NamedLock(fd, std::move(path)));
        }
        ::close(fd);
    }
    return nullptr;
}

NamedLock::~NamedLock()
{
    // The file goes while the lock is still held, so no other process can
    // hold a lock on it by then (see try_acquire); closing drops the lock.
    HeldLocks& held = held_locks();
    std::lock_guard guard(held.lock);
    ::unlink(path_.c_str());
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
