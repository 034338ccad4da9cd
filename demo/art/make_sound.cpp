// Writes the sample game's sounds as WAV files into the game folder, so the
// game carries no opaque binaries: a gentle day music of a one-second
// opening and a four-second phrase that loops from its loop point, a slower
// night music that loops whole, a short click for the menus and a wind
// chime, the sound effect of the first scene.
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

    // Night: A minor and F major broken slowly, eight seconds in all.
    std::vector<double> night(size_t(8 * RATE), 0.0);
    const double night_chords[2][4] = {{220.00, 261.63, 329.63, 440.00}, {174.61, 220.00, 261.63, 349.23}};
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            add_note(night, 2.0 * bar + 0.5 * beat, 1.6, night_chords[bar % 2][beat], 0.14);

    std::vector<double> click(size_t(0.08 * RATE), 0.0);
    add_note(click, 0.0, 0.08, 1760.0, 0.5);

    // A wind chime: five high bells, struck a little apart.
    std::vector<double> chime(size_t(2.5 * RATE), 0.0);
    const double bells[] = {1567.98, 2093.00, 1760.00, 2637.02, 2349.32};
    for (int i = 0; i < 5; ++i)
        add_note(chime, 0.11 * i, 2.0, bells[i], 0.2);

    if (!write(folder + "/music.wav", to_wav(music, RATE)) || !write(folder + "/night.wav", to_wav(night, RATE)) ||
        !write(folder + "/click.wav", to_wav(click, RATE)) || !write(folder + "/chime.wav", to_wav(chime, RATE))) {
        std::fprintf(stderr, "make_sound: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
