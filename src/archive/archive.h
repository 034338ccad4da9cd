// The file lookup: every file the engine reads is requested here by its
// relative name in the plain form (Shift-JIS, ASCII lower case, '\'
// separators) and served whole into a caller-owned buffer from the first of
// four sources that holds it: the preload cache, the compiler's memory
// files, a loose file in the project folder, a mounted pack archive (the
// last two swap places in a single-file game).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pack.h"
#include "common/byte_reader.h"
#include "common/format.h"

namespace zv {

struct Engine;
struct BoundArguments;

enum class FileSource : uint8_t { None = 0, Loose = 1, Pack = 2, MemoryFile = 3, Cache = 4 };

// A located file and, after loading, its bytes (owned by the caller).
struct FileHandle {
    Bytes data;
    FileSource source = FileSource::None;
    FileKind kind = FileKind::Other;
    int32_t pack_index = -1;       // position in the entry index (Pack)
    int32_t archive = -1;          // archive number (Pack)
    uint64_t entry_position = 0;   // of the entry's compression byte (Pack)
    int32_t memory_index = -1;     // (MemoryFile)
    int32_t cache_group = -1;      // 0..3 (Cache)
    int32_t cache_index = -1;      // (Cache)
    std::string native_path;       // the file on disk (Loose)
};

// The archives mounted at start-up and the index of their entries: three
// parallel arrays sorted together by name hash, so a name is found by binary
// search. Built once, read-only afterwards.
struct MountTable {
    static constexpr size_t MAX_ARCHIVES = 99;
    static constexpr size_t MAX_ENTRIES = 99999;

    std::vector<std::string> archive_paths;  // Windows form, lower case: ".\pac\data.zpf"
    std::vector<std::string> native_paths;   // what is opened
    std::array<std::pair<std::string, std::string>, 10> update_slots;  // [1..9]: (path, native)
    std::vector<uint32_t> hashes;     // name hash; a replaced entry's is changed so it is never found
    std::vector<uint32_t> archives;   // archive number
    std::vector<uint32_t> positions;  // of the coded_length byte, from the archive's start
    // Each entry's stored (complemented) name and kind, kept from the entry
    // tables read at mounting, so that finding a name needs no file access.
    std::string stored_names;              // every stored name, one after another
    std::vector<uint32_t> name_offsets;    // where an entry's stored name starts
    std::vector<uint8_t> name_sizes;
    std::vector<uint8_t> kinds;
    uint64_t archive_base = 0;        // nonzero only for the archive inside the executable
    uint64_t total_entries = 0;
    bool embedded_pack = false;
    bool packed_project = false;      // some archive holds "zvbin\zvcfg.zbn"
};

struct MemoryFile {
    std::string name;  // plain form
    Bytes data;
};

struct PreloadEntry {
    std::string name;  // the resolved plain name
    Bytes data;
    FileKind kind = FileKind::Other;
};

constexpr size_t PRELOAD_GROUPS = 4;
constexpr size_t PRELOAD_GROUP_SIZE = 512;

enum class LookupStatus { Ok, NotFound, ReadFailed, ArchiveFailed, Reported };

// Reports a coded error (the engine routes it to report_error); the lookup
// reports archive failures itself, as the engine's messages require.
using ErrorSink = std::function<void(int code, bool stop, std::initializer_list<FormatArg> args)>;

class FileLookup {
public:
    std::string project_folder;  // native path the loose names are resolved against
    ErrorSink report;
    // Receives the repair notices, which the player never sees.
    std::function<void(std::string_view)> trace;
    // Receives the lines for the player's terminal (UTF-8): a ".zpf" file
    // that is not a pack archive, which is ignored.
    std::function<void(std::string_view)> warn;
    NameLengthTable name_lengths;
    MountTable mounts;
    // Filled at start-up by the compiler link; empty otherwise.
    std::vector<MemoryFile> memory_files;
    std::array<std::vector<PreloadEntry>, PRELOAD_GROUPS> preload;

    // Mounts the archives of `game_folder` and its "pac" subfolder (any
    // letter case), then builds the index. 0, or -1 after a report.
    int mount_folder(const std::string& game_folder);
    // Mounts the one archive appended to the executable, at `archive_base`.
    int mount_embedded(const std::string& executable, uint64_t archive_base);

    // 2 found (handle filled), 0 no live entry, -2 an archive did not open.
    int find_pack_entry(FileHandle& handle, std::string_view plain_name) const;
    // 0, or -2 / -3 after a report; the data lands in handle.data.
    int read_pack_entry(FileHandle& handle, std::string_view name) const;

    // The source found (1..4), 0 when none holds the name, -2 when an
    // archive needed to confirm a candidate did not open.
    int locate(FileHandle& handle, std::string_view name, bool want_kind = false) const;
    // Loads a located file into handle.data: 0, or a negative value after a
    // report (a short read of a loose file is not reported).
    int load(FileHandle& handle, std::string_view name) const;
    // locate + load for a fixed name; 104060 / 901040 reported when absent.
    int read_named(FileHandle& handle, std::string_view name) const;

    // locate + load for callers that report missing and unreadable files
    // themselves: archive failures are reported here (Reported).
    LookupStatus read(std::string_view name, Bytes& out) const;
    bool exists(std::string_view name) const;

private:
    int mount_archive(const std::string& path, const std::string& native, std::string_view shown);
    int build_index();
    int load_loose(FileHandle& handle, std::string_view name, bool report_open_failure) const;
    void emit(int code, bool stop, std::initializer_list<FormatArg> args) const;
};

// Start-up step: the name-length table from the settings, then the archives
// (inside the executable, or beside it). 0, or -1 after a report.
int mount_pack_archives(Engine& e);

// Image (0), sound (1) and E-mote (9) names: normalised, given an extension
// from the project's orders when they have none, and located. 0 found,
// 1 not found, -1 after a report. `name` is normalised in place.
int resolve_resource(Engine& e, FileHandle& handle, std::string& resolved, std::string& name, int mode);

// Resolves and loads a file into preload group 1..4. 0, or -1 after a report
// (or for a group outside 1..4, which the calling command rules out).
int preload_file(Engine& e, int group, std::string name, int mode);

// ---- file queries and table files ----

// Names given to the file commands fit a 264-byte buffer; cells of a table
// file a 4096-byte one.
constexpr size_t MAX_QUERY_NAME = 263;
constexpr size_t MAX_TABLE_CELL = 4095;

// The name a file command works on, in the plain form; nothing when it is
// longer than MAX_QUERY_NAME bytes.
std::optional<std::string> prepare_query_name(std::string_view name);
// The cells the read mode stores from a file's bytes ("\r\n" appended
// first), each cut to MAX_TABLE_CELL bytes.
std::vector<std::string> split_table_cells(std::string_view bytes);
// What the count mode stores: 1 plus the cells of the bytes as they are.
int64_t count_table_cells(std::string_view bytes);

int cmd_file_query(Engine& e, const BoundArguments& a);
int cmd_read_table_file(Engine& e, const BoundArguments& a);

}  // namespace zv
