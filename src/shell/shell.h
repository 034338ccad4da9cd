// The engine shell: process start, initialisation, the frame loop and
// shutdown. main() calls run_zarven; tests drive the pieces directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "media/media.h"

namespace zv {

// Parses `zarven [options] [--] [game arguments]` (args without the program
// name). Returns false with a message for a bad option; `exit_now` is set
// for --help and --version, with the text to print in `message`.
struct CommandLine {
    EngineOptions options;
    EngineSettings settings;
    bool exit_now = false;
    std::string message;
    // --version, and with it --verbose: the program prints its version text
    // (shell/version.h) instead of the message.
    bool show_version = false;
    bool verbose = false;
    // Which settings the command line gave, so that zarven.ini fills the rest.
    std::vector<std::string> given;
};
bool parse_command_line(const std::vector<std::string>& args, CommandLine& out);
// Applies `key = value` lines of zarven.ini for every setting the command
// line did not give. False with a message for a bad line.
bool apply_ini_file(const std::string& text, CommandLine& cl, std::string& message);
// Settings that cannot go together, once the command line and zarven.ini
// are both read. False with a message.
bool settings_agree(const CommandLine& cl, std::string& message);
std::string usage_text();
// Makes every path option absolute: a relative path given on the command
// line names a file below `start_folder` (where zarven was started), one
// from zarven.ini a file below `game_folder`. "-" (standard output) stays.
void resolve_path_options(CommandLine& cl, const std::string& start_folder, const std::string& game_folder);

// The whole process; returns the exit status.
int run_zarven(int argc, char** argv);

// Pieces of the process, in the order they run.
int process_start(Engine& e);  // 0 go on, 1 end quietly (exit 0)
int initialise_engine(Engine& e);
int main_loop(Engine& e);
bool run_frame(Engine& e);
void request_close(Engine& e);
// Pumps the window's events with the main loop's handling (also while a
// task waits for the window to become active again).
void pump_window_events(Engine& e);
// Takes a termination signal that arrived: the run is asked to end with the
// signal's status. True when one was taken now.
bool take_termination_signal(Engine& e);
// The boxes the engine draws in its own window (shell/boxes.cpp), for a run
// with a window: handed to the platform so that every box goes there.
std::unique_ptr<BoxPresenter> create_window_boxes(Engine& e);
void shutdown_engine(Engine& e);

// The attribution notice (message 100000), Shift-JIS: one paragraph for each
// open-source library this build links.
std::string attribution_notice();
// The same notice in UTF-8; without the run state (which libraries opened
// on first use this run loaded) it is the text of THIRD_PARTY_NOTICES.
std::string attribution_text(bool with_run_state = true);

// Writes every created script variable as JSON (for --dump-vars).
std::string variables_json(const Engine& e);

// The "ZV_RES" trailer at the very end of an executable: the 8 bytes
// "ZV_RES\0\0" and the u32 offset R. Without the trailer R is 4.
uint32_t read_resource_offset(const std::string& executable);

}  // namespace zv
