// Movies, Flash and E-mote end to end: the commands keep and return their
// state, the MPEG kind test reads the first bytes of files the test writes,
// unplayable movies report without stopping the script, and each missing
// outside player is announced once per run.
#include <gtest/gtest.h>

#include "e2e/run_zarven.h"

using namespace zv;
using namespace zv::test;

namespace {

// Test game with a fixed 128 by 32 project and helpers for the tests below. Globals are read back
// by number, starting at 1000 in declaration order, and messages are counted in the run's error
// output.
struct MediaGame : ScriptGame {
    using ScriptGame::ScriptGame;

    // The project's 128 by 32 size is what a movie or Flash rectangle falls back to. That is why
    // fields left unset read back as 128 and 32.
    void script(const std::string& text) const
    {
        ScriptGame::source("project.zvp", "width = 128\nheight = 32\n");
        ScriptGame::source("main.zvs", text);
    }
    // Gives the dump text of one variable, such as "[10]" for an integer or "[\"\"]" for an empty
    // string. Tests compare this text as it is.
    std::string value(int number) const { return vars.values(uint32_t(number)); }
    // The next search starts one past the last match, so overlapping matches each count. Tests use
    // an exact count of 1 to check that a message is reported once, not once per frame or per
    // request.
    size_t count(std::string_view what) const
    {
        size_t n = 0;
        for (size_t at = run.err.find(what); at != std::string::npos; at = run.err.find(what, at + 1))
            ++n;
        return n;
    }
};

}  // namespace

// Globals map in order: x to 1000 through first to 1014. The query results are checked against
// that numbering in the table below.
TEST(Media, MovieRectangleVolumeAndKinds)
{
    MediaGame g("media_movie");
    // clip.mpg and m1.mpg share their first four bytes and differ in the fifth. The kind query is
    // expected to give 2 for the first and 1 for the second.
    g.file("clip.mpg", std::string("\x00\x00\x01\xBA\x44", 5) + "rest");
    g.file("m1.mpg", std::string("\x00\x00\x01\xBA\x21", 5));
    // A file that does not begin like the MPEG files gives kind 255. A file that does not exist
    // ("nothing.mpg") gives 0.
    g.file("other.avi", "RIFF....AVI ");
    // The first file name is written "Clip.MPG" while the file on disk is "clip.mpg", and no error
    // is expected. The second movie_control gives only y, so x, width and height go back to 0 and
    // the project size, while the volume stays 128.
    g.script(R"(
global int x, y, w, h, vol, x2, y2, w2, h2, k2, k1, k0, k255, vol2, first
*SYSTEM_START
movie_control file="Clip.MPG" x=10 y=20 width=30 height=40 volume=128
movie_query x=1 result=&x
movie_query y=1 result=&y
movie_query width=1 result=&w
movie_query height=1 result=&h
movie_query volume=1 result=&vol
movie_control file="clip.mpg" y=5
movie_query x=1 result=&x2
movie_query y=1 result=&y2
movie_query width=1 result=&w2
movie_query height=1 result=&h2
movie_query mpeg_kind="clip.mpg" result=&k2
movie_query mpeg_kind="M1.mpg" result=&k1
movie_query mpeg_kind="nothing.mpg" result=&k0
movie_query mpeg_kind="other.avi" result=&k255
movie_stop
movie_query volume=1 result=&vol2
movie_control file="clip.mpg"
movie_query volume=1 width=1 result=&first
end_program
)");
    // play returns false only when the script fails to compile. The compiler's output is then
    // shown and the test stops.
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    const std::pair<int, const char*> expected[] = {
        {1000, "[10]"}, {1001, "[20]"}, {1002, "[30]"}, {1003, "[40]"}, {1004, "[128]"},
        // A new file resets what this instruction does not give.
        {1005, "[0]"}, {1006, "[5]"}, {1007, "[128]"}, {1008, "[32]"},
        {1009, "[2]"}, {1010, "[1]"}, {1011, "[0]"}, {1012, "[255]"},
        {1013, "[256]"},  // the stop restores the volume
        {1014, "[128]"},  // the first selector in order (width) wins over the volume
    };
    for (const auto& [number, text] : expected)
        EXPECT_EQ(g.value(number), text) << number;
    // No error may appear at all, not even for the kind query on a missing file.
    EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
}

// Each case must report its error once, write 0 into the playing flag and still reach the next
// line.
TEST(Media, MoviesThatCannotPlayReportAndTheScriptGoesOn)
{
    const std::pair<const char*, const char*> cases[] = {
        {"movie_control play=1", "[error 101510]"},
        // No decoder reads this file.
        {"movie_control file=\"clip.mpg\" play=1", "[error 101520]"},
    };
    // Each case gets a fresh game, so one case's messages cannot be counted in the other's output.
    for (const auto& [command, error] : cases) {
        SCOPED_TRACE(command);
        MediaGame g("media_unplayable");
        g.file("clip.mpg", "not a movie");
        // playing starts at -1, so reading 0 proves the query wrote it. after is set only if the
        // script ran past the failed command.
        g.script(std::string("global int playing = -1\nglobal int after\n*SYSTEM_START\n") + command +
                 "\nmovie_query playing=1 result=&playing\nafter = 1\nend_program\n");
        ASSERT_TRUE(g.play(30)) << g.compile.err;
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.count(error), 1u) << g.run.err;
        EXPECT_EQ(g.value(1000), "[0]");
        EXPECT_EQ(g.value(1001), "[1]");
    }
}

