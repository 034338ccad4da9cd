// A sound source: one sound object's file held whole in memory and turned
// into 8-bit or 16-bit little-endian PCM for streaming. Ogg Vorbis is
// decoded on the fly; PCM WAV plays from the file image in place; any other
// WAV encoding is converted to 16-bit PCM once, at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"

namespace zv {

// The sound thread's own error numbers. They are reported positive, with
// the sound thread's texts, not through the engine's error table.
enum SoundError : int {
    SOUND_ERROR_ALREADY_LOADED = 1010,
    SOUND_ERROR_CANNOT_READ = 1020,
    SOUND_ERROR_NOT_OGG = 1030,
    SOUND_ERROR_OGG_NOT_SEEKABLE = 1040,
    SOUND_ERROR_OGG_CHAINED = 1045,
    SOUND_ERROR_OGG_NO_INFO = 1050,
    SOUND_ERROR_BUFFER_FORMAT = 1120,  // the output cannot take the source's format
    SOUND_ERROR_OGG_REOPEN_FOR_SEEK = 2010,
    SOUND_ERROR_OGG_SEEK = 2020,
    SOUND_ERROR_OGG_REOPEN_FOR_FILL = 3010,
    SOUND_ERROR_OGG_FILL_SEEK = 3020,
    SOUND_ERROR_WAV_OPEN = 10030,
    SOUND_ERROR_WAV_NOT_RIFF = 10040,
    SOUND_ERROR_WAV_NOT_WAVE = 10050,
    SOUND_ERROR_WAV_NO_FMT = 10060,
    SOUND_ERROR_WAV_NO_DATA = 10080,
    SOUND_ERROR_WAV_PARSE = 10090,
    SOUND_ERROR_CONVERT_NO_FORMAT = 10200,
    SOUND_ERROR_CONVERT_ALLOCATE = 10210,
    SOUND_ERROR_CONVERT_RESULT = 10220,
    SOUND_ERROR_CONVERT_NOT_POSSIBLE = 10310,
    SOUND_ERROR_OGG_HOLE = 90001,
    SOUND_ERROR_OGG_BAD_LINK = 90002,
};

// The tree key of the keep-alive object, whose source is the silent
// placeholder instead of a file.
inline constexpr int64_t SOUND_PLACEHOLDER_KEY = 999999999;
inline constexpr std::size_t SOUND_PLACEHOLDER_SIZE = 4044;

enum class SoundKind : int { None = 0, Ogg = 1, Wav = 2 };
enum class DecodeMode : int { PcmInPlace = 0, Ogg = 1, Converted = 2 };

// The PCM format the source gives out (a WAVEFORMATEX without extra data).
struct PcmFormat {
    uint16_t tag = 1;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytes_per_second = 0;
    uint16_t block_size = 0;
    uint16_t bits = 0;
};

struct SoundSource {
    SoundSource() = default;
    // pcm_data points into file_data, so a copy would point into the original.
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;
    SoundSource(SoundSource&&) = default;
    SoundSource& operator=(SoundSource&&) = default;

    SoundKind kind = SoundKind::None;
    DecodeMode decode_mode = DecodeMode::PcmInPlace;
    std::vector<uint8_t> file_data;
    // Whether a file is held: a converted file may hold no bytes at all.
    bool holds_file = false;
    uint32_t file_size = 0;
    uint32_t read_pos = 0;  // the in-memory reader's position for the Ogg decoder
    const uint8_t* pcm_data = nullptr;  // WAV only: into file_data
    uint32_t pcm_size = 0;
    int64_t length_ms = 0;
    int32_t loop_end_ms = 0;
    int64_t decoded_bytes = 0;  // output bytes from the start of the source
    int64_t source_pos = 0;     // Ogg: sample frame; WAV: byte offset into pcm_data
    int64_t pending_silence = 0;
    uint32_t bytes_per_second = 0;
    PcmFormat format;
};

// The 4044-byte RIFF image of half a second of 8-bit silence at 8000 Hz.
std::vector<uint8_t> build_silent_placeholder();

// Takes the file's bytes (nullopt when the file could not be read) or, for
// the keep-alive key, the placeholder, then prepares the source.
Status load_source(SoundSource& source, int64_t tree_key, std::optional<std::vector<uint8_t>> file);

// Fixes the output format, length and default loop end from file_data.
Status prepare_source(SoundSource& source);
// Prepares a held source again (at a resume): a converted WAV keeps the
// PCM it was converted to; the others are prepared from their file.
Status reprepare_source(SoundSource& source);
// Lets go of the file and everything prepared from it.
void release_source(SoundSource& source);

// A decoder opened over the source's file for one fill or one seek. Ogg
// sources need one for seek_source and read_source; WAV sources do not.
class OggStream {
public:
    ~OggStream();
    OggStream(OggStream&&) noexcept;
    OggStream& operator=(OggStream&&) = delete;
    OggStream(const OggStream&) = delete;

    // Opens the stream from the start of the file (read_pos 0); a failure
    // gives open_error. The source must outlive the stream.
    static Result<OggStream> open(SoundSource& source, int open_error);
    // Opens the stream and positions it at source_pos, for a fill.
    static Result<OggStream> open_for_fill(SoundSource& source);
    // Stores the decoder's sample position in source_pos.
    void note_position(SoundSource& source);

    struct Decoder;
    Decoder* decoder() { return decoder_.get(); }

private:
    explicit OggStream(std::unique_ptr<Decoder> decoder);
    std::unique_ptr<Decoder> decoder_;
};

// Positions the source at ms (negative: that much silence first). For an
// Ogg source, `open` is the stream of the fill in progress (a loop wrap);
// without one the stream is opened for the seek and closed after it.
Status seek_source(SoundSource& source, int64_t ms, OggStream* open = nullptr);

// Reads up to max_bytes of PCM at the source's position; 0 means the source
// has nothing more here. An Ogg source reads from `open`.
Result<std::size_t> read_source(SoundSource& source, uint8_t* destination, std::size_t max_bytes,
                                OggStream* open = nullptr);

// The WAV parse alone, for the fuzzer and for prepare_source: fills format,
// pcm_data, pcm_size, length_ms and loop_end_ms.
Status prepare_wav(SoundSource& source);
Status prepare_ogg(SoundSource& source);

}  // namespace zv
