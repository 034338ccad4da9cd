// The engine's construction, linked above every room: it wires the calls
// that lower rooms make into higher ones and installs every room's command
// handlers, so that each room's own library links only against the rooms
// below it.
#include <cstdio>

#include "engine/engine.h"
#include "shell/shell.h"

namespace zv {

namespace {

LookupStatus read_through_lookup(const Engine& e, std::string_view name, Bytes& out)
{
    return e.files.read(name, out);
}

}  // namespace

Engine::Engine(Platform& p) : main_thread_platform(p), platform(main_thread_platform)
{
    // The lookup reports archive failures itself, through the engine.
    files.report = [this](int code, bool stop, std::initializer_list<FormatArg> args) {
        report_error(*this, code, stop, args);
    };
    files.warn = [](std::string_view line) {
        std::fprintf(stderr, "zarven: %.*s\n", int(line.size()), line.data());
    };
    hooks.read_file = &read_through_lookup;
    hooks.pump_window_events = &zv::pump_window_events;
    hooks.show_cursor_now = &zv::show_cursor_now;
    hooks.cursor_on_desktop = &zv::cursor_on_desktop;
    hooks.attribution_notice = &zv::attribution_notice;
    hooks.restart_frame_clock = &zv::restart_frame_clock;
    hooks.read_input_variable = &zv::read_input_variable;
    hooks.write_input_variable = &zv::write_input_variable;
    hooks.dropped_file = &zv::dropped_file;
    hooks.dropped_file_count = &zv::dropped_file_count;
    hooks.set_dropped_file_count = &zv::set_dropped_file_count;
    hooks.window_signal = &zv::window_signal;
    hooks.request_screen_size = &zv::request_screen_size;
    hooks.advance_message = &zv::advance_message;
    hooks.open_emote_image = &zv::open_emote_image;
    hooks.draw_text_line = &zv::draw_text_line;
    hooks.gpu_layer_update = &zv::gpu_layer_update;
    hooks.draw_gpu_frame = &zv::draw_gpu_frame;
    hooks.gpu_picture = &zv::gpu_picture;
    hooks.gpu_image_handoff = &zv::gpu_image_handoff;
    install_command_handlers(vm);
}

Engine::~Engine() = default;

}  // namespace zv
