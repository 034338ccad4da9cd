// Process start and engine initialisation, in the engine's fixed order:
// guards first, so that a second copy leaves before it touches anything;
// then the game's files, the display and the project; the script timers
// start last, so that loading does not count as playing time. Steps whose
// subsystem does not exist on this platform say how they are stood in for.
#include <algorithm>
#include <cctype>
#include <thread>

#include "common/byte_reader.h"
#include "common/sjis.h"
#include "devtools/compiler_link.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/instance_guard.h"
#include "platform/process.h"
#include "shell/shell.h"
#include "engine/error_codes.h"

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
std::unique_ptr<NamedLock> take_startup_guard()
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (auto lock = NamedLock::try_acquire("zarven1"))
            return lock;
        sleep_real_time(10);
    }
    return nullptr;
}

void release_mutexes(Engine& e)
{
    for (auto& m : e.mutexes)
        m.reset();
}

// Another copy holds the game's guard: its window comes to the front, and
// this copy says why it ends, so that a game that "does not start" is never
// a mystery.
void another_copy_runs(Engine& e)
{
    ProcessState& p = e.proc;
    send_raise_request(p.exe_path_key);
    std::fprintf(stderr, "zarven: another copy is running from %s; its window was raised\n", p.game_folder.c_str());
    p.end_reason = "another copy is running from " + p.game_folder;
    release_mutexes(e);
}

// The paths and the keys made of them, which name the guards and the
// channel a second copy uses to raise the first one's window.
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

// The settings that both the engine's record and the files' record hold;
// the files' record starts from the engine's values so that a word a file
// does not give leaves them as they are.
template <typename From, typename To>
void copy_shared_settings(const From& from, To& to)
{
    to.allow_sse = from.allow_sse;
    to.allow_sse2 = from.allow_sse2;
    to.max_workers = from.max_workers;
    to.full_screen_resolution_change = from.full_screen_resolution_change;
    to.scaling_setting = from.scaling_setting;
    to.smooth_scaling = from.smooth_scaling;
    to.title_double_click_request = from.title_double_click_request;
}

// Reads both settings files from the executable folder into the engine
// settings and builds the save folder.
void apply_settings_files(Engine& e)
{
    PersistedSettings& s = e.settings.persisted;
    copy_shared_settings(e.settings, s);
    read_settings_files(s, e.proc.game_folder);
    copy_shared_settings(s, e.settings);
    e.proc.save_folder = save_folder_for(s.save_folder_choice, e.proc.app_data_folder, e.proc.documents_folder);
}

}  // namespace

uint32_t read_resource_offset(const std::string& executable)
{
    RandomAccessFile in;
    if (!in.open(executable) || in.size() < 12)
        return 4;
    char trailer[12];
    if (in.read_at(in.size() - 12, trailer, 12) != 12 ||
        std::string_view(trailer, 8) != std::string_view("ZV_RES\0\0", 8))
        return 4;
    return get_u32(trailer + 8);
}

namespace {

// The "ZVER" block at the resource offset: a project pack appended to the
// executable, and whether this executable is a screen saver.
void probe_appended_project(ProcessState& p)
{
    RandomAccessFile in;
    if (!in.open(p.executable_file))
        return;
    const uint64_t size = in.size();
    char block[12] = {};
    if (p.embedded_offset == 4 || size == 0 || size == p.embedded_offset)
        return;
    if (in.read_at(p.embedded_offset, block, 12) != 12 || std::string_view(block, 4) != "ZVER")
        return;
    p.pack_offset = get_u32(block + 4);
    p.screen_saver_mode = get_u32(block + 8) != 0;
    p.embedded_pack = p.packed_project = 1;
}

}  // namespace

