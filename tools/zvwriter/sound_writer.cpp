/*
 * Builds sound files as byte vectors. riff_wave assembles RIFF WAVE files from chunks and patches
 * the RIFF size afterwards, while wav_format, pcm_wav and tone16 supply the fmt body and the PCM
 * samples. ogg_vorbis_tone drives libvorbis through encode_stream, which collects Ogg pages
 * straight into the output. sndfile_wav lets libsndfile write into a MemoryOut through a virtual
 * I/O table, so its seeks and rewrites land in memory instead of a file.
 */
#include "zvwriter/sound_writer.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zv::writer {

namespace {

// Little-endian, low byte first: 0x12345678 becomes 78 56 34 12.
void put_u32(SoundBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u16(SoundBytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Flushing forces out a partly filled page. Pageout returns only pages libogg considers full, so
// packets may stay buffered until a later call.
void append_pages(SoundBytes& out, ogg_stream_state& os, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

void encode_stream(SoundBytes& out, uint16_t channels, uint32_t rate, uint32_t frames, double frequency, int serial)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, comment, code;
    // The three header packets are flushed onto their own pages before any audio, as Ogg Vorbis
    // requires.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    append_pages(out, os, true);

    const uint32_t step = 1024;
    // Feeds the tone 1024 frames at a time. After the last real chunk, one more pass reports zero
    // frames, which tells libvorbis the stream has ended, so the remaining blocks drain before the
    // loop stops. For 2500 frames the passes take 1024, 1024, 452 and 0.
    for (uint32_t done = 0;;) {
        const uint32_t n = std::min(step, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (uint32_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(done + i) / rate;
                const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * t));
                for (uint16_t c = 0; c < channels; ++c)
                    buffer[c][i] = v;
            }
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        done += n;
        // Each finished block is analysed and its packets are moved into the Ogg stream, emitting
        // whole pages as they fill.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                append_pages(out, os, false);
            }
        }
        if (n == 0)
            break;
    }
    // A final flush emits the last, partly filled page.
    append_pages(out, os, true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}

struct MemoryOut {
    // pos is the shared read and write position; bytes grows as writes pass its end.
    SoundBytes bytes;
    sf_count_t pos = 0;
};

sf_count_t out_length(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryOut*>(user)->bytes.size());
}

sf_count_t out_seek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryOut*>(user);
    // SEEK_SET leaves the offset as it is. A seek past the end is accepted, and the next write
    // fills the gap with zero bytes through resize.
    if (whence == SEEK_CUR)
        offset += m->pos;
    else if (whence == SEEK_END)
        offset += static_cast<sf_count_t>(m->bytes.size());
    if (offset < 0)
        return -1;
    m->pos = offset;
    return offset;
}

sf_count_t out_read(void* destination, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryOut*>(user);
    const auto size = static_cast<sf_count_t>(m->bytes.size());
    // Reads stop at the end of the buffer and return 0 at or past it.
    const sf_count_t n = m->pos >= size ? 0 : std::min(count, size - m->pos);
    std::memcpy(destination, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t out_write(const void* source, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryOut*>(user);
    const auto end = static_cast<std::size_t>(m->pos + count);
    if (m->bytes.size() < end)
        m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->pos, source, static_cast<std::size_t>(count));
    m->pos += count;
    return count;
}

sf_count_t out_tell(void* user)
{
    return static_cast<MemoryOut*>(user)->pos;
}

}  // namespace

SoundBytes riff_wave(const std::vector<WavChunk>& chunks, std::optional<uint32_t> riff_size)
{
    // Bytes 4 to 7 hold the RIFF size, which is patched after the chunks are in.
    SoundBytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.begin() + 4);
        // A declared size replaces only the size field. The whole body is still written, and the
        // pad byte is never counted.
        put_u32(out, c.declared_size.value_or(static_cast<uint32_t>(c.body.size())));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.body.size() % 2)
            out.push_back(0);
    }
    // The true size leaves out the "RIFF" tag and the size field itself. For example, one "data"
    // chunk with a 3-byte body gives 12 + 8 + 3 + 1 pad = 24 bytes and a size of 16.
    const uint32_t size = riff_size.value_or(static_cast<uint32_t>(out.size() - 8));
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

SoundBytes wav_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    SoundBytes out;
    // Bytes per frame: 2 channels of 16 bits give 4, so at 44100 Hz the byte rate written next is
    // 176400.
    const auto block = static_cast<uint16_t>(channels * bits / 8);
    put_u16(out, tag);
    put_u16(out, channels);
    put_u32(out, rate);
    put_u32(out, rate * block);
    put_u16(out, block);
    put_u16(out, bits);
    return out;
}

SoundBytes pcm_wav(uint16_t channels, uint32_t rate, uint16_t bits, const SoundBytes& data)
{
    return riff_wave({{"fmt ", wav_format(1, channels, rate, bits), {}}, {"data", data, {}}});
}

SoundBytes tone16(uint16_t channels, uint32_t rate, uint32_t frames, double frequency, double amplitude)
{
    SoundBytes out;
    out.reserve(std::size_t{frames} * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        // Scaled to the 16-bit range, so amplitude 0.5 gives peaks of 16384; the same sample is
        // repeated on each channel.
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        for (uint16_t c = 0; c < channels; ++c)
            put_u16(out, static_cast<uint16_t>(s));
    }
    return out;
}

SoundBytes ogg_vorbis_tone(uint16_t channels, uint32_t rate, uint32_t frames, double frequency, int copies)
{
    SoundBytes out;
    // Each copy gets its own serial number, counting up from 0x5a00, and is appended after the
    // previous one.
    for (int i = 0; i < copies; ++i)
        encode_stream(out, channels, rate, frames, frequency, 0x5a00 + i);
    return out;
}

SoundBytes sndfile_wav(int subformat, uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    MemoryOut memory;
    SF_VIRTUAL_IO io{out_length, out_seek, out_read, out_write, out_tell};
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = static_cast<int>(rate);
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file)
        return {};
    // Counts whole frames only; samples left over after the last full frame are not written.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    // The bytes are taken only after sf_close, which finishes the file through the callbacks.
    sf_close(file);
    return memory.bytes;
}

}  // namespace zv::writer
