// The file command and the path rules it shares with tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct Engine;

// '/' becomes '\' at character starts (a Shift-JIS trail byte is never
// touched); a folder gets a trailing '\'.
std::string clean_file_path(std::string_view path, bool folder);
// The native path of a cleaned game path: below the game folder, or from
// the root when it starts with '\'.
std::string native_game_path(const Engine& e, std::string_view cleaned);
// Program parameters split at blanks, double quotes grouping.
std::vector<std::string> split_program_parameters(std::string_view text);

// Saves the layer named by arguments 10 and 11 as BMP, PNG or JPEG
// (arguments 12 to 14 and 9) under `main_path`. 0, or -1 on failure.
int save_layer_image(Engine& e, const std::string& main_path);
// Preloads `main_path` as an image into the cache group argument 15 gives
// and as a sound into the group of argument 16; groups outside 1..4 are
// ignored and a missing file preloads nothing. 0, or -1 after a report.
int preload_named_file(Engine& e, const std::string& main_path);

}  // namespace zv
