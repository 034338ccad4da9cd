// The settings files' words: each word's listed values, values a word does
// not list, short and missing files, and the save folder they choose.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "persist/persist.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

// A settings file of little-endian words: the words given, 0 elsewhere,
// `count` words long.
std::string words_file(const std::map<size_t, uint32_t>& words, size_t count = SETTINGS_FILE_WORDS)
{
    // Every byte starts at 0, so words the map leaves out read as 0; with a count below
    // SETTINGS_FILE_WORDS the file is shorter, e.g. words_file({{21, 2}}, 21) is 84 bytes and the
    // bound check drops all four bytes of word 21.
    std::string bytes(count * 4, '\0');
    // Each value goes in low byte first: 0x7777 at index 2 puts 0x77 in bytes 8 and 9 and leaves
    // bytes 10 and 11 at 0.
    for (auto [index, value] : words)
        for (size_t b = 0; b < 4 && index * 4 + b < bytes.size(); ++b)
            bytes[index * 4 + b] = char((value >> (8 * b)) & 0xFF);
    return bytes;
}

// Fills a record with values no file gives, so that "left unchanged" can be
// told apart from "set to the start value".
PersistedSettings unusual()
{
    // The texture limits are not set here, so they keep their start value, which the missing-file
    // test shows to be 0.
    PersistedSettings s;
    s.movie_backend = 7;
    s.allow_sse = false;
    s.allow_sse2 = false;
    s.max_workers = 9;
    s.full_screen_resolution_change = false;
    s.scaling_setting = 5;
    s.present_level = 6;
    s.smooth_scaling = false;
    // True here so that drawing modes 2 and 3, which set it to 0, show up as a change.
    s.gpu_presentation = true;
    s.d3d_layer_drawing = true;
    s.title_double_click_request = true;
    s.script_switch = true;
    s.mixed_vertex_processing = true;
    s.texture_bits = 8;
    s.texture_format = 99;
    s.texture_dither = false;
    s.disable_desktop_composition = true;
    s.save_folder_choice = 9;
    return s;
}

// Each setting as one comparable number, named for the failure message.
std::map<std::string, int> fields(const PersistedSettings& s)
{
    // Booleans become 0 or 1; comparing whole maps makes any unexpected change to any field fail,
    // and gtest prints every entry by name.
    return {{"movie_backend", s.movie_backend},
            {"allow_sse", s.allow_sse},
            {"allow_sse2", s.allow_sse2},
            {"max_workers", s.max_workers},
            {"full_screen_resolution_change", s.full_screen_resolution_change},
            {"scaling_setting", s.scaling_setting},
            {"present_level", s.present_level},
            {"smooth_scaling", s.smooth_scaling},
            {"gpu_presentation", s.gpu_presentation},
            {"d3d_layer_drawing", s.d3d_layer_drawing},
            {"title_double_click_request", s.title_double_click_request},
            {"script_switch", s.script_switch},
            {"mixed_vertex_processing", s.mixed_vertex_processing},
            {"texture_bits", s.texture_bits},
            {"texture_format", s.texture_format},
            {"texture_dither", s.texture_dither},
            {"disable_desktop_composition", s.disable_desktop_composition},
            {"texture_limit_large", s.texture_limit_large},
            {"texture_limit_small", s.texture_limit_small},
            {"save_folder_choice", s.save_folder_choice}};
}

// One row per tested value: the word index, the 32-bit value stored there, and just the settings
// expected to move; an empty map means the word does not list the value, so the record must stay
// as unusual() left it.
struct WordCase {
    const char* name;
    size_t word;
    uint32_t value;
    std::map<std::string, int> changed;  // the settings that differ from unusual()
};

