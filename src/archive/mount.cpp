// Mounting the pack archives and the entry index, finding and reading
// entries. Archives are opened anew for each request and closed at once.
#include <algorithm>

#include "archive/archive.h"
#include "common/murmur.h"
#include "common/sjis.h"
#include "platform/files.h"
#include "engine/error_codes.h"

namespace zv {

namespace {

constexpr size_t MAX_QUEUED_FOLDERS = 1000;
constexpr int MAX_DEPTH = 32;

bool equal_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && sjis_ascii_lower(a) == sjis_ascii_lower(b);
}

// 1..9 for "update1.zpf" .. "update9.zpf" (any case), else 0.
int update_number(std::string_view file_name)
{
    std::string lower = sjis_ascii_lower(file_name);
    if (lower.size() == 11 && lower.starts_with("update") && lower.ends_with(".zpf") && lower[6] >= '1' &&
        lower[6] <= '9')
        return lower[6] - '0';
    return 0;
}

// The file name of a Windows-form path, without folder.
std::string_view file_part(std::string_view path)
{
    size_t slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Names on disk are UTF-8 or raw Shift-JIS; archive paths are Shift-JIS.
std::string sjis_name(const std::string& on_disk)
{
    std::string out;
    return utf8_to_sjis_strict(on_disk, out) ? out : on_disk;
}

// A file of the game folder as the player finds it there: its path below
// the folder, as named on disk.
std::string shown_name(const std::string& game_folder, const std::string& native)
{
    if (native.size() > game_folder.size() + 1 && native.starts_with(game_folder) &&
        native[game_folder.size()] == '/')
        return native.substr(game_folder.size() + 1);
    return native;
}

}  // namespace

void FileLookup::emit(int code, bool stop, std::initializer_list<FormatArg> args) const
{
    if (report)
        report(code, stop, args);
}

int FileLookup::mount_folder(const std::string& game_folder)
{
    mounts = MountTable{};
    struct Folder {
        std::string native;
        std::string windows;
        int depth;
    };
    std::vector<Folder> queue{{game_folder, ".", 1}};
    for (size_t i = 0; i < queue.size(); ++i) {
        // Copies: the queue may grow while this folder is listed.
        const std::string native = queue[i].native, windows = queue[i].windows;
        const int depth = queue[i].depth;
        // The file system's order is unspecified; sorting makes archive
        // numbers the same on every machine.
        std::vector<std::string> names = list_directory(native);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string child = native + "/" + name;
            if (is_directory(child)) {
                if (depth > 1 || sjis_ascii_lower(name) != "pac")
                    continue;
                if (queue.size() >= MAX_QUEUED_FOLDERS) {
                    emit(ERROR_TOO_MANY_FOLDERS, true, {});
                    return -1;
                }
                if (depth >= MAX_DEPTH) {
                    emit(ERROR_FOLDERS_TOO_DEEP, true, {});
                    return -1;
                }
                queue.push_back({child, windows + "\\" + sjis_name(name), depth + 1});
                continue;
            }
            std::string file = sjis_name(name);
            if (file.size() < 4 || sjis_ascii_lower(file.substr(file.size() - 4)) != ".zpf")
                continue;
            std::string path = sjis_ascii_lower(windows + "\\" + file);
            if (int n = update_number(file)) {
                // A later folder ("pac") wins over the game folder.
                mounts.update_slots[size_t(n)] = {path, child};
                continue;
            }
            if (mount_archive(path, child, shown_name(game_folder, child)) != 0)
                return -1;
        }
    }
    for (size_t n = 1; n <= 9; ++n) {
        auto [path, native] = mounts.update_slots[n];
        if (!path.empty() && mount_archive(path, native, shown_name(game_folder, native)) != 0)
            return -1;
    }
    return build_index();
}

int FileLookup::mount_embedded(const std::string& executable, uint64_t archive_base)
{
    mounts = MountTable{};
    mounts.embedded_pack = true;
    mounts.archive_base = archive_base;
    // The slot holds a placeholder; the executable's name reads best in messages.
    std::string placeholder = sjis_ascii_lower(sjis_name(executable.substr(executable.find_last_of('/') + 1)));
    if (mount_archive(placeholder, executable, executable) != 0)
        return -1;
    return build_index();
}

int FileLookup::mount_archive(const std::string& path, const std::string& native, std::string_view shown)
{
    RandomAccessFile f;
    if (!f.open(native)) {
        emit(ERROR_CANNOT_OPEN, true, {path});
        return -2;
    }
    char bytes[16] = {};
    PackHeader h = parse_pack_header(std::string_view(bytes, f.read_at(mounts.archive_base, bytes, 16)));
    if (!h.is_pack) {
        // Not an archive: ignored and not counted. The player learns why its
        // files are missing (a damaged download, a file renamed by mistake).
        if (warn)
            warn(std::string(shown) + " is not a pack archive; ignored");
        return 0;
    }
    if (h.version < PACK_MIN_VERSION) {
        emit(ERROR_ARCHIVE_VERSION, true, {path});
        return -1;
    }
    mounts.total_entries += h.entry_count;
    if (mounts.total_entries > MountTable::MAX_ENTRIES) {
        emit(ERROR_TOO_MANY_ENTRIES, true, {int(MountTable::MAX_ENTRIES + 1)});
        return -1;
    }
    if (mounts.archive_paths.size() + 1 > MountTable::MAX_ARCHIVES) {
        emit(ERROR_TOO_MANY_ARCHIVES, true, {int(MountTable::MAX_ARCHIVES + 1)});
        return -1;
    }
    mounts.archive_paths.push_back(path);
    mounts.native_paths.push_back(native);
    return 0;
}

