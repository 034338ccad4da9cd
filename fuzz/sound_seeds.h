// Seed files of the sound source fuzz targets: WAV files in each layout and
// encoding the parser branches on, and Ogg Vorbis streams, made with the
// sound writer.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zvwriter/sound_writer.h"

namespace sound_seeds {

namespace w = zv::writer;

// The folder is created first and mkdir's result is ignored, so put can be called for each file of
// the same folder.
inline void put(const std::string& dir, const std::string& name, const w::SoundBytes& bytes)
{
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tone's bytes are copied as they lie in memory, two bytes per sample; for example, 1600 bytes
// give 800 samples.
inline std::vector<int16_t> samples(uint16_t channels, uint32_t frames)
{
    const w::SoundBytes b = w::tone16(channels, 8000, frames, 440.0);
    std::vector<int16_t> out(b.size() / 2);
    std::memcpy(out.data(), b.data(), b.size());
    return out;
}

inline void write_sound_seeds(const std::string& root)
{
    const std::string wav = root + "/sound_wav";
    // 8-bit WAV samples are unsigned, so 200 bytes of 128 are silence at the midpoint.
    put(wav, "pcm8_mono.wav", w::pcm_wav(1, 8000, 8, w::SoundBytes(200, 128)));
    put(wav, "pcm16_stereo.wav", w::pcm_wav(2, 8000, 16, w::tone16(2, 8000, 100, 440.0)));
    // Unknown chunks come before and between "fmt " and "data", with odd lengths of 5 and 3 bytes,
    // so the parser must step over chunks it does not use.
    put(wav, "odd_chunks.wav", w::riff_wave({{"LIST", w::SoundBytes(5, 'x'), {}},
                                              {"fmt ", w::wav_format(1, 1, 8000, 16), {}},
                                              {"junk", w::SoundBytes(3, 'j'), {}},
                                              {"data", w::tone16(1, 8000, 50, 440.0), {}}}));
    // This "fmt " chunk has 12 bytes, fewer than the 16 of a PCM format record.
    put(wav, "short_fmt.wav", w::riff_wave({{"fmt ", w::SoundBytes(12, 1), {}}, {"data", w::SoundBytes(8), {}}}));
    // The data chunk's third field is given 1000, while only 10 data bytes follow.
    put(wav, "data_too_long.wav", w::riff_wave({{"fmt ", w::wav_format(1, 2, 8000, 16), {}},
                                                 {"data", w::SoundBytes(10), 1000}}));
    struct Encoding { const char* name; int subformat; uint16_t channels; };
    for (auto e : {Encoding{"ulaw.wav", SF_FORMAT_ULAW, 1}, Encoding{"alaw.wav", SF_FORMAT_ALAW, 2},
                   Encoding{"ima_adpcm.wav", SF_FORMAT_IMA_ADPCM, 1}, Encoding{"ms_adpcm.wav", SF_FORMAT_MS_ADPCM, 2},
                   Encoding{"gsm610.wav", SF_FORMAT_GSM610, 1}}) {
        // Each encoding is written through libsndfile from a 400-frame tone; an empty result is
        // skipped, so no zero-length seed is written.
        const w::SoundBytes file = w::sndfile_wav(e.subformat, e.channels, 8000, samples(e.channels, 400));
        if (!file.empty())
            put(wav, e.name, file);
    }

    const std::string ogg = root + "/sound_ogg";
    // The Ogg seeds cover one and two channels at 8000 and 11025 Hz; the chained seed passes a
    // further argument of 2.
    put(ogg, "mono.ogg", w::ogg_vorbis_tone(1, 8000, 2000, 1000.0));
    put(ogg, "stereo.ogg", w::ogg_vorbis_tone(2, 11025, 2000, 1000.0));
    put(ogg, "chained.ogg", w::ogg_vorbis_tone(1, 8000, 1000, 1000.0, 2));
}

}  // namespace sound_seeds
