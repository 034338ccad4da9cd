// The sound room's facade: sound sources (Ogg Vorbis and WAV files held in
// memory), the sound engine that plays the sound tree's objects through the
// platform's sound output, and the sound commands.
#pragma once

#include <cstdint>
#include <memory>

#include "sound/source.h"

namespace zv {

struct Engine;
struct BoundArguments;
struct SoundEngine;
class Mixer;

struct SoundEngineDeleter {
    void operator()(SoundEngine* engine) const;
};

struct SoundState {
    // Made by open_sound_device / start_sound_engine; none before.
    std::unique_ptr<SoundEngine, SoundEngineDeleter> engine;
    // -1 never started, 0 running, 1 finished; read and written under the
    // process lock. The virtual device's ticks run on the frame thread and
    // leave it at -1.
    int8_t thread_state = -1;
};

// Start-up, when the project's sound mode is not 0: opens the sound output.
// 1 when it opened; 0 (after one notice) when there is none.
int open_sound_device(Engine& e);
// Start-up, after the object trees exist: the operation queue, the sound
// tree's root payload, and the sound thread (or, on the virtual device, the
// ticks the frame loop runs). Also sets up --audio-out. 0, or -1.
int start_sound_engine(Engine& e);
// Once per frame, after the frame clock has moved on: on the virtual device
// the sound ticks and the mix up to the frame's time.
void sound_frame(Engine& e);
// The mixer of the open sound output, for other rooms' streams (movies);
// none when no output is open.
Mixer* sound_mixer(Engine& e);
// The attenuation of a volume 0..256 in hundredths of a decibel.
int32_t volume_attenuation(int64_t volume);
// Shutdown: waits for the sound thread, releases every object and closes
// the output (and the recording).
void stop_sound_engine(Engine& e);

// The sound commands (slots 87, 88 and 89).
int cmd_sound_control(Engine& e, const BoundArguments& a);
int cmd_sound_delete(Engine& e, const BoundArguments& a);
int cmd_sound_query(Engine& e, const BoundArguments& a);

}  // namespace zv
