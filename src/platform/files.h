// Files with Windows-style relative names. The engine names files in the
// plain form (Shift-JIS, ASCII lower-cased, '\' separators); on disk a game
// folder copied from Windows or unpacked on Linux may use any letter case and
// may store names as raw Shift-JIS bytes or as UTF-8. resolve_game_path finds
// the file either way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/result.h"

namespace zv {

// Native path (UTF-8 or raw bytes, as on disk) of `relative` below `base`, or
// nothing when a component does not exist. `relative` is Shift-JIS with '\'
// or '/' separators; each component matches case-insensitively (ASCII), and
// against names stored as Shift-JIS or UTF-8. An exact match wins.
std::optional<std::string> resolve_game_path(const std::string& base, std::string_view relative);

// The native form of a relative Shift-JIS name when nothing exists yet
// (for files about to be created): separators become '/', text UTF-8.
std::string native_relative_path(std::string_view relative_sjis);

Result<Bytes> read_whole_file(const std::string& native_path);

// A file opened for reading at given offsets, closed when the object goes.
// Archives are read this way: a few bytes here and there, no stream buffer.
class RandomAccessFile {
public:
    RandomAccessFile() = default;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    RandomAccessFile(RandomAccessFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
    RandomAccessFile& operator=(RandomAccessFile&& o) noexcept;
    ~RandomAccessFile();

    // False when the path cannot be opened or is not a regular file.
    bool open(const std::string& native_path);
    bool is_open() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    // Reads up to n bytes at offset; the count read (short at the end of the file).
    size_t read_at(uint64_t offset, void* out, size_t n) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};
Status write_whole_file(const std::string& native_path, std::string_view data);
// Appends `data` to a file (made when missing) and flushes it; "-" writes
// to standard output instead. False when it could not be written.
bool append_to_output(const std::string& target, std::string_view data);
bool file_exists(const std::string& native_path);
bool is_directory(const std::string& native_path);
bool remove_file(const std::string& native_path);
// Creates a folder and any missing parents; true when it exists afterwards.
bool create_folders(const std::string& native_path);
// Copies a file, replacing the destination; false on any failure.
bool copy_file(const std::string& from, const std::string& to);
// Removes an empty folder.
bool remove_folder(const std::string& native_path);
// Whether the file may be run as a program.
bool is_executable_file(const std::string& native_path);
// The native path for `relative` (Shift-JIS, '\' separators) below `base`
// when it is about to be created or changed: components that exist are
// matched as resolve_game_path does, the rest are converted as written.
std::string native_path_for_writing(const std::string& base, std::string_view relative);
std::vector<std::string> list_directory(const std::string& native_path);
// Creates, closes and deletes a temporary file in `dir`; false when any step fails.
bool folder_is_writable(const std::string& dir);
std::string absolute_path(const std::string& path);
// Makes `path` the current folder; false when it cannot be entered.
bool set_current_folder(const std::string& path);
std::string parent_folder(const std::string& path);
std::string base_name(const std::string& path);

// The running executable's own file.
std::string executable_file();

// User folders: application data ($XDG_DATA_HOME, default ~/.local/share) and
// documents (the XDG documents folder, default ~/Documents).
std::string app_data_folder();
std::string documents_folder();
// The user's configuration folder ($XDG_CONFIG_HOME, default ~/.config).
std::string config_folder();
// Where instance locks live: $XDG_RUNTIME_DIR, else the temp folder.
std::string runtime_folder();

}  // namespace zv
