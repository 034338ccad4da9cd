// The task commands run from small scripts with the default command table,
// and the task state string: its exact letters, its round trip and its
// refusal of every kind of damage.
#include "vm/command_table.h"
#include "vm/scheduler_fixture.h"
#include "vm/task_commands.h"

using namespace zv;
using namespace zv::test;

namespace {

// Declares one variable with the given number and type, 1 for integers, 2 for reals and 3 for
// strings, optionally as an array with the given dimensions. Its string_code is an empty string
// literal.
w::Declaration typed(uint16_t number, uint8_t type, std::vector<uint32_t> dimensions = {})
{
    w::Declaration d;
    d.number = number;
    d.type = type;
    d.dimensions = std::move(dimensions);
    d.string_code = w::string_literal("");
    return d;
}

// Integers 1000..1009, reals 1010..1011, strings 1020..1022, and the task's
// integer parameters (system variable 67) with room for every subscript.
std::vector<w::Declaration> declarations()
{
    // Variable 67 is declared first, as a 32-element integer array.
    std::vector<w::Declaration> d{typed(67, 1, {32})};
    for (uint16_t n = 1000; n < 1010; ++n)
        d.push_back(typed(n, 1));
    d.push_back(typed(1010, 2));
    d.push_back(typed(1011, 2));
    for (uint16_t n = 1020; n < 1023; ++n)
        d.push_back(typed(n, 3));
    return d;
}

// Variable n = n * 10 + digit: the order in which tasks ran.
w::Instruction trace(uint16_t n, int64_t digit)
{
    // The expression is postfix: push variable n, push 10, multiply, push the digit, add. With n
    // at 12 and digit 3 it yields 123, so the digits record the order in which tasks ran.
    w::ArgumentRecord x{1, 1, 0,
                        w::token('H', variable_operand(n)) + w::integer_literal(10) + w::token('*') +
                            w::integer_literal(digit) + w::token('+')};
    return ins(61, {var(0, n), x, num(15, 1)});
}

// The command code is looked up by name in the command table rather than written as a number.
w::Instruction task_control(std::vector<w::ArgumentRecord> args) { return ins(command_code("task_control"), std::move(args)); }
// The op field picks how the value combines with an existing order key. The order-key test shows 0
// set, 1 add, 2 subtract, 3 multiply and 4 divide.
w::ArgumentRecord with_op(w::ArgumentRecord r, uint8_t op)
{
    r.op = op;
    return r;
}
// task_info for a task into variable `result` with one selector.
w::Instruction task_info(std::string_view task, uint16_t result, uint8_t selector)
{
    std::vector<w::ArgumentRecord> a;
    // With no task path, task_info reports on the running task.
    if (!task.empty())
        a.push_back(txt(0, task));
    // Variables 1020 and above are the strings, so they take a text target; integers and reals
    // both use var.
    a.push_back(result >= 1020 ? var_text(1, result) : var(1, result));
    // The selector is the argument id, and its value is 1.
    a.push_back(num(selector, 1));
    return ins(command_code("task_info"), std::move(a));
}

// Entry k holds the code of script k; labels are appended after SYSTEM_START.
struct Scripts {
    std::vector<std::vector<w::Instruction>> code;  // script 0 starts
    std::vector<w::Label> labels;
};

w::Project make_project(Scripts s)
{
    w::Project p;
    // Only three names exist, so a game holds at most three scripts. "Other.zvs" has mixed case
    // for the name-matching tests.
    const char* names[] = {"main.zvs", "Other.zvs", "third.zvs"};
    for (size_t k = 0; k < s.code.size(); ++k)
        p.scripts.push_back({uint32_t(k), names[k], 0, std::move(s.code[k])});
    // SYSTEM_START is instruction 0 of script 0 and takes label index 0, so the test's own labels
    // start at index 1.
    p.labels = {{"SYSTEM_START", 0, 0}};
    for (auto& l : s.labels)
        p.labels.push_back(l);
    p.commands = default_commands();
    p.declarations = declarations();
    // Each error code the tests expect gets a message text with two placeholders.
    for (int code : {100230, 100242, 101140, 101293, 101400, 101600, 102130, 108180, 900000})
        p.error_texts.push_back({code, "<%s> <%s>"});
    return p;
}

struct TaskGame : Game {
    explicit TaskGame(Scripts s) : Game(make_project(std::move(s))) {}

    // Looks a task up as a leaf of the task tree by its path, and gives null when it does not
    // exist.
    ObjectNode* node(std::string_view path) { return find_object(e, e.vm.trees.tasks.root, path, FindMode::Leaf); }
    TaskRecord* task(std::string_view path)
    {
        ObjectNode* n = node(path);
        return n ? n->payload_as<TaskRecord>() : nullptr;
    }
    std::string text(uint32_t n)
    {
        const std::string* s = get_string_element(e, n, 0);
        return s ? *s : std::string("<none>");
    }
    double real_value(uint32_t n) { return get_real_element(e, n, 0); }
};

// Eight fixed bytes that begin every state string. The damage test shows that changing one of them
// makes the string refused.
std::string prefix() { return std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8); }

}  // namespace

