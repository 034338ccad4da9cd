#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/versions.h"
#include "shell/shell.h"
#include "shell/version.h"

namespace zv {

namespace {

// Settings from the command line, then zarven.ini of the game folder for
// whatever the command line left out.
bool read_settings(int argc, char** argv, CommandLine& cl, std::vector<InputEvent>& input_events, int& status)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!parse_command_line(args, cl)) {
        std::fprintf(stderr, "zarven: %s\n", cl.message.c_str());
        status = 2;
        return false;
    }
    if (cl.exit_now) {
        if (cl.show_version) {
            std::vector<std::string> libraries;
            if (cl.verbose) {
                libraries = library_versions();
                libraries.insert(libraries.begin(), "SDL2 " + sdl_library_version());
            }
            cl.message = version_text("zarven", libraries);
        }
        std::fputs(cl.message.c_str(), stdout);
        status = 0;
        return false;
    }
    std::string folder = cl.options.game_folder.empty() ? "." : cl.options.game_folder;
    if (!is_directory(folder)) {
        std::fprintf(stderr, "zarven: the game folder %s does not exist\n", folder.c_str());
        status = 1;
        return false;
    }
    if (auto ini = resolve_game_path(folder, "zarven.ini")) {
        auto text = read_whole_file(*ini);
        std::string message;
        if (text.ok() && !apply_ini_file(text.value(), cl, message)) {
            std::fprintf(stderr, "zarven: %s\n", message.c_str());
            status = 2;
            return false;
        }
    }
    if (std::string message; !settings_agree(cl, message)) {
        std::fprintf(stderr, "zarven: %s\n", message.c_str());
        status = 2;
        return false;
    }
    cl.options.program_name = argc > 0 ? argv[0] : "zarven";
    // The engine makes the game folder its current folder: every path is
    // made absolute first, an option's against the folder the command was
    // given in, zarven.ini's against the game folder it lies in.
    resolve_path_options(cl, absolute_path("."), absolute_path(folder));
    // A bad event file stops before the game starts, naming the line.
    if (!cl.options.input_file.empty()) {
        auto events = read_input_script(cl.options.input_file);
        if (!events.ok()) {
            std::fprintf(stderr, "zarven: %s\n", events.error().message.c_str());
            status = 2;
            return false;
        }
        input_events = std::move(events.value());
    }
    return true;
}

void no_picture_taken(const Engine& e, int rc)
{
    std::string reason = e.proc.end_reason;
    if (reason.empty() && (rc == -1 || e.vm.errors.stop_reported))
        reason = "an error ended it";
    std::fprintf(stderr, "zarven: no screenshot %s: the run ended before its first frame%s%s\n",
                 e.options.screenshot.c_str(), reason.empty() ? "" : ": ", reason.c_str());
}

}  // namespace

int run_zarven(int argc, char** argv)
{
    CommandLine cl;
    std::vector<InputEvent> input_events;
    int status = 0;
    if (!read_settings(argc, argv, cl, input_events, status))
        return status;

    std::unique_ptr<Platform> platform;
    if (cl.options.headless) {
        platform = create_headless_platform(cl.options.real_time, nullptr, cl.options.date);
    } else {
        std::string why;
        platform = create_sdl_platform(why);
        if (!platform) {
            std::fprintf(stderr, "zarven: no display could be opened (%s); use --headless to run without one\n",
                         why.c_str());
            return 1;
        }
    }

    bool restart = false;
    {
        // Outlives the engine, which may show a box until it is gone.
        std::unique_ptr<BoxPresenter> boxes;
        Engine e(*platform);
        // With a window, every box is drawn in it by the engine.
        if (!platform->headless()) {
            boxes = create_window_boxes(e);
            e.main_thread_platform.set_box_presenter(boxes.get());
        }
        e.termination_signals = TerminationSignals::install();
        e.options = cl.options;
        e.settings = cl.settings;
        e.input.script = std::move(input_events);
        if (process_start(e) != 0)
            return e.proc.exit_status;
        int rc = initialise_engine(e);
        if (rc == 0)
            main_loop(e);
        // The last picture is taken before shutdown releases anything. A
        // run that ended before its first frame has none to take: it says
        // why it ended instead.
        bool outputs_ok = true;
        if (!e.options.screenshot.empty()) {
            if (e.proc.frame_counter == 0)
                no_picture_taken(e, rc);
            else
                outputs_ok = write_final_screenshot(e);
        }
        if (!e.options.screenshot_window.empty() && e.proc.frame_counter > 0)
            outputs_ok = write_window_screenshot(e, e.options.screenshot_window) && outputs_ok;
        shutdown_engine(e);
        if (!e.options.dump_vars.empty()) {
            auto written = write_whole_file(e.options.dump_vars, variables_json(e));
            if (!written.ok()) {
                std::fprintf(stderr, "zarven: %s\n", written.error().message.c_str());
                outputs_ok = false;
            }
        }
        status = e.proc.exit_status;
        // A picture or a variable dump that was asked for and not written
        // fails the run, so that a test never reads a stale file.
        if (rc == -1 || e.vm.errors.stop_reported || !outputs_ok)
            status = 1;
        restart = e.proc.restart_on_exit != 0;
        for (auto& m : e.mutexes)
            m.reset();
    }
    platform.reset();
    if (restart) {
        std::vector<std::string> args(argv, argv + argc);
        args[0] = executable_file();
        start_detached(args);
    }
    return status;
}

}  // namespace zv

int main(int argc, char** argv) { return zv::run_zarven(argc, argv); }
