// A temporary folder that a test owns: made fresh, removed with everything
// in it when the owner goes, also when the test fails half-way.
#pragma once

#include <string>
#include <string_view>

namespace zv::test {

class TempDir {
public:
    // A new folder below $TMPDIR (or /tmp) whose name starts with "zv-<tag>-".
    explicit TempDir(std::string_view tag = "test");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    operator const std::string&() const { return path_; }
    // The path of `relative` inside the folder.
    std::string operator/(std::string_view relative) const;

private:
    void remove();
    std::string path_;
};

}  // namespace zv::test
