// The software mixer behind the sound output, the WAV recorder of its final
// mix, and the virtual device that mixes only when told how far time has
// gone. A buffer whose rate equals the output rate is copied sample for
// sample; any other rate goes through libsamplerate.
#include <samplerate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/audio.h"
#include "platform/platform.h"

namespace zv {

// Converts hundredths of a decibel to a linear amplitude as 10^(h/2000), which is 10^(dB/20) with
// dB = h/100. For example, -600 gives 10^-0.3 ≈ 0.501. Values at or below AUDIO_SILENT give 0, and
// values at 0 or above give 1, so a voice is never amplified.
float attenuation_gain(int32_t hundredths_db)
{
    if (hundredths_db <= AUDIO_SILENT)
        return 0.0f;
    if (hundredths_db >= 0)
        return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
}

// ---- buffers ----

struct MixerVoice {
    // The block is the bytes per frame; for example, stereo 16-bit gives 2 * 16 / 8 = 4. An 8-bit
    // ring starts filled with 128, which sample_at reads as 0.0, so a fresh buffer of either width
    // plays silence. The frequency starts at the buffer's own rate.
    MixerVoice(int ch, uint32_t r, int b, uint32_t size)
        : channels(ch), rate(r), bits(b), block(uint32_t(ch * b / 8)), ring(size, b == 8 ? 128 : 0), frequency(r)
    {
    }
    ~MixerVoice()
    {
        if (resampler)
            src_delete(resampler);
    }

    const int channels;
    const uint32_t rate;
    const int bits;
    // Every cursor steps by this many bytes, so it always lands on a frame boundary.
    const uint32_t block;
    // The sound thread writes one half of the ring while the output reads
    // the other. The hand-over runs through two atomics: each write ends
    // with a release store of `written`, which the output loads with
    // acquire before it mixes, so the new bytes are seen whole; the output
    // stores the cursor with release after its reads, and the writer loads
    // it with acquire before it overwrites the half the cursor has left.
    std::vector<uint8_t> ring;
    std::atomic<uint32_t> written{0};
    std::atomic<bool> playing{false};
    // Set by the buffer's destructor. From then on the voice is no longer rendered, and the next
    // create_buffer drops it from the mixer's list.
    std::atomic<bool> released{false};
    // Byte offset of the next frame the output reads. It is published at the end of each render
    // and returned by play_cursor.
    std::atomic<uint32_t> cursor{0};
    // Volume and pan are in hundredths of a decibel and fed to attenuation_gain; the buffer's
    // setters clamp them.
    std::atomic<int32_t> volume{0};
    std::atomic<int32_t> pan{0};
    std::atomic<uint32_t> frequency;

    // The render side's own state.
    SRC_STATE* resampler = nullptr;
    // Reloaded from cursor at the start of every render, and advanced only on the render thread.
    uint32_t render_cursor = 0;
    std::vector<float> resampler_input;

    // 8-bit samples are unsigned around 128, so 0 maps to -1.0 and 255 to about 0.99. 16-bit
    // samples are little-endian signed pairs, so bytes 0x00, 0x80 give -32768 / 32768 = -1.0.
    float sample_at(uint32_t offset) const
    {
        if (bits == 8)
            return (float(ring[offset]) - 128.0f) / 128.0f;
        return float(int16_t(uint16_t(ring[offset] | ring[offset + 1] << 8))) / 32768.0f;
    }

    // One frame at the render cursor as left and right, then the cursor
    // moves on, wrapping at the end of the ring.
    void next_frame(float& left, float& right)
    {
        left = sample_at(render_cursor);
        // The right sample of a stereo frame sits one sample width after the left; mono copies
        // left to both sides.
        right = channels == 2 ? sample_at(render_cursor + uint32_t(bits / 8)) : left;
        render_cursor += block;
        // create_buffer trims the ring to whole frames, so the cursor reaches the size exactly and
        // never reads past it.
        if (render_cursor >= ring.size())
            render_cursor = 0;
    }

