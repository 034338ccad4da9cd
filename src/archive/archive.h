// The file lookup: every file the engine reads is requested here by its
// relative name in the plain form and served whole into a caller-owned
// buffer. Loose files in the game folder are served now; the pack archives,
// the preload cache and the compiler's memory files join this lookup.
#pragma once

#include <string>
#include <string_view>

#include "common/byte_reader.h"

namespace zv {

enum class LookupStatus { Ok, NotFound, ReadFailed, ArchiveFailed };

struct FileLookup {
    std::string project_folder;  // native path the relative names are resolved against

    LookupStatus read(std::string_view relative_name, Bytes& out) const;
    bool exists(std::string_view relative_name) const;
};

}  // namespace zv
