/*
 * Makes a uniquely named folder with mkdtemp and removes it and its contents when the owner is
 * destroyed or move-assigned over. An empty path means nothing is owned.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zv::test {

TempDir::TempDir(std::string_view tag)
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zv-" + std::string(tag) + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern becomes the folder's path.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder " + pattern);
    path_ = std::move(pattern);
}

TempDir::~TempDir() { remove(); }

// The source is left empty, so its destructor removes nothing.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept
{
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void TempDir::remove()
{
    if (path_.empty())
        return;
    std::error_code ec;
    // Failures are only stored in ec, so removal never throws from the destructor.
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace zv::test
