// The sound engine: the operation queue the commands post into, the
// operations, the tick that runs them and moves every object along, and
// the sound thread. With the virtual output the ticks are run by the frame
// thread on the virtual clock instead (sound_frame), every 20 ms of virtual
// time (3 ms while operations wait), interleaved with the mix, so that a
// headless run hears and reports the same positions every time.
#include <algorithm>
#include <cmath>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "sound/sound_engine.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Message and notice texts are converted from UTF-8 to Shift JIS before they are shown.
std::string sjis(const std::string& utf8) { return utf8_to_sjis(utf8); }

// Visits every descendant depth first, parent before children, and never the group itself; a null
// group visits nothing.
template <typename F>
void for_each_object(ObjectNode* group, F&& f)
{
    for (ObjectNode* c = group ? group->first_child : nullptr; c; c = c->next_sibling) {
        f(c);
        if (c->is_group)
            for_each_object(c, f);
    }
}

void silence(ObjectNode* node) { apply_volume(node, 0); }

// Walks up to, but not including, the root (the node without a parent). Any object on the way
// whose enabled flag is not 1 disables the whole chain; nodes without a payload are skipped.
bool enabled_chain(const ObjectNode* node)
{
    for (const ObjectNode* n = node; n && n->parent; n = n->parent)
        if (const SoundObject* o = sound_of(n); o && o->enabled != 1)
            return false;
    return true;
}

// True when this node or any ancestor below the root has its pause flag set.
bool paused_chain(const ObjectNode* node)
{
    for (const ObjectNode* n = node; n && n->parent; n = n->parent)
        if (const SoundObject* o = sound_of(n); o && o->pause_flag)
            return true;
    return false;
}

// Acts only on playing objects (RAMPING or later) that are not already paused. A pause_time of 0
// means not paused, so a pause at time 0 is stored as 1.
void pause_step(SoundEngine& s, ObjectNode* node, uint32_t now)
{
    SoundObject* o = sound_of(node);
    if (!o || o->state < SOUND_RAMPING || o->pause_time != 0)
        return;
    // When quitting, the object is set to volume 2 and idle, and no pause is recorded.
    if (s.e.quit_requested()) {
        apply_volume(node, 2);
        o->state = SOUND_IDLE;
        return;
    }
    if (o->buffer) {
        const uint32_t cursor = o->buffer->play_cursor();
        // Adds the bytes played since the last cursor, allowing for the ring buffer wrapping. For
        // example, with 8000 buffer bytes, a last cursor of 7000 and a cursor of 1000, the delta
        // is -6000+8000 = 2000.
        int64_t delta = int64_t(cursor) - int64_t(o->last_play_cursor);
        if (delta < 0)
            delta += o->buffer_bytes;
        o->played_bytes += delta;
        o->buffer->stop();
    }
    // The buffer and the streaming state are dropped; resume_step builds them again from the saved
    // position.
    o->buffer.reset();
    o->fill_stream.reset();
    o->work_buffer = {};
    o->carry_buffer = {};
    o->pause_time = now ? now : 1;
}

int resume_step(SoundEngine& s, ObjectNode* node)
{
    SoundObject* o = sound_of(node);
    // Resumes only a paused, playing object whose whole chain is enabled and unpaused, and only
    // while the engine is not globally paused.
    if (!o || o->state < SOUND_RAMPING || o->pause_time == 0 || !enabled_chain(node) || paused_chain(node) ||
        s.global_pause)
        return 0;
    const int64_t bps = o->source.bytes_per_second;
    // The played bytes become the new start position, and counting begins again from 0. For
    // example, 176400 bytes at 176400 bytes a second restart at 1000 ms.
    o->start_ms = bps ? int32_t(o->played_bytes * 1000 / bps) : 0;
    o->played_bytes = 0;
    o->last_play_cursor = 0;
    o->carry_bytes = 0;
    o->source.pending_silence = 0;
    // The loop end set by the script is saved around reprepare_source and written back after it.
    const int32_t loop_end = o->source.loop_end_ms;
    if (auto r = reprepare_source(o->source); !r)
        return error_number(r.error());
    o->source.loop_end_ms = loop_end;
    if (int r = create_output_buffer(s, *o); r < 0)
        return r;
    if (int r = start_from_position(*o); r < 0)
        return r;
    // Volume is restored to the ramp target, and pan and frequency are reapplied to the new buffer
    // before it plays.
    apply_volume(node, o->ramp_to);
    apply_pan(*o);
    apply_frequency(*o);
    if (o->buffer)
        o->buffer->play();
    o->pause_time = 0;
    return 0;
}

