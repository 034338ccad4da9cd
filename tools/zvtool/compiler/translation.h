// The translator's tools: the texts a player reads, taken out of a compiled
// game as a gettext template, and a translation put back into the compiled
// scripts (changed in place, nothing else moves).
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/decode.h"
#include "compiler/po.h"

namespace zv::compiler {

// One string literal a player reads: in the code of an argument that shows
// text (message text, the image command's text, menus, captions, dialogs).
struct TextSite {
    uint32_t script = 0;
    uint32_t instruction = 0;
    uint32_t record = 0;  // position of the argument record in the instruction
    size_t offset = 0;    // of the "M" token in the record's code
    std::string sjis;     // the text as the engine reads it
    std::string context;  // "SCRIPT:LINE", or "zvcfg.zbn" for the window title
    std::string what;     // the command and argument, for the translator
};

struct GameText {
    ProjectFiles files;
    std::set<std::string> loose;  // names served by loose files
    std::array<uint8_t, 4> key{};
    writer::Config config;
    std::vector<std::string> names;  // script names (Shift-JIS)
    std::vector<DecodedScript> scripts;
    std::vector<TextSite> sites;
};

// Reads a game's compiled project and finds its texts.
bool load_game_text(const std::string& game_folder, const std::array<uint8_t, 4>& key, GameText& out,
                    std::string& error);
// Finds the texts of an already read project.
bool find_game_text(ProjectFiles files, const std::array<uint8_t, 4>& key, GameText& out, std::string& error);

// The gettext template: one entry per text and context, in UTF-8.
std::string extract_template(const GameText& game, const std::string& project_name);

struct ApplyOptions {
    // Texts with characters that have no Shift-JIS form get the closest
    // form (warnings) instead of failing (errors).
    bool closest = false;
};
struct ApplyResult {
    ProjectFiles changed;  // the compiled files that differ from the game's
    size_t translated = 0;
    std::vector<std::string> errors;    // "LINE: message", LINE in the PO file
    std::vector<std::string> warnings;  // likewise
};
void apply_translation(const GameText& game, const PoFile& po, const ApplyOptions& options, ApplyResult& out);

// Entries whose placeholders or control codes differ from the original, and
// texts that need more lines than the original in their message layer.
std::vector<std::string> check_translation(const GameText& game, const PoFile& po);

// The Shift-JIS form of UTF-8 text with each character that has none
// replaced by its closest form (accents dropped, typographic quotes and
// dashes made plain, '?' otherwise); `replaced` lists those characters.
std::string closest_sjis(std::string_view utf8, std::vector<std::string>& replaced);

}  // namespace zv::compiler
