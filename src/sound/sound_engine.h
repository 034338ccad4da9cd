// Inside the sound room: the sound object (the payload of every node of the
// sound tree), the operation queue and the engine that runs them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace zv {

enum SoundObjectState : uint8_t {
    SOUND_IDLE = 0,
    SOUND_LOADED = 1,
    SOUND_RAMPING = 2,
    SOUND_PLAYING = 3,
    SOUND_FADING = 4,
};

enum SoundOpCode : uint8_t {
    OP_LOAD = 1,
    OP_PLAY = 2,
    OP_PAUSE = 3,
    OP_FADE_OUT = 4,
    OP_SET_VOLUME = 5,
    OP_SET_RAMP_TARGET = 6,
    OP_SET_LOOP_COUNT = 7,
    OP_SET_LOOP_END = 8,
    OP_SET_START = 9,
    OP_SET_LOOP_START = 10,
    OP_SET_PAN = 11,
    OP_SET_FREQUENCY = 12,
    OP_TOUCH = 13,
    OP_UNLOAD = 14,
};

// Times in milliseconds; volumes 0..256 (256 full); pan and frequency
// 0..512 (256 neutral). Every field is read and written under the process
// lock.
struct SoundObject final : ObjectPayload {
    std::string file_name;
    SoundSource source;  // kind, decode mode, file, format, positions, loop end
    uint8_t enabled = 1;
    uint8_t state = SOUND_IDLE;
    uint8_t pause_flag = 0;
    int32_t loop_count = 0;          // plays before it stops by itself; 0 endless
    int32_t plays_done = 0;
    int32_t decoder_plays_left = 0;  // 0 endless, 1 the last
    int64_t played_bytes = 0;        // negative during a leading silence
    int32_t start_ms = 0;
    int32_t loop_start_ms = 0;
    uint32_t pause_time = 0;  // 0: not paused
    int32_t wrap_start_ms = 0, wrap_end_ms = 0;
    int32_t pan = 256;
    int32_t frequency = 0;
    int32_t volume = 256;
    int32_t ramp_from = 0, ramp_to = 256, ramp_prev_to = 256;
    int32_t ramp_ms = 0;
    int32_t ramp_slope = 0;  // volume per millisecond x 1024
    uint32_t ramp_start_time = 0, ramp_done_time = 0;
    std::vector<uint8_t> work_buffer;
    std::vector<uint8_t> carry_buffer;
    int32_t carry_bytes = 0;
    int32_t fill_offset = 0;
    uint8_t next_half = 1;
    uint32_t last_play_cursor = 0;
    std::unique_ptr<AudioBuffer> buffer;
    uint32_t buffer_bytes = 0;
    // The Ogg decoder of the last fill, kept for the next one while nothing
    // else has moved the source: reopening a stream unpacks its codebooks
    // again, which costs about as much as decoding the half second itself.
    std::optional<OggStream> fill_stream;
    int64_t fill_stream_pos = -1;  // source_pos the kept decoder stands at
};

struct SoundOp {
    ObjectNode* node = nullptr;
    uint8_t op = 0;
    std::string text;
    int32_t value = 0;
    std::atomic<bool> done{false};
};

inline constexpr uint32_t SOUND_QUEUE_SIZE = 1024;

struct SoundEngine {
    explicit SoundEngine(Engine& engine) : e(engine) {}
    ~SoundEngine();

    Engine& e;
    std::unique_ptr<AudioDevice> device;
    std::array<SoundOp, SOUND_QUEUE_SIZE> queue;
    uint32_t head = 0, tail = 0;
    bool global_pause = false;

    // The real sound thread, when the output runs in real time.
    std::thread thread;
    std::atomic<bool> stop{false};
    // Set when the sound thread's error has ended the engine: nobody waits
    // for an operation any more.
    std::atomic<bool> failed{false};

    // The virtual device's schedule: milliseconds since the engine started,
    // counted from the clock's value then.
    uint32_t clock_origin = 0;
    uint32_t last_clock = 0;
    uint64_t elapsed_ms = 0;
    uint64_t next_tick_ms = 0;
    // The frames' own time, without the clock's whole-millisecond steps:
    // on a virtual clock the recording ends exactly here.
    double frame_time_ms = 0;
    bool recording_started = false;
    std::unique_ptr<AudioRecorder> recorder;  // until the first frame

    // Operations ever posted and ever taken off the queue by a tick.
    uint64_t ops_posted = 0, ops_taken = 0;
    // A deleted node stays allocated until the ticks have taken every
    // operation posted before its deletion, so that one still queued for it
    // finds it unlinked instead of freed; no later operation can name it.
    struct DeletedNode {
        uint64_t posted_before = 0;
        std::unique_ptr<ObjectNode> node;
    };
    std::vector<DeletedNode> deleted;
    // Under the process lock: keeps `node` until the queue has moved past
    // its deletion, and frees the nodes it has moved past already.
    void keep_deleted(ObjectNode* node);

    bool inline_ticks() const { return !thread.joinable(); }
};

SoundObject* sound_of(const ObjectNode* node);
bool sound_on(const Engine& e);

// Under the process lock: one tick at `now` (clock milliseconds). 0, or a
// negative sound error number.
int sound_tick(SoundEngine& s, uint32_t now);
// After a tick's error: the message box, and the engine ends.
void sound_failed(SoundEngine& s, int error);
// Releases everything of every object (the thread's last act).
void release_all_objects(SoundEngine& s);

// Posting and waiting (the commands' side).
// The entry's index, or -1 when the queue was full (110200 reported).
int post_sound_op(Engine& e, ObjectNode* node, uint8_t op, int32_t value, std::string_view text = {});
void wait_sound_op(Engine& e, int index);
void wait_sound_idle(Engine& e, ObjectNode* node);

// Volume, pan and frequency as the output takes them.
int32_t volume_attenuation(int64_t volume);
int32_t pan_attenuation(int32_t pan);
uint32_t frequency_rate(uint32_t rate, int32_t frequency);

// The steps of one object (sound_playback.cpp), under the process lock.
void apply_volume(ObjectNode* node, int64_t volume);
void apply_pan(SoundObject& o);
void apply_frequency(SoundObject& o);
// Stops and drops the buffer, the work buffers and the file.
void release_everything(SoundObject& o);
// The object's own pause flag, an ancestor's, or the global pause.
bool object_held(const SoundEngine& s, const ObjectNode* node);
// One second of ring for the source's format, and the work buffers.
int create_output_buffer(SoundEngine& s, SoundObject& o);
int error_number(const Error& error);
int fill_half(SoundObject& o);
// Seeks to start_ms and fills the first half.
int start_from_position(SoundObject& o);
int streaming_step(SoundObject& o);
void tracking_step(SoundObject& o);
void ramp_step(SoundEngine& s, ObjectNode* node, SoundObject& o, uint32_t now);

}  // namespace zv
