// Writers of sound files for tests and fuzz seeds: RIFF WAVE files built
// chunk by chunk (so that odd and damaged layouts can be made), Ogg Vorbis
// through libvorbisenc, and compressed WAV encodings through libsndfile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::writer {

using SoundBytes = std::vector<uint8_t>;

struct WavChunk {
    std::string id;  // four characters
    SoundBytes body;
    std::optional<uint32_t> declared_size;  // the size field, when it should lie
};

// "RIFF", size, "WAVE" and the chunks, each padded to an even length. The
// RIFF size is the true one unless given.
SoundBytes riff_wave(const std::vector<WavChunk>& chunks, std::optional<uint32_t> riff_size = std::nullopt);

// The 16-byte body of a fmt chunk.
SoundBytes wav_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

// A PCM WAV file of fmt and data chunks.
SoundBytes pcm_wav(uint16_t channels, uint32_t rate, uint16_t bits, const SoundBytes& data);

// A sine tone as 16-bit little-endian samples, the same on every channel.
SoundBytes tone16(uint16_t channels, uint32_t rate, uint32_t frames, double frequency, double amplitude = 0.5);

// A sine tone encoded as Ogg Vorbis; copies > 1 chains that many streams.
SoundBytes ogg_vorbis_tone(uint16_t channels, uint32_t rate, uint32_t frames, double frequency, int copies = 1);

// 16-bit samples (interleaved) written as a WAV file in a libsndfile
// subformat (SF_FORMAT_ULAW, SF_FORMAT_IMA_ADPCM ...). Empty when
// libsndfile cannot write it.
SoundBytes sndfile_wav(int subformat, uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);

}  // namespace zv::writer
