// Process start and engine initialisation, in the engine's fixed order.
// Each numbered step names what it does; steps whose subsystem does not
// exist on this platform say how they are stood in for.
#include <ctime>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <cctype>

#include "common/byte_reader.h"
#include "common/sjis.h"
#include "devtools/compiler_link.h"
#include "platform/files.h"
#include "platform/instance_guard.h"
#include "platform/process.h"
#include "shell/shell.h"

namespace zv {

namespace {

std::string sjis(const char* utf8) { return utf8_to_sjis(utf8); }

std::string key_of(const std::string& windows_path)
{
    std::string key = windows_path;
    for (size_t i = 0; i < key.size(); ++i) {
        if (is_sjis_lead(uint8_t(key[i]))) {
            ++i;
            continue;
        }
        if (key[i] == '\\')
            key[i] = ':';
    }
    return key;
}

// The startup guard serialises the start of engines. Where the engine
// used to give up at once when another engine was starting (so that two
// different games started together lost one of them), it waits a moment.
std::unique_ptr<NamedLock> take_startup_guard(Engine& e)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (auto lock = NamedLock::try_acquire("zarven1"))
            return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)e;
    return nullptr;
}

void release_mutexes(Engine& e)
{
    for (auto& m : e.mutexes)
        m.reset();
}

// Step 2 of process start: the paths and their keys.
void set_paths(Engine& e)
{
    ProcessState& p = e.proc;
    p.executable_file = executable_file();
    // The game folder stands for the executable folder. The executable path
    // of an ordinary game is the game folder plus the program's name, so
    // that one running copy is allowed per game folder.
    p.exe_path = sjis_ascii_lower(windows_form(p.game_folder + "/" + base_name(p.executable_file)));
    p.exe_folder = windows_folder_form(p.game_folder);
    p.exe_path_key = key_of(p.exe_path);
    p.exe_folder_key = key_of(p.exe_folder);
    p.app_data_folder = app_data_folder();
    p.documents_folder = documents_folder();
}

}  // namespace

Engine::~Engine() = default;

uint32_t read_resource_offset(const std::string& executable)
{
    std::ifstream in(executable, std::ios::binary | std::ios::ate);
    if (!in)
        return 4;
    auto size = std::streamoff(in.tellg());
    if (size < 12)
        return 4;
    char trailer[12];
    in.seekg(size - 12);
    if (!in.read(trailer, 12) || std::string_view(trailer, 8) != std::string_view("ZV_RES\0\0", 8))
        return 4;
    return get_u32(trailer + 8);
}

