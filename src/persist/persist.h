// The player's machine-specific settings: two files of 32 little-endian
// 32-bit words beside the executable, written by the settings tool and read
// once at start-up. Every byte string is a valid settings file: a short file
// supplies the words it has, a value a word does not list leaves its setting
// alone, so reading never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "persist/save_file.h"

namespace zv {

inline constexpr size_t SETTINGS_FILE_WORDS = 32;
inline constexpr std::string_view ENGINE_SETTINGS_FILE = "zvcfg.dat";
inline constexpr std::string_view SAVE_FOLDER_SETTINGS_FILE = "zvsfs.dat";
// The build's maker and game names, which place the save folder inside a
// user folder.
inline constexpr std::string_view SAVE_MAKER_NAME = "TAMBRIX";
inline constexpr std::string_view SAVE_GAME_NAME = "sorvelin";

// Every setting of both files, at its start value until a file says more.
// Settings nothing in this engine uses yet are kept so that the engine's
// later parts find them read.
struct PersistedSettings {
    int movie_backend = 1;                      // word 0: 0 device player, 1 filter graph
    bool allow_sse = true;                      // word 2
    bool allow_sse2 = true;                     // word 3
    int max_workers = 4;                        // word 4: 0 limits it to 1
    bool full_screen_resolution_change = true;  // word 6, stored inverted
    int scaling_setting = 1;                    // word 7, stored rotated
    // Word 8, the drawing mode.
    int present_level = 0;
    bool smooth_scaling = true;
    bool gpu_presentation = false;
    bool d3d_layer_drawing = false;
    bool title_double_click_request = false;    // word 9
    bool script_switch = false;                 // word 10, read by scripts
    bool mixed_vertex_processing = false;       // word 12
    int texture_bits = 32;                      // word 13
    int texture_format = 21;                    // word 13: 21 A8R8G8B8, 26 A4R4G4B4
    bool texture_dither = true;                 // word 14
    bool disable_desktop_composition = false;   // word 22
    // 512 and 256 once the engine settings file was read, 0 without it.
    int texture_limit_large = 0;
    int texture_limit_small = 0;
    int save_folder_choice = 0;                 // the save folder file's word 21
    // The names the save folder is made of; zarven.ini may set them so that
    // saves land where another build of the game put them. Empty: the
    // engine's maker name, and the game's own name, so that no two games
    // share a save folder.
    std::string save_maker;
    std::string save_game;
};

// Applies the bytes of an engine settings file (zvcfg.dat) to `s`.
void apply_engine_settings_file(PersistedSettings& s, std::string_view bytes);
// Applies the bytes of a save folder settings file (zvsfs.dat) to `s`.
void apply_save_folder_file(PersistedSettings& s, std::string_view bytes);

// Reads both files from `exe_folder` (names matched case-insensitively); a
// file that is missing or cannot be read changes nothing.
void read_settings_files(PersistedSettings& s, const std::string& exe_folder);

// The save folder for a choice, always ending in '\': "save\" relative to
// the current folder for 0, else the application-data (1) or documents
// folder (2; 3 adds "\My Games") followed by "\<maker>_SaveData\<game>\save\".
// The user folders are passed as the engine stores them.
std::string save_folder_for(int choice, std::string_view app_data_folder, std::string_view documents_folder,
                            std::string_view maker = SAVE_MAKER_NAME, std::string_view game = SAVE_GAME_NAME);

// The same folder as a native path ending in '/', where the files go:
// "save/" below the project folder for choice 0, else below the user
// folder (native paths), with the maker and game names of `s`; the game's
// own name `own_name` stands in for a game name `s` does not give.
std::string native_save_folder_for(int choice, const std::string& project_folder, const std::string& app_data_folder,
                                   const std::string& documents_folder, const PersistedSettings& s,
                                   std::string_view own_name);

// A game's own name as a folder name: its title (UTF-8) with the characters
// no folder name may hold ('/', '\', control characters) as '_' and the
// spaces and dots at its ends removed; else the name of its game folder;
// else the built-in game name.
std::string own_save_name(std::string_view title, std::string_view folder_name);

}  // namespace zv
