// The media room's facade: the movie commands and their player, the Flash
// host and the E-mote bridge. Each outside component sits behind an
// interface, so that a real player or driver can take the stand-in's place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/pixel/pixel_buffer.h"

namespace zv {

struct Engine;
struct BoundArguments;

// ---- movies ----

class Mixer;

// Where a movie goes: frames are converted to the movie rectangle's size,
// the sound goes to the mixer.
struct MovieOutput {
    int32_t width = 0, height = 0;  // no picture when either is 0
    Mixer* mixer = nullptr;         // none: the movie plays without sound
    // True on the virtual clock: the movie's time is the frames' time and
    // every frame waits for the decoder, so that runs repeat exactly.
    bool frame_clock = false;
};

// What plays a movie file. The engine keeps the file, rectangle, volume and
// the playing flag; the player decodes, paces and ends the movie.
struct MoviePlayer {
    virtual ~MoviePlayer() = default;
    // Starts the movie of a native path; false when it cannot be played.
    virtual bool play(const std::string& native_path, const MovieOutput& out, int32_t volume) = 0;
    virtual void set_volume(int32_t volume) = 0;
    virtual void stop() = 0;
    // Moves the movie to `ms` milliseconds after its start (in real time
    // its sound sets the pace instead); true once it has ended.
    virtual bool advance(double ms) = 0;
    // The BGRA frame of the output size now due, none before the first.
    virtual const uint8_t* frame() const = 0;
    // True once a started movie has played to its end.
    virtual bool ended() = 0;
};

// A player for builds and machines without a movie decoder: nothing plays.
std::unique_ptr<MoviePlayer> create_unavailable_movie_player();
// The player over FFmpeg.
std::unique_ptr<MoviePlayer> create_ffmpeg_movie_player();

struct MovieState {
    std::string file;  // plain form: lower case, '\'
    int64_t x = 0, y = 0, width = 0, height = 0;
    int32_t volume = 256;
    uint8_t playing = 0;
    std::unique_ptr<MoviePlayer> player;
    // Where the playing movie was started: the frame and the clock's time,
    // and the rectangle it plays in.
    uint64_t start_frame = 0;
    uint32_t start_ms = 0;
    int64_t shown_x = 0, shown_y = 0;
    int32_t shown_width = 0, shown_height = 0;
    // The picture shown while the movie holds the window: the game's last
    // picture with the movie's frame over it.
    PixelImage picture;
};

// ---- Flash ----

// The hosted Flash control. No Flash player exists here; a real one would
// implement this.
struct FlashPlayer {
    virtual ~FlashPlayer() = default;
    // Shows the movie of a native path; false when it cannot.
    virtual bool open(const std::string& native_path) = 0;
    // False for the stand-in, which has no control to ask.
    virtual bool has_control() const = 0;
    virtual int64_t total_frames() = 0;
    virtual int64_t current_frame() = 0;
    virtual bool playing() = 0;
    // The integer held by a root variable, none when it is missing.
    virtual std::optional<int64_t> variable(std::string_view name) = 0;
    virtual void close() = 0;
};

// A host without a Flash player: every movie has ended at once.
std::unique_ptr<FlashPlayer> create_ended_flash_player();

struct FlashState {
    std::string file;
    int64_t x = 0, y = 0, width = 0, height = 0;
    int64_t value = 0;
    int64_t total_frames = 0;
    uint8_t active = 0;
    std::unique_ptr<FlashPlayer> player;
    bool notice_shown = false;
};

// ---- E-mote ----

using EmotePlayerHandle = uint32_t;  // 0: none

// The bridge to the E-mote driver, one call per entry point the engine uses.
struct EmoteDriver {
    virtual ~EmoteDriver() = default;
    virtual EmotePlayerHandle open_player(std::string_view data) = 0;
    virtual void release_player(EmotePlayerHandle p) = 0;
    virtual void set_flag(EmotePlayerHandle p, bool on) = 0;
    virtual void set_enabled(EmotePlayerHandle p, bool on) = 0;
    // which: 0, 1, 2 for the three levels.
    virtual void set_level(EmotePlayerHandle p, int which, float level) = 0;
    virtual void set_transform(EmotePlayerHandle p, const float (&values)[5]) = 0;
    virtual void clear_transform(EmotePlayerHandle p) = 0;
    virtual void trigger(EmotePlayerHandle p) = 0;
    virtual void start_animation(EmotePlayerHandle p, std::string_view name, int flags) = 0;
    virtual void stop_animation(EmotePlayerHandle p, std::string_view name) = 0;
    virtual void set_animation_weight(EmotePlayerHandle p, std::string_view name, float weight, float time) = 0;
    virtual void stop_weighted_animation(EmotePlayerHandle p, std::string_view name, float time) = 0;
    virtual void set_variable(EmotePlayerHandle p, std::string_view name, float value, float time) = 0;
    virtual int variable_count(EmotePlayerHandle p) = 0;
    virtual std::string variable_name(EmotePlayerHandle p, int index) = 0;
    virtual float variable_value(EmotePlayerHandle p, std::string_view name) = 0;
    // Empty name: any animation.
    virtual bool animation_running(EmotePlayerHandle p, std::string_view name) = 0;
    virtual bool animation_exists(EmotePlayerHandle p, std::string_view name) = 0;
    virtual bool busy(EmotePlayerHandle p) = 0;
    virtual bool needs_redraw(EmotePlayerHandle p) = 0;
    virtual void advance(EmotePlayerHandle p, float time) = 0;
};

// A driver that keeps what it is told and draws nothing: variables hold
// their values, started animations run until stopped.
std::unique_ptr<EmoteDriver> create_stand_in_emote_driver();

constexpr int EMOTE_SLOTS = 128;

struct EmoteState;

// The E-mote player of one layer and the settings it was given, kept with
// the layer's record; the player is released with it.
struct EmoteLayer final : EmoteAttachment {
    EmoteLayer(EmoteState& s) : owner(&s) {}
    ~EmoteLayer() override;
    EmoteLayer(const EmoteLayer&) = delete;
    EmoteLayer& operator=(const EmoteLayer&) = delete;

