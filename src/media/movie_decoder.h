// The movie decoder over FFmpeg: a container read through our own I/O over
// any byte source (a file on disk, or bytes in memory), with the probing
// bounded so that damaged input costs little. Video frames are converted
// straight into a caller's BGRA buffer of the output size; audio comes out
// as 16-bit stereo at the mixer's rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv {

// Where the decoder reads from: size in bytes and a positional read that
// returns the count read (short at the end).
struct MovieSource {
    uint64_t size = 0;
    std::function<size_t(uint64_t offset, void* out, size_t n)> read_at;
};

// A source over bytes the caller keeps alive.
MovieSource memory_movie_source(const uint8_t* data, size_t size);

// How much of the input the container probe may read, and how much of the
// stream's time it may look at, before it must decide.
inline constexpr int64_t MOVIE_PROBE_BYTES = 4 << 20;
inline constexpr int64_t MOVIE_ANALYZE_MICROSECONDS = 5'000'000;
// Output sides above this are refused, as larger ones are no game's.
inline constexpr int MOVIE_MAX_SIDE = 8192;

class MovieDecoder {
public:
    enum class Item { Video, Audio, End, Error, Waiting };

    // Null with a reason when the input is no movie we can decode (no
    // container, no video stream, no decoder for it).
    static std::unique_ptr<MovieDecoder> open(MovieSource source, std::string& why_not);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    int width() const;
    int height() const;
    // Frames per second of the video stream (25 when the file says none).
    double frame_rate() const;
    bool has_audio() const;

    // The BGRA size frames are converted to; false for a size out of range.
    bool set_output(int width, int height);
    // Decodes up to the next frame or piece of sound. A video frame is
    // converted into `bgra` (the output size, `pitch` bytes a row; null
    // skips the conversion) and `seconds` is its time from the first
    // frame; sound is appended to `pcm` (interleaved stereo at
    // AUDIO_OUTPUT_RATE). Without `want_video` only sound is decoded,
    // the pictures read on the way are held for later; Waiting then says
    // that no more sound comes before pictures are taken.
    Item next(uint8_t* bgra, size_t pitch, std::vector<int16_t>& pcm, double& seconds, bool want_video = true);
    // The video frame only, decoded and not converted (FFmpeg's own work,
    // for comparison); false at the end or on an error.
    bool decode_video_only();

    struct State;

private:
    explicit MovieDecoder(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace zv
