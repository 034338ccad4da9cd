/*
 * Maps the engine's Shift-JIS relative names onto files on disk and wraps the POSIX file calls the
 * engine uses. split_components breaks a name apart, match_component finds each part in its
 * folder, and resolve_game_path and native_path_for_writing walk those matches down from a base
 * folder. Files are read whole or by offset through RandomAccessFile, and write_whole_file
 * replaces a file through a temporary sibling. User folders come from XDG variables, which are
 * used only when absolute.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/sjis.h"

namespace zv {

namespace {

// Empty components are dropped, so "a\b//c" gives {"a","b","c"}. When is_sjis_lead accepts a byte
// and another byte follows, the two stay together, so a second byte equal to '\' never splits a
// name.
std::vector<std::string> split_components(std::string_view relative)
{
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < relative.size(); ++i) {
        auto c = static_cast<unsigned char>(relative[i]);
        if (is_sjis_lead(c) && i + 1 < relative.size()) {
            cur.push_back(char(c));
            cur.push_back(relative[++i]);
            continue;
        }
        if (c == '\\' || c == '/') {
            if (!cur.empty())
                parts.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur.push_back(char(c));
    }
    if (!cur.empty())
        parts.push_back(std::move(cur));
    return parts;
}

// join("/g/", "a") and join("/g", "a") both give "/g/a". An empty dir gives the bare name, which
// is relative to the current folder.
std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// Finds the entry of `dir` that `want` (Shift-JIS) names: exact bytes first,
// then the UTF-8 form, then a case-insensitive match of either form.
std::optional<std::string> match_component(const std::string& dir, const std::string& want)
{
    // '.' and '..' are never looked up, so a name that ends in '..' comes back unchecked.
    if (want == ".")
        return dir;
    if (want == "..")
        return join(dir, "..");
    struct stat st;
    std::string exact = join(dir, want);
    if (::lstat(exact.c_str(), &st) == 0)
        return exact;
    std::string utf8;
    bool have_utf8 = sjis_to_utf8_strict(want, utf8);
    // The UTF-8 form is tried only when the strict conversion succeeded and changed the bytes;
    // otherwise it would repeat the exact test above.
    if (have_utf8 && utf8 != want) {
        std::string p = join(dir, utf8);
        if (::lstat(p.c_str(), &st) == 0)
            return p;
    }
    std::string want_lower = sjis_ascii_lower(want);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::nullopt;
    std::optional<std::string> found;
    // The first match in readdir order is taken, so when two names differ only in case, either may
    // be returned. The direct tests above are what let an exact match win.
    while (dirent* ent = ::readdir(d)) {
        std::string name = ent->d_name;
        // Names on disk may be Shift-JIS already, or UTF-8 that converts to it.
        bool hit = sjis_ascii_lower(name) == want_lower;
        if (!hit) {
            std::string as_sjis;
            if (utf8_to_sjis_strict(name, as_sjis))
                hit = sjis_ascii_lower(as_sjis) == want_lower;
        }
        if (hit) {
            found = join(dir, name);
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

// Each part is matched inside the folder found for the part before it. The first miss gives
// nothing, and an empty relative name gives base unchanged.
std::optional<std::string> resolve_game_path(const std::string& base, std::string_view relative)
{
    std::string path = base;
    for (const std::string& part : split_components(relative)) {
        auto next = match_component(path, part);
        if (!next)
            return std::nullopt;
        path = std::move(*next);
    }
    return path;
}

std::string native_relative_path(std::string_view relative_sjis)
{
    std::string out;
    for (const std::string& part : split_components(relative_sjis)) {
        if (!out.empty())
            out.push_back('/');
        out += sjis_to_utf8(part);
    }
    return out;
}

// The size comes from fstat, so only regular files are read. A file that ends early gives
// read_failed, bytes added after fstat are not read, and only ENOENT becomes not_found.
Result<Bytes> read_whole_file(const std::string& native_path)
{
    int fd = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Error::not_found(native_path) : Error::read_failed(native_path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::read_failed(native_path);
    }
    Bytes data;
    data.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != data.size())
        return Error::read_failed(native_path);
    return data;
}

// The source is left closed but keeps its size_; self-assignment changes nothing.
RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& o) noexcept
{
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Any earlier descriptor is closed first, so a failed open leaves the object closed rather than
// still on the old file.
bool RandomAccessFile::open(const std::string& native_path)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = uint64_t(st.st_size);
    return true;
}

// pread leaves the file position alone, which is why this method can be const. With size 100,
// offset 90 and n 20 it returns 10; an offset of 100 or more returns 0.
size_t RandomAccessFile::read_at(uint64_t offset, void* out, size_t n) const
{
    if (fd_ < 0 || offset >= size_)
        return 0;
    size_t got = 0;
    auto* p = static_cast<char*>(out);
    while (got < n) {
        ssize_t r = ::pread(fd_, p + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

// The stream closes at the end of this block, before rename swaps the temporary file in. The
// target therefore holds either the old content or all of the new.
Status write_whole_file(const std::string& native_path, std::string_view data)
{
    std::string tmp = native_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return Error::io("cannot create " + tmp);
        out.write(data.data(), std::streamsize(data.size()));
        if (!out.flush())
            return Error::io("cannot write " + tmp);
    }
    if (::rename(tmp.c_str(), native_path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return Error::io("cannot replace " + native_path);
    }
    return {};
}

bool append_to_output(const std::string& target, std::string_view data)
{
    if (target == "-") {
        const bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
        return std::fflush(stdout) == 0 && ok;
    }
    std::ofstream out(target, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out.flush());
}

bool file_exists(const std::string& native_path)
{
    struct stat st;
    return ::stat(native_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& native_path)
{
    struct stat st;
    return ::stat(native_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_file(const std::string& native_path) { return ::unlink(native_path.c_str()) == 0; }

// The error code is ignored. A folder that exists afterwards counts as success, including one that
// existed before the call.
bool create_folders(const std::string& native_path)
{
    std::error_code ec;
    std::filesystem::create_directories(native_path, ec);
    return is_directory(native_path);
}

bool copy_file(const std::string& from, const std::string& to)
{
    std::error_code ec;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool remove_folder(const std::string& native_path) { return ::rmdir(native_path.c_str()) == 0; }

// access checks with the real user and group ids, and a folder never counts.
bool is_executable_file(const std::string& native_path)
{
    struct stat st;
    return ::stat(native_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native_path.c_str(), X_OK) == 0;
}

// After the first part that does not exist, the rest is converted without any lookup. With base
// "/g" and an existing "/g/save", "Save\New\a.dat" keeps "/g/save" and appends the converted "New"
// and "a.dat".
std::string native_path_for_writing(const std::string& base, std::string_view relative)
{
    const std::vector<std::string> parts = split_components(relative);
    std::string path = base;
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        auto found = match_component(path, parts[i]);
        if (!found)
            break;
        path = *found;
    }
    for (; i < parts.size(); ++i) {
        if (!path.empty() && path.back() != '/')
            path.push_back('/');
        path += sjis_to_utf8(parts[i]);
    }
    return path;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> list_directory(const std::string& native_path)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(native_path.c_str());
    if (!d)
        return names;
    while (dirent* ent = ::readdir(d)) {
        if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0)
            names.emplace_back(ent->d_name);
    }
    ::closedir(d);
    return names;
}

// mkstemp fills in the XXXXXX inside pattern itself, so the unlink removes the very file it made.
bool folder_is_writable(const std::string& dir)
{
    std::string pattern = join(dir, ".zvwXXXXXX");
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    bool ok = ::close(fd) == 0;
    return ::unlink(pattern.c_str()) == 0 && ok;
}

// realpath succeeds only for paths that exist. Otherwise a relative path is joined to the current
// folder without resolving '.', '..' or links.
std::string absolute_path(const std::string& path)
{
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf))
        return buf;
    if (!path.empty() && path[0] == '/')
        return path;
    if (::getcwd(buf, sizeof buf))
        return join(buf, path);
    return path;
}

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a". A trailing slash is not skipped, so "/a/b/"
// gives "/a/b".
std::string parent_folder(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string base_name(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// readlink adds no terminator, so the returned count sets the string's length.
std::string executable_file()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, size_t(n));
}

namespace {

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

// An unset, empty or relative value gives the fallback.
std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v == '/' ? v : fallback;
}

}  // namespace

std::string app_data_folder() { return env_or("XDG_DATA_HOME", home_folder() + "/.local/share"); }

std::string config_folder() { return env_or("XDG_CONFIG_HOME", home_folder() + "/.config"); }

std::string documents_folder()
{
    if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v && *v == '/')
        return v;
    // ~/.config/user-dirs.dirs holds lines like XDG_DOCUMENTS_DIR="$HOME/Docs".
    std::ifstream in(env_or("XDG_CONFIG_HOME", home_folder() + "/.config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        // The prefix test runs first, so back() is never reached on an empty line.
        if (line.compare(0, key.size(), key) != 0 || line.back() != '"')
            continue;
        // XDG_DOCUMENTS_DIR="$HOME/Docs" yields the home folder plus "/Docs". A value that is
        // still not absolute after this is skipped, and the search goes on.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home_folder() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return home_folder() + "/Documents";
}

std::string runtime_folder()
{
    // Used only when the value is absolute and names an existing folder; otherwise an absolute
    // TMPDIR is used, else /tmp.
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/' && is_directory(v))
        return v;
    return env_or("TMPDIR", "/tmp");
}

// chdir changes the folder for the whole process, which also moves the bare names that join gives
// for an empty dir.
bool set_current_folder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace zv
