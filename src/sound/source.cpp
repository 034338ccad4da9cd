// Loading a source, the silent placeholder, and the parts of seeking that
// Ogg and WAV sources share.
#include "sound/source.h"

#include <cstring>
#include <limits>
#include <utility>

#include "sound/source_internal.h"

namespace zv {

namespace {

// Little-endian, low byte first, as RIFF stores its numbers.
void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_id(std::vector<uint8_t>& out, const char (&id)[5])
{
    out.insert(out.end(), id, id + 4);
}

}  // namespace

std::vector<uint8_t> build_silent_placeholder()
{
    // The 44-byte header plus 4000 data bytes make SOUND_PLACEHOLDER_SIZE, and the RIFF size
    // excludes its first 8 bytes. The format chunk gives PCM, mono, 8000 Hz, 8000 bytes per
    // second, block 1 and 8 bits.
    constexpr uint32_t data_size = 4000;  // half a second at 8000 bytes per second
    std::vector<uint8_t> out;
    out.reserve(SOUND_PLACEHOLDER_SIZE);
    put_id(out, "RIFF");
    put_u32(out, static_cast<uint32_t>(SOUND_PLACEHOLDER_SIZE - 8));
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, 8000);
    put_u32(out, 8000);
    put_u16(out, 1);
    put_u16(out, 8);
    put_id(out, "data");
    put_u32(out, data_size);
    // 128 is the zero level of unsigned 8-bit samples.
    out.insert(out.end(), data_size, 128);
    return out;
}

Status load_source(SoundSource& source, int64_t tree_key, std::optional<std::vector<uint8_t>> file)
{
    if (source.holds_file)
        return Error::coded(SOUND_ERROR_ALREADY_LOADED, "the sound object still holds file data");
    // The placeholder key replaces whatever file was passed, so it loads even when no file could
    // be read.
    if (tree_key == SOUND_PLACEHOLDER_KEY)
        file = build_silent_placeholder();
    // file_size is 32-bit, so files larger than that are refused along with empty and unread ones.
    if (!file || file->empty() || file->size() > std::numeric_limits<uint32_t>::max())
        return Error::coded(SOUND_ERROR_CANNOT_READ, "the sound file cannot be read");
    source.file_data = std::move(*file);
    source.file_size = static_cast<uint32_t>(source.file_data.size());
    source.holds_file = true;
    return prepare_source(source);
}

Status reprepare_source(SoundSource& source)
{
    // A converted WAV's file_data holds the converted PCM, so only the PCM view is rebound and the
    // position reset to the start.
    if (source.kind == SoundKind::Wav && source.decode_mode == DecodeMode::Converted && source.holds_file) {
        source.pcm_data = source.file_data.data();
        source.pcm_size = static_cast<uint32_t>(source.file_data.size());
        source.source_pos = 0;
        source.decoded_bytes = 0;
        return Ok{};
    }
    return prepare_source(source);
}

void release_source(SoundSource& source)
{
    // Format, kind and lengths stay. pcm_data is cleared because it points into the file just
    // dropped.
    source.file_data = {};
    source.holds_file = false;
    source.file_size = 0;
    source.read_pos = 0;
    source.pcm_data = nullptr;
    source.pcm_size = 0;
}

Status prepare_source(SoundSource& source)
{
    // kind must already be set; None is reported as an unreadable file.
    source.pcm_data = nullptr;
    source.pcm_size = 0;
    switch (source.kind) {
    case SoundKind::Ogg:
        return prepare_ogg(source);
    case SoundKind::Wav:
        return prepare_wav(source);
    case SoundKind::None:
        break;
    }
    return Error::coded(SOUND_ERROR_CANNOT_READ, "the sound file is neither Ogg Vorbis nor WAV");
}

namespace sound_detail {

int64_t start_position(SoundSource& source, int64_t ms)
{
    // A start at or past the length moves to 10 ms before the end. A negative start adds its
    // length as silence, cut to whole blocks: -250 ms at 176400 bytes per second is 44100 bytes,
    // decoded_bytes becomes -44100, and the returned position is 0.
    if (ms >= source.length_ms)
        ms = source.length_ms - 10;
    const int64_t rate = source.bytes_per_second;
    if (ms < 0) {
        source.pending_silence += -ms * rate / 1000;
        const int64_t block = source.format.block_size > 0 ? source.format.block_size : 1;
        source.pending_silence -= source.pending_silence % block;
    }
    source.decoded_bytes = ms * rate / 1000;
    return ms < 0 ? 0 : ms;
}

}  // namespace sound_detail

Status seek_source(SoundSource& source, int64_t ms, OggStream* open)
{
    if (source.decode_mode == DecodeMode::Ogg)
        return sound_detail::seek_ogg(source, ms, open);
    // A WAV seek cannot fail.
    sound_detail::seek_wav(source, ms);
    return Ok{};
}

Result<std::size_t> read_source(SoundSource& source, uint8_t* destination, std::size_t max_bytes, OggStream* open)
{
    if (source.decode_mode == DecodeMode::Ogg)
        return sound_detail::read_ogg(source, destination, max_bytes, open);
    // A WAV source with no PCM, or with a position outside it, gives 0 bytes, which fill_half
    // takes as the loop end.
    if (source.pcm_data == nullptr || source.source_pos < 0 || source.source_pos >= source.pcm_size)
        return std::size_t{0};
    const std::size_t left = source.pcm_size - static_cast<std::size_t>(source.source_pos);
    const std::size_t n = max_bytes < left ? max_bytes : left;
    std::memcpy(destination, source.pcm_data + source.source_pos, n);
    source.source_pos += static_cast<int64_t>(n);
    return n;
}

}  // namespace zv
