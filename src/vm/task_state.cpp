// The task state string: a task's block, call and counted-loop stacks, its
// state word, instruction index and script name, written as letters so
// that it survives as an ordinary string variable (and in save data).
// Every number is "letter-hex": each 4-bit group, most significant first,
// becomes 'a' + value.
#include <algorithm>

#include "common/sjis.h"
#include "engine/engine.h"
#include "vm/command_table.h"
#include "vm/task_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Writes `letters` 4-bit groups of value, most significant first, and drops any higher bits; for
// example 0x1F with 2 letters gives 'b' then 'p'.
void put_letters(std::string& out, uint32_t value, int letters)
{
    for (int k = letters - 1; k >= 0; --k)
        out.push_back(char('a' + ((value >> (4 * k)) & 15)));
}

// A bounded reader of letter-hex fields; the first bad field makes every
// later read fail as well.
class LetterReader {
public:
    explicit LetterReader(std::string_view text) : text_(text) {}

    bool ok() const { return ok_; }
    size_t position() const { return at_; }
    size_t remaining() const { return text_.size() - at_; }

    // Builds the value one 4-bit group at a time, so at most 8 letters fit in the result. A failed
    // read returns 0. The cursor has already moved past any letter read before the bad one.
    uint32_t read(int letters)
    {
        uint32_t v = 0;
        if (!ok_ || remaining() < size_t(letters)) {
            ok_ = false;
            return 0;
        }
        for (int k = 0; k < letters; ++k) {
            char c = text_[at_++];
            if (c < 'a' || c > 'p') {
                ok_ = false;
                return 0;
            }
            v = v << 4 | uint32_t(c - 'a');
        }
        return v;
    }
    // A depth or a saved depth: 0..63, so that it can index a stack.
    int8_t depth()
    {
        // Two letters can give up to 255, so the cap against MAX_NESTING is what keeps the value
        // usable as a stack index.
        uint32_t v = read(2);
        if (v > uint32_t(MAX_NESTING))
            ok_ = false;
        return ok_ ? int8_t(v) : 0;
    }
    // An instruction index; the encoder never writes a negative one.
    int32_t index()
    {
        // Eight letters fill all 32 bits, so a first letter from 'i' to 'p' sets the sign bit and
        // the field is refused.
        auto v = int32_t(read(8));
        if (v < 0)
            ok_ = false;
        return ok_ ? v : 0;
    }
    // Folds a check that is not about letters into the same sticky flag, so every later read fails
    // too.
    void require(bool condition) { ok_ = ok_ && condition; }
    // The view points into the reader's text, so it lives only as long as that text.
    std::string_view take(size_t n)
    {
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return {};
        }
        std::string_view s = text_.substr(at_, n);
        at_ += n;
        return s;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Equal without regard to the case of ASCII letters; the second byte of a
// two-byte character is compared as it is, never folded.
bool same_script_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && sjis_ascii_lower(a) == sjis_ascii_lower(b);
}

}  // namespace