    // libsamplerate's pull callback. Each call takes 256 frames from the ring, interleaved by
    // channel count, into resampler_input, whose storage is reused from call to call. It never
    // reports 0 frames, so the ring is read as an endless loop.
    static long feed_resampler(void* self, float** data)
    {
        auto* v = static_cast<MixerVoice*>(self);
        constexpr std::size_t FRAMES = 256;
        v->resampler_input.resize(FRAMES * std::size_t(v->channels));
        for (std::size_t i = 0; i < FRAMES; ++i) {
            float l, r;
            v->next_frame(l, r);
            v->resampler_input[i * std::size_t(v->channels)] = l;
            if (v->channels == 2)
                v->resampler_input[i * 2 + 1] = r;
        }
        *data = v->resampler_input.data();
        return long(FRAMES);
    }

    // Adds this voice into the interleaved stereo `out` rather than overwriting it. A negative pan
    // lowers only the right gain and a positive pan only the left; for example, pan -600 leaves
    // left at full and scales right by about 0.501.
    void render(float* out, std::size_t frames, std::vector<float>& scratch)
    {
        float gain_left = attenuation_gain(volume.load(std::memory_order_relaxed));
        float gain_right = gain_left;
        const int32_t p = pan.load(std::memory_order_relaxed);
        if (p < 0)
            gain_right *= attenuation_gain(p);
        else if (p > 0)
            gain_left *= attenuation_gain(-p);
        (void)written.load(std::memory_order_acquire);
        render_cursor = cursor.load(std::memory_order_acquire);
        // Keeps the ratio AUDIO_OUTPUT_RATE / f bounded. For example, if f were half the output
        // rate, the ratio would be 2.0, so each ring frame yields about two output frames.
        const uint32_t f = std::clamp<uint32_t>(frequency.load(std::memory_order_relaxed), 100, 200000);
        if (f == AUDIO_OUTPUT_RATE) {
            // The source's own rate: no resampling at all.
            if (resampler)
                src_reset(resampler);
            for (std::size_t i = 0; i < frames; ++i) {
                float l, r;
                next_frame(l, r);
                out[2 * i] += l * gain_left;
                out[2 * i + 1] += r * gain_right;
            }
        } else {
            if (!resampler) {
                int error = 0;
                // Created only once the rate first differs. If creation fails the voice adds
                // nothing this call and creation is tried again on the next one.
                resampler = src_callback_new(feed_resampler, SRC_SINC_FASTEST, channels, &error, this);
                if (!resampler)
                    return;
            }
            // The scratch vector is shared by all voices of one mixer and resized for each call.
            scratch.resize(frames * std::size_t(channels));
            const double ratio = double(AUDIO_OUTPUT_RATE) / double(f);
            std::size_t done = 0;
            // src_callback_read may return fewer frames than asked, so it is called until the
            // request is met. A zero or negative result stops the loop, and the frames not
            // produced add nothing to `out`.
            while (done < frames) {
                const long got = src_callback_read(resampler, ratio, long(frames - done),
                                                   scratch.data() + done * std::size_t(channels));
                if (got <= 0)
                    break;
                done += std::size_t(got);
            }
            for (std::size_t i = 0; i < done; ++i) {
                const float l = scratch[i * std::size_t(channels)];
                const float r = channels == 2 ? scratch[i * 2 + 1] : l;
                out[2 * i] += l * gain_left;
                out[2 * i + 1] += r * gain_right;
            }
        }
        // With resampling, this is where the feeder stopped pulling. Because the resampler pulls
        // whole 256-frame blocks and keeps some, it can run ahead of what was mixed.
        cursor.store(render_cursor, std::memory_order_release);
    }
};

namespace {

// The handle given to callers. It shares the voice with the mixer, so the voice stays valid for a
// render already under way after the handle is gone.
class MixerBuffer final : public AudioBuffer {
public:
    explicit MixerBuffer(std::shared_ptr<MixerVoice> v) : v_(std::move(v)) {}
    ~MixerBuffer() override
    {
        v_->playing = false;
        v_->released = true;
    }
    // The offset is taken modulo the ring size and the copy wraps to the start. For example, with
    // size 1000, offset 900 and n 300, 100 bytes go at 900 and 200 at 0. An n larger than the ring
    // goes round again, and later bytes overwrite earlier ones.
    void write(uint32_t offset, const uint8_t* data, uint32_t n) override
    {
        const uint32_t size = uint32_t(v_->ring.size());
        if (size == 0)
            return;
        offset %= size;
        while (n > 0) {
            const uint32_t part = std::min(n, size - offset);
            std::memcpy(v_->ring.data() + offset, data, part);
            data += part;
            n -= part;
            offset = 0;
        }
        v_->written.fetch_add(1, std::memory_order_release);
    }
    // Fails when more bytes are asked for than the ring holds; otherwise it reads with wrap-around
    // from `offset`.
    bool read(uint32_t offset, uint8_t* data, uint32_t n) const override
    {
        const uint32_t size = uint32_t(v_->ring.size());
        if (size < n || size == 0)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            data[i] = v_->ring[(offset + i) % size];
        return true;
    }
    void play() override { v_->playing = true; }
    void stop() override { v_->playing = false; }
    bool playing() const override { return v_->playing; }
    uint32_t play_cursor() const override { return v_->cursor.load(std::memory_order_acquire); }
    // Volume is kept between AUDIO_SILENT and 0, so attenuation_gain never amplifies.
    void set_volume(int32_t a) override { v_->volume = std::clamp(a, AUDIO_SILENT, 0); }
    void set_pan(int32_t a) override { v_->pan = std::clamp(a, AUDIO_SILENT, -AUDIO_SILENT); }
    // Not clamped here; render clamps the value to 100..200000 Hz when it reads it.
    void set_frequency(uint32_t f) override { v_->frequency = f; }
    uint32_t size() const override { return uint32_t(v_->ring.size()); }

private:
    std::shared_ptr<MixerVoice> v_;
};

}  // namespace

Mixer::Mixer() = default;
Mixer::~Mixer() = default;

// Rejects channel counts other than 1 or 2, widths other than 8 or 16 bits, and a zero rate. The
// size is trimmed to whole frames; for example, 1003 bytes of stereo 16-bit become 1000, and
// anything under one frame gives null. Released voices are pruned here, under the lock.
std::unique_ptr<AudioBuffer> Mixer::create_buffer(int channels, uint32_t rate, int bits, uint32_t bytes)
{
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0)
        return nullptr;
    const uint32_t block = uint32_t(channels * bits / 8);
    bytes -= bytes % block;
    if (bytes == 0)
        return nullptr;
    auto voice = std::make_shared<MixerVoice>(channels, rate, bits, bytes);
    std::lock_guard lock(voices_lock_);
    std::erase_if(voices_, [](const auto& v) { return v->released.load(); });
    voices_.push_back(voice);
    return std::make_unique<MixerBuffer>(std::move(voice));
}

