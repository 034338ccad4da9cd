// Sound decoding and mixing: N Ogg Vorbis streams (44.1 kHz stereo) are
// streamed the way the sound engine streams them (each half second
// reopens the stream in memory, seeks and decodes into the ring) and mixed
// into the output, against a plain libvorbisfile loop that only decodes
// the same files. Prints the share of one core per second of audio for
// both and the ratio ours/baseline.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/sound_engine.h"
#include "zvwriter/sound_writer.h"

using namespace zv;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t RATE = 44100;
constexpr int SECONDS = 4;

struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

size_t mem_read(void* out, size_t size, size_t count, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const size_t n = std::min(size * count, m->bytes->size() - m->pos);
    std::memcpy(out, m->bytes->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}

int mem_seek(void* user, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<Memory*>(user);
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->pos) : ogg_int64_t(m->bytes->size());
    m->pos = size_t(std::clamp<ogg_int64_t>(base + offset, 0, ogg_int64_t(m->bytes->size())));
    return 0;
}

long mem_tell(void* user) { return long(static_cast<Memory*>(user)->pos); }

// Decodes every file once, whole, with one open stream each.
double baseline_ms(const std::vector<std::vector<uint8_t>>& files)
{
    const auto start = Clock::now();
    std::vector<char> out(4096);
    for (const auto& f : files) {
        Memory m{&f};
        OggVorbis_File vf;
        if (ov_open_callbacks(&m, &vf, nullptr, 0, {mem_read, mem_seek, nullptr, mem_tell}) != 0)
            return -1;
        int section = 0;
        while (ov_read(&vf, out.data(), int(out.size()), 0, 2, 1, &section) > 0) {
        }
        ov_clear(&vf);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Streams and mixes every file for SECONDS seconds as the engine does.
double ours_ms(const std::vector<std::vector<uint8_t>>& files)
{
    Mixer mixer;
    std::vector<std::unique_ptr<SoundObject>> objects;
    for (const auto& f : files) {
        auto o = std::make_unique<SoundObject>();
        o->source.kind = SoundKind::Ogg;
        if (!load_source(o->source, 1, f))
            return -1;
        const PcmFormat& fmt = o->source.format;
        o->buffer_bytes = fmt.block_size * fmt.rate;
        o->buffer = mixer.create_buffer(fmt.channels, fmt.rate, fmt.bits, o->buffer_bytes);
        o->carry_buffer.assign(4096, 0);
        o->work_buffer.assign(o->buffer_bytes / 2 + 4096, 0);
        o->buffer->set_volume(-600);
        if (start_from_position(*o) < 0)
            return -1;
        o->buffer->play();
        objects.push_back(std::move(o));
    }
    std::vector<float> out(RATE);  // half a second, stereo
    const auto start = Clock::now();
    for (int half = 0; half < SECONDS * 2; ++half) {
        for (auto& o : objects) {
            o->fill_offset = half % 2 ? 0 : int32_t(o->buffer_bytes / 2);
            if (fill_half(*o) < 0)
                return -1;
        }
        mixer.render(out.data(), RATE / 2);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main()
{
    std::vector<uint8_t> tone = writer::ogg_vorbis_tone(2, RATE, RATE * SECONDS, 440.0);
    std::printf("%-8s %16s %16s %8s\n", "streams", "ours %core", "decode %core", "ratio");
    for (int n : {1, 8, 32}) {
        std::vector<std::vector<uint8_t>> files(size_t(n), tone);
        double ours = 1e300, base = 1e300;
        for (int run = 0; run < 3; ++run) {
            ours = std::min(ours, ours_ms(files));
            base = std::min(base, baseline_ms(files));
        }
        if (ours < 0 || base < 0) {
            std::printf("failed\n");
            return 1;
        }
        // Milliseconds of work per second of audio, as a share of one core.
        const double ours_share = ours / (SECONDS * 1000.0) * 100.0;
        const double base_share = base / (SECONDS * 1000.0) * 100.0;
        std::printf("%-8d %15.2f%% %15.2f%% %8.2f\n", n, ours_share, base_share, ours / base);
    }
    return 0;
}