// Word 4 is 0 in every file that does not set it, so each case gives it a
// value other than 0 unless the case is about word 4.
const WordCase engine_cases[] = {
    {"movie back end 0", 0, 0, {{"movie_backend", 0}}},
    {"movie back end 1", 0, 1, {{"movie_backend", 1}}},
    {"movie back end unlisted", 0, 2, {}},
    {"sse off", 2, 0, {}},
    {"sse on", 2, 1, {{"allow_sse", 1}}},
    {"sse unlisted", 2, 5, {}},
    {"sse2 on", 3, 1, {{"allow_sse2", 1}}},
    {"sse2 unlisted", 3, 0x100, {}},
    {"one worker", 4, 0, {{"max_workers", 1}}},
    {"workers left", 4, 1, {}},
    {"workers left for any other value", 4, 0xFFFFFFFF, {}},
    {"stored 0 changes the resolution", 6, 0, {{"full_screen_resolution_change", 1}}},
    {"stored 1 keeps the resolution", 6, 1, {}},
    {"resolution unlisted", 6, 2, {}},
    {"scaling 0 gives 1", 7, 0, {{"scaling_setting", 1}}},
    {"scaling 1 gives 2", 7, 1, {{"scaling_setting", 2}}},
    {"scaling 2 gives 3", 7, 2, {{"scaling_setting", 3}}},
    {"scaling 3 gives 0", 7, 3, {{"scaling_setting", 0}}},
    {"scaling unlisted", 7, 4, {}},
    {"drawing mode 0", 8, 0, {{"present_level", 3}, {"smooth_scaling", 1}}},
    {"drawing mode 1", 8, 1, {{"present_level", 2}, {"smooth_scaling", 1}}},
    {"drawing mode 2", 8, 2,
     {{"present_level", 1}, {"smooth_scaling", 1}, {"gpu_presentation", 0}, {"d3d_layer_drawing", 0}}},
    {"drawing mode 3", 8, 3,
     {{"present_level", 0}, {"smooth_scaling", 0}, {"gpu_presentation", 0}, {"d3d_layer_drawing", 0}}},
    {"drawing mode unlisted", 8, 4, {}},
    {"double click to the scripts", 9, 1, {}},
    {"double click maximises", 9, 0, {{"title_double_click_request", 0}}},
    {"double click unlisted", 9, 3, {}},
    {"script switch off", 10, 0, {{"script_switch", 0}}},
    {"script switch unlisted", 10, 2, {}},
    {"pure vertex processing", 12, 0, {{"mixed_vertex_processing", 0}}},
    {"vertex processing unlisted", 12, 2, {}},
    {"16-bit textures", 13, 1, {{"texture_bits", 16}, {"texture_format", 26}}},
    {"32-bit textures", 13, 0, {{"texture_bits", 32}, {"texture_format", 21}}},
    {"texture depth unlisted", 13, 2, {}},
    {"dither", 14, 1, {{"texture_dither", 1}}},
    {"dither unlisted", 14, 2, {}},
    {"composition on", 22, 0, {{"disable_desktop_composition", 0}}},
    {"composition unlisted", 22, 2, {}},
};

// A file whose every word holds a value no word lists, except the one the
// case sets: only that word's settings (and the texture limits) may change.
TEST(EngineSettingsFile, EachWordSetsOnlyItsSettingsForItsListedValues)
{
    for (const WordCase& c : engine_cases) {
        SCOPED_TRACE(c.name);
        // 0x7777 is a value no word lists, so every word except the case's own is noise that must
        // change nothing.
        std::map<size_t, uint32_t> words;
        for (size_t i = 0; i < SETTINGS_FILE_WORDS; ++i)
            words[i] = 0x7777;
        // Only the word under test loses its noise value.
        words[c.word] = c.value;
        PersistedSettings s = unusual();
        apply_engine_settings_file(s, words_file(words));
        // Neither unusual() nor any case sets the texture limits, yet 512 and 256 are expected
        // even for unlisted values, so applying the engine file sets them whatever its words hold.
        auto expected = fields(unusual());
        expected["texture_limit_large"] = 512;
        expected["texture_limit_small"] = 256;
        // Overlays the case's changes; for "drawing mode 2" that is present_level 1,
        // smooth_scaling 1, and gpu_presentation and d3d_layer_drawing both 0.
        for (auto [name, value] : c.changed)
            expected[name] = value;
        EXPECT_EQ(fields(s), expected);
    }
}