TaskStateParse parse_task_state(std::string_view text, const std::vector<std::string>& script_names,
                                TaskStateImage& out)
{
    TaskStateParse result;
    // Starts as damaged so that every early return below reports it without setting it again.
    result.error = ERROR_DAMAGED_CODE;
    if (text.size() < TASK_STATE_PREFIX)
        return result;
    // The prefix is the raw bytes 1, 2, ..., 8, not letters.
    for (size_t k = 0; k < TASK_STATE_PREFIX; ++k)
        if (text[k] != char(k + 1))
            return result;

    TaskStateImage image;
    // Reader positions count from after the prefix; the prefix is added back when the consumed
    // count is worked out.
    LetterReader in(text.substr(TASK_STATE_PREFIX));
    // A script number must index the list and also fit the 16-bit field it is stored in.
    auto known_script = [&](uint32_t n) { return n < script_names.size() && n <= UINT16_MAX; };

    // A count that fails reads as 0, so a damaged string sizes the stack as empty. Every later
    // loop then runs zero times.
    image.blocks.resize(size_t(in.depth()));
    for (BlockFrame& f : image.blocks) {
        f.loop_depth = in.depth();
        f.opening = in.index();
        f.end_target = in.index();
    }
    image.calls.resize(size_t(in.depth()));
    for (CallPosition& f : image.calls) {
        f.block_depth = in.depth();
        f.loop_depth = in.depth();
        f.return_index = in.index();
        // The return script is 16 bits behind four 'a' letters.
        uint32_t script = in.read(8);
        in.require(known_script(script));
        f.return_script = uint16_t(script);
    }
    image.loops.resize(size_t(in.depth()));
    for (CountLoopFrame& f : image.loops) {
        f.block_depth = in.depth();
        f.body_start = in.index();
        f.end_target = in.index();
        // Stored as their low 32 bits; -1 (an endless loop) comes back as -1.
        f.iteration = int32_t(in.read(8));
        f.count = int32_t(in.read(8));
    }
    image.state_word = in.read(8);
    image.instruction = in.index();
    // A longer name length is cut to the limit. With a length of 300, only 262 bytes are taken,
    // and the rest count as ignored trailing bytes.
    uint32_t length = std::min(in.read(8), TASK_STATE_NAME_LIMIT);
    std::string_view name = in.take(length);
    // One check covers every field, because the reader's failure flag never resets.
    if (!in.ok())
        return result;

    // Set before the lookup so that the unknown-name report can quote it; it still points into
    // `text`.
    result.name = name;
    auto found = std::find_if(script_names.begin(), script_names.end(),
                              [&](const std::string& listed) { return same_script_name(listed, name); });
    // With duplicate names the first listed one wins.
    if (found == script_names.end() || !known_script(uint32_t(found - script_names.begin()))) {
        result.error = ERROR_UNKNOWN_SCRIPT_NAME;
        return result;
    }
    image.script_number = uint16_t(found - script_names.begin());
    // `out` is written only on success, so the caller's image is untouched after any refusal.
    out = std::move(image);
    result.error = 0;
    // For empty stacks and a 4-byte name: 8 + 2 + 2 + 2 + 8 + 8 + 8 + 4 = 42.
    result.consumed = TASK_STATE_PREFIX + in.position();
    return result;
}

TaskStateImage capture_task_state(const TaskRecord& t)
{
    // Negative or oversized depths are clamped before they are used to take the leading frames of
    // each stack.
    auto depth = [](int8_t d) { return size_t(std::clamp<int>(d, 0, MAX_NESTING)); };
    TaskStateImage image;
    image.blocks.assign(t.blocks.begin(), t.blocks.begin() + ptrdiff_t(depth(t.block_depth)));
    image.loops.assign(t.loops.begin(), t.loops.begin() + ptrdiff_t(depth(t.loop_depth)));
    // Entries whose call frame is not present stay all zero.
    image.calls.resize(depth(t.call_depth));
    for (size_t k = 0; k < image.calls.size(); ++k)
        if (const CallFrame* f = t.call_frame_if_any(int(k)))
            image.calls[k] = {f->block_depth, f->loop_depth, f->return_index, f->return_script};
    image.state_word = t.state_word;
    image.instruction = t.instruction;
    image.script_number = t.script_number;
    return image;
}

