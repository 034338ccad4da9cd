// The SDL audio device: one stereo float stream at the mixer's rate, which
// SDL converts to whatever the hardware takes. The device's callback mixes;
// it takes no lock the sound engine holds (the mixer copies its buffer list
// under a lock of its own, and buffer settings are atomics).
#include "platform/audio.h"
#include "platform/sdl/sdl_api.h"
#include "platform/sdl/sdl_platform.h"

namespace zv::sdl {

namespace {

class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override
    {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(std::string& why_not)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why_not = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = int(AUDIO_OUTPUT_RATE);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            why_not = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    Mixer& mixer() override { return mixer_; }
    bool rendered_by_owner() const override { return false; }
    void record_to(std::unique_ptr<AudioRecorder> recorder) override
    {
        SDL_LockAudioDevice(device_);
        recorder_ = std::move(recorder);
        SDL_UnlockAudioDevice(device_);
    }

private:
    static void callback(void* self, Uint8* stream, int length)
    {
        auto* d = static_cast<SdlAudioDevice*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        const std::size_t frames = std::size_t(length) / (2 * sizeof(float));
        d->mixer_.render(out, frames);
        if (d->recorder_)
            d->recorder_->append(out, frames);
    }

    SDL_AudioDeviceID device_ = 0;
    Mixer mixer_;
    std::unique_ptr<AudioRecorder> recorder_;
};

}  // namespace

std::unique_ptr<AudioDevice> SdlPlatform::open_audio_device(std::string& why_not)
{
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->open(why_not))
        return nullptr;
    return device;
}

}  // namespace zv::sdl