// Pauses or resumes a node and, for a group, everything below it.
int pause_tree(SoundEngine& s, ObjectNode* node, bool pause, uint32_t now)
{
    // Stops at the first resume error and returns it; pausing never fails. The node itself is
    // handled before its descendants.
    int result = 0;
    auto one = [&](ObjectNode* n) {
        if (result < 0)
            return;
        if (pause)
            pause_step(s, n, now);
        else
            result = resume_step(s, n);
    };
    one(node);
    if (node->is_group)
        for_each_object(node, one);
    return result;
}

// Restarts the stream from the buffer start and begins a new ramp at now.
void reset_streaming(SoundObject& o, uint32_t now)
{
    o.last_play_cursor = 0;
    o.carry_bytes = 0;
    o.source.pending_silence = 0;
    o.ramp_start_time = now;
    o.ramp_done_time = 0;
}

int load_file(SoundEngine& s, ObjectNode* node, SoundObject& o)
{
    std::optional<std::vector<uint8_t>> file;
    // A node with the placeholder key reads no file. A missing hook or a failed read passes an
    // empty optional to load_source.
    if (node->order_key != SOUND_PLACEHOLDER_KEY) {
        Bytes bytes;
        if (s.e.hooks.read_file && s.e.hooks.read_file(s.e, o.file_name, bytes) == LookupStatus::Ok)
            file.emplace(bytes.begin(), bytes.end());
    }
    if (auto r = load_source(o.source, node->order_key, std::move(file)); !r)
        return error_number(r.error());
    return create_output_buffer(s, o);
}

int op_load(SoundEngine& s, ObjectNode* node, SoundObject& o, const std::string& text)
{
    // A busy object is released and made idle, and 0 leaves this OP_LOAD at the head of the queue.
    // The next tick runs it again on the idle object.
    if (o.state != SOUND_IDLE) {
        silence(node);
        release_everything(o);
        o.state = SOUND_IDLE;
        return 0;
    }
    o.file_name = text;
    o.decoder_plays_left = 0;
    o.next_half = 1;
    // A load resets pan and frequency to 256, and positions and loop points to 0, before reading
    // the file.
    o.pan = 256;
    o.frequency = 256;
    o.start_ms = 0;
    o.loop_start_ms = 0;
    o.source.loop_end_ms = 0;
    o.played_bytes = 0;
    o.wrap_start_ms = 0;
    o.wrap_end_ms = 0;
    if (int r = load_file(s, node, o); r < 0)
        return r;
    o.state = SOUND_LOADED;
    return 1;
}

// A zero duration returns the whole product unchanged. For example, ramp_to 256 over 500 ms gives
// a slope of 256*1024/500 = 524.
int32_t divided(int64_t product, int32_t duration)
{
    return int32_t(duration != 0 ? product / duration : product);
}