// Only the message and the file's name are checked. The run's status is left unchecked here.
TEST(Media, MissingMovieFileStopsWithItsName)
{
    MediaGame g("media_missing");
    g.script("global int after\n*SYSTEM_START\nmovie_control file=\"gone.mpg\"\nafter = 1\nend_program\n");
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.count("[error 104060]"), 1u) << g.run.err;
    EXPECT_NE(g.run.err.find("gone.mpg"), std::string::npos) << g.run.err;
}

// The file holds only three bytes, so no frame is ever shown. Total frames, playing, variable and
// current frame stay 0 even after two play requests.
TEST(Media, FlashKeepsItsStateAndEndsAtOnce)
{
    MediaGame g("media_flash");
    g.file("intro.swf", "FWS");
    g.script(R"(
global int frames_before, x, y, w, h, value, frames, playing, variable, current, value_after, w_after
*SYSTEM_START
flash_query total_frames=1 result=&frames_before
flash_control file="Intro.swf" x=4 value=77 play=1
flash_control play=1
flash_query x=1 result=&x
flash_query y=1 result=&y
flash_query width=1 result=&w
flash_query height=1 result=&h
flash_query value=1 result=&value
flash_query total_frames=1 result=&frames
flash_query playing=1 result=&playing
flash_query variable=1 result=&variable
flash_query current_frame=1 result=&current
flash_control width=50
flash_close
flash_query value=1 result=&value_after
flash_query width=1 result=&w_after
end_program
)");
    // Globals map in order: frames_before to 1000 through w_after to 1011.
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    const std::pair<int, const char*> expected[] = {
        {1000, "[0]"}, {1001, "[4]"}, {1002, "[0]"}, {1003, "[128]"}, {1004, "[32]"}, {1005, "[77]"},
        {1006, "[0]"}, {1007, "[0]"}, {1008, "[0]"}, {1009, "[0]"},
        {1010, "[0]"},   // the close forgets the kept value
        {1011, "[50]"},  // but not the rectangle
    };
    for (const auto& [number, text] : expected)
        EXPECT_EQ(g.value(number), text) << number;
    // Two play requests still give a single notice. The search uses the lower-case name although
    // the script wrote "Intro.swf".
    EXPECT_EQ(g.count("Flash movies cannot be shown"), 1u) << g.run.err;
    EXPECT_NE(g.run.err.find("intro.swf"), std::string::npos) << g.run.err;
}

// Integers running through missing map to 1000 to 1007, and the strings list and other_list to
// 1008 and 1009. The arrays are not read back.
TEST(Media, EmoteCommandsKeepAndReturnTheirState)
{
    MediaGame g("media_emote");
    g.file("girl.psb", "PSB\x01 character");
    g.file("boy.psb", "PSB\x01 character");
    // The real values come back multiplied by 1000, so 2.25 becomes 2250. The variable list then
    // sets a and overwrites eye with -250, but eye keeps its first place in the returned order.
    g.script(R"(
global int running, stopped, exists, unknown, any, busy, after_mode2
global int missing = -1
global str list, other_list
global str names[2]
global real values[2]
*SYSTEM_START
layer_update name="chara" file="girl.psb" order=1
layer_update name="plain" file="" order=2
layer_update name="boy" file="boy.psb" order=3
emote_control name="chara" animation="wave" start_mode=1
emote_query name="chara" animation="wave" animation_running=1 result=&running
emote_control name="chara" animation="wave" stop_mode=1
emote_query name="chara" animation="wave" animation_running=1 result=&stopped
emote_query name="chara" animation="wave" animation_exists=1 result=&exists
emote_query name="chara" animation="jump" animation_exists=1 result=&unknown
emote_control name="chara" animation="blink" start_mode=2 weight=50 time=100
emote_query name="chara" animation_running=1 result=&any
emote_query name="chara" player_busy=1 result=&busy
emote_control name="chara" animation="nod" start_mode=2
emote_query name="chara" animation="blink" animation_running=1 result=&after_mode2
emote_query name="nobody" animation_running=1 result=&missing
names[0] = "eye"
names[1] = "mouth"
values[0] = 0.5
values[1] = 2.25
emote_control name="chara" names=&names values=&values pair_count=5
emote_control name="chara" variable_list="a￡1500￡eye￡-250￡tail￡9"
emote_query name="chara" variable_list=1 result=&list
emote_query name="plain" variable_list=1 result=&other_list
end_program
)");
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // Start mode 1 runs "wave" and stop mode 1 ends it. The animation still exists after stopping,
    // while "jump" never existed.
    EXPECT_EQ(g.value(1000), "[1]");
    EXPECT_EQ(g.value(1001), "[0]");
    EXPECT_EQ(g.value(1002), "[1]");
    EXPECT_EQ(g.value(1003), "[0]");
    EXPECT_EQ(g.value(1004), "[1]");
    EXPECT_EQ(g.value(1005), "[0]");
    // A second mode-2 animation stops the first.
    EXPECT_EQ(g.value(1006), "[0]");
    EXPECT_EQ(g.value(1007), "[-1]") << "a missing layer writes nothing";
    // The pair count is held to the arrays' size; the list's trailing entry
    // without its separator is ignored.
    EXPECT_EQ(g.value(1008), "[\"eye￡-250￡mouth￡2250￡a￡1500￡\"]");
    // The plain layer has no character, so its list is the empty string.
    EXPECT_EQ(g.value(1009), "[\"\"]");
    // Two characters are loaded but the notice appears once. No message carrying the code checked
    // next may appear.
    EXPECT_EQ(g.count("E-mote characters cannot be drawn"), 1u) << g.run.err;
    EXPECT_EQ(g.run.err.find("100030"), std::string::npos) << g.run.err;
}