// ---- the state string ----

TEST(TaskState, LettersOfEveryField)
{
    TaskStateImage image;
    // Each field is written as letters a to p, one per nibble, most significant first. 0x12345678
    // becomes "bcdefghi", and 0x9abcdef0 masked to 0x1abcdef0 becomes "bklmnopa".
    image.blocks = {{2, 0x12345678, int32_t(0x9abcdef0 & 0x7fffffff)}};
    image.calls = {{1, 3, 0x10, 2}};
    image.loops = {{1, 5, 9, -1, -1}};
    image.state_word = 0xfedcba98;
    image.instruction = 42;
    std::string s = encode_task_state(image, "ab.zvs");
    // Counts take two letters. A block frame is a byte and two words (18 letters); a call frame is
    // two bytes, a word, four padding letters and a four-letter script number (20); a loop is a
    // byte and four words (34). -1 is "pppppppp". The tail holds the state word, the instruction,
    // the name length and the name.
    std::string want = prefix() +
                       "ab" + "ac" + "bcdefghi" + "bklmnopa" +  // one block frame
                       "ab" + "ab" + "ad" + "aaaaaabaaaaaaaac" +  // one call frame
                       "ab" + "ab" + "aaaaaaaf" + "aaaaaaaj" + "pppppppp" + "pppppppp" +  // one loop
                       "ponmlkji" + "aaaaaack" + "aaaaaaag" + "ab.zvs";
    EXPECT_EQ(s, want);
    // An empty image encodes as three zero counts, a zero state word and instruction, and a zero
    // name length.
    EXPECT_EQ(encode_task_state(TaskStateImage{}, ""), prefix() + "aaaaaa" + std::string(16, 'a') + "aaaaaaaa");
}

TEST(TaskState, RoundTripKeepsEveryFrameAndWidensLoopCounters)
{
    TaskRecord t;
    t.block_depth = 3;
    for (int k = 0; k < 3; ++k)
        t.blocks[size_t(k)] = {int8_t(k), 10 + k, 20 + k};
    // call_frame indexes run up to call_depth. Only frames 0 and 1 are encoded, while frame 2, the
    // innermost call, carries only parameters.
    t.call_depth = 2;
    t.call_frame(0) = CallFrame{};
    t.call_frame(0).block_depth = 1;
    t.call_frame(0).return_index = 7;
    t.call_frame(0).return_script = 1;
    t.call_frame(1).loop_depth = 2;
    t.call_frame(1).return_index = 99;
    t.call_frame(2).parameters.integer_count = 1;  // parameters of the innermost call
    t.call_frame(2).parameters.integers[0] = 5;
    t.loop_depth = 2;
    t.loops[0] = {0, 3, 8, 4, -1};
    t.loops[1] = {2, 11, 12, 1, 0x7fffffff};
    t.state_word = 0x80000001;
    t.instruction = 123;
    t.script_number = 2;

    std::vector<std::string> names{"a.zvs", "b.zvs", "c.zvs"};
    std::string s = encode_task_state(capture_task_state(t), names[2]);
    // The length adds up as the prefix, three two-letter counts, 18 letters per block frame, 20
    // per call frame, 34 per loop, 24 for the tail words and the five-byte name.
    EXPECT_EQ(s.size(), prefix().size() + 2 + 3 * 18 + 2 + 2 * 20 + 2 + 2 * 34 + 24 + 5);
    TaskStateImage image;
    // Text after the state is ignored, and consumed tells where the state ended.
    TaskStateParse p = parse_task_state(s + "trailing", names, image);
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.consumed, s.size());

    TaskRecord back;
    apply_task_state(image, back);
    EXPECT_EQ(back.block_depth, 3);
    EXPECT_EQ(back.blocks[2].loop_depth, 2);
    EXPECT_EQ(back.blocks[2].end_target, 22);
    EXPECT_EQ(back.call_depth, 2);
    EXPECT_EQ(back.call_frame(0).block_depth, 1);
    EXPECT_EQ(back.call_frame(0).return_index, 7);
    EXPECT_EQ(back.call_frame(0).return_script, 1);
    EXPECT_EQ(back.call_frame(1).loop_depth, 2);
    EXPECT_EQ(back.call_frame(1).return_index, 99);
    // Parameters are not part of the state, so the restored innermost frame has none.
    EXPECT_EQ(back.call_frame(2).parameters.integer_count, 0);
    EXPECT_EQ(back.loop_depth, 2);
    // loops[0] was {0, 3, 8, 4, -1}, which shows the fourth field is the iteration and the fifth
    // the count.
    EXPECT_EQ(back.loops[0].count, -1);
    EXPECT_EQ(back.loops[0].iteration, 4);
    EXPECT_EQ(back.loops[1].count, 0x7fffffff);
    EXPECT_EQ(back.state_word, 0x80000001u);
    EXPECT_EQ(back.instruction, 123);
    EXPECT_EQ(back.script_number, 2);
    // Re-encoding the restored record gives the same letters, so nothing the encoding holds is
    // lost.
    EXPECT_EQ(encode_task_state(capture_task_state(back), names[2]), s);

    // Parameters that a restored call frame held before are gone.
    TaskRecord reused;
    // A record reused for a restore must lose the parameters its frames held before.
    reused.call_frame(1).parameters.string_count = 1;
    reused.call_frame(1).parameters.strings[0] = "old";
    apply_task_state(image, reused);
    EXPECT_EQ(reused.call_frame(1).parameters.string_count, 0);
    EXPECT_EQ(reused.call_frame(1).parameters.strings[0], "");
}