int op_play(SoundEngine& s, ObjectNode* node, SoundObject& o, int32_t value, uint32_t now)
{
    o.ramp_ms = value;
    switch (o.state) {
    case SOUND_IDLE:
        // An idle object with no file name has nothing to play; the operation completes without
        // effect.
        if (o.file_name.empty())
            return 1;
        o.next_half = 1;
        o.start_ms = 0;
        o.played_bytes = 0;
        reset_streaming(o, now);
        if (int r = load_file(s, node, o); r < 0)
            return r;
        break;
    case SOUND_LOADED:
        reset_streaming(o, now);
        // A loaded object must have a buffer whenever an output device exists.
        if (!o.buffer && s.device)
            return -1;  // no buffer where one is needed
        break;
    case SOUND_RAMPING:
    case SOUND_PLAYING:
        o.ramp_start_time = now;
        o.ramp_done_time = 0;
        // A running sound re-ramps from its current volume. The slope is measured from the
        // previous target while ramping, or from the current volume while playing.
        o.ramp_from = o.volume;
        o.ramp_slope = divided(int64_t(o.ramp_to - (o.state == SOUND_RAMPING ? o.ramp_prev_to : o.volume)) * 1024,
                               o.ramp_ms);
        o.state = SOUND_RAMPING;
        return 1;
    default:  // fading out: stop now, start again next tick
        // Swapping restores ramp_to to the volume before the fade, which had set it to 0.
        // Returning 0 reruns this OP_PLAY next tick on the idle object, reloading from file_name.
        std::swap(o.ramp_from, o.ramp_to);
        silence(node);
        release_everything(o);
        o.state = SOUND_IDLE;
        return 0;
    }
    if (int r = start_from_position(o); r < 0)
        return r;
    // The buffer starts silent; the ramp raises the volume from 0 toward ramp_to.
    if (o.buffer) {
        o.buffer->set_volume(AUDIO_SILENT);
        apply_pan(o);
        o.buffer->play();
    }
    o.volume = 0;
    o.ramp_from = 0;
    o.ramp_slope = divided(int64_t(o.ramp_to) * 1024, o.ramp_ms);
    o.state = SOUND_RAMPING;
    return 1;
}

int op_fade_out(SoundObject& o, int32_t duration, uint32_t now)
{
    // An idle or merely loaded object has nothing to fade; the operation completes.
    if (o.state <= SOUND_LOADED)
        return 1;
    const int32_t from = o.state == SOUND_RAMPING ? o.ramp_prev_to : o.volume;
    o.ramp_ms = duration;
    o.ramp_start_time = now;
    o.ramp_done_time = 0;
    o.ramp_from = o.volume;
    o.ramp_to = 0;
    // The slope is negative. For example, a volume of 256 over 1000 ms gives -(256*1024/1000) =
    // -262.
    o.ramp_slope = -divided(int64_t(from) * 1024, duration);
    o.state = SOUND_FADING;
    return 1;
}

int run_op(SoundEngine& s, SoundOp& entry, uint32_t now)
{
    ObjectNode* node = entry.node;
    SoundObject* o = sound_of(node);
    // Operations for a node without a payload, or one already unlinked by sound_delete, complete
    // without effect. This lets keep_deleted free such nodes.
    if (!o || !node->linked)
        return 1;
    // Captured before the switch. Most setters are ignored on an idle object, but volume and the
    // ramp target are always stored.
    const bool loaded = o->state != SOUND_IDLE;
    const int32_t v = entry.value;
    switch (entry.op) {
    case OP_LOAD:
        return op_load(s, node, *o, entry.text);
    case OP_PLAY:
        return op_play(s, node, *o, v, now);
    case OP_PAUSE:
        o->pause_flag = uint8_t(v);
        return pause_tree(s, node, v == 1, now) < 0 ? -1 : 1;
    case OP_FADE_OUT:
        return op_fade_out(*o, v, now);
    case OP_SET_VOLUME:
        // Setting the volume also sets both ramp targets, so a later ramp or fade starts from this
        // value.
        o->volume = o->ramp_prev_to = o->ramp_to = v;
        apply_volume(node, v);
        return 1;
    case OP_SET_RAMP_TARGET:
        o->ramp_prev_to = o->ramp_to;
        o->ramp_to = v;
        return 1;
    case OP_SET_LOOP_COUNT:
        if (loaded)
            o->decoder_plays_left = v;
        return 1;
    case OP_SET_LOOP_END:
        if (loaded)
            o->source.loop_end_ms = int32_t(std::min<int64_t>(v, o->source.length_ms));
        return 1;
    case OP_SET_START:
        if (loaded)
            o->start_ms = v < o->source.length_ms ? v : 0;
        return 1;
    case OP_SET_LOOP_START:
        if (loaded)
            o->loop_start_ms = v < o->source.length_ms ? v : 0;
        return 1;
    case OP_SET_PAN:
        if (loaded) {
            o->pan = v;
            apply_pan(*o);
        }
        return 1;
    case OP_SET_FREQUENCY:
        if (loaded) {
            o->frequency = v;
            apply_frequency(*o);
        }
        return 1;
    case OP_UNLOAD:
        if (loaded) {
            o->file_name.clear();
            silence(node);
            release_everything(*o);
            o->state = SOUND_IDLE;
        }
        return 1;
    default:  // touch
        return 1;
    }
}