// Globals map in order: copy_running to 1000 through other_kind to 1005, then i to 1006.
TEST(Media, CopiesFromAnEmoteLayerTakeThePlayerAlong)
{
    MediaGame g("media_emote_copy");
    g.file("girl.psb", "PSB\x01 character");
    // Code 9 moves the player with its levels, code 8 moves it too; the
    // layer left behind becomes a plain GPU-kind layer without a player,
    // and the slots follow the player (127 more still fit, not 128).
    g.script(R"(
global int copy_running = -1, source_running = -1, copy_kind, source_kind, again_kind, other_kind
global int i = 0
*SYSTEM_START
layer_update name="chara" file="girl.psb" order=1
layer_update name="copy" file="" order=2 width=8 height=8
emote_control name="chara" animation="wave" start_mode=1
image_process source="chara" destination="copy" copy_moving_emote=1
emote_query name="copy" animation="wave" animation_running=1 result=&copy_running
emote_query name="chara" animation="wave" animation_running=1 result=&source_running
layer_query name="copy" texture_kind=1 result=&copy_kind
layer_query name="chara" texture_kind=1 result=&source_kind
layer_update name="other" file="" order=3 width=8 height=8
image_process source="copy" destination="other" copy_with_attributes=1
layer_query name="other" texture_kind=1 result=&other_kind
layer_query name="copy" texture_kind=1 result=&again_kind
layer_delete name="chara"
layer_delete name="copy"
loop 128
    layer_update name="c" number=i file="girl.psb" order=5
    i = i + 1
end
end_program
)");
    // The run's status is not checked, because the loop is meant to run into the player limit.
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.value(1000), "[1]") << "the animation plays on in the destination: " << g.run.err;
    EXPECT_EQ(g.value(1001), "[0]") << "the source has no player left to run the animation";
    EXPECT_EQ(g.value(1002), "[2]");
    EXPECT_EQ(g.value(1003), "[1]");
    EXPECT_EQ(g.value(1004), "[1]");
    // other_kind is 2, the same kind the first copy got, while the copy it came from drops back to
    // 1.
    EXPECT_EQ(g.value(1005), "[2]") << "code 8 moves the player too";
    // Both layers the player passed through are deleted, yet only 127 of the 128 new loads fit. So
    // the moved player is still counted.
    EXPECT_EQ(g.count("EmotePlayer最大読込数をオーバーしました."), 1u)
        << "the moved player still holds its slot after the layers it came through are gone: " << g.run.err;
}

// Globals: i is 1000 and after is 1001.
TEST(Media, EmoteSlotsAreFreedWithTheirLayers)
{
    MediaGame g("media_emote_slots");
    g.file("p.psb", "PSB\x01 character");
    // 128 players fill the slots; a deleted layer gives its slot back, so
    // the next load succeeds; then the 129th player fails.
    g.script(R"(
global int i = 0
global int after
*SYSTEM_START
loop 128
    layer_update name="c" number=i file="p.psb" order=1
    i = i + 1
end
layer_delete name="c" number=5
layer_update name="again" file="p.psb" order=1
after = 1
layer_update name="one_more" file="p.psb" order=1
end_program
)");
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    // Exactly one limit message and one load failure naming p.psb are expected, both from the last
    // load.
    EXPECT_EQ(g.count("EmotePlayer最大読込数をオーバーしました."), 1u) << g.run.err;
    EXPECT_EQ(g.count("E-mote 読込に失敗しました. = p.psb"), 1u) << g.run.err;
    // after is set between the reload into the freed slot and the failing load, so the script
    // reached it.
    EXPECT_EQ(g.value(1001), "[1]") << g.run.err;
}