int process_start(Engine& e)
{
    ProcessState& p = e.proc;
    p.game_folder = absolute_path(e.options.game_folder.empty() ? "." : e.options.game_folder);

    // 1. Startup guard.
    e.mutexes[0] = take_startup_guard(e);
    if (!e.mutexes[0])
        return 1;

    // 2. Paths.
    set_paths(e);

    // 5 (probed early: an executable with an appended project is its own
    // game folder and is keyed by its own path). The "ZV_RES" resource is
    // the trailer at the end of the executable.
    p.embedded_offset = read_resource_offset(p.executable_file);
    if (p.embedded_offset == 0) {
        e.platform.message_box("", "FS");
        release_mutexes(e);
        return 1;
    }
    {
        std::ifstream in(p.executable_file, std::ios::binary | std::ios::ate);
        uint64_t size = in ? uint64_t(std::streamoff(in.tellg())) : 0;
        char block[12] = {};
        if (in && p.embedded_offset != 4 && size != 0 && size != p.embedded_offset) {
            in.seekg(std::streamoff(p.embedded_offset));
            if (in.read(block, 12) && std::string_view(block, 4) == "ZVER") {
                p.pack_offset = get_u32(block + 4);
                p.screen_saver_mode = get_u32(block + 8) != 0;
                p.embedded_pack = p.packed_project = 1;
            }
        }
    }
    if (p.embedded_pack) {
        p.game_folder = parent_folder(absolute_path(p.executable_file));
        p.exe_path = sjis_ascii_lower(windows_form(absolute_path(p.executable_file)));
        p.exe_folder = windows_folder_form(p.game_folder);
        p.exe_path_key = key_of(p.exe_path);
        p.exe_folder_key = key_of(p.exe_folder);
    }

    // 3. Second guard, named by the executable path.
    e.mutexes[1] = NamedLock::try_acquire(p.exe_path_key);
    if (!e.mutexes[1]) {
        send_raise_request(p.exe_path_key);
        release_mutexes(e);
        return 1;
    }

    // 4. Release the startup guard; the game folder becomes the current folder.
    e.mutexes[0].reset();
    if (::chdir(p.game_folder.c_str()) != 0) {
        std::fprintf(stderr, "zarven: cannot enter the game folder %s\n", p.game_folder.c_str());
        release_mutexes(e);
        p.exit_status = 1;
        return 1;
    }

    // 6. Screen-saver arguments.
    if (p.screen_saver_mode) {
        const auto& args = e.options.game_arguments;
        char letter = 0;
        if (!args.empty() && args[0].size() >= 2 && (args[0][0] == '/' || args[0][0] == '-'))
            letter = char(std::tolower(static_cast<unsigned char>(args[0][1])));
        bool config_box = args.empty() || (args.size() == 1 && letter == 'c');
        // A preview inside another program's window has no counterpart here:
        // the preview ends at once, like the "a" (password) request.
        if ((args.size() == 2 && (letter == 'p' || letter == 'a')) || config_box) {
            if (config_box)
                e.platform.message_box(sjis("情報"), sjis("スクリーンセーバー\n\nVersion 1.00"));
            release_mutexes(e);
            return 1;
        }
    }
    return 0;
}

