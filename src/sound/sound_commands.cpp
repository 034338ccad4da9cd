// The sound commands: sound_control (87) creates, loads, configures, plays,
// fades and pauses a sound object; sound_delete (88) removes objects;
// sound_query (89) reads one field into a variable. They change playback
// only through the operation queue.
#include <mutex>

#include "engine/engine.h"
#include "engine/errors.h"
#include "sound/sound_engine.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr CommandArguments SOUND_CONTROL{"sound_control"};
constexpr CommandArguments SOUND_DELETE{"sound_delete"};
constexpr CommandArguments SOUND_QUERY{"sound_query"};

// -1 rejected (reported), 0 a sound, 1 a group.
int sound_path(Engine& e, std::string_view name, std::string& path)
{
    // Relative names resolve against the sound tree's current path. The result picks whether
    // find_sound below looks for a group (1) or a leaf (0).
    return normalize_object_path(e, path, name, e.vm.trees.sounds.current_path, false);
}

ObjectNode* find_sound(Engine& e, const std::string& path, int kind)
{
    ObjectNode* root = e.vm.trees.sounds.root;
    // With no root yet, nothing is found. Kind 1 searches only groups and anything else only
    // leaves, so the same path can name either.
    return root ? find_object(e, root, path, kind == 1 ? FindMode::Group : FindMode::Leaf) : nullptr;
}

ObjectNode* create_sound(Engine& e, const std::string& path, bool group)
{
    // Creation runs under the process lock because sound_tick walks the same tree under that lock.
    // The payload is attached before the lock drops, so a tick never sees the new node without a
    // SoundObject.
    std::lock_guard lock(e.proc.process_lock);
    ObjectNode* node = create_object(e, e.vm.trees.sounds.root, path, group, 1);
    if (node)
        node->payload = std::make_unique<SoundObject>();
    return node;
}

// Narrows the value to 32 bits and discards the queue index, so the caller does not wait for the
// operation.
void post(Engine& e, ObjectNode* node, uint8_t op, int64_t value) { post_sound_op(e, node, op, int32_t(value)); }

// Loads the named file into the object; 1 when the rest of the command is
// to be done, 0 when the file was not found, -1 on failure.
int load_named_file(Engine& e, ObjectNode* node, std::string_view given)
{
    // The source kind is replaced below. A loaded object is therefore unloaded first, and this
    // thread waits until the tick has put it back to idle.
    SoundObject* o = sound_of(node);
    bool busy;
    {
        std::lock_guard lock(e.proc.process_lock);
        busy = o->state != SOUND_IDLE;
    }
    if (busy) {
        post(e, node, OP_UNLOAD, 0);
        wait_sound_idle(e, node);
    }
    FileHandle handle;
    std::string resolved;
    std::string name(given);
    // A negative result is a failure, 1 means not found (the command ends quietly with 0), and 0
    // means the handle and resolved name are filled.
    const int found = resolve_resource(e, handle, resolved, name, 1);
    if (found < 0)
        return -1;
    if (found == 1)
        return 0;
    // Only WAV and Ogg handles become a source kind; any other file kind is reported as unknown.
    SoundKind kind = SoundKind::None;
    if (handle.kind == FileKind::Wav)
        kind = SoundKind::Wav;
    else if (handle.kind == FileKind::Ogg)
        kind = SoundKind::Ogg;
    if (kind == SoundKind::None) {
        report_error(e, ERROR_UNKNOWN_FILE_KIND, true, {command_name(e, command_code("sound_control")), given});
        return -1;
    }
    {
        std::lock_guard lock(e.proc.process_lock);
        o->source.kind = kind;
    }
    // Waiting here means the load has run before the command posts its remaining settings.
    // OP_SET_START and the other setters are ignored by run_op while the object is still idle.
    wait_sound_op(e, post_sound_op(e, node, OP_LOAD, 0, resolved));
    return 1;
}

}  // namespace

