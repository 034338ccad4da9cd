// Movie decoding: a 1920 x 1080 MPEG-2 clip made here is decoded and
// converted into the layers' BGRA layout the way the movie player does it
// (the scaler writes straight into the frame's buffer), against FFmpeg's
// own decode of the same clip alone. Prints frames per second of both and
// the ratio ours/baseline; the difference is the cost of the conversion.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "media/movie_decoder.h"
#include "zvwriter/movie_writer.h"

using namespace zv;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int WIDTH = 1920, HEIGHT = 1080, FRAMES = 48, ROUNDS = 5;

// Frames per second, or 0 when the clip did not decode whole.
double run(const std::string& clip, bool convert)
{
    std::string why;
    auto decoder = MovieDecoder::open(memory_movie_source(reinterpret_cast<const uint8_t*>(clip.data()), clip.size()),
                                      why);
    if (!decoder || !decoder->set_output(WIDTH, HEIGHT))
        return 0;
    std::vector<uint8_t> frame(size_t(WIDTH) * HEIGHT * 4);
    std::vector<int16_t> pcm;
    int frames = 0;
    const auto start = Clock::now();
    if (convert) {
        for (;;) {
            double seconds;
            const auto item = decoder->next(frame.data(), size_t(WIDTH) * 4, pcm, seconds);
            if (item == MovieDecoder::Item::Video)
                ++frames;
            else if (item != MovieDecoder::Item::Audio)
                break;
        }
    } else {
        while (decoder->decode_video_only())
            ++frames;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return frames == FRAMES && ms > 0 ? frames * 1000.0 / ms : 0;
}

}  // namespace

int main()
{
    writer::MovieClip c;
    c.width = WIDTH;
    c.height = HEIGHT;
    c.gradient = true;
    c.frames = FRAMES;
    c.mpeg2 = true;
    c.tone_amplitude = 0;
    std::string why;
    const std::string clip = writer::encode_movie_clip(c, why);
    if (clip.empty()) {
        std::printf("the clip could not be made: %s\n", why.c_str());
        return 1;
    }
    std::printf("%d frames of %dx%d MPEG-2 (%zu bytes), best of %d\n", FRAMES, WIDTH, HEIGHT, clip.size(), ROUNDS);
    double ours = 0, base = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        base = std::max(base, run(clip, false));
        ours = std::max(ours, run(clip, true));
    }
    if (ours == 0 || base == 0) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("%-28s %10s\n", "", "frames/s");
    std::printf("%-28s %10.1f\n", "decode + BGRA (ours)", ours);
    std::printf("%-28s %10.1f\n", "decode alone (FFmpeg)", base);
    std::printf("ratio ours/baseline (speed) %.2f\n", ours / base);
    return 0;
}