int FileLookup::build_index()
{
    MountTable& m = mounts;
    try {
        m.hashes.reserve(m.total_entries);
        m.archives.reserve(m.total_entries);
        m.positions.reserve(m.total_entries);
        m.name_offsets.reserve(m.total_entries);
        m.name_sizes.reserve(m.total_entries);
        m.kinds.reserve(m.total_entries);
        m.stored_names.reserve(m.total_entries * 24);
        // Entries with equal hashes are chained for the duplicate check:
        // `heads` gives the latest entry of a hash, `next` the one before.
        // The heads live in an open-addressed table at least twice the size
        // of the index (a slot, once taken by a hash, stays that hash's), so
        // mounting allocates nothing per entry and stays linear in the
        // number of entries.
        constexpr uint32_t NONE = UINT32_MAX;
        int bits = 4;
        while ((size_t(1) << bits) < 2 * m.total_entries)
            ++bits;
        const size_t mask = (size_t(1) << bits) - 1;
        std::vector<uint32_t> head_hashes(mask + 1), heads(mask + 1, NONE);
        std::vector<uint8_t> taken(mask + 1, 0);
        auto head_of = [&](uint32_t hash) -> uint32_t& {
            size_t i = size_t(uint32_t(hash * 0x9E3779B1u) >> (32 - bits));
            while (taken[i] && head_hashes[i] != hash)
                i = (i + 1) & mask;
            taken[i] = 1;
            head_hashes[i] = hash;
            return heads[i];
        };
        std::vector<uint32_t> next;
        next.reserve(m.total_entries);
        auto stored_name = [&m](uint32_t q) {
            return std::string_view(m.stored_names).substr(m.name_offsets[q], m.name_sizes[q]);
        };
        auto unlink = [&](uint32_t hash, uint32_t q) {
            uint32_t* link = &head_of(hash);
            while (*link != q)
                link = &next[*link];
            *link = next[q];
        };
        auto link = [&](uint32_t hash, uint32_t q) {
            uint32_t& head = head_of(hash);
            next[q] = head;
            head = q;
        };
        const std::string project_name = complement_name("zvbin\\zvcfg.zbn");

        Bytes table;
        for (size_t a = 0; a < m.archive_paths.size(); ++a) {
            const std::string& path = m.archive_paths[a];
            RandomAccessFile f;
            if (!f.open(m.native_paths[a])) {
                emit(ERROR_CANNOT_OPEN, true, {path});
                return -1;
            }
            char head[16] = {};
            PackHeader h = parse_pack_header(std::string_view(head, f.read_at(m.archive_base, head, 16)));
            uint64_t table_start = m.archive_base + PACK_HEADER_SIZE;
            // The table must lie inside the file before anything is allocated for it.
            if (!h.is_pack || table_start > f.size() || h.index_size > f.size() - table_start ||
                m.hashes.size() + uint64_t(h.entry_count) > m.total_entries) {
                emit(ERROR_CANNOT_OPEN, true, {path});
                return -1;
            }
            table.resize(h.index_size);
            if (f.read_at(table_start, table.data(), table.size()) != table.size()) {
                emit(ERROR_CANNOT_OPEN, true, {path});
                return -1;
            }
            auto records = parse_entry_table(table, h.entry_count, name_lengths);
            if (!records.ok()) {
                emit(ERROR_CANNOT_OPEN, true, {path});
                return -1;
            }
            const bool is_update = update_number(file_part(path)) != 0;
            for (const PackRecord& r : *records) {
                if (r.stored_name.size() == project_name.size() &&
                    equal_nocase(r.name(), "zvbin\\zvcfg.zbn"))
                    m.packed_project = true;
                for (uint32_t q = head_of(r.name_hash); q != NONE;) {
                    const uint32_t earlier = next[q];
                    if (stored_name(q) == r.stored_name) {
                        if (!is_update) {
                            emit(ERROR_DUPLICATE_ENTRY, false, {r.name()});
                            return -1;
                        }
                        // Replaced by the update: a changed hash is never asked for
                        // together with this name again.
                        uint32_t disabled = m.hashes[q] == 0 ? 1 : 0;
                        unlink(m.hashes[q], q);
                        m.hashes[q] = disabled;
                        link(disabled, q);
                    }
                    q = earlier;
                }
                uint32_t position = uint32_t(m.hashes.size());
                m.hashes.push_back(r.name_hash);
                m.archives.push_back(uint32_t(a));
                m.positions.push_back(r.record_position);
                m.name_offsets.push_back(uint32_t(m.stored_names.size()));
                m.name_sizes.push_back(uint8_t(r.stored_name.size()));
                m.kinds.push_back(r.kind);
                m.stored_names.append(r.stored_name);
                next.push_back(NONE);
                link(r.name_hash, position);
            }
        }

        // Sorted by hash; equal hashes keep mount order, the order in which
        // a scan of the index would meet them (the position below the hash
        // in each key decides).
        std::vector<uint64_t> order(m.hashes.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = uint64_t(m.hashes[i]) << 32 | i;
        std::sort(order.begin(), order.end());
        auto permute = [&](auto& v) {
            std::remove_reference_t<decltype(v)> sorted;
            sorted.reserve(v.size());
            for (uint64_t key : order)
                sorted.push_back(v[uint32_t(key)]);
            v = std::move(sorted);
        };
        permute(m.hashes);
        permute(m.archives);
        permute(m.positions);
        permute(m.name_offsets);
        permute(m.name_sizes);
        permute(m.kinds);
    } catch (const std::bad_alloc&) {
        emit(ERROR_NO_MEMORY, true, {});
        return -1;
    }
    return 0;
}

// The names and kinds were kept at mounting, so no archive is opened here:
// an archive that went missing since is reported when the entry is read.
int FileLookup::find_pack_entry(FileHandle& handle, std::string_view plain_name) const
{
    const MountTable& m = mounts;
    uint32_t hash = murmur2(plain_name);
    auto [first, last] = std::equal_range(m.hashes.begin(), m.hashes.end(), hash);
    if (first == last)
        return 0;
    const std::string wanted = sjis_ascii_lower(plain_name);
    for (auto it = first; it != last; ++it) {
        size_t i = size_t(it - m.hashes.begin());
        size_t n = m.name_sizes[i];
        if (n != wanted.size())
            continue;
        std::string name = complement_name(std::string_view(m.stored_names).substr(m.name_offsets[i], n));
        if (sjis_ascii_lower(name) != wanted)
            continue;
        handle.source = FileSource::Pack;
        handle.kind = FileKind(m.kinds[i]);
        handle.pack_index = int32_t(i);
        handle.archive = int32_t(m.archives[i]);
        handle.entry_position = uint64_t(m.positions[i]) + 1 + n + 1;
        return 2;
    }
    return 0;
}

int FileLookup::read_pack_entry(FileHandle& handle, std::string_view name) const
{
    const MountTable& m = mounts;
    if (handle.archive < 0 || size_t(handle.archive) >= m.archive_paths.size())
        return -3;
    const std::string& path = m.archive_paths[size_t(handle.archive)];
    RandomAccessFile f;
    if (!f.open(m.native_paths[size_t(handle.archive)])) {
        emit(ERROR_CANNOT_OPEN, true, {path});
        return -3;
    }
    uint8_t tail[1 + PACK_ENTRY_TAIL];
    if (f.read_at(m.archive_base + handle.entry_position, tail, sizeof tail) != sizeof tail) {
        emit(ERROR_CANNOT_OPEN, true, {path});
        return -3;
    }
    EntryData entry = parse_entry_tail(tail);
    if (entry.compression > 1) {
        emit(ERROR_CANNOT_OPEN, true, {path});
        return -3;
    }
    // The region is bounded by the file, so a damaged size cannot make the
    // reader allocate more than the archive holds.
    uint64_t start = m.archive_base + entry.data_offset;
    uint64_t available = start < m.archive_base || start > f.size() ? 0 : f.size() - start;
    Bytes region;
    try {
        region.resize(size_t(std::min(entry_region_size(entry.stored_size), available)));
    } catch (const std::bad_alloc&) {
        emit(ERROR_NO_MEMORY_FOR_FILE, true, {name});
        return -3;
    }
    region.resize(f.read_at(start, region.data(), region.size()));

    bool repair_attempted = false;
    Bytes out;
    EntryStatus status = decode_entry(entry, region, out, repair_attempted);
    if (repair_attempted && trace)
        trace(format_message(utf8_to_sjis("[%s] ファイルに破損が見つかりました。修復を試みます。"), {name}));
    switch (status) {
    case EntryStatus::Repaired:
        if (trace)
            trace(format_message(utf8_to_sjis("[%s] ファイルの修復に成功しました。"), {name}));
        [[fallthrough]];
    case EntryStatus::Ok:
        handle.data = std::move(out);
        return 0;
    case EntryStatus::Damaged:
        emit(ERROR_DAMAGED_ENTRY, true, {path, name});
        return -2;
    case EntryStatus::OutputTooSmall:
        emit(ERROR_BUFFER_TOO_SMALL, true, {name});
        return -2;
    case EntryStatus::InflateFailed:
        emit(ERROR_INFLATE, true, {name});
        return -2;
    case EntryStatus::OutOfMemory:
        emit(ERROR_NO_MEMORY_FOR_FILE, true, {name});
        return -3;
    case EntryStatus::BadCompression:
        emit(ERROR_CANNOT_OPEN, true, {path});
        return -3;
    }
    return -3;
}

}  // namespace zv
