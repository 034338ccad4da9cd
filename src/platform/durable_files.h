// Writes that survive a crash or a power loss at any moment: the reader
// finds either the old file or the new one, complete, never a mixture.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace zv {

// Writes `data` to a temporary file in the destination's folder, flushes
// and syncs it, renames it over `native_path` and syncs the folder. On any
// failure the temporary file is removed, the old file is left as it was,
// and the error carries the C library's error number in `code`.
Status replace_file_durably(const std::string& native_path, std::string_view data);

// Creates a folder and its missing parents, each new one readable by its
// owner alone (mode 0700). The error carries the error number in `code`.
Status create_private_folders(const std::string& native_path);

// The whole file; the error carries the error number in `code` (ENOENT
// for a file that does not exist).
Result<std::string> read_file_checked(const std::string& native_path);
// Whether an error number from the calls above means "no such file".
bool is_missing_file_error(int number);

// The C library's text for an error number.
std::string error_number_text(int number);

}  // namespace zv
