// The engine object: every piece of process-wide state lives here (or in the
// subsystem objects it owns), so tests can create several engines in one
// process and nothing leaks between them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "graphics/graphics.h"
#include "gpu/gpu.h"
#include "media/media.h"
#include "persist/persist.h"
#include "platform/instance_guard.h"
#include "platform/main_thread_platform.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "engine/worker_pool.h"
#include "shell/desktop.h"
#include "shell/display.h"
#include "shell/input.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/vm.h"

namespace zv {


// Settings that games built with other values need to change: the script
// key that scrambles script files and the value pairs of the archive
// name-length table.
struct EngineSettings {
    std::array<uint8_t, 4> script_key{0x4A, 0x1C, 0x93, 0xE5};
    std::vector<std::pair<int, int>> name_length_pairs = default_name_length_pairs();
    int max_workers = 4;
    // How the picture is drawn and shown (the engine settings file's words
    // 2, 3, 6, 7, 8 and 9; the start values until that file is read).
    bool allow_sse = true;
    bool allow_sse2 = true;
    bool full_screen_resolution_change = true;
    int scaling_setting = 1;  // 0 system stretch, 1 fit inside, 2 fill, 3 stretch
    bool smooth_scaling = true;
    bool title_double_click_request = false;
    // Everything the settings files hold, including the settings that only
    // scripts read or that wait for the parts of the engine that use them.
    PersistedSettings persisted;
};

struct EngineOptions {
    std::string game_folder;           // native path; empty: the current folder
    std::string program_name = "zarven";
    std::vector<std::string> game_arguments;
    bool headless = false;
    bool real_time = false;
    int64_t frames = -1;               // request close after this many frames
    std::string dump_vars;             // write the variables here at the end
    std::string screenshot;            // PNG of the main display at the end
    std::string screenshot_window;     // PNG of the main window's client area at the end
    std::vector<std::pair<int64_t, std::string>> screenshots_at;  // (frame, PNG file)
    std::string input_file;            // scripted input events
    std::string audio_out;             // WAV recording of the final mix
    std::optional<LocalTime> date;     // headless: the local time at start
    bool start_full_screen = false;    // the first mode: full screen instead of the window
    std::string text_log;              // completed messages as UTF-8 lines; "-" standard output
    std::vector<std::string> font_aliases;  // "NAME: FAMILY" lines (UTF-8)
    DrawingChoice drawing = DrawingChoice::Settings;  // --gpu, --cpu
    std::string gpu_fail;              // --gpu-fail: the GPU start step to fail
};

struct ProcessState {
    std::atomic<uint8_t> app_running{1};
    std::atomic<uint8_t> quit_requested{0};
    uint8_t restart_on_exit = 0;
    uint8_t engine_thread_mode = 0;
    uint8_t embedded_pack = 0;
    uint8_t packed_project = 0;
    uint8_t screen_saver_mode = 0;
    std::atomic<uint8_t> suspend_frames{0};
    uint64_t frame_counter = 0;
    uint64_t pass_counter = 0;
    int32_t rerun_pass = 0;
    uint8_t os_version_code = 255;  // any system not in the Windows table runs
    int processor_count = 1;
    int worker_count = 1;
    DesktopInfo desktop;
    std::array<uint32_t, 4> start_times{};
    // The main window has the focus; the inactive-window pause reads it.
    std::atomic<bool> main_window_active{true};
    LocalTime startup_local_time;
    std::array<std::string, 9> command_line;  // program name first; missing entries empty
    uint32_t embedded_offset = 0;   // the "ZV_RES" value R
    uint32_t pack_offset = 0;       // offset of the appended pack relative to R
    std::string executable_file;    // native path of the running executable
    std::string exe_path;           // Windows form, lower-cased: the key source
    std::string exe_folder;         // Windows form, ends in '\'
    std::string exe_path_key;
    std::string exe_folder_key;
    std::string game_folder;        // native path; stands for the executable folder
    std::string project_folder;     // native path
    std::string app_data_folder;
    std::string documents_folder;
    // Where saves go, from the save folder settings file; always ends in '\'.
    std::string save_folder = "save\\";
    bool read_only_project_folder = false;
    int8_t engine_thread_state = -1;
    std::mutex process_lock;
    int exit_status = 0;
    // The termination signal that ended the run (0: none).
    int end_signal = 0;
    // Why the run ended early, for a run that ends before its first frame
    // (empty when nothing but an error report says why).
    std::string end_reason;
    bool skip_drawing = false;  // the last frame was late: this one does not draw
    int directx_version = 9;  // the engine's own drawing stands in for Direct3D 9
};

// Calls that a lower room makes into a higher one: the VM reads files through
// the lookup and pumps window events, error reports show the cursor and the
// library notice, image loading restarts the frame clock. The engine's
// constructor (engine/engine.cpp, linked above every room) installs them, so
// that no room links against a room above it.
struct EngineHooks {
    LookupStatus (*read_file)(const Engine& e, std::string_view name, Bytes& out) = nullptr;
    void (*pump_window_events)(Engine& e) = nullptr;
    void (*show_cursor_now)(Engine& e) = nullptr;
    void (*cursor_on_desktop)(Engine& e, int& x, int& y) = nullptr;
    std::string (*attribution_notice)() = nullptr;
    void (*restart_frame_clock)(Engine& e) = nullptr;
    // The system variables that the shell serves: input slots and the list
    // of files dropped on the window.
    std::optional<int64_t> (*read_input_variable)(Engine& e, uint32_t number, int64_t index) = nullptr;
    bool (*write_input_variable)(Engine& e, uint32_t number, int64_t index, int op, int64_t value) = nullptr;
    std::optional<std::string> (*dropped_file)(Engine& e, int64_t index) = nullptr;
    int64_t (*dropped_file_count)(Engine& e) = nullptr;
    void (*set_dropped_file_count)(Engine& e, int64_t count) = nullptr;
    // The window's signal variables (117 to 120 and the like), and the
    // screen size the system-settings command asks for.
    int64_t* (*window_signal)(Engine& e, uint32_t number) = nullptr;
    void (*request_screen_size)(Engine& e, int32_t width, int32_t height) = nullptr;
    // The text line of the image command, drawn by the text room.
    void (*draw_text_line)(Engine& e, ObjectNode* layer, int64_t slot, std::string_view text, int64_t x, int64_t y,
                           int spread) = nullptr;
    // The message text display of a task whose text wait is set.
    void (*advance_message)(Engine& e, TaskRecord& task) = nullptr;
    // An E-mote image for a layer, handed to the media room. 0, or -1.
    int (*open_emote_image)(Engine& e, std::unique_ptr<EmoteAttachment>& attachment, std::string_view file_name,
                            std::string_view data) = nullptr;
    // GPU layer drawing, in the GPU room: the layer command's upload (-1
    // absent), direct frame source (-1 absent) and draw-now arguments (0 or
    // -1); the frame of GPU layers drawn before composition (true when it
    // drew); the picture the GPU presents of a canvas (false: none).
    int (*gpu_layer_update)(Engine& e, ObjectNode* node, const std::string& path, int64_t upload, int64_t direct,
                            bool draw_now) = nullptr;
    bool (*draw_gpu_frame)(Engine& e) = nullptr;
    bool (*gpu_picture)(Engine& e, const PixelImage& canvas, PixelImage& out) = nullptr;
    // The image command's GPU hand-offs: refill the destination's tiles from
    // the source, or (snapshot) draw the source and read it back into the
    // destination.
    void (*gpu_image_handoff)(Engine& e, ObjectNode* source, ObjectNode* destination, bool snapshot) = nullptr;
};

struct Engine {
    // Also installs the hooks and every room's command handlers.
    explicit Engine(Platform& p);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // The platform as the engine uses it: calls of the engine thread are
    // carried out by the main thread (the thread that made the engine).
    MainThreadPlatform main_thread_platform;
    Platform& platform;
    EngineHooks hooks;
    // Before the trees: E-mote players live with their layers and are
    // released into it.
    MediaState media;
    EngineOptions options;
    EngineSettings settings;
    ProcessState proc;
    std::array<DisplayObject, 4> displays{};
    DisplayState display;
    InputState input;
    DesktopState desk;
    GraphicsState graphics;
    // Before the trees: layers release their textures into a device that
    // is still there.
    GpuState gpu;
    TextState text;
    FileLookup files;
    VmState vm;
    SaveState saves;
    // After the trees: it goes first, so the sound thread ends before them.
    SoundState sound;
    WorkerPool workers;
    std::array<std::unique_ptr<NamedLock>, 3> mutexes;
    std::unique_ptr<RaiseChannel> raise_channel;
    // Installed by the process (not by engines made in tests).
    std::unique_ptr<TerminationSignals> termination_signals;

    bool quit_requested() const { return proc.quit_requested.load(std::memory_order_relaxed) != 0; }
    void set_quit_requested() { proc.quit_requested.store(1, std::memory_order_relaxed); }
    uint32_t now_ms() { return platform.clock().now_ms(); }
};

// The undefined-command handler that every slot holds until its command exists.
int cmd_undefined(Engine& e);
// Fills the handler table from the commands this build implements.
void install_command_handlers(VmState& vm);

}  // namespace zv
