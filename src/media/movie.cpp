// The movie commands: movie_control (71) sets the file, rectangle and volume
// and plays or stops, movie_stop (72) forgets the movie, movie_query (73)
// reads the state or the kind of an MPEG file. The player behind them is an
// interface; the engine keeps every value scripts see.
#include <algorithm>
#include <cstring>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "media/media.h"
#include "media/movie_decoder.h"
#include "platform/files.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr CommandArguments MOVIE_CONTROL{"movie_control"};
constexpr CommandArguments MOVIE_QUERY{"movie_query"};

// play always fails, so a movie_control play through it reports a failed movie; advance and ended
// report the end at once.
class UnavailableMoviePlayer final : public MoviePlayer {
public:
    bool play(const std::string&, const MovieOutput&, int32_t) override { return false; }
    void set_volume(int32_t) override {}
    void stop() override {}
    bool advance(double) override { return true; }
    const uint8_t* frame() const override { return nullptr; }
    bool ended() override { return true; }
};

// The native path of a file below the project folder, none when missing.
std::optional<std::string> project_file(const Engine& e, std::string_view plain)
{
    return resolve_game_path(e.files.project_folder, plain);
}

}  // namespace

// An empty optional gives false without opening; otherwise true exactly when
// RandomAccessFile::open succeeds.
bool readable_file(const std::optional<std::string>& path)
{
    RandomAccessFile f;
    return path && f.open(*path);
}

namespace {

MoviePlayer& player(Engine& e)
{
    // Both back-end settings play through the one player.
    if (!e.media.movie.player)
        e.media.movie.player = create_ffmpeg_movie_player();
    return *e.media.movie.player;
}

// File, rectangle and volume are kept; the graphics pointer to the movie picture is dropped until
// movie_picture sets it again.
void stop_playing(Engine& e)
{
    if (e.media.movie.player)
        e.media.movie.player->stop();
    e.media.movie.playing = 0;
    e.graphics.shown_picture = nullptr;
}

// Starts the movie at the rectangle over the game's last picture.
bool start_movie(Engine& e, const std::string& path)
{
    MovieState& m = e.media.movie;
    MovieOutput out;
    // A rectangle of no area, or larger than any movie is shown, plays
    // without a picture.
    if (m.width > 0 && m.height > 0 && m.width <= MOVIE_MAX_SIDE && m.height <= MOVIE_MAX_SIDE) {
        // Example: a 640 by 480 rectangle passes as is; width 0, or a side over MOVIE_MAX_SIDE,
        // leaves the output at 0 by 0.
        out.width = int32_t(m.width);
        out.height = int32_t(m.height);
    }
    out.mixer = sound_mixer(e);
    // On a virtual platform clock the player paces by frames and waits for its decoder.
    out.frame_clock = e.platform.clock().is_virtual();
    if (!player(e).play(path, out, m.volume))
        return false;
    // The rectangle is copied so that later changes to x, y, width or height do not move a movie
    // already playing.
    m.shown_x = m.x;
    m.shown_y = m.y;
    m.shown_width = out.width;
    m.shown_height = out.height;
    m.start_frame = e.proc.frame_counter;
    m.start_ms = e.now_ms();
    // The backdrop is display 0's canvas copied whole; without a canvas it is a cleared image of
    // the display's size, each side capped at MAX_IMAGE_SIDE.
    const PixelImage* canvas = display_canvas(e, 0);
    const int32_t w = canvas ? canvas->width : int32_t(std::min<uint32_t>(e.displays[0].width, MAX_IMAGE_SIDE));
    const int32_t h = canvas ? canvas->height : int32_t(std::min<uint32_t>(e.displays[0].height, MAX_IMAGE_SIDE));
    if (m.picture.allocate(w, h)) {
        if (canvas)
            std::memcpy(m.picture.pixels.data(), canvas->pixels.data(), canvas->pitch() * size_t(h));
        else
            m.picture.clear();
    }
    return true;
}

}  // namespace

std::unique_ptr<MoviePlayer> create_unavailable_movie_player() { return std::make_unique<UnavailableMoviePlayer>(); }

// The first four bytes must match the MPEG start, then the fifth decides. Example: 0x21 has high
// nibble 2, giving 1; 0x44 has top bits 01, giving 2; 0x00, or fewer than five bytes, gives 255.
int mpeg_kind(std::string_view head)
{
    if (head.size() < 5 || head.substr(0, 4) != std::string_view("\x00\x00\x01\xBA", 4))
        return 255;
    const uint8_t fifth = uint8_t(head[4]);
    if ((fifth >> 4) == 0x2)
        return 1;
    if ((fifth >> 6) == 0x1)
        return 2;
    return 255;
}