void apply_task_state(const TaskStateImage& image, TaskRecord& t)
{
    t.block_depth = int8_t(image.blocks.size());
    // Copies into the task's own stacks; the image sizes come from the parser or from capture, and
    // both bound them by MAX_NESTING.
    std::copy(image.blocks.begin(), image.blocks.end(), t.blocks.begin());
    t.loop_depth = int8_t(image.loops.size());
    std::copy(image.loops.begin(), image.loops.end(), t.loops.begin());
    t.call_depth = int8_t(image.calls.size());
    // Frames 0..depth: the returns of every active call and the parameters
    // of the innermost one, which the string does not carry.
    for (size_t k = 0; k <= image.calls.size(); ++k) {
        // Frame k for k equal to the depth is the innermost call's frame; its parameters and
        // results are cleared but its positions are kept.
        CallFrame& f = t.call_frame(int(k));
        f.parameters = CallValues();
        f.results = CallValues();
        f.call_line = 0;
        if (k < image.calls.size()) {
            const CallPosition& p = image.calls[k];
            f.block_depth = p.block_depth;
            f.loop_depth = p.loop_depth;
            f.return_index = p.return_index;
            f.return_script = p.return_script;
        }
    }
    t.state_word = image.state_word;
    t.instruction = image.instruction;
    // The pointer is kept when the script is unchanged, so only a switch forces the caller to
    // enter the script again.
    if (t.script_number != image.script_number)
        t.script = nullptr;
    t.script_number = image.script_number;
}

std::string encode_task_state(const TaskStateImage& image, std::string_view script_name)
{
    std::string out;
    // Reserves the worst case, so the appends below do not reallocate.
    out.reserve(task_state_max_length(script_name.size()));
    for (size_t k = 0; k < TASK_STATE_PREFIX; ++k)
        out.push_back(char(k + 1));
    put_letters(out, uint32_t(image.blocks.size()), 2);
    for (const BlockFrame& f : image.blocks) {
        put_letters(out, uint8_t(f.loop_depth), 2);
        put_letters(out, uint32_t(f.opening), 8);
        put_letters(out, uint32_t(f.end_target), 8);
    }
    put_letters(out, uint32_t(image.calls.size()), 2);
    for (const CallPosition& f : image.calls) {
        put_letters(out, uint8_t(f.block_depth), 2);
        put_letters(out, uint8_t(f.loop_depth), 2);
        put_letters(out, uint32_t(f.return_index), 8);
        // The 16-bit script number goes into 8 letters, so its top four are always 'a'.
        put_letters(out, f.return_script, 8);
    }
    put_letters(out, uint32_t(image.loops.size()), 2);
    for (const CountLoopFrame& f : image.loops) {
        put_letters(out, uint8_t(f.block_depth), 2);
        put_letters(out, uint32_t(f.body_start), 8);
        put_letters(out, uint32_t(f.end_target), 8);
        // Keeps the low 32 bits, so an iteration of -1 is written as "pppppppp" and reads back as
        // -1.
        put_letters(out, uint32_t(uint64_t(f.iteration)), 8);
        put_letters(out, uint32_t(uint64_t(f.count)), 8);
    }
    put_letters(out, image.state_word, 8);
    put_letters(out, uint32_t(image.instruction), 8);
    // The full length is written even though the parser cuts names to TASK_STATE_NAME_LIMIT.
    put_letters(out, uint32_t(script_name.size()), 8);
    out.append(script_name);
    return out;
}

int encode_task_state(const Engine& e, const TaskRecord* task, std::string& out)
{
    if (!task)
        return -1;
    const auto& names = e.vm.scripts.names;
    // A script number outside the list encodes an empty name.
    std::string_view name = task->script_number < names.size() ? names[task->script_number] : std::string_view();
    out = encode_task_state(capture_task_state(*task), name);
    return int(out.size());
}

int decode_task_state(Engine& e, std::optional<std::string_view> text, TaskRecord* task)
{
    if (!text || !task)
        return -1;
    TaskStateImage image;
    TaskStateParse parsed = parse_task_state(*text, e.vm.scripts.names, image);
    // The report names the task command and the name the string gave; the task is not changed.
    if (parsed.error == ERROR_UNKNOWN_SCRIPT_NAME) {
        report_script_error(e, ERROR_UNKNOWN_SCRIPT_NAME, true, {command_name(e, command_code("task_control")), parsed.name});
        return 0;
    }
    if (parsed.error != 0) {
        report_script_error(e, ERROR_DAMAGED_CODE, true);
        return 0;
    }
    apply_task_state(image, *task);
    // This can be less than the text's size, since bytes after the name are not read.
    return int(parsed.consumed);
}

}  // namespace zv
