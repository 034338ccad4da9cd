// What the sound thread does to one object: volume, pan and frequency as
// the output takes them, creating and releasing buffers, streaming half a
// second at a time into the one-second ring, volume ramps and position
// tracking with its loop counting.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "sound/sound_engine.h"

namespace zv {

SoundObject* sound_of(const ObjectNode* node) { return node ? node->payload_as<SoundObject>() : nullptr; }

bool sound_on(const Engine& e) { return e.vm.config.sound_mode > 0; }

// Gives a non-positive attenuation from a 0..256 volume: 4000 times the base-10 log of volume/256,
// truncated. 256 gives 0, and 128 gives trunc(-0.30103 x 4000) = -1204. Volumes above 256 give a
// positive log, which the clamp turns into 0, so nothing is amplified.
int32_t volume_attenuation(int64_t volume)
{
    // Below 0 has no logarithm: silence, as 0 is.
    if (volume <= 0)
        return AUDIO_SILENT;
    const double a = std::trunc(std::log10(double(volume) / 256.0) * 4000.0);
    return int32_t(std::clamp(a, double(AUDIO_SILENT), 0.0));
}

// Out-of-range pans read as 0. Each side takes the attenuation of its distance from the nearer
// end, treated as a volume; values above 256 get it negated. Pan 128 gives -1204, pan 384 gives c
// = 128 and +1204, and pan 256 gives 0.
int32_t pan_attenuation(int32_t pan)
{
    if (pan < 0 || pan > 512)
        return 0;
    const int32_t c = pan <= 256 ? pan : 512 - pan;
    const int32_t a = volume_attenuation(c);
    return pan <= 256 ? a : -a;
}

// Moves the rate by up to half of it either way: frequency 0 gives rate - rate/2 and 512 gives
// rate + rate/2. For 44100 and 384, (128 x 22050) / 256 = 11025, giving 55125. Out-of-range values
// play at the source rate.
uint32_t frequency_rate(uint32_t rate, int32_t frequency)
{
    if (frequency < 0 || frequency > 512)
        frequency = 256;
    const int64_t half = int64_t(rate / 2);
    return uint32_t(int64_t(rate) + (int64_t(frequency - 256) * half) / 256);
}

namespace {

// The node's volume as its ancestors scale it, up to the unnamed root.
int64_t scaled_volume(const ObjectNode* node)
{
    // Multiplies the own volumes from the node up to, but not including, the parentless node. A
    // disabled object counts 0 and a node without a sound payload counts 256. The first factor
    // replaces the starting 256, so 128 on the node and 128 on its parent give 128 x 128 / 256 =
    // 64. A parentless node gives 256.
    int64_t v = 256;
    bool first = true;
    for (const ObjectNode* n = node; n && n->parent; n = n->parent) {
        const SoundObject* o = sound_of(n);
        const int64_t own = o ? (o->enabled == 1 ? o->volume : 0) : 256;
        v = first ? own : v * own / 256;
        first = false;
    }
    return v;
}

void apply_to_sound(ObjectNode* node, int64_t v)
{
    SoundObject* o = sound_of(node);
    if (!o || !o->buffer)
        return;
    // The ancestors' scale counts only when the parent is not the root. v is the object's own
    // volume, so v 200 under a chain scaled to 128 gives the attenuation of 100.
    const int64_t parent = node->parent && node->parent->parent ? scaled_volume(node->parent) : 256;
    o->buffer->set_volume(volume_attenuation(v * parent / 256));
}

void reapply_descendants(ObjectNode* group)
{
    // Recurses through nested groups and re-applies each sound's own volume (0 when disabled)
    // against the volumes currently stored on its ancestors.
    for (ObjectNode* c = group->first_child; c; c = c->next_sibling) {
        if (c->is_group)
            reapply_descendants(c);
        else if (SoundObject* o = sound_of(c))
            apply_to_sound(c, o->enabled == 1 ? o->volume : 0);
    }
}

}  // namespace

void apply_volume(ObjectNode* node, int64_t v)
{
    // For a group the passed volume is not used: the descendants read the group's volume from its
    // stored SoundObject.
    if (node->is_group)
        reapply_descendants(node);
    else
        apply_to_sound(node, v);
}

void apply_pan(SoundObject& o)
{
    if (o.buffer)
        o.buffer->set_pan(pan_attenuation(o.pan));
}

void apply_frequency(SoundObject& o)
{
    if (o.buffer)
        o.buffer->set_frequency(frequency_rate(o.source.format.rate, o.frequency));
}

void release_everything(SoundObject& o)
{
    // The kept decoder reads over the source's file, so it is dropped before release_source drops
    // that file.
    o.fill_stream.reset();
    if (o.buffer)
        o.buffer->stop();
    o.buffer.reset();
    o.buffer_bytes = 0;
    o.work_buffer = {};
    o.carry_buffer = {};
    o.carry_bytes = 0;
    release_source(o.source);
    o.start_ms = 0;
    o.loop_start_ms = 0;
}

bool object_held(const SoundEngine& s, const ObjectNode* node)
{
    if (s.global_pause)
        return true;
    // Checks the node itself and each ancestor, stopping below the parentless root.
    for (const ObjectNode* n = node; n && n->parent; n = n->parent)
        if (const SoundObject* o = sound_of(n); o && o->pause_flag)
            return true;
    return false;
}

int create_output_buffer(SoundEngine& s, SoundObject& o)
{
    const PcmFormat& f = o.source.format;
    // One second of ring: 16-bit stereo at 44100 Hz (block 4) gives 176400 bytes. The work buffer
    // holds a half plus 4096, because the last read of a fill may start just under the half and
    // run up to 4096 bytes past it; that overflow becomes the carry.
    o.buffer_bytes = uint32_t(f.block_size) * f.rate;
    o.carry_buffer.assign(4096, 0);
    o.work_buffer.assign(o.buffer_bytes / 2 + 4096, 0);
    o.carry_bytes = 0;
    // Without a device the work buffers still exist, so fills run but write nothing, and
    // streaming_step does nothing.
    if (!s.device)
        return 0;
    o.buffer = s.device->mixer().create_buffer(f.channels, f.rate, f.bits, o.buffer_bytes);
    return o.buffer ? 0 : -SOUND_ERROR_BUFFER_FORMAT;
}

// Positive error codes become negative sound errors; any other code is reported as a read failure.
int error_number(const Error& error) { return error.code > 0 ? -error.code : -SOUND_ERROR_CANNOT_READ; }

// One half of the ring from the source, with silences, loop wraps and the
// last pass's tail.
int fill_half(SoundObject& o)
{
    if (o.work_buffer.empty() || o.buffer_bytes == 0)
        return -1;
    SoundSource& src = o.source;
    const int32_t half = int32_t(o.buffer_bytes / 2);
    const int64_t block = std::max<int64_t>(src.format.block_size, 1);
    const uint8_t silence = src.format.bits == 8 ? 128 : 0;
    uint8_t* work = o.work_buffer.data();
    // Bytes that overran the previous half lead this one. n counts the bytes in the work buffer,
    // and s counts the bytes taken from the source since this fill began or since the last wrap.
    std::memcpy(work, o.carry_buffer.data(), size_t(o.carry_bytes));
    int64_t n = o.carry_bytes;
    int64_t s = 0;

    // The kept decoder is reused only when it stands exactly at source_pos; otherwise a new one is
    // opened there.
    if (src.decode_mode == DecodeMode::Ogg && !(o.fill_stream && o.fill_stream_pos == src.source_pos)) {
        o.fill_stream.reset();
        auto opened = OggStream::open_for_fill(src);
        if (!opened)
            return error_number(opened.error());
        o.fill_stream.emplace(std::move(*opened));
    }
    OggStream* open = src.decode_mode == DecodeMode::Ogg ? &*o.fill_stream : nullptr;
    // Until this fill is done the kept decoder is not known to be anywhere.
    o.fill_stream_pos = -1;

    int empty_wraps = 0;
    while (n < half) {
        if (src.pending_silence > 0) {
            const int64_t k = std::min<int64_t>(src.pending_silence, half - n);
            std::memset(work + n, silence, size_t(k));
            src.pending_silence -= k;
            n += k;
            // Silence counts into s because a leading silence starts decoded_bytes below 0, and
            // decoded_bytes climbs back to 0 through it.
            s += k;
            continue;
        }
        // With loop_end_ms 2000 at 176400 bytes per second, end is 352800. At p = 350000 the chunk
        // is 2800, cut to whole blocks. At or past the end the chunk is not positive and nothing
        // is read.
        const int64_t end = int64_t(src.loop_end_ms) * src.bytes_per_second / 1000;
        const int64_t p = src.decoded_bytes + s;
        int64_t chunk = p + 4096 < end ? 4096 : end - p;
        chunk -= chunk % block;
        std::size_t got = 0;
        if (chunk > 0) {
            auto r = read_source(src, work + n, size_t(chunk), open);
            if (!r) {
                o.fill_stream.reset();
                return error_number(r.error());
            }
            got = *r;
        }
        n += int64_t(got);
        s += int64_t(got);
        if (got > 0) {
            empty_wraps = 0;
            continue;
        }
        // The loop end: the last pass ends in silence, any other wraps.
        // A loop that gives nothing twice running would spin for ever.
        if (o.decoder_plays_left == 1 || ++empty_wraps > 2) {
            std::memset(work + n, silence, size_t(half - n));
            n = half;
            break;
        }
        // 0 means endless and is never counted down. The wrap bounds let tracking_step follow the
        // pass still playing from the ring while the fill has moved on. A loop start at or past
        // the loop end falls back to 0.
        if (o.decoder_plays_left != 0)
            o.decoder_plays_left -= 1;
        o.wrap_end_ms = src.loop_end_ms;
        o.wrap_start_ms = o.loop_start_ms;
        if (o.loop_start_ms >= src.loop_end_ms)
            o.loop_start_ms = 0;
        if (auto r = seek_source(src, o.loop_start_ms, open); !r)
            return -SOUND_ERROR_OGG_SEEK;
        // The seek has set decoded_bytes to the loop start, so s counts again from there.
        s = 0;
    }
    src.decoded_bytes += s;
    if (open) {
        open->note_position(src);
        o.fill_stream_pos = src.source_pos;
    }
    // Only reads overrun the half, and each read is at most 4096 bytes, so the carry fits its
    // buffer.
    o.carry_bytes = int32_t(std::min<int64_t>(n - half, 4096));
    std::memcpy(o.carry_buffer.data(), work + half, size_t(o.carry_bytes));
    if (o.buffer)
        o.buffer->write(uint32_t(o.fill_offset), work, uint32_t(half));
    return 0;
}

// Starts the buffer from the source's position (play and resume share it).
int start_from_position(SoundObject& o)
{
    // The seek opens its own stream over the same in-memory reader.
    o.fill_stream.reset();
    // A start at or past the loop end plays from 0.
    if (o.start_ms >= o.source.loop_end_ms)
        o.start_ms = 0;
    // A failed seek here is reported as it is at a loop wrap.
    if (auto r = seek_source(o.source, o.start_ms); !r)
        return -SOUND_ERROR_OGG_SEEK;
    // The play position starts where the seek left decoded_bytes, which is below 0 during a
    // leading silence. The first half is filled here; streaming_step fills the second while the
    // cursor is still in the first.
    o.played_bytes = o.source.decoded_bytes;
    o.next_half = 1;
    o.fill_offset = 0;
    return fill_half(o);
}

int streaming_step(SoundObject& o)
{
    if (!o.buffer)
        return 0;
    const uint32_t cursor = o.buffer->play_cursor();
    const uint32_t half = o.buffer_bytes / 2;
    // Each half is refilled while the cursor plays the other. next_half 1 waits for the cursor in
    // the first half to fill the second, and 2 waits for it in the second half to fill the first.
    if (o.next_half == 1 && cursor < half) {
        o.next_half = 2;
        o.fill_offset = int32_t(half);
        return fill_half(o);
    }
    if (o.next_half == 2 && cursor >= half) {
        o.next_half = 1;
        o.fill_offset = 0;
        return fill_half(o);
    }
    return 0;
}

void tracking_step(SoundObject& o)
{
    if (!o.buffer || o.source.bytes_per_second == 0)
        return;
    const uint32_t cursor = o.buffer->play_cursor();
    // This assumes less than one ring has played since the last call. A last cursor of 170000 and
    // a cursor of 6000 in a 176400-byte ring give 12400 bytes.
    int64_t delta = int64_t(cursor) - int64_t(o.last_play_cursor);
    if (delta < 0)
        delta += o.buffer_bytes;
    o.played_bytes += delta;
    o.last_play_cursor = cursor;
    // After a fill has wrapped, the bounds of the pass still being heard apply until that pass
    // ends.
    const bool wrapped = o.wrap_end_ms != 0;
    const int64_t end = wrapped ? o.wrap_end_ms : o.source.loop_end_ms;
    const int64_t start = wrapped ? o.wrap_start_ms : o.loop_start_ms;
    if (o.played_bytes * 1000 / int64_t(o.source.bytes_per_second) < end)
        return;
    o.wrap_start_ms = 0;
    o.wrap_end_ms = 0;
    // The last of loop_count plays releases everything. Any other end returns the position to the
    // pass's start, so 500 ms at 176400 bytes per second gives 88200 bytes.
    if (o.plays_done + 1 == o.loop_count) {
        o.loop_count = 0;
        o.plays_done = 0;
        o.played_bytes = 0;
        release_everything(o);
        o.state = SOUND_IDLE;
    } else {
        o.plays_done += 1;
        o.played_bytes = start * int64_t(o.source.bytes_per_second) / 1000;
    }
}

void ramp_step(SoundEngine& s, ObjectNode* node, SoundObject& o, uint32_t now)
{
    if (object_held(s, node)) {
        if (o.pause_time != 0) {
            // While held, the ramp's start moves forward by the time since the last stamp, so the
            // ramp clock stands still. The stamp is renewed, avoiding 0, which means not paused.
            o.ramp_start_time += now - o.pause_time;
            o.pause_time = now ? now : 1;
        }
    } else {
        // The int32 cast gives the signed distance across a wrap of the 32-bit clock, so a start
        // still ahead of now is negative.
        const int64_t elapsed = int32_t(now - o.ramp_start_time);
        if (o.state == SOUND_RAMPING && elapsed < 0) {
            // A ramp that has not begun yet holds volume 2 on the output without storing it.
            apply_volume(node, 2);
        } else {
            // From 0 with slope 256, 500 ms give 125. At 1024 ms the value reaches 256 and is
            // clamped to ramp_to, which marks the ramp done.
            int64_t v = elapsed * o.ramp_slope / 1024 + o.ramp_from;
            if ((o.ramp_slope < 0 && v <= o.ramp_to) || (o.ramp_slope >= 0 && v >= o.ramp_to)) {
                v = o.ramp_to;
                o.ramp_done_time = now ? now : 1;
            }
            apply_volume(node, v);
            o.volume = int32_t(v);
        }
    }
    // A finished ramp becomes playing. A finished fade releases the object and restores full
    // volume and the default ramp for the next play.
    if (o.ramp_done_time != 0) {
        o.ramp_done_time = 0;
        if (o.state == SOUND_RAMPING) {
            o.state = SOUND_PLAYING;
        } else if (o.state == SOUND_FADING) {
            o.volume = 256;
            o.ramp_from = 0;
            o.ramp_to = 256;
            o.ramp_prev_to = 256;
            release_everything(o);
            o.state = SOUND_IDLE;
        }
    }
}

}  // namespace zv