// Rectangle numbers are stored before the file check, so they stick even when a missing file then
// ends the command with -1.
int cmd_movie_control(Engine& e, const BoundArguments& a)
{
    MovieState& m = e.media.movie;
    const int x_id = MOVIE_CONTROL["x"], y_id = MOVIE_CONTROL["y"];
    const int w_id = MOVIE_CONTROL["width"], h_id = MOVIE_CONTROL["height"];
    if (auto v = a.number(x_id))
        m.x = *v;
    if (auto v = a.number(y_id))
        m.y = *v;
    if (auto v = a.number(w_id))
        m.width = *v;
    if (auto v = a.number(h_id))
        m.height = *v;

    if (a.has(MOVIE_CONTROL["file"])) {
        const std::string name = sjis_plain_name(a.text(MOVIE_CONTROL["file"])).substr(0, 260);
        // A new movie fills the game area unless this instruction says otherwise.
        if (!a.has(x_id))
            m.x = 0;
        if (!a.has(y_id))
            m.y = 0;
        if (!a.has(w_id))
            m.width = e.vm.config.width;
        if (!a.has(h_id))
            m.height = e.vm.config.height;
        if (!readable_file(project_file(e, name))) {
            report_script_error(e, ERROR_FILE_MISSING, true, {name});
            return -1;
        }
        m.file = name;
        m.playing = 0;
    }

    // The volume reaches an existing player at once, playing or not, and is kept for the next
    // play.
    if (auto v = a.number(MOVIE_CONTROL["volume"])) {
        m.volume = int32_t(*v);
        if (m.player)
            m.player->set_volume(m.volume);
    }

    const std::optional<int64_t> play = a.number(MOVIE_CONTROL["play"]);
    if (!play)
        return 0;
    // play 0 stops, values other than 0 and 1 are ignored, and 1 restarts the movie from its start
    // even when it already plays.
    if (*play == 0) {
        stop_playing(e);
        return 0;
    }
    if (*play != 1)
        return 0;
    if (m.file.empty()) {
        report_script_error(e, ERROR_MOVIE_NO_FILE, false);
        return -1;
    }
    stop_playing(e);
    const std::optional<std::string> path = project_file(e, m.file);
    if (!path || !start_movie(e, *path)) {
        report_script_error(e, ERROR_MOVIE_FAILED, false);
        return -1;
    }
    m.playing = 1;
    return 0;
}

// Forgets the file and resets the volume to 256; the rectangle and the player object are kept.
int cmd_movie_stop(Engine& e, const BoundArguments&)
{
    MovieState& m = e.media.movie;
    stop_playing(e);
    m.file.clear();
    m.volume = 256;
    return 0;
}

// Only the first asked item is answered, in the order of the table, then mpeg_kind; without a
// result argument write stores nothing and returns 0.
int cmd_movie_query(Engine& e, const BoundArguments& a)
{
    const MovieState& m = e.media.movie;
    const int result_id = MOVIE_QUERY["result"];
    auto write = [&](int64_t v) {
        if (!a.has(result_id))
            return 0;
        const ReferenceRegisters ref = bound_reference(e, result_id);
        return set_numeric_element(e, ref.variable, ref.element, v) < 0 ? -1 : 0;
    };
    const std::pair<int, int64_t> plain[] = {
        {MOVIE_QUERY["playing"], m.playing}, {MOVIE_QUERY["x"], m.x},
        {MOVIE_QUERY["y"], m.y},             {MOVIE_QUERY["width"], m.width},
        {MOVIE_QUERY["height"], m.height},   {MOVIE_QUERY["volume"], m.volume},
    };
    for (const auto& [id, value] : plain)
        if (a.has(id))
            return write(value);
    // A file that cannot be resolved or opened answers 0, distinct from 255 for a file that is not
    // MPEG-1 or MPEG-2.
    if (a.has(MOVIE_QUERY["mpeg_kind"])) {
        const std::optional<std::string> path = project_file(e, sjis_plain_name(a.text(MOVIE_QUERY["mpeg_kind"])));
        if (!path)
            return write(0);
        RandomAccessFile in;
        if (!in.open(*path))
            return write(0);
        char head[5] = {};
        const size_t got = in.read_at(0, head, sizeof head);
        return write(mpeg_kind(std::string_view(head, got)));
    }
    return 0;
}

void movie_frame(Engine& e)
{
    MovieState& m = e.media.movie;
    if (!m.playing || !m.player)
        return;
    // On the virtual clock the movie's time is the frames' own time, so it
    // ends on the frame its length gives.
    double ms;
    // Example on the virtual clock: 90 frames since the start at 30 frames per second give 3000
    // ms; a frame rate of 0 counts as 1. In real time the difference is taken modulo 2^32, so a
    // clock that wrapped past start_ms still gives the elapsed milliseconds.
    if (e.platform.clock().is_virtual())
        ms = double(e.proc.frame_counter - m.start_frame) * 1000.0 / std::max(1, int(e.input.pacing.frame_rate));
    else
        ms = double(uint32_t(e.now_ms() - m.start_ms));
    // An ended movie clears playing, so movie_holds_window turns false and the frame loop draws
    // again.
    if (m.player->advance(ms))
        stop_playing(e);
}

const PixelImage* movie_picture(Engine& e)
{
    MovieState& m = e.media.movie;
    if (!m.playing || !m.player || !m.picture.pixels)
        return nullptr;
    if (const uint8_t* frame = m.player->frame()) {
        // The part of the rectangle inside the picture.
        const int64_t left = std::max<int64_t>(m.shown_x, 0), top = std::max<int64_t>(m.shown_y, 0);
        // Example: shown_x -10, width 100 and a picture 80 wide give left 0 and right 80, so 80
        // pixels are copied from column 10 of each frame row.
        const int64_t right = std::min<int64_t>(m.shown_x + m.shown_width, m.picture.width);
        const int64_t bottom = std::min<int64_t>(m.shown_y + m.shown_height, m.picture.height);
        const size_t pitch = size_t(m.shown_width) * 4;
        for (int64_t y = top; y < bottom && left < right; ++y)
            std::memcpy(m.picture.row(int32_t(y)) + size_t(left) * 4,
                        frame + size_t(y - m.shown_y) * pitch + size_t(left - m.shown_x) * 4, size_t(right - left) * 4);
    }
    e.graphics.shown_picture = &m.picture;
    return &m.picture;
}

bool movie_holds_window(const Engine& e) { return e.media.movie.playing != 0; }

// The Flash host is closed and made inactive; its file, rectangle and player object are kept.
void stop_media(Engine& e)
{
    stop_playing(e);
    FlashState& f = e.media.flash;
    if (f.player)
        f.player->close();
    f.active = 0;
}

}  // namespace zv
