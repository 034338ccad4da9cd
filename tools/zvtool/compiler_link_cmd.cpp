// zvtool compiler-link --link-id ID: the compiler's side of the link with a
// starting engine. Also what runs when zvtool is started under the name
// "ZVCom" or "ZVCom.exe" (a copy or symlink in the game's "system/ZVCom/").
//
// It opens the control block the engine made, compiles the script sources
// of the game folder the engine wrote there, tells the result and the size
// of the compiled files, waits for the data block, fills it, leaves the
// project folder in the control block and ends. Errors go to stderr as
// FILE:LINE:COLUMN lines; the engine then does not start.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "compiler/compiler.h"
#include "devtools/compiler_link.h"
#include "platform/files.h"
#include "platform/shared_memory.h"

namespace cl = zv::compiler_link;
namespace fs = std::filesystem;

namespace {

// An engine that waits longer than this for its data block has gone away.
constexpr int GIVE_UP_MS = 60000;

// The sources: the folder "src" of the game folder (any letter case), or
// else the ".zvs" files and "project.zvp" lying in the game folder itself.
bool read_sources(const std::string& game_folder, zv::compiler::SourceSet& sources, std::string& error)
{
    if (auto src = zv::resolve_game_path(game_folder, "src"); src && zv::is_directory(*src))
        return zv::compiler::read_source_folder(*src, sources, error);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(game_folder, ec)) {
        std::string name = entry.path().filename().string();
        std::string lower;
        for (char c : name)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        if (!entry.is_regular_file() || !(lower.ends_with(".zvs") || lower == "project.zvp"))
            continue;
        auto data = zv::read_whole_file(entry.path().string());
        if (!data.ok()) {
            error = "cannot read " + entry.path().string();
            return false;
        }
        sources[lower == "project.zvp" ? "project.zvp" : name] = data.value();
    }
    if (ec) {
        error = "cannot read the game folder " + game_folder;
        return false;
    }
    if (sources.empty()) {
        error = "no script sources in " + game_folder + " (neither a \"src\" folder nor *.zvs files)";
        return false;
    }
    return true;
}

int fail(const char* message)
{
    std::fprintf(stderr, "ZVCom: %s\n", message);
    return 1;
}

}  // namespace

int compiler_link_command(int argc, char** argv)
{
    std::string link_id;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--link-id") == 0 && i + 1 < argc)
            link_id = argv[++i];
    }
    // The id is a process id: digits only, so the names stay ours.
    if (link_id.empty() || link_id.find_first_not_of("0123456789") != std::string::npos)
        return fail("usage: zvtool compiler-link --link-id ID (started by zarven)");

    auto control = zv::SharedMemory::open(cl::control_name(link_id), cl::CONTROL_SIZE);
    if (!control || control->size() != cl::CONTROL_SIZE)
        return fail("the engine's control block cannot be opened");
    if (control->load_u32(cl::VERSION) != cl::PROJECT_VERSION)
        return fail("the engine expects compiled files of another version");
    std::string game_folder = cl::read_folder(control->data());
    if (game_folder.empty() || !zv::is_directory(game_folder))
        return fail("the engine named no game folder");

    zv::compiler::SourceSet sources;
    std::string error;
    zv::compiler::CompileResult result;
    if (read_sources(game_folder, sources, error)) {
        std::string title = fs::path(game_folder).lexically_normal().parent_path().filename().string();
        result = zv::compiler::compile(sources, title, zv::compiler::default_commands());
        for (const auto& d : result.errors)
            std::fprintf(stderr, "%s\n", zv::compiler::format_diagnostic(d).c_str());
    } else {
        std::fprintf(stderr, "ZVCom: %s\n", error.c_str());
    }

    zv::Bytes block;
    uint32_t count = 0;
    if (result.ok) {
        auto files = zv::writer::project_files(result.project);
        block = cl::build_data_block(files);
        count = uint32_t(files.size());
        if (block.size() > cl::MAX_DATA_SIZE)
            return fail("the compiled files are too large for the link");
    }
    control->store_u32(cl::RESULT, result.ok ? 1 : 2);
    control->store_u32(cl::FILE_COUNT, count);
    control->store_u32(cl::DATA_SIZE, uint32_t(block.size()));
    control->store_u32(cl::FILES_READY, 1);

    for (int waited = 0; control->load_u32(cl::DATA_BLOCK_OPEN) != 1; waited += cl::POLL_MS) {
        if (waited >= GIVE_UP_MS)
            return fail("the engine did not open the data block");
        std::this_thread::sleep_for(std::chrono::milliseconds(cl::POLL_MS));
    }
    if (!block.empty()) {
        auto data = zv::SharedMemory::open(cl::data_name(link_id), cl::MAX_DATA_SIZE);
        if (!data || data->size() < block.size())
            return fail("the engine's data block cannot be opened");
        std::memcpy(data->data(), block.data(), block.size());
    }
    // The compiled files are in memory; the loose files stay in the game folder.
    cl::write_folder(control->data(), game_folder);
    return result.ok ? 0 : 1;
}