// Zeroes the output, then mixes every playing, unreleased voice into it. The voice list is copied
// under the lock, so voices render without holding it and the copied shared pointers keep them
// alive meanwhile.
void Mixer::render(float* stereo, std::size_t frames)
{
    std::fill(stereo, stereo + 2 * frames, 0.0f);
    {
        std::lock_guard lock(voices_lock_);
        rendering_.assign(voices_.begin(), voices_.end());
    }
    for (auto& v : rendering_)
        if (v->playing.load(std::memory_order_relaxed) && !v->released.load(std::memory_order_relaxed))
            v->render(stereo, frames, scratch_);
    rendering_.clear();
}

// ---- the recorder ----

namespace {

// Writes the value little-endian, lowest byte first.
void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM file holding `frames` frames.
std::array<uint8_t, 44> wav_header(uint64_t frames)
{
    // Four bytes per 16-bit stereo frame, capped so that the RIFF size 36 + data still fits in 32
    // bits.
    const uint32_t data = uint32_t(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::array<uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put_u32(h.data() + 4, 36 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_u32(h.data() + 16, 16);
    // The high bytes of these 16-bit fields stay 0 from the zeroed array.
    h[20] = 1;  // PCM
    h[22] = 2;  // channels
    put_u32(h.data() + 24, AUDIO_OUTPUT_RATE);
    put_u32(h.data() + 28, AUDIO_OUTPUT_RATE * 4);
    h[32] = 4;   // block
    h[34] = 16;  // bits
    std::memcpy(h.data() + 36, "data", 4);
    put_u32(h.data() + 40, data);
    return h;
}

}  // namespace

// Writes a header for zero frames as a placeholder; finish rewrites it with the real count. On
// failure, why_not carries the path and the system's error text.
std::unique_ptr<AudioRecorder> AudioRecorder::create(const std::string& native_path, std::string& why_not)
{
    std::FILE* f = std::fopen(native_path.c_str(), "wb");
    if (!f) {
        why_not = "cannot create " + native_path + ": " + std::strerror(errno);
        return nullptr;
    }
    const auto header = wav_header(0);
    std::fwrite(header.data(), 1, header.size(), f);
    return std::unique_ptr<AudioRecorder>(new AudioRecorder(f));
}

AudioRecorder::~AudioRecorder() { finish(); }

// Scales by 32768, rounds, and clamps. For example, 1.0 becomes 32768 and clamps to 32767, while
// -1.0 gives -32768. The pcm_ vector is reused across calls.
void AudioRecorder::append(const float* stereo, std::size_t frames)
{
    pcm_.resize(frames * 2);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        const long v = std::lrint(double(stereo[i]) * 32768.0);
        pcm_[i] = int16_t(std::clamp<long>(v, -32768, 32767));
    }
    // The file is little-endian, as is every machine this runs on.
    std::fwrite(pcm_.data(), sizeof(int16_t), pcm_.size(), file_);
    frames_ += frames;
}

void AudioRecorder::append_silence(std::size_t frames)
{
    pcm_.assign(frames * 2, 0);
    std::fwrite(pcm_.data(), sizeof(int16_t), pcm_.size(), file_);
    frames_ += frames;
}

// Rewrites the header with the frames counted so far and closes the file. The null file_ makes
// further calls, including the destructor's, do nothing.
void AudioRecorder::finish()
{
    if (!file_)
        return;
    const auto header = wav_header(frames_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
}

// ---- the virtual device ----

namespace {

class VirtualAudioDevice final : public AudioDevice {
public:
    Mixer& mixer() override { return mixer_; }
    bool rendered_by_owner() const override { return true; }
    // Mixes in chunks of at most 1024 frames until rendered_ reaches target. For example, from 0
    // to 2500 it mixes 1024, 1024 and then 452. A target at or below rendered_ does nothing.
    void render_until_frame(uint64_t target) override
    {
        constexpr std::size_t CHUNK = 1024;
        float out[CHUNK * 2];
        while (rendered_ < target) {
            const std::size_t n = std::size_t(std::min<uint64_t>(CHUNK, target - rendered_));
            mixer_.render(out, n);
            if (recorder_)
                recorder_->append(out, n);
            rendered_ += n;
        }
    }
    // Replacing the recorder destroys the old one, whose destructor finishes its file.
    void record_to(std::unique_ptr<AudioRecorder> recorder) override { recorder_ = std::move(recorder); }

private:
    Mixer mixer_;
    uint64_t rendered_ = 0;
    std::unique_ptr<AudioRecorder> recorder_;
};

}  // namespace

std::unique_ptr<AudioDevice> create_virtual_audio_device() { return std::make_unique<VirtualAudioDevice>(); }

// This definition reports no sound output on every call.
std::unique_ptr<AudioDevice> Platform::open_audio_device(std::string& why_not)
{
    why_not = "this platform has no sound output";
    return nullptr;
}

}  // namespace zv
