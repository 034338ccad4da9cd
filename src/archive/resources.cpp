// The engine's side of the lookup: mounting at start-up, the resolution of
// image and sound names by the project's extension orders, and the preload
// cache that scripts fill ahead of use.
#include <algorithm>

#include "archive/archive.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> endings)
{
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return name.ends_with(e); });
}

// Replaces one separator by another, stepping over double-byte characters:
// the second byte of a Shift-JIS character may be 0x5C, which is not a '\'.
void replace_separator(std::string& s, char from, char to)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_sjis_lead(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        if (s[i] == from)
            s[i] = to;
    }
}

}  // namespace

int mount_pack_archives(Engine& e)
{
    e.files.name_lengths = NameLengthTable(e.settings.name_length_pairs);
    int rc = e.proc.embedded_pack
                 ? e.files.mount_embedded(e.proc.executable_file, uint64_t(e.proc.embedded_offset) + e.proc.pack_offset)
                 : e.files.mount_folder(e.proc.game_folder);
    if (e.files.mounts.packed_project)
        e.proc.packed_project = 1;
    return rc == 0 ? 0 : -1;
}

int resolve_resource(Engine& e, FileHandle& handle, std::string& resolved, std::string& name, int mode)
{
    replace_separator(name, '\\', '/');
    std::string normalised;
    if (normalize_object_path(e, normalised, name, "", true) < 0)
        return -1;
    name = sjis_ascii_lower(normalised);
    replace_separator(name, '/', '\\');

    std::vector<std::string_view> extensions;
    if (mode == 0 && !ends_with_any(name, {".bmp", ".png", ".jpg", ".gif", ".psb"})) {
        static constexpr std::string_view IMAGE[] = {"", ".png", ".bmp", ".jpg", ".gif", ".psb"};
        for (size_t i = 0; i < 5; ++i)
            if (uint8_t v = e.vm.config.image_extension_order[i]; v >= 1 && v <= 5)
                extensions.push_back(IMAGE[v]);
    } else if (mode == 1 && !ends_with_any(name, {".wav", ".ogg"})) {
        static constexpr std::string_view SOUND[] = {"", ".ogg", ".wav"};
        for (size_t i = 0; i < 2; ++i)
            if (uint8_t v = e.vm.config.sound_extension_order[i]; v >= 1 && v <= 2)
                extensions.push_back(SOUND[v]);
    } else {
        extensions.push_back("");
    }

    // The extension order outranks the source order: every source is asked
    // for the first extension before any is asked for the next.
    resolved = name;
    for (std::string_view ext : extensions) {
        resolved = name + std::string(ext);
        int r = e.files.locate(handle, resolved, mode == 0 || mode == 1);
        if (r < 0) {
            report_error(e, ERROR_CANNOT_OPEN, true, {resolved});
            return -1;
        }
        if (r > 0)
            return 0;
    }
    return 1;
}

int preload_file(Engine& e, int group, std::string name, int mode)
{
    if (group < 1 || group > int(PRELOAD_GROUPS))
        return -1;
    auto& entries = e.files.preload[size_t(group - 1)];
    FileHandle handle;
    std::string resolved;
    int r = resolve_resource(e, handle, resolved, name, mode);
    if (r < 0)
        return -1;
    if (r == 1)
        return 0;
    if (handle.source == FileSource::Cache && handle.cache_group == group - 1) {
        // Already here: it becomes the newest without copying its data.
        auto it = entries.begin() + handle.cache_index;
        std::rotate(it, it + 1, entries.end());
        return 0;
    }
    if (e.files.load(handle, resolved) != 0)
        return -1;
    if (entries.size() >= PRELOAD_GROUP_SIZE)
        entries.erase(entries.begin());
    entries.push_back({resolved, std::move(handle.data), handle.kind});
    return 0;
}

}  // namespace zv