    EmoteState* owner;
    EmotePlayerHandle player = 0;
    float level[3] = {1.0f, 1.0f, 1.0f};
    uint8_t flag = 1;
    std::optional<std::string> track;
    std::optional<std::string> weighted_track;
    float track_weight = 0.0f;
    std::optional<std::string> snapshot;
};

struct EmoteState {
    std::unique_ptr<EmoteDriver> driver;
    // The layers whose players fill the slots; none for a free slot.
    std::vector<EmoteLayer*> slots = std::vector<EmoteLayer*>(EMOTE_SLOTS, nullptr);
    std::vector<float> elapsed = std::vector<float>(EMOTE_SLOTS, 0.0f);
    bool notice_shown = false;
};

struct MediaState {
    MovieState movie;
    FlashState flash;
    EmoteState emote;
};

// Opens an E-mote image for a layer from the file's bytes (the image
// loader's hook). 0, or -1 after a notice.
int open_emote_image(Engine& e, std::unique_ptr<EmoteAttachment>& attachment, std::string_view file_name,
                     std::string_view data);
// Releases the player of a layer, when it has one.
void release_emote_player(EmoteLayer& layer);
// 1 when any player still animates.
int emote_any_active(Engine& e);
// Frame pacing's step: each player advances by the time stored in the last
// frame, then stores this frame's elapsed milliseconds (16.666 when it is
// over 10 seconds, a stall rather than time played).
void advance_emote_players(Engine& e, uint32_t elapsed_ms);
// Applies a variable list text (name, separator, value x 1000, separator...).
void apply_emote_variable_list(EmoteDriver& d, EmotePlayerHandle p, std::string_view text);
// The variable list text of a player.
std::string emote_variable_list(EmoteDriver& d, EmotePlayerHandle p);

// The movie's frame step: clears the playing flag when the movie ended.
void movie_frame(Engine& e);
// True while a movie holds the window (the frame loop does not draw).
bool movie_holds_window(const Engine& e);
// The picture to show while the movie holds the window, with its current
// frame; none when no movie plays.
const PixelImage* movie_picture(Engine& e);
// Shutdown: stops the movie and closes the Flash host.
void stop_media(Engine& e);

// True when a native path names a regular file that opens for reading.
bool readable_file(const std::optional<std::string>& path);
// MPEG kind of a file's first bytes: 1 MPEG-1, 2 MPEG-2, 255 other.
int mpeg_kind(std::string_view head);

int cmd_movie_control(Engine& e, const BoundArguments& a);
int cmd_movie_stop(Engine& e, const BoundArguments& a);
int cmd_movie_query(Engine& e, const BoundArguments& a);
int cmd_flash_control(Engine& e, const BoundArguments& a);
int cmd_flash_close(Engine& e, const BoundArguments& a);
int cmd_flash_query(Engine& e, const BoundArguments& a);
int cmd_emote_control(Engine& e, const BoundArguments& a);
int cmd_emote_query(Engine& e, const BoundArguments& a);

}  // namespace zv