TEST(TaskState, DeepestNestingFitsItsBound)
{
    TaskRecord t;
    t.block_depth = t.call_depth = t.loop_depth = MAX_NESTING;
    std::string name(300, 'n');
    std::string s = encode_task_state(capture_task_state(t), name);
    // At full nesting in all three stacks the encoding reaches task_state_max_length exactly, and
    // that length is above 4096.
    EXPECT_EQ(s.size(), task_state_max_length(name.size()));
    EXPECT_GT(s.size(), 4096u);
}

TEST(TaskState, EveryDamageRefusesTheWholeString)
{
    std::vector<std::string> names{"main.zvs", "Other.zvs"};
    TaskStateImage good;
    good.blocks = {{0, 1, 2}};
    good.calls = {{0, 0, 3, 1}};
    good.loops = {{1, 4, 5, 1, 2}};
    std::string s = encode_task_state(good, "main.zvs");
    // Overwrites bytes in place at the given offset and keeps the length, so each case damages
    // only one field.
    auto with = [&](size_t at, std::string_view bytes) { return s.substr(0, at) + std::string(bytes) + s.substr(at + bytes.size()); };
    // Offsets into this state: the block frame at 10 after the prefix and block count, call count
    // at 28, the call frame's script at 46, loop count at 50, tail at 86 and name at 110, 118
    // letters in all.
    const size_t block = 10, call = block + 18, call_script = call + 2 + 16, loop = call + 22;
    const size_t tail = loop + 36, name = tail + 24;
    ASSERT_EQ(s.size(), name + 8);
    struct Case { const char* what; std::string text; int error; };
    // As two-letter bytes, "ea" is 0x40 and "mi" is 200. An "i" or "p" in the first letter of a
    // word sets its sign bit. A name length of 7 reads "main.zv", a well-formed but unlisted name,
    // so it fails as an unknown name rather than as damage.
    std::vector<Case> cases{
        {"empty", "", ERROR_DAMAGED_CODE},
        {"prefix", with(3, "\x05"), ERROR_DAMAGED_CODE},
        {"upper-case letter", with(8, "aB"), ERROR_DAMAGED_CODE},
        {"letter past p", with(block + 4, "q"), ERROR_DAMAGED_CODE},
        {"block depth 64", with(8, "ea"), ERROR_DAMAGED_CODE},
        {"block depth ff", with(8, "pp"), ERROR_DAMAGED_CODE},
        {"saved loop depth 64", with(block, "ea"), ERROR_DAMAGED_CODE},
        {"negative opening", with(block + 2, "i"), ERROR_DAMAGED_CODE},
        {"call depth 64", with(call, "ea"), ERROR_DAMAGED_CODE},
        {"caller depth 200", with(call + 2, "mi"), ERROR_DAMAGED_CODE},
        {"return script not listed", with(call_script, "aaac"), ERROR_DAMAGED_CODE},
        {"padding before the script", with(call_script - 4, "aaab"), ERROR_DAMAGED_CODE},
        {"loop saved block depth", with(loop + 2, "pa"), ERROR_DAMAGED_CODE},
        {"negative instruction", with(tail + 8, "p"), ERROR_DAMAGED_CODE},
        {"name longer than the text", with(tail + 16, "aaaaaaaj"), ERROR_DAMAGED_CODE},
        {"name not listed", with(name, "x"), ERROR_UNKNOWN_SCRIPT_NAME},
        {"name cut short", with(tail + 16, "aaaaaaah"), ERROR_UNKNOWN_SCRIPT_NAME},
    };
    // Every shorter piece of the string ends it early.
    for (size_t n = 0; n < s.size(); ++n)
        cases.push_back({"truncated", s.substr(0, n), ERROR_DAMAGED_CODE});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.text.size()));
        TaskStateImage out;
        // The sentinel instruction shows that the output image stays untouched on every failure.
        out.instruction = -7;
        EXPECT_EQ(parse_task_state(c.text, names, out).error, c.error);
        EXPECT_EQ(out.instruction, -7);  // nothing is half-written
    }
    TaskStateImage out;
    // The unaltered string still parses, so each failure above comes from its own change.
    EXPECT_EQ(parse_task_state(s, names, out).error, 0);
}