int cmd_sound_control(Engine& e, const BoundArguments& a)
{
    if (!sound_on(e))
        return 0;
    std::string path;
    const int kind = sound_path(e, a.text(SOUND_CONTROL["path"]), path);
    if (kind < 0)
        return -1;
    // A missing leaf is created only when a file is given; a missing group is always created, but
    // giving a group a file is an error.
    const bool has_file = a.has(SOUND_CONTROL["file"]);
    ObjectNode* node = find_sound(e, path, kind);
    if (!node) {
        if (kind == 1 && has_file) {
            report_script_error(e, ERROR_SOUND_FILE_FOR_GROUP, true, {command_name(e, command_code("sound_control"))});
            return -1;
        }
        if (kind == 0 && !has_file)
            return 0;
        node = create_sound(e, path, kind == 1);
        if (!node)
            return -1;
    }
    // An existing node may have no payload, for example one made before the engine gave payloads
    // to the root's children.
    if (!sound_of(node)) {
        std::lock_guard lock(e.proc.process_lock);
        node->payload = std::make_unique<SoundObject>();
    }
    SoundObject* o = sound_of(node);

    if (has_file) {
        const int r = load_named_file(e, node, a.text(SOUND_CONTROL["file"]));
        // A file that is not found (0) ends the command without applying any other argument; -1
        // passes the failure up.
        if (r <= 0)
            return r;
    }
    // The flag is written directly under the lock. The current volume is then posted again so that
    // the tick applies the volume anew after the flag changed.
    if (auto v = a.number(SOUND_CONTROL["enabled"])) {
        int32_t volume;
        {
            std::lock_guard lock(e.proc.process_lock);
            o->enabled = uint8_t(*v);
            volume = o->volume;
        }
        post(e, node, OP_SET_VOLUME, volume);
    }
    if (auto v = a.number(SOUND_CONTROL["start"]))
        post(e, node, OP_SET_START, *v);
    if (auto v = a.number(SOUND_CONTROL["loop_start"]))
        post(e, node, OP_SET_LOOP_START, *v);
    if (auto v = a.number(SOUND_CONTROL["loop_end"]))
        post(e, node, OP_SET_LOOP_END, *v);
    // Stored here so sound_query reads it at once. The posted copy only reaches decoder_plays_left
    // if the object is loaded when the tick runs it.
    if (auto v = a.number(SOUND_CONTROL["loop_count"])) {
        {
            std::lock_guard lock(e.proc.process_lock);
            o->loop_count = int32_t(*v);
        }
        post(e, node, OP_SET_LOOP_COUNT, *v);
    }
    if (auto v = a.number(SOUND_CONTROL["pan"]))
        post(e, node, OP_SET_PAN, *v);
    if (auto v = a.number(SOUND_CONTROL["frequency"]))
        post(e, node, OP_SET_FREQUENCY, *v);
    if (a.has(SOUND_CONTROL["touch"]))
        post(e, node, OP_TOUCH, 0);
    // With play given, volume becomes the ramp target instead of being set at once. For example,
    // volume 200, play 1 and duration 1000 post OP_SET_RAMP_TARGET 200 and then OP_PLAY 1000, and
    // op_play ramps from 0 with a slope of 200*1024/1000 = 204.
    const auto play = a.number(SOUND_CONTROL["play"]);
    if (auto v = a.number(SOUND_CONTROL["volume"]))
        post(e, node, play ? OP_SET_RAMP_TARGET : OP_SET_VOLUME, *v);
    if (play) {
        const int64_t duration = a.number_or(SOUND_CONTROL["duration"], 0);
        // Play 1 starts or re-ramps and waits for it; any other play value fades out over the
        // duration without waiting.
        if (*play == 1)
            wait_sound_op(e, post_sound_op(e, node, OP_PLAY, int32_t(duration)));
        else
            post(e, node, OP_FADE_OUT, duration);
    }
    // Pause 1 pauses; any other given value resumes. Either way the command waits for the tick to
    // run it.
    if (auto v = a.number(SOUND_CONTROL["pause"]))
        wait_sound_op(e, post_sound_op(e, node, OP_PAUSE, *v == 1 ? 1 : 0));
    return 0;
}

namespace {

// The unload and the wait make the tick release the object's buffer before the node leaves the
// tree. With an engine, keep_deleted takes ownership of the unlinked node instead of freeing it.
void delete_one(Engine& e, ObjectNode* node)
{
    post(e, node, OP_UNLOAD, 0);
    wait_sound_idle(e, node);
    std::lock_guard lock(e.proc.process_lock);
    unlink_object(node);
    // The node stays allocated while an operation may still name it.
    if (SoundEngine* s = e.sound.engine.get())
        s->keep_deleted(node);
    else
        free_object_subtree(node);
}

void delete_descendants(Engine& e, ObjectNode* group)
{
    // Each pass takes the current first child, because delete_one unlinks it; groups are emptied
    // depth first before they are removed themselves.
    while (ObjectNode* child = group->first_child) {
        if (child->is_group)
            delete_descendants(e, child);
        delete_one(e, child);
    }
}

}  // namespace

int cmd_sound_delete(Engine& e, const BoundArguments& a)
{
    std::string path;
    const int kind = sound_path(e, a.text(SOUND_DELETE["path"]), path);
    if (kind < 0)
        return -1;
    ObjectNode* node = find_sound(e, path, kind);
    // The root has no parent and is never deleted; a path that names nothing is not an error.
    if (!node || !node->parent)
        return 0;
    if (node->is_group)
        delete_descendants(e, node);
    delete_one(e, node);
    return 0;
}

