// Writes the demo game's sounds as WAV files into the game folder, so the
// demo carries no opaque binaries: a gentle music of a one-second opening
// and a four-second phrase that loops from its loop point, and a short
// click.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zvwriter/sound_writer.h"

namespace {

constexpr uint32_t RATE = 22050;  // not the output rate: the mixer resamples it

// A soft plucked note: a sine with a quick attack and a long decay.
void add_note(std::vector<double>& out, double start_s, double length_s, double frequency, double level)
{
    const size_t a = size_t(start_s * RATE), n = size_t(length_s * RATE);
    for (size_t i = 0; i < n && a + i < out.size(); ++i) {
        const double t = double(i) / RATE;
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-3.0 * t);
        out[a + i] += level * envelope * std::sin(2 * M_PI * frequency * t);
    }
}

zv::writer::SoundBytes to_wav(const std::vector<double>& samples, uint32_t rate)
{
    zv::writer::SoundBytes data;
    for (double v : samples) {
        const auto s = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        data.push_back(uint8_t(s));
        data.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return zv::writer::pcm_wav(1, rate, 16, data);
}

bool write(const std::string& path, const zv::writer::SoundBytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sound GAME_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    // The opening (0 to 1 s) is a rising arpeggio; the loop (1 s to 5 s)
    // walks four chords, one a second, so the wrap lands on a bar line.
    std::vector<double> music(size_t(5 * RATE), 0.0);
    const double opening[] = {261.63, 329.63, 392.00, 523.25};
    for (int i = 0; i < 4; ++i)
        add_note(music, 0.25 * i, 0.8, opening[i], 0.18);
    const double chords[4][3] = {{261.63, 329.63, 392.00}, {220.00, 261.63, 329.63},
                                 {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            add_note(music, 1.0 + bar + 0.25 * beat, 0.7, chords[bar][beat % 3] * (beat == 3 ? 2 : 1), 0.16);

    std::vector<double> click(size_t(0.08 * RATE), 0.0);
    add_note(click, 0.0, 0.08, 1760.0, 0.5);

    if (!write(folder + "/music.wav", to_wav(music, RATE)) || !write(folder + "/click.wav", to_wav(click, RATE))) {
        std::fprintf(stderr, "make_sound: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
