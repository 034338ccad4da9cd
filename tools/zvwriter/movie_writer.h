// Movie clips for tests, fuzz seeds and benchmarks, encoded at run time
// with FFmpeg's own encoders: MPEG-1 or MPEG-2 video with MPEG audio layer
// II in an MPEG program stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::writer {

struct MovieClip {
    int width = 64, height = 48;
    int frames_per_second = 25;
    // Each colour (0xRRGGBB) fills the picture for one second in turn.
    std::vector<uint32_t> colours = {0xFF0000};
    // Instead of the colours: a moving gradient of `frames` frames, which
    // costs a decoder about what real footage does.
    bool gradient = false;
    int frames = 0;
    bool mpeg2 = false;
    // A sine tone over the whole clip (stereo); amplitude 0 for no sound.
    double tone_hz = 1000.0;
    double tone_amplitude = 0.5;
};

// The clip's bytes; empty with a reason when it could not be encoded.
std::string encode_movie_clip(const MovieClip& clip, std::string& why_not);

}  // namespace zv::writer
