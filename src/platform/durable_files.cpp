/*
 * Gives the engine crash-safe file replacement, folder creation and whole-file reads on POSIX
 * calls. replace_file_durably writes a hidden temporary beside the destination, syncs it, renames
 * it over the target and syncs the folder, then deletes temporaries that killed writers of the
 * same name left behind. Each failure becomes an Error whose code is the errno value, which
 * is_missing_file_error and error_number_text interpret.
 */
#include "platform/durable_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv {
namespace {

Error errno_error(const std::string& what, int number)
{
    Error e = Error::io(what + ": " + std::strerror(number));
    // Keeping the errno value in code lets callers test it with is_missing_file_error.
    e.code = number;
    return e;
}

std::string folder_of(const std::string& path)
{
    // "x.sd" gives ".", "/x.sd" gives "/", and "a/b/x.sd" gives "a/b".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Syncs a folder so that a rename inside it reaches the disk.
int sync_folder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The fsync result is taken before close, which could overwrite errno.
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // File systems that cannot sync a folder say so; the rename is done.
    return rc == EINVAL || rc == EROFS ? 0 : rc;
}

int write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        // write may take fewer bytes than asked; the loop continues from where it stopped, and an
        // interrupted call is retried.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(size_t(n));
    }
    return 0;
}

// Temporary files a writer left when it was killed before its rename: the
// same hidden name with a six-character suffix. Only this destination's are
// removed, after a write of it succeeded.
void remove_leftovers(const std::string& folder, const std::string& base)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + base + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names of exactly the prefix plus six characters match, the length of the mkostemp
        // suffix: for base "x.sd", ".x.sd.Ab12Cd" is removed but ".x.sd.bak" is not.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace

Status replace_file_durably(const std::string& native_path, std::string_view data)
{
    const std::string folder = folder_of(native_path);
    const size_t slash = native_path.rfind('/');
    const std::string base = slash == std::string::npos ? native_path : native_path.substr(slash + 1);
    // The temporary lives in the destination's folder so the rename stays within one file system;
    // mkostemp replaces the six X's.
    std::string temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno_error("cannot create a file in " + folder, errno);
    int rc = write_all(fd, data);
    // Data is synced before the rename so the destination name never points at contents not yet on
    // disk.
    if (rc == 0 && ::fsync(fd) != 0)
        rc = errno;
    // The new file gets the old one's permissions, or the usual ones.
    struct stat st;
    // The mask keeps the permission and special bits of an existing file; a new file gets 0600,
    // and fchmod is not reduced by the umask.
    const mode_t mode = ::stat(native_path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    if (rc == 0 && ::fchmod(fd, mode) != 0)
        rc = errno;
    if (::close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0 && ::rename(temp.c_str(), native_path.c_str()) != 0)
        rc = errno;
    if (rc != 0) {
        ::unlink(temp.c_str());
        return errno_error("cannot write " + native_path, rc);
    }
    // This runs after the rename, so an error returned here comes with the new file already in
    // place.
    if ((rc = sync_folder(folder)) != 0)
        return errno_error("cannot sync " + folder, rc);
    remove_leftovers(folder, base);
    return {};
}

Status create_private_folders(const std::string& native_path)
{
    if (native_path.empty())
        return {};
    std::string path;
    size_t i = 0;
    // For "/a/b" the walk skips the empty part before the first slash, then handles "/a", then
    // "/a/b" and stops; folders that already exist keep their mode.
    while (i <= native_path.size()) {
        const size_t next = native_path.find('/', i);
        const size_t end = next == std::string::npos ? native_path.size() : next;
        path = native_path.substr(0, end);
        i = end + 1;
        if (path.empty())
            continue;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return errno_error("cannot create " + path, ENOTDIR);
            continue;
        }
        // EEXIST is accepted because another process may create the folder between the stat and
        // the mkdir.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return errno_error("cannot create " + path, errno);
        if (next == std::string::npos)
            break;
    }
    return {};
}

Result<std::string> read_file_checked(const std::string& native_path)
{
    const int fd = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno_error("cannot open " + native_path, errno);
    std::string out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close, which may change it.
            const int number = errno;
            ::close(fd);
            return errno_error("cannot read " + native_path, number);
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return out;
}

bool is_missing_file_error(int number) { return number == ENOENT; }

std::string error_number_text(int number) { return std::strerror(number); }

}  // namespace zv
