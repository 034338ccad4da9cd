#include "archive/archive.h"

#include "platform/files.h"

namespace zv {

LookupStatus FileLookup::read(std::string_view relative_name, Bytes& out) const
{
    auto path = resolve_game_path(project_folder, relative_name);
    if (!path)
        return LookupStatus::NotFound;
    auto data = read_whole_file(*path);
    if (!data.ok())
        return data.error().kind == Error::Kind::NotFound ? LookupStatus::NotFound : LookupStatus::ReadFailed;
    out = std::move(data).value();
    return LookupStatus::Ok;
}

bool FileLookup::exists(std::string_view relative_name) const
{
    auto path = resolve_game_path(project_folder, relative_name);
    return path && file_exists(*path);
}

}  // namespace zv