void engine_pause_step(SoundEngine& s, uint32_t now)
{
    Engine& e = s.e;
    const bool paused = e.vm.scheduler.pause.paused != 0;
    const bool active = e.proc.main_window_active;
    // The engine pauses while the scheduler is paused or, unless keep_running_inactive is set,
    // while the main window is inactive. Only a change of that state pauses or resumes the
    // objects.
    const bool pause = e.vm.scheduler.pause.keep_running_inactive ? paused : paused || !active;
    ObjectNode* root = e.vm.trees.sounds.root;
    if (pause && !s.global_pause) {
        s.global_pause = true;
        for_each_object(root, [&](ObjectNode* n) { pause_step(s, n, now); });
    } else if (!pause && s.global_pause) {
        s.global_pause = false;
        for_each_object(root, [&](ObjectNode* n) {
            if (resume_step(s, n) < 0) {
                // A source that cannot start again stays silent.
                if (SoundObject* o = sound_of(n))
                    o->state = SOUND_IDLE;
            }
        });
    }
}

bool playing_state(const SoundObject* o) { return o && o->state >= SOUND_RAMPING; }

}  // namespace

// Every caller holds the process lock. The order is global pause, then queued operations, then
// ramps, then quit or tracking, then streaming.
int sound_tick(SoundEngine& s, uint32_t now)
{
    Engine& e = s.e;
    ObjectNode* root = e.vm.trees.sounds.root;
    if (!root)
        return 0;
    engine_pause_step(s, now);
    // Runs operations in posting order until the queue is empty or one returns 0. That operation
    // stays at the head for the next tick, which holds back everything posted after it.
    while (s.head != s.tail) {
        SoundOp& entry = s.queue[s.head];
        const int r = run_op(s, entry, now);
        if (r < 0)
            return r;
        if (r == 0)
            break;
        entry.done = true;
        // The queue is a ring: head and tail wrap at SOUND_QUEUE_SIZE.
        s.head = (s.head + 1) % SOUND_QUEUE_SIZE;
        // ops_taken is what keep_deleted compares against, to know when a deleted node can no
        // longer be named.
        ++s.ops_taken;
    }
    for_each_object(root, [&](ObjectNode* n) {
        SoundObject* o = sound_of(n);
        if (o && (o->state == SOUND_RAMPING || o->state == SOUND_FADING))
            ramp_step(s, n, *o, now);
    });
    const bool quit = e.quit_requested();
    for_each_object(root, [&](ObjectNode* n) {
        SoundObject* o = sound_of(n);
        if (quit) {
            if (o && o->state > SOUND_IDLE) {
                apply_volume(n, 2);
                o->state = SOUND_IDLE;
            }
        } else if (playing_state(o) && !object_held(s, n)) {
            tracking_step(*o);
        }
    });
    int error = 0;
    // After the first streaming error, no further object is streamed this tick, and the error is
    // returned.
    for_each_object(root, [&](ObjectNode* n) {
        SoundObject* o = sound_of(n);
        if (error == 0 && playing_state(o) && !object_held(s, n))
            error = streaming_step(*o);
    });
    return error;
}

void release_all_objects(SoundEngine& s)
{
    for_each_object(s.e.vm.trees.sounds.root, [](ObjectNode* n) {
        if (SoundObject* o = sound_of(n))
            release_everything(*o);
    });
}

