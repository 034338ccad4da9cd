// Sound output: a small software mixer that stands where a secondary-buffer
// sound interface stands elsewhere. Each buffer is a ring of PCM (8-bit
// unsigned or 16-bit signed, one or two channels) that plays in a loop at
// its own rate; its play cursor advances as the output consumes it. Every
// playing buffer is mixed into one stereo float stream at OUTPUT_RATE.
//
// Two devices drive the mixer: the SDL audio device (the cursors advance in
// real time, as the device's callback pulls samples) and the virtual device
// (the cursors advance only when its owner renders up to a time, so that a
// headless run on the virtual clock hears the same thing every time). Both
// can record the final mix into a WAV file.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zv {

inline constexpr uint32_t AUDIO_OUTPUT_RATE = 44100;
// Attenuations are in hundredths of a decibel, -10000 (silence) to 0.
inline constexpr int32_t AUDIO_SILENT = -10000;

// The amplitude factor of an attenuation: 10^(a / 2000); 0 at -10000.
float attenuation_gain(int32_t hundredths_db);

// One output buffer. The sound engine writes PCM into the half that is not
// playing; the mixer reads the other half. Settings are atomics, so neither
// side waits for the other.
class AudioBuffer {
public:
    virtual ~AudioBuffer() = default;
    // Copies n bytes into the ring at offset, wrapping at the end.
    virtual void write(uint32_t offset, const uint8_t* data, uint32_t n) = 0;
    // Copies n bytes out of the ring at offset, wrapping; false when the
    // ring is smaller than n.
    virtual bool read(uint32_t offset, uint8_t* data, uint32_t n) const = 0;
    // Plays the ring in a loop from the cursor; stop keeps the cursor.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    // Byte offset in the ring of the next frame to be played.
    virtual uint32_t play_cursor() const = 0;
    virtual void set_volume(int32_t hundredths_db) = 0;
    // Negative attenuates the right side, positive the left; 0 centre.
    virtual void set_pan(int32_t hundredths_db) = 0;
    // The playback rate in frames per second; the buffer starts at its own.
    virtual void set_frequency(uint32_t frames_per_second) = 0;
    virtual uint32_t size() const = 0;
};

// Appends the final mix to a RIFF WAVE file, 16-bit stereo at OUTPUT_RATE,
// and writes the sizes into the header when closed.
class AudioRecorder {
public:
    // Null with a reason when the file cannot be created.
    static std::unique_ptr<AudioRecorder> create(const std::string& native_path, std::string& why_not);
    ~AudioRecorder();
    void append(const float* stereo, std::size_t frames);
    void append_silence(std::size_t frames);
    uint64_t frames_written() const { return frames_; }

private:
    explicit AudioRecorder(std::FILE* f) : file_(f) {}
    void finish();
    std::FILE* file_;
    uint64_t frames_ = 0;
    std::vector<int16_t> pcm_;
};

struct MixerVoice;

// The mixer: any number of buffers, one stereo float output.
class Mixer {
public:
    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A buffer of `bytes` bytes (whole frames) of the given format; null
    // for a format the mixer does not take (channels 1-2, bits 8 or 16).
    std::unique_ptr<AudioBuffer> create_buffer(int channels, uint32_t rate, int bits, uint32_t bytes);
    // Overwrites `stereo` (2 x frames floats) with the mix, advancing the
    // cursor of every playing buffer. Called by one thread at a time.
    void render(float* stereo, std::size_t frames);

private:
    // Held only to add a buffer or to take a copy of the list; never while
    // mixing, so the sound engine never waits for the output.
    std::mutex voices_lock_;
    std::vector<std::shared_ptr<MixerVoice>> voices_;
    std::vector<std::shared_ptr<MixerVoice>> rendering_;
    std::vector<float> scratch_;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual Mixer& mixer() = 0;
    // True when the buffers advance only through render_until (the virtual
    // device); false when they advance in real time by themselves.
    virtual bool rendered_by_owner() const = 0;
    // Mixes (and records) the output up to `ms` milliseconds after the
    // device was opened. Only for a device rendered by its owner.
    void render_until(uint64_t ms) { render_until_frame(ms * AUDIO_OUTPUT_RATE / 1000); }
    // The same to an output frame (1/44100 s) counted from the opening.
    virtual void render_until_frame(uint64_t frame) { (void)frame; }
    // Starts recording the final mix from now on; the recorder is the
    // device's from here.
    virtual void record_to(std::unique_ptr<AudioRecorder> recorder) = 0;
};

// The virtual device: it plays nothing aloud, it only mixes (and records)
// when told how far time has gone.
std::unique_ptr<AudioDevice> create_virtual_audio_device();

}  // namespace zv
