// zvtool registry import: carries the values of a Windows ".reg" export
// into zarven's registry file, so that what a game's installer wrote on
// Windows reaches the game on Linux.
#include <cstdio>
#include <cstring>
#include <string>

#include "persist/registry.h"
#include "platform/files.h"

namespace {

int usage()
{
    std::fputs("usage: zvtool registry import FILE.reg [-o REGISTRY.INI]\n"
               "  adds the string and dword values of a Windows registry export (REGEDIT4 or\n"
               "  \"Windows Registry Editor Version 5.00\") to the user's registry file,\n"
               "  $XDG_CONFIG_HOME/zarven/registry.ini, or to REGISTRY.INI\n",
               stderr);
    return 2;
}

}  // namespace

int registry_command(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[0], "import") != 0)
        return usage();
    const std::string reg_file = argv[1];
    std::string target = zv::config_folder() + "/zarven/" + std::string(zv::REGISTRY_FILE);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            target = argv[++i];
        else
            return usage();
    }
    auto bytes = zv::read_whole_file(reg_file);
    if (!bytes) {
        std::fprintf(stderr, "zvtool: %s: %s\n", reg_file.c_str(), bytes.error().message.c_str());
        return 1;
    }
    auto imported = zv::parse_reg_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!imported) {
        std::fprintf(stderr, "zvtool: %s: %s\n", reg_file.c_str(), imported.error().message.c_str());
        return 1;
    }
    // The existing file stays as it is, comments and all; the imported keys
    // follow it, and a later line wins over an earlier one.
    std::string text;
    if (zv::file_exists(target)) {
        auto existing = zv::read_whole_file(target);
        if (!existing) {
            std::fprintf(stderr, "zvtool: %s: %s\n", target.c_str(), existing.error().message.c_str());
            return 1;
        }
        text.assign(reinterpret_cast<const char*>(existing->data()), existing->size());
        if (auto checked = zv::parse_registry_ini(text); !checked) {
            std::fprintf(stderr, "zvtool: %s: %s (nothing was added)\n", target.c_str(),
                         checked.error().message.c_str());
            return 1;
        }
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        if (!text.empty())
            text += '\n';
    }
    text += "; imported from " + zv::base_name(reg_file) + "\n" + zv::registry_ini_text(*imported);
    zv::create_folders(zv::parent_folder(target));
    if (auto written = zv::write_whole_file(target, text); !written) {
        std::fprintf(stderr, "zvtool: %s: %s\n", target.c_str(), written.error().message.c_str());
        return 1;
    }
    size_t values = 0;
    for (const auto& k : imported->keys())
        values += k.values.size();
    std::printf("%zu values of %zu keys added to %s\n", values, imported->keys().size(), target.c_str());
    return 0;
}
