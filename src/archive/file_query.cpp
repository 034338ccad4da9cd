// Command 22: whether a folder, file, image or sound exists, a file's size on
// disk, or the program that opens it. Files are looked for through the same
// sources the engine reads from; folders and sizes only on the disk.
#include "archive/archive.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "platform/associations.h"
#include "platform/files.h"
#include "vm/vm.h"

namespace zv {

constexpr CommandArguments QUERY{"file_query"};

namespace {

enum class QueryKind { Folder = 0, File = 1, Image = 2, Sound = 3 };

bool located(const Engine& e, const std::string& name)
{
    FileHandle handle;
    // An archive that cannot be opened (-2) counts as not found, silently.
    return e.files.locate(handle, name) > 0;
}

bool exists(const Engine& e, QueryKind kind, const std::string& name)
{
    switch (kind) {
    case QueryKind::Folder: {
        auto path = resolve_game_path(e.files.project_folder, name);
        return path && is_directory(*path);
    }
    case QueryKind::File:
        return located(e, name);
    case QueryKind::Image:
        for (const char* ext : {"", ".bmp", ".png", ".jpg", ".gif", ".psd"})
            if (located(e, name + ext))
                return true;
        return false;
    case QueryKind::Sound:
        for (const char* ext : {"", ".ogg", ".wav"})
            if (located(e, name + ext))
                return true;
        return false;
    }
    return false;
}

// The size on disk; archives are not consulted. Sizes of 4 GiB and more are
// given whole, since script integers are 64-bit.
int64_t disk_size(const Engine& e, const std::string& name)
{
    auto path = resolve_game_path(e.files.project_folder, name);
    if (!path || is_directory(*path))
        return 0;
    RandomAccessFile f;
    return f.open(*path) ? int64_t(f.size()) : 0;
}

std::string program_for(const Engine& e, const std::string& name)
{
    auto path = resolve_game_path(e.files.project_folder, name);
    if (!path)
        return {};
    return utf8_to_sjis(associated_program(*path));
}

bool is_string_variable(const Engine& e, uint32_t variable)
{
    return variable < e.vm.variables.size() && e.vm.variables[variable].type == VARIABLE_STRING;
}

}  // namespace

std::optional<std::string> prepare_query_name(std::string_view name)
{
    if (name.size() > MAX_QUERY_NAME)
        return std::nullopt;
    return sjis_plain_name(name);
}

int cmd_file_query(Engine& e, const BoundArguments& a)
{
    // The four names ask about a folder, a file, an image or a sound; their
    // ids are the query kinds, and the last one given wins.
    static_assert(QUERY["folder"] == int(QueryKind::Folder) && QUERY["file"] == int(QueryKind::File) &&
                  QUERY["image"] == int(QueryKind::Image) && QUERY["sound"] == int(QueryKind::Sound));
    int kind_id = -1;
    for (int id = QUERY["folder"]; id <= QUERY["sound"]; ++id)
        if (a.has(id))
            kind_id = id;
    // Without a name there is nothing to ask about; nor without a receiver.
    if (kind_id < 0 || !a.has(QUERY["result"]))
        return 0;
    const auto kind = QueryKind(kind_id);
    // A name longer than the 263-byte buffer names no file: it is answered
    // as a missing one.
    const auto name = prepare_query_name(a.text(kind_id));
    const ReferenceRegisters target = bound_reference(e, QUERY["result"]);

    if (a.has(QUERY["exists"])) {
        int64_t found = name && exists(e, kind, *name) ? 1 : 0;
        return set_numeric_element(e, target.variable, target.element, found) != 0 ? -1 : 0;
    }
    if (a.has(QUERY["size"])) {
        int64_t size = name && kind == QueryKind::File ? disk_size(e, *name) : 0;
        return set_numeric_element(e, target.variable, target.element, size) != 0 ? -1 : 0;
    }
    if (a.has(QUERY["program"])) {
        if (!is_string_variable(e, target.variable))
            return set_numeric_element(e, target.variable, target.element, int64_t(0)) != 0 ? -1 : 0;
        std::string program = name && kind != QueryKind::Folder ? program_for(e, *name) : std::string();
        return set_string_element(e, target.variable, target.element, program) != 0 ? -1 : 0;
    }
    return 0;
}

}  // namespace zv
