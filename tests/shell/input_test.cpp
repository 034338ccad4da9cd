/*
 * Exercises the input layer of a headless engine: key, mouse and joystick slots whose counters
 * climb while held and fall while up, mouse sampling through scale and margins, latching of
 * presses shorter than a frame, cursor auto-hide, frame pacing, the text input script, and the
 * system variables and commands that reach the slots. Most tests drive InputRig, whose frame()
 * follows the main loop's order: sample_input, then the frame counter increment, then
 * update_input_states, then pace_frame. Raw events from input_key, the input_mouse_ calls and
 * input_pad_state, or from a parsed script placed in input.script, are only seen at the next
 * sample. The pure pacing tests pair FramePacing with a fake clock, so sleeps cost no real time.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/keys.h"
#include "shell/input.h"
#include "shell/input_script.h"
#include "support/engine_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

// A headless engine with a 640 x 480 main window, frame by frame: the
// sampling of the main loop, then the input step of run_frame.
struct InputRig : EngineFixture {
    // Display 0 is sized and marked in use before the main window is created and init_input runs.
    // The mouse tests below rely on this 640 x 480 logical screen; for example, a client x of 700
    // falls outside it.
    InputRig()
    {
        e.displays[0].width = 640;
        e.displays[0].height = 480;
        e.displays[0].in_use = true;
        platform->create_main_window(WindowOptions{});
        init_input(e);
    }

    // Sampling comes before the frame counter moves, so a scripted event for frame N is delivered
    // by the sample that runs while the counter still reads N - 1. update_input_states then turns
    // the sampled raw states into slot counters, and pace_frame ends the frame.
    void frame()
    {
        sample_input(e);
        e.proc.frame_counter += 1;
        update_input_states(e);
        pace_frame(e);
    }
    int64_t counter(int slot) const { return e.input.slots[size_t(slot)].key_counter; }
    uint64_t presses(int slot) const { return e.input.slots[size_t(slot)].press_count; }
};

}  // namespace

// Each step feeds one raw byte and checks the slot after it. A fresh slot starts at 0. Up samples
// count -1, -2, ...; the first down sample jumps to 1 and adds one press; further down samples
// count 2, 3. A release goes straight to -1 whatever the length of the hold, and state reads 2
// while down and 0 while up.
TEST(KeySlots, TransitionTable)
{
    struct Step {
        bool down;
        int64_t counter;
        uint64_t presses;
    };
    KeySlot s;
    for (auto [down, counter, presses] : std::initializer_list<Step>{
             {false, -1, 0}, {false, -2, 0}, {true, 1, 1}, {true, 2, 1}, {true, 3, 1},
             {false, -1, 1}, {false, -2, 1}, {true, 1, 2}, {false, -1, 2}}) {
        update_key_slot(s, down ? RAW_DOWN : 0x01);  // only bit 7 counts
        EXPECT_EQ(s.key_counter, counter);
        EXPECT_EQ(s.press_count, presses);
        EXPECT_EQ(s.state, down ? 2 : 0);
    }
}

// A key left up lowers its counter on every sample, so the lowest value can be reached; one more
// up sample from there must land on INT64_MAX.
TEST(KeySlots, CountersWrittenToTheLimitWrapInsteadOfOverflowing)
{
    KeySlot s;
    s.key_counter = INT64_MIN;
    update_key_slot(s, 0);
    EXPECT_EQ(s.key_counter, INT64_MAX);
}

// input_key is called every frame with the current state, true for frames 0 to 2. The any-key slot
// follows the only key held, so its history equals A's. B is updated in each of the five frames
// without a press and reaches -5.
TEST(KeySlots, AKeyHeldThreeFramesThenReleased)
{
    InputRig r;
    const int A = 65;
    std::vector<int64_t> counters, any;
    for (int f = 0; f < 5; ++f) {
        input_key(r.e, A, f < 3);
        r.frame();
        counters.push_back(r.counter(A));
        any.push_back(r.counter(SLOT_ANY_KEY));
    }
    EXPECT_EQ(counters, (std::vector<int64_t>{1, 2, 3, -1, -2}));
    EXPECT_EQ(any, counters);
    EXPECT_EQ(r.presses(A), 1u);
    EXPECT_EQ(r.counter(66), -5);  // B, never pressed
}

// Slot 16 is the combined Shift slot, fed by 160 and 161. In the second frame right shift is
// released and left shift pressed before the same sample, yet slot 16 carries its hold on to 2
// instead of restarting, while slot 161 drops to -1. Slot 17 saw no key, so after three frames it
// reads -3.
TEST(KeySlots, ShiftCtrlAndAltFollowEitherKeyOfTheirPair)
{
    InputRig r;
    input_key(r.e, 161, true);  // right shift
    r.frame();
    EXPECT_EQ(r.counter(16), 1);
    input_key(r.e, 160, true);
    input_key(r.e, 161, false);
    r.frame();
    EXPECT_EQ(r.counter(16), 2);
    EXPECT_EQ(r.counter(161), -1);
    input_key(r.e, 160, false);
    r.frame();
    EXPECT_EQ(r.counter(16), -1);
    EXPECT_EQ(r.counter(17), -3);
}

// While no display is active, keys and the any-key slot count down as if released. The logical
// mouse position keeps its last value, even though a move to 200, 150 was reported in between.
TEST(KeySlots, WithNoActiveWindowEveryKeyCountsDownAndTheMouseStays)
{
    InputRig r;
    input_mouse_move(r.e, 100, 100);
    input_key(r.e, 13, true);
    r.frame();
    EXPECT_EQ(r.counter(13), 1);
    EXPECT_EQ(r.e.input.displays[0].mouse_x, 100);

    r.e.proc.main_window_active = false;
    input_mouse_move(r.e, 200, 150);
    r.frame();
    r.frame();
    EXPECT_EQ(r.e.input.active_display, -1);
    EXPECT_EQ(r.counter(13), -2);
    EXPECT_EQ(r.counter(SLOT_ANY_KEY), -2);
    EXPECT_EQ(r.e.input.displays[0].mouse_x, 100);
    EXPECT_EQ(r.e.input.displays[0].mouse_y, 100);

    // The key was let go while the window was inactive: coming back does
    // not see it held.
    r.e.proc.main_window_active = true;
    // No release was ever sent for key 13, yet after returning it keeps counting down, so the raw
    // key state is not carried across the inactive frames. The pending client position of 200 is
    // applied now that sampling resumes.
    r.frame();
    EXPECT_EQ(r.counter(13), -3);
    EXPECT_EQ(r.e.input.displays[0].mouse_x, 200);
    EXPECT_TRUE(r.e.displays[0].active);

    // A minimised window is not active either.
    r.e.display.minimised = true;
    // The key goes down while the window is minimised and still counts down, and the display loses
    // its active flag, just as in the inactive case.
    input_key(r.e, 13, true);
    r.frame();
    EXPECT_EQ(r.e.input.active_display, -1);
    EXPECT_FALSE(r.e.displays[0].active);
    EXPECT_EQ(r.counter(13), -4);
}

// With all three switches at 0 the slots are not updated at all: they stay at 0 instead of
// counting down to -1. The raw states are kept, so switching back on gives a fresh press of 1 in
// the very next frame.
TEST(KeySlots, InputSwitchesFreezeTheirSlots)
{
    InputRig r;
    r.e.input.keyboard_input = 0;
    r.e.input.mouse_input = 0;
    r.e.input.joystick_input = 0;
    input_key(r.e, 65, true);
    input_mouse_button(r.e, 1, true);
    input_pad_state(r.e, 0, 0x7FFF, 0x7FFF, 1);
    r.frame();
    EXPECT_EQ(r.counter(65), 0);
    EXPECT_EQ(r.counter(SLOT_LEFT_BUTTON), 0);
    EXPECT_EQ(r.counter(JOYSTICK_FIRST_SLOT + 4), 0);
    r.e.input.keyboard_input = 1;
    r.e.input.mouse_input = 1;
    r.e.input.joystick_input = 1;
    r.frame();
    EXPECT_EQ(r.counter(65), 1);
    EXPECT_EQ(r.counter(SLOT_LEFT_BUTTON), 1);
    EXPECT_EQ(r.counter(JOYSTICK_FIRST_SLOT + 4), 1);
}

// At 10, 10 the cursor is inside the unscaled window. A wheel value of -1 lights only the backward
// slot; the forward slot samples as up.
TEST(MouseSlots, InsideTheWindowButtonsWheelAndMovementCount)
{
    InputRig r;
    input_mouse_move(r.e, 10, 10);
    input_mouse_button(r.e, 2, true);
    input_wheel(r.e, -1);
    r.frame();
    EXPECT_EQ(r.counter(SLOT_MOUSE_MOVED), 1);
    EXPECT_EQ(r.counter(SLOT_RIGHT_BUTTON), 1);
    EXPECT_EQ(r.counter(SLOT_WHEEL_BACKWARD), 1);
    EXPECT_EQ(r.counter(SLOT_WHEEL_FORWARD), -1);
    // Wheel and movement last one frame; the button stays down.
    r.frame();
    EXPECT_EQ(r.counter(SLOT_MOUSE_MOVED), -1);
    EXPECT_EQ(r.counter(SLOT_WHEEL_BACKWARD), -1);
    EXPECT_EQ(r.counter(SLOT_RIGHT_BUTTON), 2);
    EXPECT_EQ(r.counter(SLOT_ANY_KEY), -2);  // the mouse is not a keyboard key
}

// Without a displayed size the client position is used unscaled, so x 700 is past the 640-wide
// screen. The click, the wheel of 2 and the move are all dropped: their slots sample as up and the
// left button records no press.
TEST(MouseSlots, OutsideTheWindowNewClicksWheelAndMovementAreNotSeen)
{
    InputRig r;
    input_mouse_move(r.e, 700, 10);  // right of the 640-wide window
    input_mouse_button(r.e, 1, true);
    input_wheel(r.e, 2);
    r.frame();
    EXPECT_EQ(r.e.input.displays[0].outside_window, 1);
    EXPECT_EQ(r.counter(SLOT_LEFT_BUTTON), -1);
    EXPECT_EQ(r.counter(SLOT_WHEEL_FORWARD), -1);
    EXPECT_EQ(r.counter(SLOT_MOUSE_MOVED), -1);
    EXPECT_EQ(r.presses(SLOT_LEFT_BUTTON), 0u);
}

// The press happened inside the window, so moving to x -50 keeps the hold counting 1, 2, 3, unlike
// a new click outside. The release still arrives and ends the hold at -1 with exactly one press.
TEST(MouseSlots, AButtonHeldWhileTheCursorLeavesStaysHeld)
{
    InputRig r;
    input_mouse_move(r.e, 300, 200);
    input_mouse_button(r.e, 1, true);
    r.frame();
    input_mouse_move(r.e, -50, 200);
    r.frame();
    r.frame();
    EXPECT_EQ(r.e.input.displays[0].outside_window, 1);
    EXPECT_EQ(r.counter(SLOT_LEFT_BUTTON), 3);
    input_mouse_button(r.e, 1, false);
    r.frame();
    EXPECT_EQ(r.counter(SLOT_LEFT_BUTTON), -1);
    EXPECT_EQ(r.presses(SLOT_LEFT_BUTTON), 1u);
}

// The logical position is (client - view offset) * 640 / displayed width, and likewise for y with
// 480. For example, 170 with a view offset of 160 at width 1280 gives (170 - 160) * 640 / 1280 =
// 5. outside_screen is set once the result leaves 0..639 or 0..479. outside_window is set only
// when the client point leaves the window: a point in a side margin such as 1500 is off screen but
// in the window, while 1600 and -10 are outside both.
TEST(MouseSampling, LogicalCoordinatesThroughScaleAndMargins)
{
    struct Case {
        int32_t client_x, client_y;
        int32_t view_x, view_y, displayed_w, displayed_h;
        int32_t x, y;
        uint8_t outside_screen, outside_window;
    };
    // A 640 x 480 game.
    for (const Case& c : std::initializer_list<Case>{
             {200, 100, 0, 0, 1280, 960, 100, 50, 0, 0},      // twice the size, no margins
             {200, 100, 0, 0, 0, 0, 200, 100, 0, 0},           // no displayed size: unscaled
             {1279, 959, 0, 0, 1280, 960, 639, 479, 0, 0},
             {1280, 959, 0, 0, 1280, 960, 640, 479, 1, 1},
             {170, 10, 160, 0, 1280, 960, 5, 5, 0, 0},         // 160-pixel side margins
             {100, 10, 160, 0, 1280, 960, -30, 5, 1, 0},       // in the left margin: in the window
             {-10, 10, 160, 0, 1280, 960, -85, 5, 1, 1},       // left of the window
             {1439, 10, 160, 0, 1280, 960, 639, 5, 0, 0},
             {1500, 10, 160, 0, 1280, 960, 670, 5, 1, 0},      // right margin
             {1600, 10, 160, 0, 1280, 960, 720, 5, 1, 1},
             {100, 50, 0, 0, 320, 240, 200, 100, 0, 0},        // half size
         }) {
        SCOPED_TRACE(testing::Message() << c.client_x << "," << c.client_y << " view " << c.view_x);
        // A fresh rig per case, so no mouse state from an earlier case leaks into this sample.
        InputRig r;
        r.e.display.view_x = c.view_x;
        r.e.display.view_y = c.view_y;
        r.e.display.presentation_width = c.displayed_w;
        r.e.display.presentation_height = c.displayed_h;
        input_mouse_move(r.e, c.client_x, c.client_y);
        sample_input(r.e);
        const DisplayInput& d = r.e.input.displays[0];
        EXPECT_EQ(d.mouse_x, c.x);
        EXPECT_EQ(d.mouse_y, c.y);
        EXPECT_EQ(d.outside_screen, c.outside_screen);
        EXPECT_EQ(d.outside_window, c.outside_window);
        // Displays without a window read as outside at 0, 0.
        EXPECT_EQ(r.e.input.displays[1].outside_window, 1);
        EXPECT_EQ(r.e.input.displays[1].mouse_x, 0);
    }
}

TEST(JoystickSlots, DirectionsAndButtonsFromThePadState)
{
    InputRig r;
    // Each joystick owns JOYSTICK_SLOTS consecutive slots: up, down, left and right at offsets 0
    // to 3, then buttons 1 to 32 at offsets 4 to 35. j1 therefore starts one whole block after
    // joystick 0.
    const int j1 = JOYSTICK_FIRST_SLOT + JOYSTICK_SLOTS;  // joystick 1
    // An x of 0x7FFE is one below the centre value and reads as left; a y of 0xFFFF reads as down.
    // Buttons form a bit mask: bit 0 is button 1 and bit 31 is button 32.
    input_pad_state(r.e, 1, 0x7FFE, 0xFFFF, (1u << 0) | (1u << 31));
    r.frame();
    EXPECT_EQ(r.counter(j1 + 0), -1);  // up
    EXPECT_EQ(r.counter(j1 + 1), 1);   // down
    EXPECT_EQ(r.counter(j1 + 2), 1);   // left: only the exact centre is none
    EXPECT_EQ(r.counter(j1 + 3), -1);
    EXPECT_EQ(r.counter(j1 + 4), 1);   // button 1
    EXPECT_EQ(r.counter(j1 + 5), -1);
    EXPECT_EQ(r.counter(j1 + 35), 1);  // button 32
    // A pad never connected rests at the centre.
    EXPECT_EQ(r.counter(JOYSTICK_FIRST_SLOT + 0), -1);
    EXPECT_EQ(r.counter(JOYSTICK_FIRST_SLOT + 2), -1);
    // Pad numbers 16 and -1 name no pad; these calls only have to return.
    input_pad_state(r.e, 16, 0, 0, 0);  // no such pad: ignored
    input_pad_state(r.e, -1, 0, 0, 0);
}

// ---- presses shorter than a frame ----

namespace {

// A key of each kind, pressed (true) or let go (false) through the calls of
// the window's events.
struct PressCase {
    const char* name;
    int slot;
    // Sends one raw transition for the case's input. The pad cases send a whole pad state, so a
    // release also resets the axes to PAD_AXIS_CENTRE and clears the buttons.
    void (*press)(Engine& e, bool down);
};

// Covers each path into the slots: mouse buttons 1 and 4, a plain key, a key reached through the
// Shift pair, a pad button, and a pad direction on a pad other than 0. The latching tests below
// run over every case.
const std::initializer_list<PressCase> PRESS_CASES = {
    {"left button", SLOT_LEFT_BUTTON, [](Engine& e, bool d) { input_mouse_button(e, 1, d); }},
    {"middle button", SLOT_MIDDLE_BUTTON, [](Engine& e, bool d) { input_mouse_button(e, 4, d); }},
    {"key A", 65, [](Engine& e, bool d) { input_key(e, 65, d); }},
    {"Shift through left shift", 16, [](Engine& e, bool d) { input_key(e, 160, d); }},
    {"pad 0 button 1", JOYSTICK_FIRST_SLOT + 4,
     [](Engine& e, bool d) { input_pad_state(e, 0, PAD_AXIS_CENTRE, PAD_AXIS_CENTRE, d ? 1u : 0u); }},
    {"pad 3 up", JOYSTICK_FIRST_SLOT + 3 * JOYSTICK_SLOTS,
     [](Engine& e, bool d) { input_pad_state(e, 3, PAD_AXIS_CENTRE, d ? PAD_AXIS_MIN : PAD_AXIS_CENTRE, 0); }},
};

}  // namespace

// Both the press and the release land between two samples. The sample still reports the key down
// once, counting 1 with one press, and the frames after see it up at -1 then -2 with no second
// press.
TEST(KeySlots, APressReleasedBeforeTheNextSampleCountsAsOnePress)
{
    for (const PressCase& c : PRESS_CASES) {
        SCOPED_TRACE(c.name);
        InputRig r;
        r.frame();
        c.press(r.e, true);
        c.press(r.e, false);
        r.frame();
        EXPECT_EQ(r.counter(c.slot), 1);
        EXPECT_EQ(r.presses(c.slot), 1u);
        r.frame();
        EXPECT_EQ(r.counter(c.slot), -1);
        r.frame();
        EXPECT_EQ(r.counter(c.slot), -2);
        EXPECT_EQ(r.presses(c.slot), 1u);
    }
}

// The press count stays 1 through both gaps: a re-press inside an unbroken hold adds no press. A
// release that is the last event before a sample ends the hold in that same sample.
TEST(KeySlots, HoldsLongerThanAFrameKeepTheirCourse)
{
    for (const PressCase& c : PRESS_CASES) {
        SCOPED_TRACE(c.name);
        InputRig r;
        c.press(r.e, true);
        r.frame();
        // Let go and pressed again between two samples: still the same hold.
        c.press(r.e, false);
        c.press(r.e, true);
        r.frame();
        EXPECT_EQ(r.counter(c.slot), 2);
        // Tapped again and let go: released at once, not a frame later.
        c.press(r.e, false);
        c.press(r.e, true);
        c.press(r.e, false);
        r.frame();
        EXPECT_EQ(r.counter(c.slot), -1);
        EXPECT_EQ(r.presses(c.slot), 1u);
    }
}

// A press and release while inactive must not be kept for later. After activation the slot goes on
// counting down, -1 then -2, and records no press.
TEST(KeySlots, ATapWhileNoWindowIsActiveIsNotSeenLater)
{
    InputRig r;
    r.e.proc.main_window_active = false;
    input_key(r.e, 65, true);
    input_key(r.e, 65, false);
    r.frame();
    r.e.proc.main_window_active = true;
    r.frame();
    EXPECT_EQ(r.counter(65), -2);
    EXPECT_EQ(r.presses(65), 0u);
}

// ---- cursor ----

TEST(Cursor, HidesAfterTheDelayOnceAKeyIsUsedAndComesBackWithTheMouse)
{
    // show_on_move only decides whether a mouse move undoes the hiding; the timing is the same in
    // both runs.
    for (bool show_on_move : {true, false}) {
        SCOPED_TRACE(show_on_move);
        InputRig r;
        InputState& in = r.e.input;
        in.show_on_move = show_on_move;
        input_mouse_move(r.e, 10, 10);
        r.frame();
        // Using key 32 arms the auto-hide and stores the time of arming in auto_hide_since. The
        // delay counts from that sample, not from the release that follows.
        input_key(r.e, 32, true);
        r.frame();
        input_key(r.e, 32, false);
        EXPECT_EQ(in.auto_hide_armed, 1);
        const uint32_t armed_at = in.auto_hide_since;
        // Frames of about 16.7 ms: still visible just before 2.5 s.
        while (r.e.now_ms() < armed_at + 2490) {
            r.frame();
            ASSERT_EQ(in.cursor_visible, 1) << r.e.now_ms();
        }
        for (int f = 0; f < 3; ++f)
            r.frame();
        EXPECT_EQ(in.cursor_visible, 0);
        // Without show_on_move the move leaves the cursor hidden and the auto-hide still armed.
        // With it, the cursor shows and arming is cleared until the next key use.
        input_mouse_move(r.e, 20, 10);
        r.frame();
        EXPECT_EQ(in.cursor_visible, show_on_move ? 1 : 0);
        EXPECT_EQ(in.auto_hide_armed, show_on_move ? 0 : 1);
        // A click shows it either way.
        input_mouse_button(r.e, 1, true);
        r.frame();
        EXPECT_EQ(in.cursor_visible, 1);
    }
}

TEST(Cursor, OtherModesNeverArm)
{
    // Modes 0 and 2 leave auto_hide_armed at 0 even after a key press. Only the mode a fresh rig
    // starts in arms it, as the test above shows.
    for (uint8_t mode : {uint8_t(0), uint8_t(2)}) {
        InputRig r;
        r.e.input.cursor_mode = mode;
        input_key(r.e, 32, true);
        r.frame();
        EXPECT_EQ(r.e.input.auto_hide_armed, 0);
    }
}

// ---- frame pacing ----

namespace {

// now_ms returns now, and sleep_ms records each requested sleep and moves now forward by it.
// pace_frame's waits thus appear as a list and cost no real time.
class FakeClock final : public Clock {
public:
    uint32_t now = 0;
    std::vector<uint32_t> sleeps;
    uint32_t now_ms() override { return now; }
    void sleep_ms(uint32_t ms) override
    {
        sleeps.push_back(ms);
        now += ms;
    }
};

}  // namespace

// pace_frame returns 0, meaning no skip, for frames on time. With no work done in between, each
// whole period is slept, so the nine sleeps sum to 149 ms and frame_time ends equal to the clock.
TEST(FramePacing, SixtyFramesASecondSleepSixteenAndSeventeen)
{
    FramePacing p;
    FakeClock c;
    for (int f = 0; f < 9; ++f)
        EXPECT_EQ(pace_frame(p, c), 0);
    EXPECT_EQ(c.sleeps, (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16}));
    // Any three frames after the first take 50 ms: two 17s and a 16.
    for (size_t f = 1; f + 3 <= c.sleeps.size(); ++f)
        EXPECT_EQ(c.sleeps[f] + c.sleeps[f + 1] + c.sleeps[f + 2], 50u) << f;
    EXPECT_EQ(p.frame_time, c.now);
}

// The first call sleeps its 16 ms period. The 5 ms of work before the second leaves 17 - 5 = 12 to
// sleep, which ends at 16 + 5 + 12 = 33.
TEST(FramePacing, WorkDuringAFrameShortensTheSleep)
{
    FramePacing p;
    FakeClock c;
    pace_frame(p, c);  // 16
    c.now += 5;
    pace_frame(p, c);  // 17 - 5
    EXPECT_EQ(c.sleeps.back(), 12u);
    EXPECT_EQ(c.now, 33u);
}

// A late frame never sleeps. At 250 ms late or more the schedule restarts from the current time,
// so the next frame sleeps a full 16 again. Otherwise frame_time trails the clock by the lateness.
// Past 50 ms with frame_skip on, pace_frame returns 1, and with or without the skip the next 16 ms
// period is used up by the backlog. At 10 ms late the next sleep is 16 - 10 = 6.
TEST(FramePacing, LateFrames)
{
    struct Case {
        uint32_t late_by;  // beyond the frame's period
        int frame_skip;
        int skip;
        uint32_t next_sleep;  // of the frame after
    };
    for (auto [late_by, frame_skip, skip, next_sleep] : std::initializer_list<Case>{
             {500, 1, 0, 16},        // counts as late 0: a new schedule from now
             {250, 1, 0, 16},
             {51, 1, 1, 0},          // three periods of 17 late: skip, and the schedule is behind
             {50, 1, 0, 0},
             {51, 0, 0, 0},          // frame skipping off
             {200, 0, 0, 0},
             {10, 1, 0, 6},          // the schedule resumes: the next frame sleeps less
         }) {
        SCOPED_TRACE(late_by);
        FramePacing p;
        p.frame_skip = frame_skip;
        FakeClock c;
        pace_frame(p, c);  // W 16, t 16
        c.sleeps.clear();
        // The next frame has W 17 and finds 17 + late_by elapsed.
        c.now += 17 + late_by;
        EXPECT_EQ(pace_frame(p, c), skip);
        EXPECT_TRUE(c.sleeps.empty());
        // The same 250 ms rule as above: from that point on the lateness is dropped and frame_time
        // is the current time.
        const uint32_t late = late_by >= 250 ? 0 : late_by;
        EXPECT_EQ(p.frame_time, c.now - late);
        pace_frame(p, c);  // W 16
        if (next_sleep == 0)
            EXPECT_TRUE(c.sleeps.empty());
        else
            EXPECT_EQ(c.sleeps, std::vector<uint32_t>{next_sleep});
    }
}

// drawn_this_second is bumped by the caller, here on each frame whose frames_this_second is even.
// That gives 30 of a whole second's 60 frames, and second_start lands in 2000..2999.
TEST(FramePacing, StatisticsPerWholeSecond)
{
    FramePacing p;
    FakeClock c;
    while (c.now < 2000) {
        pace_frame(p, c);
        if (p.frames_this_second % 2 == 0)
            p.drawn_this_second += 1;
    }
    // Second 1 (1000..1999) ran its 60 frames; the first frame of second 2
    // closed it.
    EXPECT_EQ(p.frames_last_second, 60u);
    EXPECT_EQ(p.drawn_last_second, 30u);
    EXPECT_EQ(p.frames_this_second, 1u);
    EXPECT_EQ(p.second_start / 1000, 2u);
}

// In the rig, pace_frame moves the engine's clock forward by the frame period, 16 or 17 ms at 60
// frames a second. After set_frame_rate(30) the next period is 33 ms.
TEST(FramePacing, HeadlessFramesAdvanceTheVirtualClockByTheirPeriod)
{
    InputRig r;
    std::vector<uint32_t> times;
    for (int f = 0; f < 4; ++f) {
        pace_frame(r.e);
        times.push_back(r.e.now_ms());
    }
    EXPECT_EQ(times, (std::vector<uint32_t>{16, 33, 49, 66}));
    set_frame_rate(r.e, 30);
    pace_frame(r.e);
    EXPECT_EQ(r.e.now_ms(), 66u + 33u);
    // A rate below 1 would divide by zero: it is ignored.
    set_frame_rate(r.e, 0);
    EXPECT_EQ(r.e.input.pacing.frame_rate, 30);
}

// ---- scripted input ----

TEST(InputScript, GoodLines)
{
    // Keywords and key names match in any case, spaces may repeat, '#' starts a comment, a '+'
    // sign is accepted and \r\n line ends are allowed. Events come back ordered by frame, and
    // events of one frame keep their script order: the frame 10 move comes first, and in frame 14
    // the axis precedes the button.
    auto s = parse_input_script(
        "# comment\n"
        "\n"
        "30 key down Return\n"
        "  31 KEY UP return   # trailing comment\n"
        "32 key down keypad   5\n"
        "33 key down a\n"
        "34 key down 7\n"
        "10 mouse move -5 +240\r\n"
        "11 mouse down left\n"
        "11 mouse up MIDDLE\n"
        "12 wheel -3\n"
        "13 pad 15 down dpup\n"
        "14 pad 0 axis y 65535\n"
        "14 pad 0 up RightShoulder");
    ASSERT_FALSE(s.error) << s.error->line << ": " << s.error->reason;
    using K = InputEvent::Kind;
    struct Want {
        int64_t frame;
        K kind;
        bool down;
        int32_t code, x, y;
    };
    // The fields as the parser fills them: a key puts its slot code in code (Return 13, keypad 5
    // 101, a 65, 7 55). Mouse buttons use the codes input_mouse_button takes, left 1 and middle 4.
    // A wheel step goes in x. A pad button puts the pad in code and a button number in x (dpup 17,
    // RightShoulder 10). A pad axis puts 1 for y in x and the value in y.
    std::vector<Want> want = {
        {10, K::MouseMove, false, 0, -5, 240}, {11, K::MouseButton, true, 1, 0, 0},
        {11, K::MouseButton, false, 4, 0, 0},  {12, K::Wheel, false, 0, -3, 0},
        {13, K::PadButton, true, 15, 17, 0},   {14, K::PadAxis, false, 0, 1, 65535},
        {14, K::PadButton, false, 0, 10, 0},   {30, K::Key, true, 13, 0, 0},
        {31, K::Key, false, 13, 0, 0},         {32, K::Key, true, 101, 0, 0},
        {33, K::Key, true, 65, 0, 0},          {34, K::Key, true, 55, 0, 0},
    };
    ASSERT_EQ(s.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const InputEvent& ev = s.events[i];
        EXPECT_EQ(ev.frame, want[i].frame);
        EXPECT_EQ(ev.kind, want[i].kind);
        EXPECT_EQ(ev.down, want[i].down);
        EXPECT_EQ(ev.code, want[i].code);
        EXPECT_EQ(ev.x, want[i].x);
        EXPECT_EQ(ev.y, want[i].y);
    }
}

TEST(InputScript, EveryKindOfBadLineNamesItsLine)
{
    struct Case {
        const char* line;
        const char* reason_has;
    };
    for (auto [line, reason_has] : std::initializer_list<Case>{
             {"key down A", "frame number"},
             {"0 key down A", "frame number of 1 or more"},
             {"-3 key down A", "frame number"},
             {"99999999999999999999 key down A", "frame number"},
             {"1x key down A", "frame number"},
             {"5", "expected an event"},
             {"5 jump", "unknown event 'jump'"},
             {"5 key down", "key down|up NAME"},
             {"5 key press A", "down or up"},
             {"5 key down CapsLock", "unknown key 'CapsLock'"},
             {"5 key down Keypad", "unknown key"},
             {"5 mouse", "mouse move X Y"},
             {"5 mouse move 1", "mouse move X Y"},
             {"5 mouse move 1 y", "whole numbers"},
             {"5 mouse move 1 2000000", "whole numbers"},
             {"5 mouse move 1 2 3", "unexpected '3'"},
             {"5 mouse click left", "move, down or up"},
             {"5 mouse down", "left|right|middle"},
             {"5 mouse down side", "unknown mouse button 'side'"},
             {"5 mouse down left now", "unexpected 'now'"},
             {"5 wheel", "wheel N"},
             {"5 wheel 1.5", "whole number"},
             {"5 wheel 1001", "whole number"},
             {"5 wheel 1 2", "unexpected '2'"},
             {"5 pad 0 down", "pad P"},
             {"5 pad 16 down a", "pad number must be 0 to 15"},
             {"5 pad x down a", "pad number"},
             {"5 pad 0 press a", "down, up or axis"},
             {"5 pad 0 down trigger", "unknown controller button 'trigger'"},
             {"5 pad 0 down a b", "unexpected 'b'"},
             {"5 pad 0 axis z 5", "x or y"},
             {"5 pad 0 axis x 65536", "0 to 65535"},
             {"5 pad 0 axis x -1", "0 to 65535"},
             {"5 pad 0 axis x", "pad P axis"},
             {"5 text", "text \"...\""},
             {"5 text \"open", "no closing quote"},
             {"5 text \"a\\qb\"", "unknown escape"},
             {"5 text \"a\" b", "unexpected 'b'"},
             {"5 menu", "'menu ID'"},
             {"5 menu open", "whole number"},
             {"5 menu 3 4", "unexpected '4'"},
             {"5 dismiss now", "unexpected 'now'"},
         }) {
        SCOPED_TRACE(line);
        auto s = parse_input_script(std::string("# first\n1 key down A\n\n") + line + "\n2 key up A\n");
        ASSERT_TRUE(s.error);
        EXPECT_EQ(s.error->line, 4u);
        EXPECT_NE(s.error->reason.find(reason_has), std::string::npos) << s.error->reason;
        EXPECT_TRUE(s.events.empty());
    }
}

TEST(InputScript, TextMenuAndDismissEvents)
{
    auto s = parse_input_script("3 text \"山田 \\\"太郎\\\" \\\\ # \\n\"  # a comment\n"
                                "4 menu -65531\n"
                                "5 DISMISS\n");
    ASSERT_FALSE(s.error) << s.error->reason;
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].kind, InputEvent::Kind::Text);
    EXPECT_EQ(s.events[0].text, "山田 \"太郎\" \\ # \n") << "a '#' inside the quotes is text";
    EXPECT_EQ(s.events[1].kind, InputEvent::Kind::Menu);
    EXPECT_EQ(s.events[1].id, -65531);
    EXPECT_EQ(s.events[2].kind, InputEvent::Kind::Dismiss);
    EXPECT_EQ(s.events[2].frame, 5);
}

TEST(InputScript, ALongWordIsCutShortInTheReason)
{
    // A 5000-character key name must not be copied whole into the message; the reason stays under
    // 100 characters.
    auto s = parse_input_script("1 key down " + std::string(5000, 'Q'));
    ASSERT_TRUE(s.error);
    EXPECT_LT(s.error->reason.size(), 100u);
}

// The script lines are out of order, and the rig's first frame call samples frame 1's events.
// Space goes down in frame 3 and up in frame 5, giving -1, -2, 1, 2, -1, -2. The move is in
// logical coordinates: at twice the size the client x becomes 200 and samples back as 100, 50.
TEST(InputScript, EventsArriveJustBeforeTheirFrame)
{
    InputRig r;
    auto s = parse_input_script(
        "3 key down Space\n"
        "5 key up Space\n"
        "2 mouse move 100 50\n"
        "4 pad 2 down dpleft\n"
        "4 pad 2 down b\n"
        "4 pad 2 axis y 0\n");
    ASSERT_FALSE(s.error);
    r.e.input.script = s.events;
    r.e.display.presentation_width = 1280;  // shown at twice the size
    r.e.display.presentation_height = 960;
    std::vector<int64_t> space;
    for (int f = 1; f <= 6; ++f) {
        r.frame();
        space.push_back(r.counter(32));
        if (f == 2) {
            EXPECT_EQ(r.e.input.client_x, 200);
            EXPECT_EQ(r.e.input.displays[0].mouse_x, 100);
            EXPECT_EQ(r.e.input.displays[0].mouse_y, 50);
            EXPECT_EQ(r.counter(SLOT_MOUSE_MOVED), 1);
        }
    }
    EXPECT_EQ(space, (std::vector<int64_t>{-1, -2, 1, 2, -1, -2}));
    // All of pad 2's events arrive in frame 4, so by the end of frame 6 each of those slots has
    // been down for three samples. An axis y of 0 reads as up.
    const int j2 = JOYSTICK_FIRST_SLOT + 2 * JOYSTICK_SLOTS;
    EXPECT_EQ(r.counter(j2 + 2), 3);  // left since frame 4
    EXPECT_EQ(r.counter(j2 + 0), 3);  // up: the axis value 0
    EXPECT_EQ(r.counter(j2 + 4 + 1), 3);  // button b is bit 1
}

TEST(InputScript, ScriptedMouseMovesReadBackExactlyAtOddScales)
{
    // Each case sets a displayed size and a view offset. A scripted move is turned into client
    // coordinates and sampled back, and it must return exactly, negative values included, at
    // scales such as 1000 / 640 that do not divide evenly.
    for (auto [dw, dh, vx] : std::initializer_list<std::tuple<int, int, int>>{
             {1000, 750, 0}, {960, 720, 37}, {641, 481, 3}, {1920, 1440, 0}}) {
        InputRig r;
        r.e.display.presentation_width = dw;
        r.e.display.presentation_height = dh;
        r.e.display.view_x = vx;
        std::string text;
        for (int x : {0, 1, 7, 319, 639, -1, -7})
            text += "1 mouse move " + std::to_string(x) + " " + std::to_string(x < 0 ? 0 : x * 3 / 4) + "\n";
        for (const InputEvent& ev : parse_input_script(text).events) {
            // Only this one event is queued. Resetting next_event and frame_counter to 0 makes the
            // next sample deliver a frame 1 event again.
            r.e.input.script = {ev};
            r.e.input.next_event = 0;
            r.e.proc.frame_counter = 0;
            sample_input(r.e);
            EXPECT_EQ(r.e.input.displays[0].mouse_x, ev.x) << dw << " " << vx;
            EXPECT_EQ(r.e.input.displays[0].mouse_y, ev.y) << dh;
        }
    }
}

// ---- system variables ----

#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/variable_commands.h"

// Over four frames Return is held for two, released in the third and pressed again in the fourth.
// Its counter ends at 1 with two presses, and a key never pressed reads -4. The table lists system
// variable ids read through read_system_integer with a subscript; id 144 takes a slot number and
// reads 0 for the subscripts 1024 and -1.
TEST(InputVariables, CountersAndPressCountsThroughTheKeymap)
{
    InputRig r;
    r.e.vm.commands.keymap = default_keymap();
    // The default keymap: constants 0..7 are slots 0..7, then the keyboard
    // keys in slot order, so Return (13) is constant 10.
    ASSERT_EQ(r.e.vm.commands.keymap[10], 13);
    input_key(r.e, 13, true);
    r.frame();
    r.frame();
    input_key(r.e, 13, false);
    r.frame();
    input_key(r.e, 13, true);
    r.frame();
    struct Case {
        uint32_t number;
        int64_t index;
        int64_t want;
    };
    for (auto [number, index, want] : std::initializer_list<Case>{
             {144, 13, 1}, {144, 0, 0},    {144, 1024, 0}, {144, -1, 0}, {157, 0, 1},  {147, 0, 1},
             {148, 0, -4}, {291, 0, 2},    {281, 0, 2},    {282, 0, 0},  {409, 0, 0},  {425, 0, 13},
             {275, 0, 0},  {408, 0, 0},    {145, 0, 0},
         }) {
        SCOPED_TRACE(number);
        EXPECT_EQ(read_system_integer(r.e, number, index), want) << index;
    }
    // Slot 255 (keymap entries past the keys) is no key: it never moves.
    EXPECT_EQ(r.e.vm.commands.keymap[128], 255);
    EXPECT_EQ(read_system_integer(r.e, 275, 0), r.e.input.slots[255].key_counter);
}

// write_system_integer takes an id, a subscript, an operator and a value: operator 0 assigns and 1
// adds, and it returns 0 here. Writes through keymap ids reach the mapped slot, so id 157 lands on
// Return's slot 13. keymap[128] is moved to 200 so that the press-count write through 409 has a
// slot of its own to land on.
TEST(InputVariables, WritesReachTheSlotsWithTheirOperator)
{
    InputRig r;
    r.e.vm.commands.keymap = default_keymap();
    r.e.vm.commands.keymap[128] = 200;  // so that 409 names a slot of its own
    EXPECT_EQ(write_system_integer(r.e, 144, 65, 0, 40), 0);
    EXPECT_EQ(r.e.input.slots[65].key_counter, 40);
    write_system_integer(r.e, 144, 65, 1, 2);  // add
    EXPECT_EQ(r.e.input.slots[65].key_counter, 42);
    write_system_integer(r.e, 157, 0, 0, -9);  // Return through the keymap
    EXPECT_EQ(r.e.input.slots[13].key_counter, -9);
    write_system_integer(r.e, 291, 0, 0, 5);
    EXPECT_EQ(r.e.input.slots[13].press_count, 5u);
    write_system_integer(r.e, 409, 0, 0, 7);   // the press-count writes reach 409
    EXPECT_EQ(r.e.input.slots[200].press_count, 7u);
    EXPECT_EQ(read_system_integer(r.e, 409, 0), 0);
    // Joysticks by subscript: joystick 2's right, button 33 (joystick 1, bit 1).
    write_system_integer(r.e, 279, 2, 0, 3);
    // 384 + 72 + 3: joystick 2's block of 36 slots starts two blocks past 384, and the right
    // direction sits at offset 3.
    EXPECT_EQ(r.e.input.slots[384 + 72 + 3].key_counter, 3);
    write_system_integer(r.e, 280, 33, 0, 4);
    // 388 + 36 + 1: pad 0's buttons begin at 388, four past its first slot; one block of 36
    // further is pad 1, and bit 1 is its second button.
    EXPECT_EQ(r.e.input.slots[388 + 36 + 1].key_counter, 4);
    EXPECT_EQ(read_system_integer(r.e, 280, 33), 4);
    write_system_integer(r.e, 414, 33, 0, 6);
    EXPECT_EQ(read_system_integer(r.e, 414, 33), 6);
    EXPECT_EQ(read_system_integer(r.e, 546, 2), 384 + 72 + 3);  // the slot numbers agree
    // Subscripts that name no slot change nothing.
    const auto before = r.e.input.slots;
    // 16 is one past the last pad for 279, and 512 is 16 pads of 32 buttons for 280; negative
    // subscripts are refused too.
    for (auto [number, index] : std::initializer_list<std::pair<uint32_t, int64_t>>{
             {144, 1024}, {144, -1}, {279, 16}, {279, -1}, {280, 512}, {280, -1}, {413, 99}})
        EXPECT_EQ(write_system_integer(r.e, number, index, 0, 1), 0);
    for (size_t s = 0; s < before.size(); ++s)
        EXPECT_EQ(r.e.input.slots[s].key_counter, before[s].key_counter) << s;
}

// displays[0] gets the sampled 30, 40, while displays 2 and 3 are set directly, so the table shows
// which display and axis ids 133 to 142 read.
TEST(InputVariables, MousePositionsPerDisplay)
{
    InputRig r;
    input_mouse_move(r.e, 30, 40);
    sample_input(r.e);
    r.e.input.displays[2].mouse_x = 7;
    r.e.input.displays[3].mouse_y = 9;
    struct Case {
        uint32_t number;
        int64_t want;
    };
    for (auto [number, want] : std::initializer_list<Case>{
             {133, 30}, {134, 30}, {135, 0}, {136, 7}, {137, 0}, {138, 40}, {139, 40}, {140, 0}, {142, 9}}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(read_system_integer(r.e, number, 0), want);
    }
}

// ---- commands ----

#include "vm/scheduler_fixture.h"

TEST(InputCommands, SwitchesFrameRateAndCursorModes)
{
    using namespace zv::test;
    // The commands run in the script's frames, and the engine state is checked after each
    // g.frames(1). wait_frames(1) splits the commands over three frames, and park ends the script.
    w::Project p = Game::project({ins(command_code("input_switches"), {num(3, 0), num(1, 0)}), wait_frames(1),
                                  ins(command_code("frame_rate"), {num(1, 30), num(2, 0)}), ins(command_code("cursor_command"), {num(0, 0), num(1, 900)}),
                                  wait_frames(1), ins(command_code("cursor_command"), {num(0, 2), num(2, 0), num(4, 0)}),
                                  ins(command_code("input_switches"), {num(3, 1)}), park()},
                                 {});
    p.commands = default_commands();
    Game g(std::move(p));
    ASSERT_EQ(g.load_result, 0);
    InputState& in = g.e.input;

    // Mouse input off hides the cursor; the request waits for the next
    // frame's input step.
    g.frames(1);
    EXPECT_EQ(in.mouse_input, 0);
    EXPECT_EQ(in.keyboard_input, 0);
    EXPECT_EQ(in.cursor_visible, 0);
    // A hide or show asked for by a command is held in cursor_request until the next input step
    // applies it and resets it to 0.
    EXPECT_EQ(in.cursor_request, 2);
    EXPECT_EQ(in.pacing.frame_rate, 60);

    g.frames(1);
    EXPECT_EQ(in.cursor_request, 0);  // applied
    EXPECT_EQ(in.pacing.frame_rate, 30);
    EXPECT_EQ(in.pacing.frame_skip, 0);
    EXPECT_EQ(in.cursor_mode, 0);
    EXPECT_EQ(in.auto_hide_delay, 900u);

    // Always shown: the cursor comes back; mouse input on again asks to
    // show it once more.
    g.frames(1);
    EXPECT_EQ(in.cursor_mode, 2);
    EXPECT_EQ(in.cursor_visible, 1);
    EXPECT_EQ(in.cursor_request, 1);
    EXPECT_EQ(in.mouse_input, 1);
    EXPECT_EQ(in.show_on_move, 0);
    EXPECT_EQ(in.show_on_click, 1);
    EXPECT_EQ(in.show_on_wheel, 0);
    // An empty report log means that every command ran without an error.
    EXPECT_EQ(g.reports(), "");
}

namespace {

// An E-mote driver that only notes how far each player was advanced.
struct AdvanceLog final : EmoteDriver {
    // advanced records each advance call as its handle and time, in call order. animating sets
    // what animation_running answers, and flipping it changes the result of emote_any_active
    // below.
    std::vector<std::pair<EmotePlayerHandle, float>> advanced;
    bool animating = false;
    EmotePlayerHandle next = 0;
    // Handles start at 1 and count up with each open, so a gets 1 and b gets 2.
    EmotePlayerHandle open_player(std::string_view) override { return ++next; }
    void release_player(EmotePlayerHandle) override {}
    void set_flag(EmotePlayerHandle, bool) override {}
    void set_enabled(EmotePlayerHandle, bool) override {}
    void set_level(EmotePlayerHandle, int, float) override {}
    void set_transform(EmotePlayerHandle, const float (&)[5]) override {}
    void clear_transform(EmotePlayerHandle) override {}
    void trigger(EmotePlayerHandle) override {}
    void start_animation(EmotePlayerHandle, std::string_view, int) override {}
    void stop_animation(EmotePlayerHandle, std::string_view) override {}
    void set_animation_weight(EmotePlayerHandle, std::string_view, float, float) override {}
    void stop_weighted_animation(EmotePlayerHandle, std::string_view, float) override {}
    void set_variable(EmotePlayerHandle, std::string_view, float, float) override {}
    int variable_count(EmotePlayerHandle) override { return 0; }
    std::string variable_name(EmotePlayerHandle, int) override { return {}; }
    float variable_value(EmotePlayerHandle, std::string_view) override { return 0; }
    bool animation_running(EmotePlayerHandle, std::string_view) override { return animating; }
    bool animation_exists(EmotePlayerHandle, std::string_view) override { return false; }
    bool busy(EmotePlayerHandle) override { return false; }
    bool needs_redraw(EmotePlayerHandle) override { return false; }
    void advance(EmotePlayerHandle p, float time) override { advanced.emplace_back(p, time); }
};

}  // namespace

// The first pace_frame starts the schedule. A player opened during a frame is only stamped at the
// next pace_frame and is advanced from the one after, by the frame_period that stood before that
// call, passed as a float. Resetting a releases its player, which is then no longer advanced.
TEST(FramePacing, EmotePlayersAdvanceByTheLastFramesElapsedTime)
{
    EngineFixture f;
    auto log = std::make_unique<AdvanceLog>();
    AdvanceLog& d = *log;
    f.e.media.emote.driver = std::move(log);
    std::unique_ptr<EmoteAttachment> a, b;
    pace_frame(f.e);  // the schedule starts
    ASSERT_EQ(open_emote_image(f.e, a, "a.psb", "psb"), 0);
    pace_frame(f.e);  // a player's first frame only stores its time
    EXPECT_TRUE(d.advanced.empty());
    ASSERT_EQ(open_emote_image(f.e, b, "b.psb", "psb"), 0);
    // This is the period of the frame just paced; the next pace_frame advances a by this value,
    // not by the new frame's period.
    const uint32_t stored = f.e.input.pacing.frame_period;
    ASSERT_GT(stored, 0u);
    pace_frame(f.e);
    // Only the player that was there last frame moves, by last frame's time.
    ASSERT_EQ(d.advanced.size(), 1u);
    EXPECT_EQ(d.advanced[0], std::make_pair(EmotePlayerHandle(1), float(stored)));
    d.advanced.clear();
    const uint32_t second = f.e.input.pacing.frame_period;
    a.reset();  // a released player is not advanced again
    pace_frame(f.e);
    ASSERT_EQ(d.advanced.size(), 1u);
    EXPECT_EQ(d.advanced[0], std::make_pair(EmotePlayerHandle(2), float(second)));
    // emote_any_active reads 0 while the driver reports no running animation, and 1 once animating
    // is set.
    EXPECT_EQ(emote_any_active(f.e), 0);
    d.animating = true;
    EXPECT_EQ(emote_any_active(f.e), 1);
}
