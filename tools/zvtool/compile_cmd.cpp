// zvtool compile SRC_DIR -o GAME_DIR
#include <cstdio>
#include <filesystem>
#include <string>

#include "compiler/compiler.h"

// Returns 2 for a usage error, 1 when the sources cannot be read, the compile fails or the project
// cannot be written, and 0 on success.
int compile_command(int argc, char** argv)
{
    std::string source, output;
    // "-o" takes the next argument as the output; the first other argument is the source, and a
    // second one clears the source and stops the scan so that the usage message follows.
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (source.empty())
            source = a;
        else
            source.clear(), i = argc;
    }
    if (source.empty() || output.empty()) {
        std::fputs("usage: zvtool compile SRC_DIR -o GAME_DIR\n", stderr);
        return 2;
    }
    zv::compiler::SourceSet sources;
    std::string error;
    if (!zv::compiler::read_source_folder(source, sources, error)) {
        std::fprintf(stderr, "zvtool compile: %s\n", error.c_str());
        return 1;
    }
    // A source given with a trailing separator, such as "games/demo/", has an empty filename after
    // normalising, so the parent's name ("demo") is used instead.
    std::string folder_name = std::filesystem::absolute(source).lexically_normal().filename().string();
    if (folder_name.empty())
        folder_name = std::filesystem::absolute(source).lexically_normal().parent_path().filename().string();
    auto result = zv::compiler::compile(sources, folder_name, zv::compiler::default_commands());
    // Diagnostics are printed before the ok check.
    for (const auto& d : result.errors)
        std::fprintf(stderr, "%s\n", zv::compiler::format_diagnostic(d).c_str());
    if (!result.ok) {
        std::fprintf(stderr, "zvtool compile: %zu error(s); nothing written\n", result.errors.size());
        return 1;
    }
    // The writer is reached only after a compile without errors.
    if (auto status = zv::writer::write_project(output, result.project); !status) {
        std::fprintf(stderr, "zvtool compile: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
