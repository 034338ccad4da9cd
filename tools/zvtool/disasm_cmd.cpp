// zvtool disasm GAME_DIR [-o SRC_DIR] [SCRIPT] [--listing] [--key HEX8]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/compiler.h"

namespace {

// Turns a compiled game back into script sources, or with --listing prints a disassembly listing,
// using a four-byte key that --key can replace. Sources go to files below -o, or to standard
// output as one chosen script or as every file under a heading line. Conflicting arguments are
// refused with status 2 before anything is read, and read or disassembly errors give status 1.
constexpr const char* USAGE =
    "usage: zvtool disasm GAME_DIR [-o SRC_DIR] [SCRIPT] [--key HEX8]\n"
    "       zvtool disasm GAME_DIR --listing [SCRIPT] [--key HEX8]\n";

// Writes each source below the folder and creates the subfolders its name needs. A file that
// cannot be opened or written shows up as a failed flush, which stops the loop; the files written
// before it stay.
bool write_sources(const std::string& folder, const zv::compiler::SourceSet& sources)
{
    namespace fs = std::filesystem;
    for (const auto& [name, text] : sources) {
        fs::path path = fs::path(folder) / name;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "zvtool disasm: cannot write %s\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int disasm_command(int argc, char** argv)
{
    std::string folder, script, output;
    bool listing = false;
    std::array<uint8_t, 4> key = {0x4A, 0x1C, 0x93, 0xE5};
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--key" && i + 1 < argc) {
            std::string hex = argv[++i];
            char* end = nullptr;
            unsigned long k = std::strtoul(hex.c_str(), &end, 16);
            if (hex.size() != 8 || *end != '\0') {
                std::fputs("zvtool disasm: --key needs 8 hexadecimal digits\n", stderr);
                return 2;
            }
            // The eight digits are read most significant first, so --key 0A0B0C0D gives the bytes
            // 0A, 0B, 0C, 0D.
            key = {uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
        } else if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (a == "--listing") {
            listing = true;
        } else if (folder.empty()) {
            folder = a;
        } else if (script.empty()) {
            script = a;
        } else {
            // A third plain argument clears the folder, so the check below prints the usage.
            folder.clear();
            break;
        }
    }
    // --listing cannot be combined with -o, and -o writes every file, so it cannot take a SCRIPT
    // as well.
    if (folder.empty() || (listing && !output.empty()) || (!output.empty() && !script.empty())) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string text, error;
    if (listing) {
        if (!zv::compiler::disassemble_folder(folder, script, key.data(), text, error)) {
            std::fprintf(stderr, "zvtool disasm: %s\n", error.c_str());
            return 1;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    zv::compiler::ProjectFiles files;
    zv::compiler::SourceSet sources;
    std::vector<std::string> notes;
    if (!zv::compiler::read_compiled_project(folder, files, error) ||
        !zv::compiler::disassemble_to_source(files, key, sources, notes, error)) {
        std::fprintf(stderr, "zvtool disasm: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& n : notes)
        std::fprintf(stderr, "zvtool disasm: note: %s\n", n.c_str());
    if (!output.empty())
        return write_sources(output, sources) ? 0 : 1;
    // To standard output: one script (by file name or number), or every file
    // under a comment line naming it.
    size_t number = 0;
    bool found = false;
    // Only scripts are numbered, in the order the set yields them, and project.zvp takes no
    // number. If the set yields a.zvs, project.zvp, b.zvs, the argument 1 picks b.zvs.
    for (const auto& [name, source] : sources) {
        bool is_script = name != "project.zvp";
        if (!script.empty()) {
            // A script matches by its full name, by its number or by its name without .zvs, and
            // every match is printed.
            if (is_script && (script == name || script == std::to_string(number) ||
                              script + ".zvs" == name)) {
                std::fputs(source.c_str(), stdout);
                found = true;
            }
        } else {
            std::printf("#### %s\n%s\n", name.c_str(), source.c_str());
        }
        number += is_script;
    }
    if (!script.empty() && !found) {
        std::fprintf(stderr, "zvtool disasm: no script \"%s\" in %s\n", script.c_str(), folder.c_str());
        return 1;
    }
    return 0;
}