int process_start(Engine& e)
{
    ProcessState& p = e.proc;
    p.game_folder = absolute_path(e.options.game_folder.empty() ? "." : e.options.game_folder);
    // Headless runs are for tests and automation: they share no window,
    // and several may run on one game folder at once, beside a windowed
    // copy too. They take no part in the instance guard.
    const bool guarded = !e.platform.headless();

    // Engines start one at a time, so that two copies of one game never
    // both find the game unguarded.
    if (guarded) {
        e.mutexes[0] = take_startup_guard();
        if (!e.mutexes[0])
            return 1;
    }

    set_paths(e);

    // An executable with an appended project is its own game folder and is
    // keyed by its own path, so it is probed before the keyed guard. The
    // "ZV_RES" resource is the trailer at the end of the executable; a zero
    // offset marks a damaged build.
    p.embedded_offset = read_resource_offset(p.executable_file);
    if (p.embedded_offset == 0) {
        e.platform.message_box("", "FS");
        release_mutexes(e);
        return 1;
    }
    probe_appended_project(p);
    if (p.embedded_pack) {
        p.game_folder = parent_folder(absolute_path(p.executable_file));
        p.exe_path = sjis_ascii_lower(windows_form(absolute_path(p.executable_file)));
        p.exe_folder = windows_folder_form(p.game_folder);
        p.exe_path_key = key_of(p.exe_path);
        p.exe_folder_key = key_of(p.exe_folder);
    }

    // One copy per executable path: a second copy raises the first one's
    // window and ends.
    if (guarded) {
        e.mutexes[1] = NamedLock::try_acquire(p.exe_path_key);
        if (!e.mutexes[1]) {
            another_copy_runs(e);
            return 1;
        }
    }

    // Other games may start now. Relative names of the game's files are
    // taken from the game folder, as they were from the executable's.
    e.mutexes[0].reset();
    if (!set_current_folder(p.game_folder)) {
        std::fprintf(stderr, "zarven: cannot enter the game folder %s\n", p.game_folder.c_str());
        release_mutexes(e);
        p.exit_status = 1;
        return 1;
    }

    // A screen saver is started with a letter that says what is wanted; only
    // the "/s" run shows the game.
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

    // The command-line table scripts read: the program name, then the
    // game's arguments; missing entries stay empty so that argument 1 can
    // always be compared.
    p.command_line.fill(std::string());
    p.command_line[0] = utf8_to_sjis(e.options.program_name);
    for (size_t i = 0; i < e.options.game_arguments.size() && i + 1 < p.command_line.size(); ++i)
        p.command_line[i + 1] = utf8_to_sjis(e.options.game_arguments[i]);

    // The settings files beside the executable, read once before anything
    // they shape (workers, window, pixel routines) is set up. The
    // pixel-operation variants are chosen when the graphics start.
    apply_settings_files(e);

    // The system probe. Linux is not in the Windows version table, so the
    // version code is the one of any newer system (255), which runs; the
    // workers are limited by the settings and the processors.
    p.os_version_code = 255;
    p.processor_count = int(std::max(1u, std::thread::hardware_concurrency()));
    p.worker_count = std::min(e.settings.max_workers, std::max(1, p.processor_count));
    p.desktop = e.platform.desktop();
    if (p.desktop.refresh < 60)
        p.desktop.refresh = -1;
    // No system here is older than the engine supports. The name-length
    // table of archive entries is built from the settings' value pairs
    // when the archives are mounted.

    // "/zvcfg" and "/info" as the first argument never start the game.
    const std::string arg1 = sjis_ascii_lower(p.command_line[1]);
    if (arg1 == "/zvcfg") {
        p.end_reason = "it was started with /zvcfg, for the settings tool";
        auto tool = resolve_game_path(p.game_folder, sjis("エンジン設定.exe"));
        if (!tool)
            tool = resolve_game_path(p.game_folder, sjis("エンジン設定"));
        if (tool && start_detached({*tool, "/zvcfg"}))
            return -2;
        // Without the game's own tool, zvtool beside zarven shows the
        // settings and changes them by name.
        const std::string zvtool = parent_folder(p.executable_file) + "/zvtool";
        if (!is_executable_file(zvtool) || !start_detached({zvtool, "settings", "--game", p.game_folder, "/zvcfg"}))
            std::fprintf(stderr, "zarven: the settings tool was not found in the game folder\n");
        return -2;
    }
    if (arg1 == "/info") {
        p.end_reason = "it was started with /info, for the library notices";
        vm.errors.caption = "License Information";
        report_error(e, ERROR_LICENSE_NOTICE, false);
        return -2;
    }

    // Save-data compression is built in, so the plug-in that provides it is
    // always present. The archives are inside the executable, or beside it
    // and in "pac".
    if (mount_pack_archives(e) != 0)
        return -1;

    // One copy per game folder: the folder's guard replaces the path's,
    // except for an executable with its own project, which keeps the path's
    // guard so that copies of it elsewhere may run.
    if (!e.platform.headless()) {
        if (!p.embedded_pack) {
            e.mutexes[2] = NamedLock::try_acquire(p.exe_folder_key);
            if (!e.mutexes[2]) {
                another_copy_runs(e);
                return -2;
            }
            e.mutexes[1].reset();
        }
        e.raise_channel = RaiseChannel::listen(p.exe_path_key);
    }

    // A packed project runs from the game folder; otherwise the compiler
    // link compiles the scripts and names the project folder. The engine's
    // tables are constant or made per engine, so nothing waits for the
    // compiler here.
    p.project_folder = p.game_folder;
    if (!p.packed_project && !e.files.mounts.packed_project) {
        if (link_compiler(e) != 0) {
            p.exit_status = 1;
            release_mutexes(e);
            return -1;
        }
    }
    e.files.project_folder = p.project_folder;

    // Scripts may ask whether they can write beside the project.
    p.read_only_project_folder = !folder_is_writable(p.project_folder);

    init_displays(e);
    if (load_project_config(e) != 0)
        return -1;

    // Save files go below the project folder for choice 0, whatever the
    // current folder is; the user folders of choices 1 to 3 hold a folder
    // named for the game (its title, else its folder) unless zarven.ini
    // names it, so that no two games share one.
    const std::string own_name = own_save_name(sjis_to_utf8(vm.config.title), base_name(p.game_folder));
    e.saves.folder = native_save_folder_for(e.settings.persisted.save_folder_choice, p.project_folder,
                                            p.app_data_folder, p.documents_folder, e.settings.persisted, own_name);
    // Scripts see it in the Windows form: "save\" or the whole path with
    // '\' (kept in UTF-8 like the other user folders).
    if (e.settings.persisted.save_folder_choice != 0) {
        p.save_folder = e.saves.folder;
        std::replace(p.save_folder.begin(), p.save_folder.end(), '/', '\\');
    }

    // A configured size larger than the desktop starts at half the desktop
    // in both dimensions.
    DisplayObject& main = e.displays[0];
    uint32_t width = main.width, height = main.height;
    if (width > uint32_t(p.desktop.width) || height > uint32_t(p.desktop.height)) {
        width = uint32_t(p.desktop.width / 2);
        height = uint32_t(p.desktop.height / 2);
    }
    // The scale buffer refuses widths above 8192 with the stop flag; the
    // start goes on and the engine ends at its first frame.
    set_initial_display_size(e, int32_t(width), int32_t(height));

    // The main window starts hidden: the first frame shows it when the
    // configuration's show mode asks for it.
    init_display_object(main, vm.config.title);
    main.in_use = true;
    main.window_state = 1;
    WindowOptions window;
    window.title = main.title;
    window.width = int(width);
    window.height = int(height);
    window.visible = false;
    window.sizing_border = vm.config.sizing_border != 0;
    window.framed = vm.config.framed_window != 0;
    if (!e.platform.create_main_window(window)) {
        show_notice(e, sjis("エラー"), sjis("ウィンドウが生成できませんでした。"));
        return -1;
    }
    main_window_created(e);

    // Frame pacing starts its schedule at the first frame; every controller
    // slot exists from the start.
    init_input(e);
    // The named object trees, with "W0" as the main display's root.
    if (create_object_trees(e) != 0 || init_graphics(e) != 0)
        return -1;
    // The font list and the text style slots.
    init_text(e);
    // The sound output: opened, a mode 2 game ends here without one, any
    // other game runs silent.
    if (vm.config.sound_mode != 0) {
        const bool opened = open_sound_device(e) == 1;
        const bool required = vm.config.sound_mode == 2;
        vm.config.sound_mode = opened ? 1 : 0;
        if (!opened && required)
            return -1;
    }
    p.startup_local_time = e.platform.local_time();
    // Drawing is done on the CPU: there is no Direct3D or E-mote driver to
    // choose, and no system-call library. Start-up diagnostics are not
    // written, so a stale "info.txt" would only mislead.
    if (auto info = resolve_game_path(p.game_folder, "info.txt"))
        remove_file(*info);

    // The compiled project, with "SYSTEM" at "SYSTEM_START". A project that
    // cannot load closes before its first frame.
    if (load_compiled_project(e) != 0) {
        p.exit_status = 1;
        request_close(e);
        return 1;
    }

    e.workers.start(p.worker_count);
    if (start_sound_engine(e) != 0)
        return -1;
    // The engine thread, when the configuration asks for one, is started by
    // the main loop. The engine starts windowed unless the player chose
    // full screen for this run; it goes there the way the window command
    // takes it. The script timers count from here, so that loading is not
    // playing time.
    if (e.options.start_full_screen)
        set_full_screen(e, 1);
    p.start_times.fill(e.now_ms());
    // Last, GPU drawing or the CPU; a GPU that cannot start leaves the CPU
    // drawing and the game running.
    start_gpu_drawing(e);
    return 0;
}

}  // namespace zv
