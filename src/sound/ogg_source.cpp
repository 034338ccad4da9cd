// Ogg Vorbis sources, decoded on the fly with libvorbisfile from the file
// held in memory. A stream is never kept open between uses: each fill or
// seek opens it over the in-memory file and clears it afterwards.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "sound/source.h"
#include "sound/source_internal.h"

namespace zv {

namespace {

// The in-memory reader handed to the decoder, over the source's file_data
// and read_pos. Seeks are not range-checked: a position past the end
// simply reads nothing.
std::size_t memory_read(void* buffer, std::size_t size, std::size_t count, void* data)
{
    auto* s = static_cast<SoundSource*>(data);
    // Reads stop at file_size or at the real buffer end, whichever is smaller. A read at or past
    // it returns 0, which the decoder takes as end of file.
    const std::size_t end = std::min<std::size_t>(s->file_size, s->file_data.size());
    if (s->read_pos >= end)
        return 0;
    std::size_t n = size * count;
    if (n > end - s->read_pos)
        n = end - s->read_pos;
    std::memcpy(buffer, s->file_data.data() + s->read_pos, n);
    s->read_pos += static_cast<uint32_t>(n);
    return n;
}

int memory_seek(void* data, ogg_int64_t offset, int whence)
{
    auto* s = static_cast<SoundSource*>(data);
    switch (whence) {
    case SEEK_SET:
        s->read_pos = static_cast<uint32_t>(offset);
        return 0;
    case SEEK_CUR:
        s->read_pos += static_cast<uint32_t>(offset);
        return 0;
    case SEEK_END:
        // SEEK_END counts from file_size, the same end memory_read uses.
        s->read_pos = static_cast<uint32_t>(s->file_size + offset);
        return 0;
    default:
        // Unknown origins fail with -1.
        return -1;
    }
}

// Closing does nothing: the bytes belong to the SoundSource and outlive every stream.
int memory_close(void*)
{
    return 0;
}

long memory_tell(void* data)
{
    return static_cast<long>(static_cast<SoundSource*>(data)->read_pos);
}

constexpr ov_callbacks MEMORY_READER{memory_read, memory_seek, memory_close, memory_tell};

// The smallest read worth asking the decoder for.
constexpr std::size_t MIN_OGG_READ = 32;

}  // namespace

// Holds the decoder state. A moved-from stream has a null decoder_, which is why the destructor
// checks it before calling ov_clear.
struct OggStream::Decoder {
    OggVorbis_File file{};
};

OggStream::OggStream(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}

OggStream::OggStream(OggStream&& other) noexcept = default;

OggStream::~OggStream()
{
    if (decoder_)
        ov_clear(&decoder_->file);
}

Result<OggStream> OggStream::open(SoundSource& source, int open_error)
{
    auto decoder = std::make_unique<Decoder>();
    // The read position lives in the SoundSource, so it is rewound before every open, and two
    // streams over one source would move the same position.
    source.read_pos = 0;
    // A failed open clears the decoder itself.
    if (ov_open_callbacks(&source, &decoder->file, nullptr, 0, MEMORY_READER) < 0)
        return Error::coded(open_error, "the Ogg Vorbis stream cannot be opened");
    return OggStream(std::move(decoder));
}

Result<OggStream> OggStream::open_for_fill(SoundSource& source)
{
    auto stream = open(source, SOUND_ERROR_OGG_REOPEN_FOR_FILL);
    if (!stream)
        return stream.take_error();
    // A fill continues at the PCM sample position kept in source_pos by note_position.
    if (ov_pcm_seek(&stream->decoder()->file, source.source_pos) != 0)
        return Error::coded(SOUND_ERROR_OGG_FILL_SEEK, "the Ogg Vorbis stream cannot be positioned");
    return stream;
}

void OggStream::note_position(SoundSource& source)
{
    source.source_pos = ov_pcm_tell(&decoder_->file);
}

Status prepare_ogg(SoundSource& s)
{
    // Set before opening, because memory_read clips every read to file_size.
    s.file_size = static_cast<uint32_t>(s.file_data.size());
    auto stream = OggStream::open(s, SOUND_ERROR_NOT_OGG);
    if (!stream)
        return stream.take_error();
    OggVorbis_File* vf = &stream->decoder()->file;
    if (ov_seekable(vf) == 0)
        return Error::coded(SOUND_ERROR_OGG_NOT_SEEKABLE, "the Ogg Vorbis stream cannot seek");
    // One logical stream only: the loop points and positions are times in one song.
    if (ov_streams(vf) != 1)
        return Error::coded(SOUND_ERROR_OGG_CHAINED, "chained Ogg Vorbis streams are not supported");
    const vorbis_info* info = ov_info(vf, -1);
    if (!info)
        return Error::coded(SOUND_ERROR_OGG_NO_INFO, "the Ogg Vorbis stream has no information");

    PcmFormat format;
    // Channel counts outside 1..0x7FFF become 0, and rates that are not positive become 0, before
    // output_accepts checks the format.
    format.channels = static_cast<uint16_t>(info->channels > 0 && info->channels < 0x8000 ? info->channels : 0);
    format.rate = info->rate > 0 && info->rate <= LONG_MAX ? static_cast<uint32_t>(info->rate) : 0;
    format.bits = 16;
    // Two bytes per channel: stereo at 44100 Hz gives a block of 4 and 176400 bytes a second.
    format.block_size = static_cast<uint16_t>(format.channels * 2);
    if (!sound_detail::output_accepts(format))
        return Error::coded(SOUND_ERROR_BUFFER_FORMAT, "the Ogg Vorbis stream's format cannot be played");
    format.bytes_per_second = format.rate * format.block_size;

    s.length_ms = static_cast<int64_t>(ov_time_total(vf, -1) * 1000);
    // By default the loop end is the whole length, cut to 32 bits.
    s.loop_end_ms = static_cast<int32_t>(static_cast<uint32_t>(s.length_ms));
    s.decode_mode = DecodeMode::Ogg;
    s.format = format;
    s.bytes_per_second = format.bytes_per_second;
    s.source_pos = 0;
    s.decoded_bytes = 0;
    return Ok{};
}

namespace sound_detail {

Status seek_ogg(SoundSource& s, int64_t ms, OggStream* open)
{
    // A stream opened here is owned by `own` and cleared when the function returns. A stream
    // passed in is left open and repositioned.
    std::optional<OggStream> own;
    if (!open) {
        auto opened = OggStream::open(s, SOUND_ERROR_OGG_REOPEN_FOR_SEEK);
        if (!opened)
            return opened.take_error();
        own.emplace(std::move(opened.value()));
        open = &*own;
    }
    const int64_t p = start_position(s, ms);
    if (ov_time_seek(&open->decoder()->file, static_cast<double>(p) / 1000.0) != 0)
        return Error::coded(SOUND_ERROR_OGG_SEEK, "the Ogg Vorbis stream cannot seek there");
    // The new position is kept as a PCM sample position, which open_for_fill seeks back to.
    open->note_position(s);
    return Ok{};
}

Result<std::size_t> read_ogg(SoundSource&, uint8_t* destination, std::size_t max_bytes, OggStream* open)
{
    // With no stream, or with room for fewer than MIN_OGG_READ bytes, nothing is read and 0 is
    // returned.
    if (!open || max_bytes < MIN_OGG_READ)
        return std::size_t{0};
    // ov_read takes an int length, so larger requests are capped at INT_MAX.
    const int want = max_bytes > INT_MAX ? INT_MAX : static_cast<int>(max_bytes);
    int section = 0;
    // Little-endian, 16-bit, signed: the output format of every Ogg source.
    const long got = ov_read(&open->decoder()->file, reinterpret_cast<char*>(destination), want, 0, 2, 1, &section);
    if (got == OV_HOLE)
        return Error::coded(SOUND_ERROR_OGG_HOLE, "the Ogg Vorbis data has a hole");
    if (got == OV_EBADLINK)
        return Error::coded(SOUND_ERROR_OGG_BAD_LINK, "the Ogg Vorbis data has a bad link");
    // Any other negative result is returned with its sign flipped as the error code.
    if (got < 0)
        return Error::coded(static_cast<int>(-got), "the Ogg Vorbis data cannot be decoded");
    // 0 here means the end of the stream.
    return static_cast<std::size_t>(got);
}

}  // namespace sound_detail

}  // namespace zv