namespace {

// Maps a positive error number to the text shown in the failure box. 1045 has its own text without
// the number; unlisted numbers get a general text.
std::string failure_text(int number)
{
    const char* body;
    switch (number) {
    case 1: case 310: case 330: case 410: case 430: case 1010:
        body = "サウンドバッファがありませんでした。"; break;
    case 110: case 120: case 440:
        body = "サウンド再生エラーです。"; break;
    case 320: case 340: case 420:
        body = "サウンド再生位置取得エラーです。"; break;
    case 1020: body = "ファイルが開けませんでした。"; break;
    case 1030: body = "oggファイルとして正しく認識できませんでした。"; break;
    case 1040: body = "シークできないoggファイルでした。"; break;
    case 1045: return sjis("複数曲連結OGGには対応していません。");
    case 1050: body = "oggファイルの詳細を取得できませんでした。"; break;
    case 1060: case 1080: body = "DirectSoundバッファエラーです。"; break;
    case 1070: case 1090: body = "DirectSoundバッファが確保できませんでした。"; break;
    case 1120: body = "DirectSoundバッファ作成エラーです。"; break;
    case 2010: case 3010: body = "oggファイルを正しく開けませんでした。"; break;
    case 2020: case 3020: body = "oggファイルをシークできませんでした。"; break;
    case 3030: body = "サウンドバッファに書き込みできませんでした。"; break;
    case 90001: case 90002: body = "oggデコードエラーです。"; break;
    default:
        body = "サウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
               "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
               "システム制作者までご報告いただけますと非常に助かります。";
    }
    return sjis("エラー番号：" + std::to_string(number) + "\n\n" + body);
}

}  // namespace

// The failed flag ends every wait_until loop. The box goes through the main-thread platform, and
// the engine is then asked to quit.
void sound_failed(SoundEngine& s, int error)
{
    s.failed = true;
    s.e.main_thread_platform.message_box("DEBUG Message", failure_text(error < 0 ? -error : error));
    s.e.set_quit_requested();
}

// ---- the queue ----

int post_sound_op(Engine& e, ObjectNode* node, uint8_t op, int32_t value, std::string_view text)
{
    SoundEngine* s = e.sound.engine.get();
    if (!s)
        return -1;
    int index = -1;
    {
        std::lock_guard lock(e.proc.process_lock);
        // One slot always stays empty, since next == head means full, so at most
        // SOUND_QUEUE_SIZE-1 operations wait.
        const uint32_t next = (s->tail + 1) % SOUND_QUEUE_SIZE;
        if (next != s->head) {
            SoundOp& entry = s->queue[s->tail];
            entry.node = node;
            entry.op = op;
            entry.value = value;
            // Text is cut to its first 255 bytes.
            entry.text.assign(text.substr(0, 255));
            entry.done = false;
            index = int(s->tail);
            s->tail = next;
            ++s->ops_posted;
        }
    }
    // A full queue is reported without stopping. The -1 makes wait_sound_op return at once, and -1
    // is also returned when there is no engine.
    if (index < 0)
        report_error(e, ERROR_SOUND_QUEUE_FULL, false);
    return index;
}

namespace {

// Waits until `ready` holds: the sound thread does the work, or, on the
// virtual output, the waiting thread runs ticks itself at the current time.
template <typename Ready>
void wait_until(Engine& e, Ready ready)
{
    SoundEngine* s = e.sound.engine.get();
    if (!s)
        return;
    if (s->inline_ticks()) {
        // An operation that returns 0 runs again at the next tick; a few
        // ticks finish any chain of them.
        for (int i = 0; i < 16 && !s->failed; ++i) {
            int error;
            {
                std::lock_guard lock(e.proc.process_lock);
                if (ready())
                    return;
                error = sound_tick(*s, e.now_ms());
            }
            if (error < 0)
                sound_failed(*s, error);
        }
        return;
    }
    for (;;) {
        {
            std::lock_guard lock(e.proc.process_lock);
            // Besides ready, the wait also ends when the engine has failed or the sound thread has
            // finished.
            if (ready() || s->failed || e.sound.thread_state == 1)
                return;
        }
        // The sound thread may be waiting for a box only this thread shows.
        if (e.main_thread_platform.on_main_thread())
            e.main_thread_platform.run_queued_calls();
        sleep_real_time(1);
    }
}

}  // namespace