TEST(TaskState, NamesMatchWithoutRegardToAsciiCaseOnly)
{
    // "ソ" is 0x83 0x5C and "ャ" 0x83 0x83: a trail byte in the letter range
    // must not be folded, so "\x83" "a" is not "\x83" "A".
    std::vector<std::string> names{"main.zvs", "Other.ZVS", "\x83" "A.zvs"};
    struct Case { std::string name; int error; uint16_t script; };
    // ASCII letters match regardless of case, so "MAIN.zvs" finds script 0 and "other.zvs" finds
    // script 1, while "main.zv" is a different name.
    for (const Case& c : std::initializer_list<Case>{{"MAIN.zvs", 0, 0},
                                                      {"other.zvs", 0, 1},
                                                      {"\x83" "A.ZVS", 0, 2},
                                                      {"\x83" "a.zvs", ERROR_UNKNOWN_SCRIPT_NAME, 0},
                                                      {"main.zv", ERROR_UNKNOWN_SCRIPT_NAME, 0}}) {
        SCOPED_TRACE(c.name);
        TaskStateImage out;
        // Each name is checked through an empty image whose only content is the name.
        TaskStateParse p = parse_task_state(encode_task_state(TaskStateImage{}, c.name), names, out);
        EXPECT_EQ(p.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(out.script_number, c.script);
        }
    }
    // A length above 262 is cut: the bytes after the cut are never read.
    std::vector<std::string> long_names{std::string(262, 'x')};
    std::string s = encode_task_state(TaskStateImage{}, std::string(262, 'X'));
    // The name length field sits eight letters before the 262-letter name.
    s.replace(s.size() - 262 - 8, 8, "aaaabaaa");  // 4096
    TaskStateImage out;
    TaskStateParse p = parse_task_state(s, long_names, out);
    EXPECT_EQ(p.error, 0);
    // Only 262 bytes are read, so the upper-case name matches the listed lower-case one and the
    // parse consumes exactly the string.
    EXPECT_EQ(p.consumed, s.size());
}

// ---- task_control ----

TEST(TaskControl, CreatedTasksRunByOrderKeyWithTheirParameters)
{
    // *worker: variable 1000 = 1000 * 10 + the task's integer parameter 1.
    Bytes parameter_1 = w::token('V', variable_operand(67)) + w::integer_literal(1) + w::token(',') + w::token(')');
    // Adds the task's integer parameter 1, read from variable 67, to ten times variable 1000.
    w::ArgumentRecord x{1, 1, 0,
                        w::token('H', variable_operand(1000)) + w::integer_literal(10) + w::token('*') + parameter_1 +
                            w::token('+')};
    // Argument ids as used here: 0 is the task path, 34 the label and 3 the order key. Ids 4 and 5
    // set integer parameters 1 and 2, and id 14 sets real parameter 1, so each task traces its own
    // digit.
    TaskGame g({{{
                     task_control({txt(0, "low"), txt(34, "worker"), num(3, 5), num(4, 1), num(5, 11)}),
                     task_control({txt(0, "high"), txt(34, "worker"), num(3, 50), num(4, 2), real(14, 2.5)}),
                     task_control({txt(0, "plain"), txt(34, "worker"), num(4, 3)}),
                     park(),
                     ins(61, {var(0, 1000), x, num(15, 1)}),  // 4: *worker
                     park(),
                 }},
                {{"worker", 4, 0}}});
    ASSERT_EQ(g.load_result, 0);
    // The scheduler walks positions from the last: in the pass that creates
    // them only "plain" (key 1) lies below the creator's position.
    g.frames(1);
    // Only "plain" ran in the first frame, giving 0 * 10 + 3.
    EXPECT_EQ(g.value(1000), 3);
    // Then higher keys run first.
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    // In the second frame "high" (key 50, parameter 2) runs before "low" (key 5, parameter 1), so
    // 3 becomes 32 and then 321. "plain" is already parked.
    EXPECT_EQ(g.value(1000), 321);
    ASSERT_TRUE(g.task("low") && g.task("high") && g.task("plain"));
    EXPECT_EQ(g.node("low")->order_key, 5);
    EXPECT_EQ(g.node("high")->order_key, 50);
    // A task created without a key gets order key 1.
    EXPECT_EQ(g.node("plain")->order_key, 1);
    EXPECT_EQ(g.task("low")->integer_parameters[1], 1);
    EXPECT_EQ(g.task("low")->integer_parameters[2], 11);
    // A real parameter keeps its fraction (docs/script-language.md).
    EXPECT_EQ(g.task("high")->real_parameters[1], 2.5);
    // "high" stopped at the park at index 5, so its instruction is 6.
    EXPECT_EQ(g.task("high")->instruction, 6);
}

