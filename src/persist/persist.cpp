/*
 * Reads the two settings files as 32 little-endian words each and applies chosen words to a
 * PersistedSettings, leaving a setting alone when its word holds a value not listed for it. It
 * also builds the save folder for a choice from 0 to 3 in two forms: one joined with backslashes,
 * and one as a native path joined with '/'. It also derives a game's own folder name from its
 * title or its folder name. read_settings_files applies the engine file and then the save folder
 * file, and each apply function changes only the settings its words cover.
 */
#include "persist/persist.h"

#include <array>
#include <algorithm>

#include "platform/files.h"

namespace zv {
namespace {

using Words = std::array<uint32_t, SETTINGS_FILE_WORDS>;

// The words a file supplies; those past its end count as 0, bytes past the
// 32nd word are ignored.
Words words_of(std::string_view bytes)
{
    // Byte i fills byte i%4 of word i/4, low byte first. Example: the bytes 01 02 00 00 05 give
    // w[0] = 513 and w[1] = 5.
    Words w{};
    const size_t n = std::min(bytes.size(), w.size() * 4);
    for (size_t i = 0; i < n; ++i)
        w[i / 4] |= uint32_t(static_cast<uint8_t>(bytes[i])) << (8 * (i % 4));
    return w;
}

// A word that holds 0 or 1 sets a switch; any other value leaves it.
void apply_flag(bool& setting, uint32_t word)
{
    // Example: a word of 2 leaves the setting as it was.
    if (word <= 1)
        setting = word == 1;
}

// Modes 0 to 3 give present levels 3 down to 0. Modes 2 and 3 also turn off GPU presentation and
// layer drawing, while modes 0 and 1 leave layer drawing as it was.
void apply_drawing_mode(PersistedSettings& s, uint32_t word)
{
    switch (word) {
    case 0: s.present_level = 3; s.smooth_scaling = true; s.gpu_presentation = true; break;
    case 1: s.present_level = 2; s.smooth_scaling = true; s.gpu_presentation = true; break;
    case 2:
        s.present_level = 1; s.smooth_scaling = true; s.gpu_presentation = false; s.d3d_layer_drawing = false;
        break;
    case 3:
        s.present_level = 0; s.smooth_scaling = false; s.gpu_presentation = false; s.d3d_layer_drawing = false;
        break;
    default: break;
    }
}

}  // namespace

void apply_engine_settings_file(PersistedSettings& s, std::string_view bytes)
{
    const Words w = words_of(bytes);
    if (w[0] <= 1)
        s.movie_backend = int(w[0]);
    apply_flag(s.disable_desktop_composition, w[22]);
    apply_flag(s.allow_sse, w[2]);
    apply_flag(s.allow_sse2, w[3]);
    // Only 0 changes the worker count; any other value keeps 4.
    if (w[4] == 0)
        s.max_workers = 1;
    // The word is stored inverted: 0 turns the change on and 1 turns it off.
    if (w[6] <= 1)
        s.full_screen_resolution_change = w[6] == 0;
    // The word is stored rotated: 0 gives 1, 1 gives 2, 2 gives 3 and 3 gives 0.
    static constexpr int rotated_scaling[4] = {1, 2, 3, 0};
    if (w[7] <= 3)
        s.scaling_setting = rotated_scaling[w[7]];
    apply_drawing_mode(s, w[8]);
    apply_flag(s.title_double_click_request, w[9]);
    apply_flag(s.script_switch, w[10]);
    apply_flag(s.mixed_vertex_processing, w[12]);
    if (w[13] <= 1) {
        // 1 selects 16 bits with format 26, and 0 selects 32 bits with format 21.
        s.texture_bits = w[13] == 1 ? 16 : 32;
        s.texture_format = w[13] == 1 ? 26 : 21;
    }
    apply_flag(s.texture_dither, w[14]);
    // These are set unconditionally, so any engine file that is read, even an empty one, sets
    // them.
    s.texture_limit_large = 512;
    s.texture_limit_small = 256;
}

void apply_save_folder_file(PersistedSettings& s, std::string_view bytes)
{
    const Words w = words_of(bytes);
    // Only choices 0 to 3 are taken.
    if (w[21] <= 3)
        s.save_folder_choice = int(w[21]);
}

void read_settings_files(PersistedSettings& s, const std::string& exe_folder)
{
    // An empty file is still a file: every word reads 0.
    if (auto path = resolve_game_path(exe_folder, ENGINE_SETTINGS_FILE))
        if (auto bytes = read_whole_file(*path))
            apply_engine_settings_file(s, *bytes);
    if (auto path = resolve_game_path(exe_folder, SAVE_FOLDER_SETTINGS_FILE))
        if (auto bytes = read_whole_file(*path))
            apply_save_folder_file(s, *bytes);
}

// Example: choice 3 with documents folder "D", maker "M" and game "G" gives "D\My
// Games\M_SaveData\G\save\"; any choice outside 1 to 3 gives the relative "save\".
std::string save_folder_for(int choice, std::string_view app_data_folder, std::string_view documents_folder,
                            std::string_view maker, std::string_view game)
{
    std::string game_part = "\\";
    game_part.append(maker).append("_SaveData\\").append(game).append("\\save\\");
    switch (choice) {
    case 1: return std::string(app_data_folder) + game_part;
    case 2: return std::string(documents_folder) + game_part;
    case 3: return std::string(documents_folder) + "\\My Games" + game_part;
    default: return "save\\";
    }
}

std::string native_save_folder_for(int choice, const std::string& project_folder, const std::string& app_data_folder,
                                   const std::string& documents_folder, const PersistedSettings& s,
                                   std::string_view own_name)
{
    // Appends a trailing '/' when it is missing, so the user folder and game_part join with
    // exactly one separator.
    auto folder = [](std::string f) {
        if (f.empty() || f.back() != '/')
            f += '/';
        return f;
    };
    const std::string maker = s.save_maker.empty() ? std::string(SAVE_MAKER_NAME) : s.save_maker;
    const std::string game = s.save_game.empty() ? std::string(own_name) : s.save_game;
    const std::string game_part = maker + "_SaveData/" + game + "/save/";
    switch (choice) {
    case 1: return folder(app_data_folder) + game_part;
    case 2: return folder(documents_folder) + game_part;
    case 3: return folder(documents_folder) + "My Games/" + game_part;
    // With an empty project folder the result is "./save/".
    default: return folder(project_folder.empty() ? std::string(".") : project_folder) + "save/";
    }
}

namespace {

// Replaces slashes, control characters and DEL with '_', then trims spaces and dots from both
// ends. Example: " .a/b. " gives "a_b", and a name made only of spaces and dots gives an empty
// string.
std::string folder_name_of(std::string_view name)
{
    std::string out;
    for (char c : name)
        out += c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '_' : c;
    const size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(" .") - first + 1);
}

}  // namespace

// The title is tried first, then the folder name, and the built-in name is used when both come out
// empty after cleaning.
std::string own_save_name(std::string_view title, std::string_view folder_name)
{
    for (std::string_view candidate : {title, folder_name})
        if (std::string name = folder_name_of(candidate); !name.empty())
            return name;
    return std::string(SAVE_GAME_NAME);
}

}  // namespace zv