int initialise_engine(Engine& e)
{
    ProcessState& p = e.proc;
    VmState& vm = e.vm;

    // 1. The command-line table: program name, then the game's arguments.
    p.command_line.fill(std::string());
    p.command_line[0] = utf8_to_sjis(e.options.program_name);
    for (size_t i = 0; i < e.options.game_arguments.size() && i + 1 < p.command_line.size(); ++i)
        p.command_line[i + 1] = utf8_to_sjis(e.options.game_arguments[i]);

    // 2. Engine settings and the save folder: read with the settings files.
    // 3. Pixel-operation variants: chosen with the pixel routines.

    // 4. System probe. Linux is not in the Windows version table: code 255.
    p.os_version_code = 255;
    p.processor_count = int(std::max(1u, std::thread::hardware_concurrency()));
    p.worker_count = std::min(e.settings.max_workers, std::max(1, p.processor_count));
    p.desktop = e.platform.desktop();
    if (p.desktop.refresh < 60)
        p.desktop.refresh = -1;

    // 5. Systems older than the engine supports: never the case here.
    // 6. The name-length table of archive entries is built from
    //    e.settings.name_length_pairs when archives are mounted (step 10).

    const std::string arg1 = sjis_ascii_lower(p.command_line[1]);
    // 7. "/zvcfg": the settings tool.
    if (arg1 == "/zvcfg") {
        auto tool = resolve_game_path(p.game_folder, sjis("エンジン設定.exe"));
        if (!tool)
            tool = resolve_game_path(p.game_folder, sjis("エンジン設定"));
        if (!tool || !start_detached({*tool, "/zvcfg"}))
            std::fprintf(stderr, "zarven: the settings tool was not found in the game folder\n");
        return -2;
    }
    // 8. "/info": the attribution notice.
    if (arg1 == "/info") {
        vm.errors.caption = "License Information";
        report_error(e, 100000, false);
        return -2;
    }

    // 9. Save-data compression: built in, so its four functions always exist
    //    and the plug-in steps succeed.
    // 10. Archives: inside the executable, or beside it and in "pac".
    if (mount_pack_archives(e) != 0)
        return -1;
    // 11. Compression plug-in present: always.

    // 12. Third guard, named by the game folder (one copy per folder).
    if (!p.embedded_pack) {
        e.mutexes[2] = NamedLock::try_acquire(p.exe_folder_key);
        if (!e.mutexes[2]) {
            send_raise_request(p.exe_path_key);
            release_mutexes(e);
            return -2;
        }
        e.mutexes[1].reset();
    }
    e.raise_channel = RaiseChannel::listen(p.exe_path_key);

    // 13. The project folder: a packed project runs from the game folder;
    //     otherwise the compiler link compiles the scripts and names it.
    //     14. The one-time engine tables are made while the compiler works.
    auto initialise_tables = [&] {
        if (!p.tables_initialised) {
            p.tables_initialised = true;
            p.random_state = uint64_t(e.now_ms()) ^ (uint64_t(std::time(nullptr)) << 32);
        }
    };
    p.project_folder = p.game_folder;
    if (!p.packed_project && !e.files.mounts.packed_project) {
        if (int linked = link_compiler(e, initialise_tables); linked != 0) {
            p.exit_status = 1;
            release_mutexes(e);
            return -1;
        }
    }
    initialise_tables();
    e.files.project_folder = p.project_folder;

    // 15. Is the project folder writable?
    p.read_only_project_folder = !folder_is_writable(p.project_folder);

    // 17. The four display objects.
    e.displays = {};
    init_displays(e);

    // 18. The project configuration.
    if (load_project_config(e) != 0)
        return -1;

    // 20. Sizes: a configured size larger than the desktop starts at half
    //     the desktop in both dimensions.
    DisplayObject& main = e.displays[0];
    uint32_t width = main.width, height = main.height;
    if (width > uint32_t(p.desktop.width) || height > uint32_t(p.desktop.height)) {
        width = uint32_t(p.desktop.width / 2);
        height = uint32_t(p.desktop.height / 2);
    }
    // 21. Client and presentation size and the scale buffer, which refuses
    //     widths above 8192 with the stop flag (the engine then ends at its
    //     first frame).
    set_initial_display_size(e, int32_t(width), int32_t(height));

    // 22. The main window.
    init_display_object(main, vm.config.title);
    main.in_use = true;
    main.window_state = 1;
    WindowOptions window;
    window.title = main.title;
    window.width = int(width);
    window.height = int(height);
    window.visible = false;  // shown on the first frame when the show mode asks for it
    window.sizing_border = vm.config.sizing_border != 0;
    window.framed = vm.config.framed_window != 0;
    if (!e.platform.create_main_window(window)) {
        show_notice(e, sjis("エラー"), sjis("ウィンドウが生成できませんでした。"));
        return -1;
    }
    main_window_created(e);

    // 25. Timer resolution and the frame-pacing counters.  29. Joysticks.
    init_input(e);
    // 27. Menu bar and the named object trees, with the layer records.
    if (create_object_trees(e) != 0 || init_graphics(e) != 0)
        return -1;
    // 28. Sound device.
    // 30. Start-up local time.
    {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        p.startup_local_time = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday,
                                tm.tm_hour,        tm.tm_min,     tm.tm_sec,  0};
    }
    // 31. Drawing is done on the CPU; there is no Direct3D or E-mote driver.
    // 32. The system-call library is simply absent.
    // 33. Start-up diagnostics: a stale "info.txt" is removed.
    if (auto info = resolve_game_path(p.game_folder, "info.txt"))
        remove_file(*info);

    // 34. The compiled project.
    if (load_compiled_project(e) != 0) {
        p.exit_status = 1;
        request_close(e);
        return 1;
    }

    // 35. The worker pool.
    e.workers.start(p.worker_count);
    // 36. Sound thread.
    // 37. The engine thread is started by the main loop when selected.
    // 38. The engine always starts windowed.
    // 39. The script timers start now.
    p.start_times.fill(e.now_ms());
    return 0;
}

void shutdown_engine(Engine& e)
{
    ProcessState& p = e.proc;
    // 1. Wait for the engine thread to finish its last frame.
    for (;;) {
        int8_t state;
        {
            std::lock_guard lock(p.process_lock);
            state = p.engine_thread_state;
        }
        if (state != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // 2. Stop the workers.
    e.set_quit_requested();
    e.workers.stop();
    // 7. Full screen ends before the window goes.
    set_full_screen(e, 0);
    // 8. The window.
    e.platform.destroy_main_window();
    e.raise_channel.reset();
}

}  // namespace zv