TEST(TaskControl, OrderKeyOperators)
{
    struct Case { const char* what; bool exists; int64_t start; uint8_t op; int64_t value; int64_t want; };
    // The key never drops below 1: results of zero or less become 1, and division by zero leaves
    // the key as it was. A task created by this call starts from 1, so adding 4 gives 5.
    for (auto c : std::initializer_list<Case>{
             {"set", true, 7, 0, 3, 3},              {"add", true, 7, 1, 3, 10},
             {"subtract", true, 7, 2, 3, 4},         {"subtract to zero", true, 7, 2, 7, 1},
             {"subtract below", true, 7, 2, 100, 1}, {"multiply", true, 7, 3, 3, 21},
             {"multiply negative", true, 7, 3, -3, 1}, {"divide", true, 7, 4, 2, 3},
             {"divide to zero", true, 7, 4, 8, 1},   {"divide by zero", true, 7, 4, 0, 7},
             {"divide by minus one", true, 7, 4, -1, 1},
             {"new, add", false, 0, 1, 4, 5},        {"new, subtract", false, 0, 2, 4, 1},
             {"new, divide by zero", false, 0, 4, 0, 1},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<w::Instruction> code;
        if (c.exists)
            code.push_back(task_control({txt(0, "t"), txt(34, "idle"), num(3, c.start)}));
        code.push_back(task_control({txt(0, "t"), txt(34, "idle"), with_op(num(3, c.value), c.op)}));
        code.push_back(park());
        // The idle label points at the last park, so every task created here sits idle.
        size_t idle = code.size();
        code.push_back(park());
        TaskGame g({{code}, {{"idle", uint32_t(idle), 0}}});
        g.frames(1);
        EXPECT_EQ(g.reports(), "");
        ASSERT_TRUE(g.node("t"));
        EXPECT_EQ(g.node("t")->order_key, c.want);
    }
}

TEST(TaskControl, MovingATaskClearsItsParametersAndSetsTheGivenOnes)
{
    // Ids 4, 13 and 15 set integer parameter 1, integer parameter 10 and real parameter 2. The
    // second move sets only integer parameter 2, through id 5.
    std::vector<w::Instruction> code{
        task_control({txt(0, "t"), txt(34, "first"), num(4, 1), num(13, 10), real(15, 1.5)}),
        wait_frames(1),
        task_control({txt(0, "t"), txt(34, "second"), num(5, 22)}),
        park(),
        trace(1000, 1),  // 4: *first
        wait_frames(1),  // 5: *loop
        ins(43, {txt(0, "loop")}),
        trace(1000, 2),  // 7: *second
        park(),
    };
    TaskGame g({{code}, {{"first", 4, 0}, {"loop", 5, 0}, {"second", 7, 0}}});
    g.frames(1);
    TaskRecord* t = g.task("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(g.value(1000), 1);
    EXPECT_EQ(t->integer_parameters[1], 1);
    EXPECT_EQ(t->integer_parameters[10], 10);
    EXPECT_EQ(t->real_parameters[2], 1.5);
    // These stale values are put in by hand, and the move must clear them even though no command
    // set them.
    t->string_parameters[3] = "stale";
    t->integer_parameters[15] = 9;
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    // The move took effect in the second frame: the task left its loop and traced 2 after 1.
    EXPECT_EQ(g.value(1000), 12);
    EXPECT_EQ(t->integer_parameters[1], 0);
    EXPECT_EQ(t->integer_parameters[2], 22);
    EXPECT_EQ(t->integer_parameters[10], 0);
    EXPECT_EQ(t->integer_parameters[15], 0);
    EXPECT_EQ(t->real_parameters[2], 0.0);
    EXPECT_EQ(t->string_parameters[3], "");
}

TEST(TaskControl, ALabelMoveStartsAtTheLabelsNesting)
{
    // The task is inside a loop and a block each time it is moved; at the
    // label it has the label's nesting, so moving it again and again never
    // piles up frames.
    TaskGame g({{{
                     task_control({txt(0, "t"), txt(34, "spin")}),
                     wait_frames(1),
                     ins(43, {txt(0, "SYSTEM_START")}),
                     park(),
                     ins(56, {num(0, -1), target(1, 9)}),                // 4: *spin
                     ins(45, {num(0, 1), target(1, 0), target(2, 8)}),  // 5
                     wait_frames(1),                                    // 6: *hold
                     ins(43, {txt(0, "hold")}),                         // 7
                     ins(49),                                           // 8
                     ins(59),                                           // 9
                 }},
                {{"spin", 4, 0}, {"hold", 6, 0, 1, 1}}});
    // Each frame the system task jumps back to SYSTEM_START and moves t to *spin again while t
    // waits at *hold. The check after every frame finds one loop and one block, the nesting given
    // with the hold label.
    for (int frame = 0; frame < 5; ++frame) {
        g.frames(1);
        TaskRecord* t = g.task("t");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->loop_depth, 1);
        EXPECT_EQ(t->block_depth, 1);
    }
    EXPECT_EQ(g.reports(), "");
}

TEST(TaskControl, RunSwitchesParkAndResumeAtTheSameInstruction)
{
    TaskGame g({{{
                     task_control({txt(0, "t"), txt(34, "count")}),
                     wait_frames(2),
                     task_control({txt(0, "t"), num(1, 0)}),  // park by switch A
                     wait_frames(2),
                     task_control({txt(0, "t"), num(1, 1), num(2, 0x100)}),  // B's low byte is 0
                     wait_frames(2),
                     task_control({txt(0, "t"), num(2, 1)}),
                     park(),
                     trace(1000, 1),  // 8: *count
                     wait_frames(1),
                     ins(43, {txt(0, "count")}),
                 }},
                {{"count", 8, 0}}});
    // Two frames of *count trace 1 twice, giving 11.
    g.frames(2);
    EXPECT_EQ(g.value(1000), 11);
    // The task is parked by switch A and stays parked while switch B's low byte is 0, so these
    // four frames add no digit.
    g.frames(4);
    TaskRecord* t = g.task("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(g.value(1000), 11);
    EXPECT_EQ(t->run_switch_a, 1);
    EXPECT_EQ(t->run_switch_b, 0);
    // The parked task keeps index 10, the jump back to *count, and resumes from there.
    EXPECT_EQ(t->instruction, 10);
    g.frames(3);
    // Once switch B is 1 the task runs again, adding three more digits over three frames.
    EXPECT_EQ(g.value(1000), 11111);
    EXPECT_EQ(g.reports(), "");
}

TEST(TaskControl, FailuresReportTheirCodes)
{
    struct Case { const char* what; std::vector<w::ArgumentRecord> args; int code; };
    // Each case makes the task_control at index 0 of the system task fail with the code given. The
    // unknown-script state carries a one-byte name, "x", after the empty fields.
    for (auto& c : std::vector<Case>{
             {"missing task, no label", {txt(0, "nobody"), num(1, 0)}, 101400},
             {"missing label", {txt(0, "t"), txt(34, "nowhere")}, 108180},
             {"group path", {txt(0, "grp/"), txt(34, "idle")}, 101293},
             {"missing group", {txt(0, "grp/t"), txt(34, "idle")}, 100230},
             {"space in a path", {txt(0, "a b/c"), txt(34, "idle")}, 100242},
             {"damaged state", {txt(0, "SYSTEM"), txt(35, "abc")}, 900000},
             {"unknown script", {txt(0, "SYSTEM"), txt(35, prefix() + "aaaaaa" + std::string(16, 'a') + "aaaaaaabx")},
              102130},
         }) {
        SCOPED_TRACE(c.what);
        TaskGame g({{{task_control(c.args), trace(1000, 1), park(), park()}}, {{"idle", 3, 0}}});
        g.frames(1);
        EXPECT_TRUE(g.reported(c.code)) << g.reports();
        EXPECT_EQ(g.value(1000), 0);  // the stop flag ends the engine
        EXPECT_FALSE(g.node("t"));
        // The system task's instruction stays 1, just past the failing call at index 0.
        EXPECT_EQ(g.system_task().instruction, 1);
    }
}

TEST(TaskControl, RerunLetsAnEarlierVisitedTaskRunInTheSameFrame)
{
    // Key 1000 places the new task where the scheduler has already walked this frame, so it runs
    // in the same frame only when id 37 is set. Either way, it has traced once after two frames.
    for (bool rerun : {false, true}) {
        SCOPED_TRACE(rerun);
        std::vector<w::ArgumentRecord> args{txt(0, "first"), txt(34, "mark"), num(3, 1000)};
        if (rerun)
            args.push_back(num(37, 1));
        TaskGame g({{{task_control(args), park(), trace(1000, 1), park()}}, {{"mark", 2, 0}}});
        g.frames(1);
        EXPECT_EQ(g.value(1000), rerun ? 1 : 0);
        EXPECT_EQ(g.node("first")->order_key, 1000);
        g.frames(1);
        EXPECT_EQ(g.value(1000), 1);
    }
}

TEST(TaskControl, RerunAppliesTheKeyOperatorTwice)
{
    TaskGame g({{{task_control({txt(0, "t"), txt(34, "idle"), with_op(num(3, 10), 1), num(37, 1)}), park(), park()}},
                {{"idle", 2, 0}}});
    g.frames(1);
    // Id 37 applies the add twice: the new task's key of 1 becomes 11, then 21.
    EXPECT_EQ(g.node("t")->order_key, 21);
}

// ---- task_info and the state string through scripts ----

TEST(TaskInfo, SelectorsAndTheirPrecedence)
{
    // Task t starts at *inner in script 1, with key 40 and switch B set to 3 through id 2.
    TaskGame g({{{
                     task_control({txt(0, "t"), txt(34, "inner"), num(3, 40), num(2, 3)}),
                     wait_frames(1),
                     task_info("t", 1000, 2),
                     task_info("t", 1001, 4),
                     task_info("t", 1002, 5),
                     task_info("t", 1020, 6),
                     task_info("t", 1003, 8),
                     task_info("t", 1004, 16),
                     task_info("t", 1005, 7),
                     ins(command_code("task_info"), {txt(0, "t"), var(1, 1006), num(7, 1), num(4, 1)}),  // 4 wins over 7
                     {command_code("task_info"), 0, {var(1, 1007), num(8, 1)}, 12},  // the running task: this line
                     task_info("t", 1010, 5),  // a real variable takes the key as a real
                     task_info("t", 1008, 12),
                     task_info("t", 1009, 13),
                     task_info("t", 1021, 5),  // a number aimed at a string variable stores nothing
                     park(),
                 },
                 {
                     {command_code("block_open"), 0, {num(0, 1), target(1, 0), target(2, 2)}, 30},  // *inner
                     {102, 0, {num(0, 1000000)}, 31},
                     {command_code("block_close"), 0, {}, 32},
                 }},
                {{"inner", 0, 1}}});
    g.frames(1);
    // These are set by hand between frames so that selectors 12 and 13 read known values.
    g.task("t")->state_word = 0xdeadbeef;
    g.task("t")->extra_word = 17;
    g.frames(1);
    EXPECT_EQ(g.value(1000), 1);
    EXPECT_EQ(g.value(1001), 3);
    EXPECT_EQ(g.value(1002), 40);
    EXPECT_EQ(g.text(1020), "Other.zvs");
    EXPECT_EQ(g.value(1003), 31);  // the instruction before its next: the wait
    EXPECT_EQ(g.value(1004), 1);
    EXPECT_EQ(g.value(1005), 1);
    EXPECT_EQ(g.value(1006), 3);
    EXPECT_EQ(g.value(1007), 12);
    EXPECT_EQ(g.real_value(1010), 40.0);
    EXPECT_EQ(g.value(1008), 0xdeadbeef);
    EXPECT_EQ(g.value(1009), 17);
    EXPECT_EQ(g.text(1021), "");
    // Only the number aimed at string variable 1021 is checked to report 101140, and the variable
    // stays empty.
    EXPECT_TRUE(g.reported(101140));
}

TEST(TaskInfo, AMissingTaskStoresZeroOrEmptyWithoutFailing)
{
    // The variables get nonzero values first, so the zero, 0.0 and empty string read afterwards
    // come from task_info.
    TaskGame g({{{
                     ins(61, {var(0, 1000), num(1, 5), num(15, 1)}),
                     ins(command_code("assign"), {{0, 2, 0, w::token('H', variable_operand(1010))}, real(1, 2.5)}),
                     ins(command_code("assign"), {{0, 3, 0, w::token('H', variable_operand(1020))}, txt(1, "x")}),
                     task_info("ghost", 1000, 5),
                     task_info("ghost", 1010, 5),
                     task_info("ghost", 1020, 19),
                     trace(1001, 7),
                     park(),
                 }},
                {}});
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(g.value(1000), 0);
    EXPECT_EQ(g.real_value(1010), 0.0);
    EXPECT_EQ(g.text(1020), "");
    // The script went on after the three lookups, so a missing task does not stop it.
    EXPECT_EQ(g.value(1001), 7);
}

TEST(TaskInfo, CallerScriptAndOuterLineComeFromTheOutermostCall)
{
    TaskGame g({{{
                     task_control({txt(0, "t"), txt(34, "start")}),
                     wait_frames(1),
                     task_info("t", 1020, 9),
                     task_info("t", 1000, 10),
                     task_info("t", 1001, 11),
                     task_info("t", 1002, 17),
                     task_info("t", 1003, 8),
                     task_info("t", 1021, 6),
                     park(),
                 },
                 {
                     {command_code("call"), 0, {txt(0, "deep")}, 50},  // *start
                     {102, 0, {num(0, 1000000)}, 51},
                 },
                 {
                     {102, 0, {num(0, 1000000)}, 70},  // *deep
                 }},
                {{"start", 0, 1}, {"deep", 0, 2}}});
    // After two frames t waits in *deep, one call below *start. Selector 9 names the caller's
    // script, selector 11 gives 50 (the line of the call), selector 8 gives 70, and selector 6
    // names the current script.
    g.frames(2);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(g.text(1020), "Other.zvs");
    EXPECT_EQ(g.value(1000), 1);
    EXPECT_EQ(g.value(1001), 50);
    EXPECT_EQ(g.value(1002), 1);
    EXPECT_EQ(g.value(1003), 70);
    EXPECT_EQ(g.text(1021), "third.zvs");
}

TEST(TaskInfo, AStateStringPutsAMovedTaskBackWhereItWas)
{
    // The task waits inside a counted loop, a block and a call in another
    // script. Its state is taken, the task is sent elsewhere (where it parks
    // itself), the state string brings it back, and it finishes its loop.
    TaskGame g({{{
                     task_control({txt(0, "t"), txt(34, "start"), num(4, 9)}),
                     wait_frames(1),
                     task_info("t", 1020, 19),
                     task_control({txt(0, "t"), txt(34, "elsewhere")}),
                     wait_frames(1),
                     task_control({txt(0, "t"), var_text(35, 1020)}),
                     wait_frames(1),
                     task_control({txt(0, "t"), num(1, 1)}),
                     park(),
                     trace(1000, 8),  // 9: *elsewhere
                     task_control({num(1, 0)}),
                     wait_frames(1),
                     park(),
                 },
                 {
                     ins(56, {num(0, 3), target(1, 5)}),                 // 0: *start
                     ins(45, {num(0, 1), target(1, 0), target(2, 4)}),   // 1
                     ins(command_code("call"), {txt(0, "deep"), num(1, 77)}, 1 << 3),  // 2
                     trace(1000, 2),                                      // 3
                     ins(49),                                             // 4
                     ins(59),                                             // 5
                     trace(1000, 3),                                      // 6
                     park(),                                              // 7
                 },
                 {
                     trace(1000, 1),  // *deep
                     wait_frames(1),
                     ins(command_code("return")),
                 }},
                {{"start", 0, 1}, {"deep", 0, 2}, {"elsewhere", 9, 0}}});
    // Frame 1 runs *start through the call into *deep and traces 1. Frame 2 stores the state in
    // variable 1020 and moves t to *elsewhere, which traces 8. Frame 3 restores the state.
    g.frames(3);
    EXPECT_EQ(g.reports(), "");
    std::string state = g.text(1020);
    ASSERT_GT(state.size(), 9u);
    // The state string ends with the name of the script it was taken in, script 2.
    EXPECT_EQ(state.substr(state.size() - 9), "third.zvs");
    // It ran at the other label, and is now parked where it was taken.
    EXPECT_EQ(g.value(1000), 18);
    TaskRecord* t = g.task("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->run_switch_a, 0);
    // Restoring does not touch switch A, which *elsewhere cleared, so t stays parked at
    // instruction 2 of script 2, the return after the wait.
    EXPECT_EQ(t->script_number, 2);
    EXPECT_EQ(t->instruction, 2);
    EXPECT_EQ(t->call_depth, 1);
    EXPECT_EQ(t->block_depth, 1);
    EXPECT_EQ(t->loop_depth, 1);
    // Parameters of the active call and of the task itself come back empty.
    EXPECT_EQ(t->call_frame(1).parameters.integer_count, 0);
    EXPECT_EQ(t->integer_parameters[1], 0);
    // Resumed: it returns into the block and finishes the three iterations.
    g.frames(10);
    EXPECT_EQ(g.reports(), "");
    EXPECT_EQ(g.value(1000), 18212123);
    EXPECT_EQ(t->loop_depth, 0);
    EXPECT_EQ(t->block_depth, 0);
    EXPECT_EQ(t->call_depth, 0);
}

TEST(TaskInfo, TheStateStringOfAnotherCaseRestoresIntoTheListedScript)
{
    std::string state;
    {
        TaskRecord t;
        t.instruction = 1;
        t.script_number = 1;
        // The name differs from "Other.zvs" only in ASCII case, so the state restores into script
        // 1 at instruction 1, whose trace runs in the same frame.
        state = encode_task_state(capture_task_state(t), "OTHER.zvs");
    }
    TaskGame g({{{
                     task_control({txt(0, "t"), txt(34, "idle")}),
                     task_control({txt(0, "t"), txt(35, state)}),
                     park(),
                     park(),  // 3: *idle
                 },
                 {
                     park(),
                     trace(1000, 4),
                     park(),
                 }},
                {{"idle", 3, 0}}});
    g.frames(1);
    EXPECT_EQ(g.reports(), "");
    ASSERT_TRUE(g.task("t"));
    EXPECT_EQ(g.task("t")->script_number, 1);
    EXPECT_EQ(g.value(1000), 4);
}

TEST(TaskState, DecodeLeavesTheTaskAloneOnDamage)
{
    TaskGame g({{{park()}}, {}});
    TaskRecord t;
    t.block_depth = 2;
    t.instruction = 5;
    // Without a state string or without a task, decode_task_state returns -1.
    EXPECT_EQ(decode_task_state(g.e, std::nullopt, &t), -1);
    EXPECT_EQ(decode_task_state(g.e, std::string_view("x"), nullptr), -1);
    std::string bad = encode_task_state(TaskStateImage{}, "main.zvs");
    // Offset 10 is the call count, and 'z' lies outside a to p.
    bad[10] = 'z';
    // A damaged string makes the call return 0 and report 900000, and the task keeps its fields.
    EXPECT_EQ(decode_task_state(g.e, bad, &t), 0);
    EXPECT_TRUE(g.reported(900000));
    EXPECT_EQ(t.block_depth, 2);
    EXPECT_EQ(t.instruction, 5);
    std::string good = encode_task_state(TaskStateImage{}, "main.zvs");
    // On success the call returns the letters consumed, ignoring the trailing text, and resets the
    // task to the decoded state.
    EXPECT_EQ(decode_task_state(g.e, good + "rest", &t), int(good.size()));
    EXPECT_EQ(t.block_depth, 0);
    EXPECT_EQ(t.instruction, 0);
    std::string out;
    // Encoding with no task returns -1; with a task it returns the length and fills out.
    EXPECT_EQ(encode_task_state(g.e, nullptr, out), -1);
    EXPECT_EQ(encode_task_state(g.e, &t, out), int(good.size()));
    EXPECT_EQ(out, good);
}