namespace {

// The magnitude of the sample under the play cursor, or -1.
int64_t level(const SoundObject& o, bool right)
{
    // Only 8- or 16-bit mono or stereo is read. The 4-byte frame holds one 16-bit stereo block,
    // the largest case.
    const PcmFormat& f = o.source.format;
    if (!o.buffer || (f.channels != 1 && f.channels != 2) || (f.bits != 8 && f.bits != 16))
        return -1;
    uint8_t frame[4];
    if (!o.buffer->read(o.buffer->play_cursor(), frame, f.block_size))
        return -1;
    // Mono answers the same sample for both sides.
    const int index = right && f.channels == 2 ? 1 : 0;
    int32_t v;
    // 8-bit samples are unsigned around 128 and 16-bit ones are little-endian signed. For example,
    // an 8-bit byte 16 gives 16-128 = -112, so the level is 112.
    if (f.bits == 8)
        v = int32_t(frame[index]) - 128;
    else
        v = int16_t(uint16_t(frame[index * 2] | frame[index * 2 + 1] << 8));
    return int16_t(v < 0 ? -v : v);
}

}  // namespace

int cmd_sound_query(Engine& e, const BoundArguments& a)
{
    // The result argument is bound by reference; its variable and element are written with
    // set_numeric_element or set_string_element.
    const int result_id = SOUND_QUERY["result"];
    uint32_t variable = 0;
    int64_t element = 0;
    const bool has_result = a.has(result_id);
    if (has_result) {
        const ReferenceRegisters ref = bound_reference(e, result_id);
        variable = ref.variable;
        element = ref.element;
    }
    const bool string_target = has_result && variable < e.vm.variables.size() &&
                               e.vm.variables[variable].type == VARIABLE_STRING;
    // With no result argument, a numeric answer is computed but nothing is written, and the query
    // succeeds.
    auto write_number = [&](int64_t v) {
        return has_result && set_numeric_element(e, variable, element, v) < 0 ? -1 : 0;
    };

    std::string path;
    const int kind = sound_path(e, a.text(SOUND_QUERY["path"]), path);
    if (kind < 0)
        return -1;
    ObjectNode* node = find_sound(e, path, kind);
    const SoundObject* o = sound_of(node);
    // A path with no sound object answers an empty string or 0, matching the type of the target
    // variable.
    if (!o) {
        if (!has_result)
            return 0;
        return (string_target ? set_string_element(e, variable, element, "") : set_numeric_element(e, variable, element, int64_t{0})) <
                       0
                   ? -1
                   : 0;
    }

    // The fields are copied under the lock, since the sound thread changes them during ticks.
    std::unique_lock lock(e.proc.process_lock);
    // Only the first of these that is given is answered; the value is copied and the lock released
    // before the variable is written.
    const std::pair<int, int64_t> first[] = {
        {SOUND_QUERY["loaded"], o->source.kind != SoundKind::None ? 1 : 0},
        {SOUND_QUERY["enabled"], o->enabled},
        {SOUND_QUERY["playing"], o->state >= SOUND_RAMPING ? 1 : 0},
        {SOUND_QUERY["paused"], o->pause_flag},
        {SOUND_QUERY["volume"], o->volume},
        {SOUND_QUERY["pan"], o->pan},
        {SOUND_QUERY["frequency"], o->frequency},
    };
    for (const auto& [id, value] : first) {
        if (a.has(id)) {
            const int64_t v = value;
            lock.unlock();
            return write_number(v);
        }
    }

    // Each of the rest that is given writes in turn; the last one wins.
    const int64_t bps = o->source.bytes_per_second;
    // The name is copied because it is read after the lock is released below.
    const std::string file_name = o->file_name;
    struct Field {
        int id;
        int64_t value;
        bool text = false;
        bool position = false;
    };
    // Every value, including the levels that read the output buffer, is computed while the lock is
    // still held.
    const Field rest[] = {
        {SOUND_QUERY["kind"], int64_t(o->source.kind)},
        {SOUND_QUERY["file"], 0, true},
        {SOUND_QUERY["start"], o->start_ms},
        {SOUND_QUERY["loop_start"], o->loop_start_ms},
        {SOUND_QUERY["loop_end"], o->source.loop_end_ms},
        {SOUND_QUERY["loop_count"], o->loop_count},
        {SOUND_QUERY["plays_done"], o->plays_done},
        {SOUND_QUERY["position"], bps ? o->played_bytes * 1000 / bps : 0, false, true},
        {SOUND_QUERY["length"], o->source.length_ms},
        {SOUND_QUERY["channels"], o->source.format.channels},
        {SOUND_QUERY["bits"], o->source.format.bits},
        {SOUND_QUERY["sample_rate"], o->source.format.rate},
        {SOUND_QUERY["level_left"], level(*o, false)},
        {SOUND_QUERY["level_right"], level(*o, true)},
        {SOUND_QUERY["decode_mode"], int64_t(o->source.decode_mode)},
    };
    lock.unlock();
    for (const Field& f : rest) {
        if (!a.has(f.id))
            continue;
        int r;
        // The file name is written only into a string variable; a numeric target is left unchanged
        // and the query succeeds.
        if (f.text)
            r = has_result && string_target ? set_string_element(e, variable, element, file_name) : 0;
        else if (f.position && bps == 0 && string_target) {
            report_script_error(e, ERROR_STRING_RESULT, true);
            r = -1;
        } else
            r = write_number(f.value);
        if (r < 0)
            return -1;
    }
    return 0;
}

}  // namespace zv
