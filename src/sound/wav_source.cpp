// WAV sources. PCM data plays from the file image in place; any other
// encoding is converted once to 16-bit PCM with libsndfile. Every chunk
// header and size is checked against the bytes actually present.

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/sndfile_api.h"
#include "sound/source.h"
#include "sound/source_internal.h"

namespace zv {

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;

uint32_t u32_at(const std::vector<uint8_t>& b, std::size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint16_t u16_at(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool id_at(const std::vector<uint8_t>& b, std::size_t at, std::string_view id)
{
    return at + 4 <= b.size() && std::memcmp(b.data() + at, id.data(), 4) == 0;
}

struct Chunk {
    std::size_t data = 0;  // offset of the chunk's data
    uint32_t size = 0;     // as declared; may run past the end of the file
};

// The offset just past a chunk and its pad byte; sizes are 32-bit, so the
// sum is done in 64 bits and may point past the file.
uint64_t after(const Chunk& c)
{
    return uint64_t{c.data} + c.size + (c.size & 1);
}

// Walks the chunks from `from` up to `end` (the RIFF chunk's declared end,
// cut to the file) for the first one named `id`.
std::optional<Chunk> find_chunk(const std::vector<uint8_t>& b, uint64_t from, uint64_t end, std::string_view id)
{
    end = std::min<uint64_t>(end, b.size());
    for (uint64_t pos = from; pos + 8 <= end;) {
        const Chunk c{static_cast<std::size_t>(pos + 8), u32_at(b, static_cast<std::size_t>(pos) + 4)};
        if (id_at(b, static_cast<std::size_t>(pos), id))
            return c;
        pos = after(c);
    }
    return std::nullopt;
}

uint64_t riff_end(const std::vector<uint8_t>& b)
{
    return uint64_t{u32_at(b, 4)} + 8;
}

// The format block of a fmt chunk: at least 18 bytes, zero beyond what the
// file holds. Only the bytes present are kept, so a lying size cannot make
// it large.
std::vector<uint8_t> read_format_block(const std::vector<uint8_t>& b, const Chunk& fmt)
{
    const std::size_t present = std::min<std::size_t>(fmt.size, b.size() - std::min(b.size(), fmt.data));
    std::vector<uint8_t> block(std::max<std::size_t>(present, 18), 0);
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(fmt.data), present, block.begin());
    return block;
}

// The in-memory parse of a PCM file: the first fmt chunk (14 bytes at
// least, all present) and the first data chunk, cut to the bytes present.
Status parse_pcm_image(SoundSource& s)
{
    const auto& b = s.file_data;
    const Error failed = Error::coded(SOUND_ERROR_WAV_PARSE, "the PCM WAV file cannot be parsed");
    if (b.size() < 12 || !id_at(b, 0, "RIFF") || !id_at(b, 8, "WAVE"))
        return failed;
    const uint64_t end = std::min<uint64_t>(riff_end(b), b.size());
    std::optional<Chunk> fmt, data;
    for (uint64_t pos = 12; pos + 8 <= end && !(fmt && data);) {
        const Chunk c{static_cast<std::size_t>(pos + 8), u32_at(b, static_cast<std::size_t>(pos) + 4)};
        if (!fmt && id_at(b, static_cast<std::size_t>(pos), "fmt ")) {
            if (c.size < 14 || c.data + uint64_t{c.size} > b.size())
                return failed;
            fmt = c;
        } else if (!data && id_at(b, static_cast<std::size_t>(pos), "data")) {
            data = c;
        }
        pos = after(c);
    }
    if (!fmt || !data)
        return failed;

    const uint8_t* f = b.data() + fmt->data;
    PcmFormat format;
    format.tag = u16_at(f);
    format.channels = u16_at(f + 2);
    format.rate = uint32_t{f[4]} | uint32_t{f[5]} << 8 | uint32_t{f[6]} << 16 | uint32_t{f[7]} << 24;
    format.block_size = u16_at(f + 12);
    // A 14-byte fmt chunk has no sample size; the block gives it.
    format.bits = fmt->size >= 16 ? u16_at(f + 14)
                                  : static_cast<uint16_t>(format.channels ? format.block_size * 8 / format.channels : 0);
    if (!sound_detail::output_accepts(format))
        return Error::coded(SOUND_ERROR_BUFFER_FORMAT, "the WAV file's PCM format cannot be played");
    format.bytes_per_second = format.rate * format.block_size;

    // A file cut short plays the whole blocks it still holds.
    const std::size_t present = b.size() - std::min(b.size(), data->data);
    std::size_t size = std::min<std::size_t>(data->size, present);
    size -= size % format.block_size;
    s.format = format;
    s.pcm_data = b.data() + data->data;
    s.pcm_size = static_cast<uint32_t>(size);
    return Ok{};
}

// libsndfile reads the file image through this cursor.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    sf_count_t pos = 0;
};

sf_count_t memory_length(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(m->bytes->size());
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = m->pos + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    if (to < 0 || to > size)
        return -1;
    m->pos = to;
    return to;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(m->bytes->size());
    const sf_count_t n = std::clamp<sf_count_t>(std::min(count, size - m->pos), 0, count);
    std::memcpy(destination, m->bytes->data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memory_tell(void* user)
{
    return static_cast<MemoryFile*>(user)->pos;
}

// Converts a non-PCM WAV file to 16-bit PCM, replacing file_data.
Status convert_to_pcm(SoundSource& s)
{
    using namespace sndfile_api;
    // Without libsndfile no encoding but PCM is known, as on a system
    // without the codec.
    if (!load_sndfile())
        return Error::coded(SOUND_ERROR_CONVERT_NO_FORMAT, "libsndfile cannot be loaded to convert this WAV encoding");
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    MemoryFile file{&s.file_data};
    SF_INFO info{};
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!in)
        return Error::coded(SOUND_ERROR_CONVERT_NO_FORMAT, "no PCM format is known for this WAV encoding");

    PcmFormat format;
    format.channels = static_cast<uint16_t>(std::clamp(info.channels, 0, 0xffff));
    format.rate = static_cast<uint32_t>(std::max(info.samplerate, 0));
    format.bits = 16;
    format.block_size = static_cast<uint16_t>(format.channels * 2);
    if (!sound_detail::output_accepts(format)) {
        sf_close(in);
        return Error::coded(SOUND_ERROR_BUFFER_FORMAT, "the WAV file's format cannot be played");
    }
    format.bytes_per_second = format.rate * format.block_size;

    // No codec expands its data much more than tenfold; the cap keeps a
    // damaged header from growing the result without end.
    const uint64_t cap = std::min<uint64_t>(uint64_t{s.file_data.size()} * 32 + 65536,
                                            std::numeric_limits<uint32_t>::max());
    std::vector<uint8_t> pcm;
    std::vector<short> frames(4096 * std::size_t{format.channels});
    for (;;) {
        const sf_count_t got = sf_readf_short(in, frames.data(), 4096);
        if (got <= 0)
            break;
        const std::size_t samples = static_cast<std::size_t>(got) * format.channels;
        if (pcm.size() + samples * 2 > cap)
            break;
        for (std::size_t i = 0; i < samples; ++i) {
            const auto v = static_cast<uint16_t>(frames[i]);
            pcm.push_back(static_cast<uint8_t>(v));
            pcm.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    const int error = sf_error(in);
    sf_close(in);
    if (error != SF_ERR_NO_ERROR)
        return Error::coded(SOUND_ERROR_CONVERT_NOT_POSSIBLE, "the WAV data cannot be converted");

    s.file_data = std::move(pcm);
    s.file_size = static_cast<uint32_t>(s.file_data.size());
    s.format = format;
    s.pcm_data = s.file_data.data();
    s.pcm_size = s.file_size;
    return Ok{};
}

}  // namespace

namespace sound_detail {

bool output_accepts(const PcmFormat& f)
{
    return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) && f.rate > 0 &&
           f.rate <= 384000 && f.block_size == f.channels * f.bits / 8;
}

void seek_wav(SoundSource& s, int64_t ms)
{
    const int64_t p = start_position(s, ms);
    const int64_t block = s.format.block_size > 0 ? s.format.block_size : 1;
    int64_t b = p * s.bytes_per_second / 1000;
    b -= b % block;
    s.source_pos = b < s.pcm_size ? b : std::max<int64_t>(int64_t{s.pcm_size} - block, 0);
}

}  // namespace sound_detail

Status prepare_wav(SoundSource& s)
{
    const auto& b = s.file_data;
    s.file_size = static_cast<uint32_t>(b.size());
    if (b.empty())
        return Error::coded(SOUND_ERROR_WAV_OPEN, "the WAV file is empty");
    if (b.size() < 8 || !id_at(b, 0, "RIFF"))
        return Error::coded(SOUND_ERROR_WAV_NOT_RIFF, "the file is not a RIFF file");
    if (!id_at(b, 8, "WAVE"))
        return Error::coded(SOUND_ERROR_WAV_NOT_WAVE, "the RIFF file is not a WAVE file");
    const auto fmt = find_chunk(b, 12, riff_end(b), "fmt ");
    if (!fmt)
        return Error::coded(SOUND_ERROR_WAV_NO_FMT, "the WAV file has no fmt chunk");
    const std::vector<uint8_t> format_block = read_format_block(b, *fmt);
    if (!find_chunk(b, after(*fmt), riff_end(b), "data"))
        return Error::coded(SOUND_ERROR_WAV_NO_DATA, "the WAV file has no data chunk");

    if (u16_at(format_block.data()) == WAVE_FORMAT_PCM) {
        ZV_TRY(parse_pcm_image(s));
        s.decode_mode = DecodeMode::PcmInPlace;
    } else {
        ZV_TRY(convert_to_pcm(s));
        s.decode_mode = DecodeMode::Converted;
    }
    const double per_second = static_cast<double>(s.format.block_size) * s.format.rate;
    s.length_ms = per_second > 0 ? static_cast<int64_t>(s.pcm_size / per_second * 1000.0) : 0;
    s.loop_end_ms = static_cast<int32_t>(static_cast<uint32_t>(s.length_ms));
    s.bytes_per_second = s.format.bytes_per_second;
    s.source_pos = 0;
    s.decoded_bytes = 0;
    return Ok{};
}

}  // namespace zv