void wait_sound_op(Engine& e, int index)
{
    SoundEngine* s = e.sound.engine.get();
    if (!s || index < 0)
        return;
    // done is set by sound_tick when it takes the entry. The slot index stays valid only until the
    // ring reuses it.
    wait_until(e, [&] { return s->queue[size_t(index)].done.load(); });
}

void wait_sound_idle(Engine& e, ObjectNode* node)
{
    wait_until(e, [&] {
        const SoundObject* o = sound_of(node);
        // A node without a payload counts as idle.
        return !o || o->state == SOUND_IDLE;
    });
}

// ---- start and end ----

namespace {

void sound_thread(SoundEngine& s)
{
    Engine& e = s.e;
    {
        std::lock_guard lock(e.proc.process_lock);
        // stop_sound_engine waits for this state to leave 0; it becomes 1 after the final release.
        e.sound.thread_state = 0;
    }
    for (;;) {
        bool empty;
        {
            std::lock_guard lock(e.proc.process_lock);
            empty = s.head == s.tail;
        }
        // The thread polls every 20 ms when the queue is empty and every 3 ms while operations
        // wait, matching sound_frame's virtual ticks.
        sleep_real_time(empty ? 20 : 3);
        int error;
        bool quit;
        {
            std::lock_guard lock(e.proc.process_lock);
            error = sound_tick(s, e.now_ms());
            // Quit and stop are read under the same lock as the tick. The loop ends after the tick
            // that sees either, or on the first error.
            quit = e.quit_requested() || s.stop;
        }
        if (error < 0) {
            sound_failed(s, error);
            break;
        }
        if (quit)
            break;
    }
    {
        std::lock_guard lock(e.proc.process_lock);
        sleep_real_time(20);
    }
    std::lock_guard lock(e.proc.process_lock);
    release_all_objects(s);
    e.sound.thread_state = 1;
}

}  // namespace

void SoundEngine::keep_deleted(ObjectNode* node)
{
    // Each kept node records ops_posted at its deletion. Once ops_taken reaches that count, every
    // operation posted before it has been taken, so it is freed on a later call. For example, a
    // node kept at 10 posts is freed once 10 have been taken.
    std::erase_if(deleted, [this](const DeletedNode& d) { return d.posted_before <= ops_taken; });
    deleted.push_back({ops_posted, std::unique_ptr<ObjectNode>(node)});
}

SoundEngine::~SoundEngine()
{
    // Stops the loop and joins a thread still running, so the engine never outlives its thread.
    stop = true;
    if (thread.joinable())
        thread.join();
}

void SoundEngineDeleter::operator()(SoundEngine* engine) const { delete engine; }

int open_sound_device(Engine& e)
{
    // The engine is created on first use by either start-up call, whichever runs first.
    if (!e.sound.engine)
        e.sound.engine.reset(new SoundEngine(e));
    std::string why;
    e.sound.engine->device = e.platform.open_audio_device(why);
    if (e.sound.engine->device)
        return 1;
    show_notice(e, sjis("サウンド初期化エラー"),
                sjis("利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。"));
    return 0;
}

