// The zarven script compiler: turns a folder of ".zvs" sources and its
// "project.zvp" into a compiled project (every file of "zvbin"), and the
// disassembler that shows a compiled project again as text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvwriter/writer.h"

namespace zv::compiler {

// One error, with a 1-based line and column in a source file (UTF-8 name
// relative to the source folder).
struct Diagnostic {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
};
// "FILE:LINE:COLUMN: message".
std::string format_diagnostic(const Diagnostic& d);

// The sources of a project: relative path (UTF-8, '/' separators) to
// contents. Scripts are the entries ending in ".zvs", numbered in path
// order; any entry may be included. "project.zvp" is the settings file.
using SourceSet = std::map<std::string, std::string>;

struct CompileResult {
    bool ok = false;
    writer::Project project;
    std::vector<Diagnostic> errors;
};

// `folder_name` is the default window title. `commands` is the command table
// the names are resolved against and that is written into "zvc.zbn".
CompileResult compile(const SourceSet& sources, const std::string& folder_name,
                      const std::vector<writer::Command>& commands);

// Reads every file below `source_folder` into a SourceSet; false with a
// message in `error` when the folder cannot be read.
bool read_source_folder(const std::string& source_folder, SourceSet& out, std::string& error);

// The command table the compiler writes by default.
const std::vector<writer::Command>& default_commands();

// Disassembles the compiled project below `game_folder`: every script, or
// only the one whose number or name is `script` (when not empty), with the
// given script key. Returns the text (UTF-8), or false with `error` set.
bool disassemble_folder(const std::string& game_folder, const std::string& script, const uint8_t key[4],
                        std::string& text, std::string& error);

// Disassembles one script file, given the contents of "zvc.zbn" and
// "zvl.zbn" (the labels of the script are shown where they point).
bool disassemble_script(const std::string& command_file, const std::string& label_file, uint32_t script_number,
                        const std::string& script_file, const uint8_t key[4], std::string& text, std::string& error);

// The files of a compiled project as (name in the plain form with '\'
// separators, contents), like writer::project_files.
using ProjectFiles = std::vector<std::pair<std::string, Bytes>>;

// Reads the compiled project of `game_folder` as the engine finds it (loose
// "zvbin" files first, then the archives with their update archives).
// `loose`, when given, gets the names of the files that came from loose
// files (which the engine prefers to any archive entry).
bool read_compiled_project(const std::string& game_folder, ProjectFiles& out, std::string& error,
                           std::vector<std::string>* loose = nullptr);

// Writes a compiled project back as a source folder (scripts, their labels
// and declarations, "project.zvp") that `compile` turns into the same
// scripts, labels and declarations. Statements are used where they give the
// same bytes, `raw` instructions and labels elsewhere. `notes` gets what
// cannot come out the same (script names that are not file names, a script
// file laid out differently).
bool disassemble_to_source(const ProjectFiles& files, const std::array<uint8_t, 4>& key, SourceSet& out,
                           std::vector<std::string>& notes, std::string& error);

// Shows expression code (postfix tokens) as infix text (UTF-8); script
// variables appear as "var1000", system variables by their names.
std::string expression_to_text(std::string_view code);

}  // namespace zv::compiler
