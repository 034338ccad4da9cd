// Locating a file among the four sources and loading it into a buffer of
// the caller's own: no source hands out memory that it keeps.
#include <new>

#include "archive/archive.h"
#include "common/sjis.h"
#include "platform/files.h"
#include "engine/error_codes.h"

namespace zv {

namespace {

// Sizes are compared first, so names of different lengths are told apart without lowering either
// one.
bool equal_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && sjis_ascii_lower(a) == sjis_ascii_lower(b);
}

}  // namespace

// The preload groups are searched in order, then the memory files, then loose files and packs, and
// the first match wins, so a cached copy hides every other source; source and kind are reset first
// so a reused handle cannot keep a stale source when nothing matches.
int FileLookup::locate(FileHandle& handle, std::string_view name, bool want_kind) const
{
    handle.source = FileSource::None;
    handle.kind = FileKind::Other;
    for (size_t g = 0; g < preload.size(); ++g) {
        for (size_t i = 0; i < preload[g].size(); ++i) {
            // Cache matching ignores ASCII case and scans each group linearly.
            if (!equal_nocase(preload[g][i].name, name))
                continue;
            handle.source = FileSource::Cache;
            handle.cache_group = int32_t(g);
            handle.cache_index = int32_t(i);
            handle.kind = preload[g][i].kind;
            return int(FileSource::Cache);
        }
    }
    for (size_t i = 0; i < memory_files.size(); ++i) {
        if (equal_nocase(memory_files[i].name, name)) {
            handle.source = FileSource::MemoryFile;
            handle.memory_index = int32_t(i);
            return int(FileSource::MemoryFile);
        }
    }
    // The handle is filled only when a path resolves to something other than a folder; kind is set
    // only when want_kind is true, and otherwise stays Other.
    auto loose = [&] {
        auto path = resolve_game_path(project_folder, name);
        // A folder of that name is not the file; the search goes on.
        if (!path || is_directory(*path))
            return false;
        handle.source = FileSource::Loose;
        handle.native_path = std::move(*path);
        if (want_kind)
            handle.kind = kind_from_extension(name);
        return true;
    };
    // A single-file game serves its own archive first, so files lying beside
    // the executable cannot replace its data.
    if (mounts.embedded_pack) {
        // find_pack_entry gives 2, 0 or -2: a failed archive becomes -2, a found entry becomes
        // Pack, and 0 falls through to the loose file.
        if (int r = find_pack_entry(handle, name))
            return r < 0 ? -2 : int(FileSource::Pack);
        return loose() ? int(FileSource::Loose) : 0;
    }
    if (loose())
        return int(FileSource::Loose);
    // For example, a result of 2 maps to int(FileSource::Pack), a result of 0 means no source
    // holds the name, and -2 is passed on.
    int r = find_pack_entry(handle, name);
    return r < 0 ? -2 : r > 0 ? int(FileSource::Pack) : 0;
}

// Failing to open gives -3, reported only when the caller asks; the buffer is sized from the file,
// an allocation failure is reported, and a short read clears the data and returns -3 without a
// report.
int FileLookup::load_loose(FileHandle& handle, std::string_view name, bool report_open_failure) const
{
    RandomAccessFile f;
    if (!f.open(handle.native_path)) {
        if (report_open_failure)
            emit(ERROR_FILE_READ, true, {name});
        return -3;
    }
    try {
        handle.data.resize(size_t(f.size()));
    } catch (const std::bad_alloc&) {
        emit(ERROR_NO_MEMORY_FOR_FILE, true, {name});
        return -3;
    }
    if (f.read_at(0, handle.data.data(), handle.data.size()) != handle.data.size()) {
        handle.data.clear();
        return -3;
    }
    return 0;
}

// Memory files and cache entries are copied into handle.data, so the caller never shares the
// lookup's storage; their indices are checked again, and a bad index or no source gives -2 without
// a report.
int FileLookup::load(FileHandle& handle, std::string_view name) const
{
    auto copy = [&](const Bytes& from) {
        try {
            handle.data = from;
            return 0;
        } catch (const std::bad_alloc&) {
            emit(ERROR_NO_MEMORY_FOR_FILE, true, {name});
            return -3;
        }
    };
    switch (handle.source) {
    case FileSource::Loose:
        return load_loose(handle, name, true);
    case FileSource::Pack:
        return read_pack_entry(handle, name);
    case FileSource::MemoryFile:
        if (handle.memory_index < 0 || size_t(handle.memory_index) >= memory_files.size())
            return -2;
        return copy(memory_files[size_t(handle.memory_index)].data);
    case FileSource::Cache:
        if (handle.cache_group < 0 || size_t(handle.cache_group) >= preload.size() || handle.cache_index < 0 ||
            size_t(handle.cache_index) >= preload[size_t(handle.cache_group)].size())
            return -2;
        return copy(preload[size_t(handle.cache_group)][size_t(handle.cache_index)].data);
    case FileSource::None:
        break;
    }
    return -2;
}

// A missing name reports ERROR_FILE_MISSING and a failed archive reports ERROR_CANNOT_OPEN, both
// with stop set, and each returns -1.
int FileLookup::read_named(FileHandle& handle, std::string_view name) const
{
    int r = locate(handle, name);
    if (r == 0) {
        emit(ERROR_FILE_MISSING, true, {name});
        return -1;
    }
    if (r < 0) {
        emit(ERROR_CANNOT_OPEN, true, {name});
        return -1;
    }
    return load(handle, name);
}

// Only locating uses the plain form of the name; the loader gets the name as given.
LookupStatus FileLookup::read(std::string_view name, Bytes& out) const
{
    FileHandle handle;
    int r = locate(handle, sjis_plain_name(name));
    if (r == 0)
        return LookupStatus::NotFound;
    if (r < 0)
        return LookupStatus::ArchiveFailed;
    // Loose failures go unreported here (load_loose is told not to report) and become ReadFailed;
    // failures from other sources map to Reported.
    int loaded = handle.source == FileSource::Loose ? load_loose(handle, name, false) : load(handle, name);
    if (loaded != 0)
        return handle.source == FileSource::Loose ? LookupStatus::ReadFailed : LookupStatus::Reported;
    // The buffer is moved out rather than copied.
    out = std::move(handle.data);
    return LookupStatus::Ok;
}

// Any positive source counts as present, while an archive that fails to open (-2) counts as
// absent.
bool FileLookup::exists(std::string_view name) const
{
    FileHandle handle;
    return locate(handle, sjis_plain_name(name)) > 0;
}

}  // namespace zv
