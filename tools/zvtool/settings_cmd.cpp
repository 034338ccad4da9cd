// zvtool settings: reads and writes the engine settings files "zvcfg.dat"
// and "zvsfs.dat" of a game folder by word name.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "persist/persist.h"
#include "platform/durable_files.h"
#include "platform/files.h"

namespace {

// Shows and changes the word-sized settings in a game's zvcfg.dat and zvsfs.dat by name, using the
// WORDS table of name, file, word index and allowed range. Each WORD=VALUE is checked against the
// table first. Then both files are opened, the changes are written into their bytes, each changed
// file is replaced durably, and every word is listed with its stored value. A missing file gets an
// image built from the table's fresh values before its first change.
struct Word {
    const char* name;
    bool save_folder_file;  // zvsfs.dat, else zvcfg.dat
    int index;
    uint32_t highest;       // the values a word lists: 0 to highest
    uint32_t fresh;         // the value a new file gets, which keeps the start value
    const char* meaning;
};

// A new file holds values that reproduce the start values, except the
// drawing mode, which has no value for them: it gets 2, drawing on the CPU
// with smooth scaling.
constexpr Word WORDS[] = {
    {"movie-backend", false, 0, 1, 1, "0 device player, 1 filter graph"},
    {"sse", false, 2, 1, 1, "allow the SSE pixel routines"},
    {"sse2", false, 3, 1, 1, "allow the SSE2 pixel routines"},
    {"workers", false, 4, 1, 1, "0 one worker thread, 1 up to four"},
    {"resolution-change", false, 6, 1, 0, "full screen: 0 changes the display resolution, 1 keeps it"},
    {"scaling", false, 7, 3, 0, "0 fit inside, 1 fill, 2 stretch, 3 system stretch"},
    {"drawing-mode", false, 8, 3, 2, "0, 1 GPU presentation; 2 CPU smooth; 3 CPU plain"},
    {"title-double-click", false, 9, 1, 0, "hand a title-bar double click to the scripts"},
    {"script-switch", false, 10, 1, 0, "the switch scripts read (system variable 121)"},
    {"mixed-vertex", false, 12, 1, 0, "mixed vertex processing"},
    {"texture-16bit", false, 13, 1, 0, "16-bit textures"},
    {"texture-dither", false, 14, 1, 1, "dither 16-bit textures"},
    {"desktop-composition-off", false, 22, 1, 0, "switch off desktop composition"},
    {"save-folder", true, 21, 3, 0, "0 save/ in the game, 1 data folder, 2 documents, 3 documents/My Games"},
};

struct SettingsFile {
    std::string path;
    bool exists = false;
    std::string bytes;

    // A word beyond the end of a short file reads as 0; for example, index 22 needs at least 92
    // bytes.
    uint32_t word(int i) const
    {
        return size_t(i) * 4 + 4 <= bytes.size() ? zv::get_u32(bytes.data() + i * 4) : 0;
    }
};

// An existing file keeps the path it was found at even when it cannot be read, and then counts as
// missing. A file that is not found gets a path for writing, built from the game folder and the
// name.
SettingsFile open_file(const std::string& game, std::string_view name)
{
    SettingsFile f;
    if (auto found = zv::resolve_game_path(game, name)) {
        f.path = *found;
        if (auto data = zv::read_whole_file(*found)) {
            f.exists = true;
            f.bytes = std::move(*data);
        }
    } else {
        f.path = zv::native_path_for_writing(game, name);
    }
    return f;
}

}  // namespace

// settings [--game DIR] [WORD=VALUE ...]
int settings_command(int argc, char** argv)
{
    std::string game = ".";
    std::vector<std::pair<const Word*, uint32_t>> changes;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--game" && i + 1 < argc) {
            game = argv[++i];
            continue;
        }
        // The engine passes its own "/zvcfg" along; it asks for nothing more.
        if (arg == "/zvcfg")
            continue;
        const size_t eq = arg.find('=');
        const Word* word = nullptr;
        // The whole text before '=' must equal a name, so sse2=1 never selects sse.
        for (const Word& w : WORDS)
            if (eq != std::string::npos && arg.compare(0, eq, w.name) == 0 && eq == std::string(w.name).size())
                word = &w;
        char* end = nullptr;
        const unsigned long value = word ? std::strtoul(arg.c_str() + eq + 1, &end, 10) : 0;
        // A missing or non-numeric value, trailing characters, or a value above the word's highest
        // are refused with the word list and status 2. For example, scaling=4 fails because its
        // highest is 3.
        if (!word || end == arg.c_str() + eq + 1 || *end || value > word->highest) {
            std::fprintf(stderr, "zvtool settings: '%s' is not WORD=VALUE with one of these words:\n", arg.c_str());
            for (const Word& w : WORDS)
                std::fprintf(stderr, "  %-24s 0..%u  %s\n", w.name, w.highest, w.meaning);
            return 2;
        }
        changes.emplace_back(word, uint32_t(value));
    }
    // The array is indexed by save_folder_file, so 0 is zvcfg.dat and 1 is zvsfs.dat.
    SettingsFile files[2] = {open_file(game, zv::ENGINE_SETTINGS_FILE), open_file(game, zv::SAVE_FOLDER_SETTINGS_FILE)};
    bool changed[2] = {false, false};
    for (auto [w, value] : changes) {
        SettingsFile& f = files[w->save_folder_file];
        // Only the first change to a missing file builds the fresh image, so later changes to the
        // same file keep the earlier ones.
        if (!changed[w->save_folder_file] && !f.exists) {
            f.bytes.assign(zv::SETTINGS_FILE_WORDS * 4, '\0');
            for (const Word& other : WORDS)
                if (other.save_folder_file == w->save_folder_file)
                    zv::set_u32(f.bytes.data() + other.index * 4, other.fresh);
        }
        // An existing file shorter than the full word count is padded with zeros, so the written
        // index stays inside the bytes.
        if (f.bytes.size() < zv::SETTINGS_FILE_WORDS * 4)
            f.bytes.resize(zv::SETTINGS_FILE_WORDS * 4, '\0');
        // When the same word is given twice, the later value is the one stored.
        zv::set_u32(f.bytes.data() + w->index * 4, value);
        changed[w->save_folder_file] = true;
    }
    for (int k = 0; k < 2; ++k) {
        if (!changed[k])
            continue;
        // zvcfg.dat is written before zvsfs.dat. A failure returns 1 at once, so if the first
        // write fails the second file is not tried.
        if (zv::Status s = zv::replace_file_durably(files[k].path, files[k].bytes); !s) {
            std::fprintf(stderr, "zvtool settings: %s\n", s.error().message.c_str());
            return 1;
        }
        // The file is marked as existing so the listing below shows the values just written.
        files[k].exists = true;
    }
    for (int k = 0; k < 2; ++k)
        std::printf("%s: %s\n", k ? "zvsfs.dat" : "zvcfg.dat", files[k].exists ? files[k].path.c_str() : "(none: start values)");
    // A missing file lists its words as -, matching the "(none: start values)" line above.
    for (const Word& w : WORDS) {
        const SettingsFile& f = files[w.save_folder_file];
        if (f.exists)
            std::printf("%-24s %u\n", w.name, f.word(w.index));
        else
            std::printf("%-24s -\n", w.name);
    }
    return 0;
}