int start_sound_engine(Engine& e)
{
    if (!e.sound.engine)
        e.sound.engine.reset(new SoundEngine(e));
    SoundEngine& s = *e.sound.engine;
    // --audio-out needs a recorder. Without an opened output, a virtual device is made so the run
    // still renders time.
    if (!e.options.audio_out.empty()) {
        std::string why;
        s.recorder = AudioRecorder::create(e.options.audio_out, why);
        if (!s.recorder) {
            show_notice(e, "", why);
            return -1;
        }
        // A run without a sound output still records its length of silence.
        if (!s.device)
            s.device = create_virtual_audio_device();
    }
    {
        std::lock_guard lock(e.proc.process_lock);
        // Only the root's direct children get payloads here; create_sound and cmd_sound_control
        // give them to later nodes.
        for (ObjectNode* n = e.vm.trees.sounds.root ? e.vm.trees.sounds.root->first_child : nullptr; n;
             n = n->next_sibling)
            if (!n->payload)
                n->payload = std::make_unique<SoundObject>();
    }
    s.clock_origin = s.last_clock = e.now_ms();
    // A device rendered by its owner gets no thread, and sound_frame runs the ticks instead.
    if (s.device && !s.device->rendered_by_owner())
        s.thread = std::thread(sound_thread, std::ref(s));
    return 0;
}

void sound_frame(Engine& e)
{
    SoundEngine* s = e.sound.engine.get();
    if (!s || !s->device)
        return;
    // Recording starts on the first frame, when the recorder is handed to the device.
    if (!s->recording_started) {
        s->recording_started = true;
        if (s->recorder)
            s->device->record_to(std::move(s->recorder));
    }
    if (!s->inline_ticks() || !s->device->rendered_by_owner())
        return;
    // frame_time_ms adds one frame's length in milliseconds; stop_sound_engine uses it to size the
    // end of the recording.
    s->frame_time_ms += 1000.0 / std::max(1, int(e.input.pacing.frame_rate));
    const uint32_t clock = e.now_ms();
    s->elapsed_ms += clock - s->last_clock;
    s->last_clock = clock;
    // Each tick first renders the mix up to its own time, then runs at clock_origin plus that
    // time. For example, with elapsed 50 and the next tick at 40, the mix renders to 40, ticks,
    // moves to 60 on an empty queue, then renders to 50.
    while (s->next_tick_ms <= s->elapsed_ms && !s->failed) {
        s->device->render_until(s->next_tick_ms);
        int error;
        bool empty;
        {
            std::lock_guard lock(e.proc.process_lock);
            error = sound_tick(*s, s->clock_origin + uint32_t(s->next_tick_ms));
            empty = s->head == s->tail;
        }
        if (error < 0)
            sound_failed(*s, error);
        s->next_tick_ms += empty ? 20 : 3;
    }
    s->device->render_until(s->elapsed_ms);
}

Mixer* sound_mixer(Engine& e)
{
    SoundEngine* s = e.sound.engine.get();
    // No mixer is available without an opened device.
    return s && s->device ? &s->device->mixer() : nullptr;
}

void stop_sound_engine(Engine& e)
{
    SoundEngine* s = e.sound.engine.get();
    if (!s)
        return;
    s->stop = true;
    // Waits while the thread is running; -1 (never started) ends the wait at once. Queued calls
    // are run so a failure box the thread is waiting on can be shown.
    for (;;) {
        int8_t state;
        {
            std::lock_guard lock(e.proc.process_lock);
            state = e.sound.thread_state;
        }
        if (state != 0)
            break;
        e.main_thread_platform.run_queued_calls();
        sleep_real_time(1);
    }
    if (s->thread.joinable())
        s->thread.join();
    {
        std::lock_guard lock(e.proc.process_lock);
        release_all_objects(*s);
    }
    // N frames at F frames a second make N / F seconds of recording, which
    // the clock's whole milliseconds fall short of by less than one.
    if (s->device && s->device->rendered_by_owner() && e.platform.clock().is_virtual()) {
        // The longer of the frame time and the clock time sets the final length, in output frames
        // at AUDIO_OUTPUT_RATE. For example, 1000 ms renders AUDIO_OUTPUT_RATE frames.
        const double ms = std::max(s->frame_time_ms, double(s->elapsed_ms));
        s->device->render_until_frame(uint64_t(std::llround(ms * AUDIO_OUTPUT_RATE / 1000.0)));
    }
    // The device goes last; with it the recording is finished.
    s->device.reset();
    s->recorder.reset();
}

}  // namespace zv
