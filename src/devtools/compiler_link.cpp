// The engine's side of the compiler link. The two processes meet only in
// the control block and through the compiler's exit, both polled every
// 10 ms; everything the compiler writes is checked before it is used.
#include "devtools/compiler_link.h"

#include <cstring>

#include "common/byte_reader.h"
#include "common/sjis.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace compiler_link {

std::string control_name(std::string_view link_id) { return "/ZARVENCompilerFileMapObject-" + std::string(link_id); }
std::string data_name(std::string_view link_id) { return "/ZARVENCompilerFileMapObject2-" + std::string(link_id); }

std::string read_folder(const uint8_t* control)
{
    const char* text = reinterpret_cast<const char*>(control + FOLDER);
    return std::string(text, strnlen(text, FOLDER_CAPACITY - 1));
}

bool write_folder(uint8_t* control, std::string_view folder)
{
    if (folder.size() >= FOLDER_CAPACITY || folder.find('\0') != std::string_view::npos)
        return false;
    std::memset(control + FOLDER, 0, FOLDER_CAPACITY);
    std::memcpy(control + FOLDER, folder.data(), folder.size());
    return true;
}

Bytes build_data_block(const std::vector<std::pair<std::string, Bytes>>& files)
{
    Bytes out;
    for (const auto& [name, data] : files) {
        put_u32(out, uint32_t(name.size() + 1));
        out += name;
        out += '\0';
        put_u32(out, uint32_t(data.size()));
        out += data;
    }
    return out;
}

std::optional<std::vector<MemoryFile>> parse_data_block(std::string_view block, uint32_t count)
{
    std::vector<MemoryFile> files;
    size_t at = 0;
    auto take_u32 = [&](uint32_t& v) {
        if (block.size() - at < 4)
            return false;
        v = get_u32(block.data() + at);
        at += 4;
        return true;
    };
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t name_length = 0, data_size = 0;
        if (!take_u32(name_length) || name_length > block.size() - at)
            return std::nullopt;
        std::string_view name = block.substr(at, name_length);
        at += name_length;
        name = name.substr(0, name.find('\0'));
        if (!take_u32(data_size) || data_size > block.size() - at || name.empty())
            return std::nullopt;
        files.push_back({sjis_plain_name(name), Bytes(block.substr(at, data_size))});
        at += data_size;
    }
    return files;
}

}  // namespace compiler_link

namespace {

using namespace compiler_link;

void pause_poll() { sleep_real_time(POLL_MS); }

// The compiler beside the game: the Windows program name first, then the
// one without extension that a Linux build installs.
std::optional<std::string> find_compiler(const std::string& game_folder)
{
    for (const char* name : {"system\\zvcom\\zvcom.exe", "system\\zvcom\\zvcom"}) {
        auto path = resolve_game_path(game_folder, name);
        if (path && !is_directory(*path)) {
            RandomAccessFile f;
            if (f.open(*path))
                return path;
        }
    }
    return std::nullopt;
}

int communication_failed(Engine& e)
{
    show_notice(e, "", utf8_to_sjis("ZARVENコンパイラとデータ通信が出来ませんでした。"));
    return -1;
}

}  // namespace

int link_compiler(Engine& e)
{
    ProcessState& p = e.proc;
    auto compiler = find_compiler(p.game_folder);
    if (!compiler) {
        // A finished game, compiled to disk or unpacked: it runs from its
        // loose files as if a compiler had compiled nothing.
        if (resolve_game_path(p.game_folder, "zvbin\\zvcfg.zbn")) {
            p.project_folder = p.game_folder;
            return 0;
        }
        // Nothing to run: the library notice, as the engine always showed
        // it here, and one line that says what was looked for.
        // In a window the notice says it first, in Japanese and English;
        // stderr says it before the box opens.
        const std::string why =
            "no game in " + p.game_folder + ": no zvbin folder, no .zpf archive and no compiler";
        const bool window = !e.platform.headless();
        if (window) {
            std::fprintf(stderr, "zarven: %s (see zarven --help)\n", why.c_str());
            e.vm.errors.preface = utf8_to_sjis(p.game_folder + " にゲームがありません: zvbin フォルダも .zpf "
                                               "アーカイブもコンパイラもありません。\n" + why);
        }
        e.vm.errors.caption = "License Information";
        report_error(e, ERROR_LICENSE_NOTICE, true);
        if (!window)
            std::fprintf(stderr, "zarven: %s (see zarven --help)\n", why.c_str());
        return 1;
    }

    const std::string link_id = std::to_string(current_process_id());
    auto control = SharedMemory::create(control_name(link_id), CONTROL_SIZE);
    if (!control)
        return communication_failed(e);
    control->store_u32(VERSION, PROJECT_VERSION);
    // The compiler runs on this machine, so it is given the native folder
    // (UTF-8, '/' separators) that it can open as it is.
    std::string folder = p.game_folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    if (!write_folder(control->data(), folder)) {
        std::fprintf(stderr, "zarven: the game folder's path is too long for the compiler link\n");
        return 1;
    }

    Process process = start_process({*compiler, "zv", "--link-id", link_id});
    if (!process.valid()) {
        show_notice(e, "", utf8_to_sjis("ZARVENコンパイラを起動できませんでした。"));
        return 1;
    }
    pause_poll();

    while (control->load_u32(FILES_READY) != 1) {
        if (!process.running())
            return 1;
        pause_poll();
    }
    const uint32_t count = control->load_u32(FILE_COUNT);
    uint32_t size = control->load_u32(DATA_SIZE);
    if (size == 0)
        size = EMPTY_DATA_SIZE;
    if (size > MAX_DATA_SIZE) {
        process.wait();
        return communication_failed(e);
    }
    auto data = SharedMemory::create(data_name(link_id), size);
    if (!data) {
        process.wait();
        return communication_failed(e);
    }
    control->store_u32(DATA_BLOCK_OPEN, 1);

    while (process.running())
        pause_poll();

    std::vector<MemoryFile> files;
    if (count > 0) {
        // A private copy first: the compiler has ended, but the block is
        // still a name anyone of this user could open.
        Bytes copy(reinterpret_cast<const char*>(data->data()), data->size());
        auto parsed = parse_data_block(copy, count);
        if (!parsed)
            return communication_failed(e);
        files = std::move(*parsed);
    }
    const uint32_t result = control->load_u32(RESULT);
    const std::string project = read_folder(control->data());
    if (result != 1)
        return 1;
    // The folder comes from another program: it must be a folder that exists.
    if (project.empty() || !is_directory(project) || !set_current_folder(project)) {
        std::fprintf(stderr, "zarven: the compiler named no usable project folder\n");
        return 1;
    }
    p.project_folder = absolute_path(project);
    e.files.memory_files = std::move(files);
    return 0;
}

}  // namespace zv