TEST(EngineSettingsFile, WordsWithoutMeaningChangeNothing)
{
    std::map<size_t, uint32_t> words;
    for (size_t i = 0; i < SETTINGS_FILE_WORDS; ++i)
        words[i] = 0x7777;
    // The reference is an all-noise file read into unusual(), not unusual() itself, so it already
    // holds the texture limits that the file always sets.
    PersistedSettings with_noise = unusual();
    apply_engine_settings_file(with_noise, words_file(words));
    // Words that no engine case covers; word 21 is among them, as only the save folder file gives
    // it a meaning.
    for (size_t w : {1, 5, 11, 15, 16, 17, 18, 19, 20, 21, 23, 24, 31}) {
        SCOPED_TRACE(w);
        auto other = words;
        // w % 2 gives the values that listed words use: 1 for odd words such as 5 and 11, and 0
        // for 16, 18, 20 and 24.
        other[w] = w % 2;
        PersistedSettings s = unusual();
        apply_engine_settings_file(s, words_file(other));
        EXPECT_EQ(fields(s), fields(with_noise));
    }
}

// Words past the end of a short file count as 0, so a file cut before word
// 8 gives drawing mode 0 and a file cut before word 4 one worker.
TEST(EngineSettingsFile, MissingWordsOfAShortFileCountAsZero)
{
    // Only the settings named in `some` are checked, since the other fields depend on which words
    // fall inside the file.
    struct Case {
        const char* name;
        std::string bytes;
        std::map<std::string, int> some;
    };
    // Empty: every word is 0, giving movie_backend 0, one worker, scaling 1 and drawing mode 0's
    // present_level 3. Cut word: 29 bytes keep word 7's low byte 3, so scaling becomes 0, while
    // word 4 = 2 is unlisted and workers stay 9. Long: the two extra words sit at indices 32 and
    // 33 and are not read, and word 7 = 2 gives scaling 3.
    const Case cases[] = {
        {"empty", "", {{"movie_backend", 0}, {"max_workers", 1}, {"scaling_setting", 1}, {"present_level", 3},
                       {"full_screen_resolution_change", 1}, {"texture_limit_large", 512}}},
        // Word 0 = 1 and the first two bytes of word 1; word 2 onwards is 0.
        {"six bytes", std::string("\x01\x00\x00\x00\x05\x05", 6), {{"movie_backend", 1}, {"allow_sse", 0}}},
        // Word 7 cut after its first byte (3): the byte counts, the rest 0.
        {"cut word", words_file({{4, 2}, {7, 3}}, 8).substr(0, 29), {{"max_workers", 9}, {"scaling_setting", 0}}},
        // A longer file is read up to its 32nd word.
        {"long", words_file({{4, 1}, {7, 2}}) + words_file({{0, 3}}, 2),
         {{"scaling_setting", 3}, {"max_workers", 9}, {"texture_limit_small", 256}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from unusual() makes a setting the file leaves alone keep its unusual value, as
        // max_workers 9 does.
        PersistedSettings s = unusual();
        apply_engine_settings_file(s, c.bytes);
        auto got = fields(s);
        for (auto [name, value] : c.some)
            EXPECT_EQ(got[name], value) << name;
    }
}

TEST(SaveFolderFile, OnlyWord21WithAChoiceFrom0To3Counts)
{
    struct Case {
        std::string bytes;
        int choice;
    };
    // Values 0 to 3 in word 21 become the choice, and 4 and 7 leave unusual()'s 9. A file that
    // sets only the neighbouring words, one cut to 21 words and an empty one all read word 21 as
    // 0, so they choose 0.
    const Case cases[] = {
        {words_file({{21, 0}}), 0},  {words_file({{21, 1}}), 1},  {words_file({{21, 2}}), 2},
        {words_file({{21, 3}}), 3},  {words_file({{21, 4}}), 9},  {words_file({{21, 7}}), 9},
        {words_file({{20, 1}, {22, 2}}), 0}, {words_file({{21, 2}}, 21), 0}, {"", 0},
    };
    for (const Case& c : cases) {
        PersistedSettings s = unusual();
        apply_save_folder_file(s, c.bytes);
        // Unlike the engine file, this file leaves the texture limits alone, so only
        // save_folder_choice may differ from unusual().
        auto expected = fields(unusual());
        expected["save_folder_choice"] = c.choice;
        // The byte count identifies the failing case, as the bytes themselves are mostly NULs.
        EXPECT_EQ(fields(s), expected) << c.bytes.size() << " bytes";
    }
}

TEST(SaveFolder, EachChoiceGivesItsFolderEndingInABackslash)
{
    // Choice 0 is a relative folder; 1 builds under the first folder argument, and 2 and 3 under
    // the second, with 3 adding My Games; every result ends in a backslash.
    EXPECT_EQ(save_folder_for(0, "/a", "/d"), "save\\");
    EXPECT_EQ(save_folder_for(1, "/a", "/d"), "/a\\TAMBRIX_SaveData\\sorvelin\\save\\");
    EXPECT_EQ(save_folder_for(2, "/a", "/d"), "/d\\TAMBRIX_SaveData\\sorvelin\\save\\");
    EXPECT_EQ(save_folder_for(3, "/a", "/d"), "/d\\My Games\\TAMBRIX_SaveData\\sorvelin\\save\\");
}

TEST(SaveFolder, UserFoldersAreNamedForTheGameUnlessTheSettingsNameThem)
{
    // Default settings name no game or maker, so the last argument supplies the game's folder
    // name.
    PersistedSettings s;
    // The native form joins with forward slashes, and choice 0 puts save under the game folder.
    EXPECT_EQ(native_save_folder_for(0, "/g", "/a", "/d", s, "Own"), "/g/save/");
    EXPECT_EQ(native_save_folder_for(1, "/g", "/a", "/d", s, "Own"), "/a/TAMBRIX_SaveData/Own/save/");
    EXPECT_EQ(native_save_folder_for(3, "/g", "/a/", "/d", s, "Own"), "/d/My Games/TAMBRIX_SaveData/Own/save/");
    // A save_game from the settings replaces the own name in the path.
    s.save_game = "Game";
    EXPECT_EQ(native_save_folder_for(2, "/g", "/a", "/d", s, "Own"), "/d/TAMBRIX_SaveData/Game/save/");
    // save_maker replaces the TAMBRIX prefix of the _SaveData folder.
    s.save_maker = "Maker";
    EXPECT_EQ(native_save_folder_for(1, "/g", "/a", "/d", s, "Own"), "/a/Maker_SaveData/Game/save/");

    struct Case {
        const char* title;
        const char* folder;
        const char* name;
    };
    // own_save_name trims spaces and a trailing dot, and turns slash, backslash and tab into
    // underscores. A blank title or ".." falls back to the folder, and when both are empty it
    // falls back to sorvelin; non-ASCII titles pass through.
    for (const Case& c : std::initializer_list<Case>{
             {"星の海", "game", "星の海"},
             {" My Game. ", "game", "My Game"},
             {"a/b\\c\td", "game", "a_b_c_d"},
             {" ", "game-folder", "game-folder"},
             {"..", "game-folder", "game-folder"},
             {"", "", "sorvelin"},
         }) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(own_save_name(c.title, c.folder), c.name);
    }
}

TEST(SettingsFiles, MissingFilesKeepTheStartValuesAndNamesMatchInAnyCase)
{
    test::TempDir dir;
    PersistedSettings s;
    // With neither file in the folder nothing is applied, so even the texture limits keep their
    // start value of 0.
    read_settings_files(s, dir.path());
    EXPECT_EQ(fields(s), fields(PersistedSettings{}));
    EXPECT_EQ(s.texture_limit_large, 0);

    // The two names are written in different mixed cases, and the checks below expect both files
    // to be read.
    std::ofstream(dir / "ZvCfg.DAT", std::ios::binary) << words_file({{4, 1}, {7, 3}, {8, 3}});
    std::ofstream(dir / "ZVSFS.dat", std::ios::binary) << words_file({{21, 2}});
    read_settings_files(s, dir.path());
    // As in the engine cases, word 7 = 3 gives scaling 0 and word 8 = 3 turns smooth scaling off;
    // word 4 = 1 leaves max_workers at its start value of 4.
    EXPECT_EQ(s.scaling_setting, 0);
    EXPECT_FALSE(s.smooth_scaling);
    EXPECT_EQ(s.max_workers, 4);
    EXPECT_EQ(s.texture_limit_large, 512);
    EXPECT_EQ(s.save_folder_choice, 2);
}

}  // namespace
}  // namespace zv
