// The main window's sizing rules, display modes, close box, window signals
// and dropped files, on an engine whose platform records what it is asked.
#include <gtest/gtest.h>

#include <functional>

#include "common/sjis.h"
#include "graphics/layer_record.h"
#include "graphics/pixel/pixel_ops.h"
#include "shell/display.h"
#include "shell/shell.h"
#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "vm/evaluator.h"
#include "vm/variable_commands.h"

namespace zv {
namespace {

using test::EngineFixture;
using test::HeadlessCapture;

// ---- pure sizing rules ----

TEST(PresentationSize, SettingsAndAreas)
{
    // lw and lh are the game's logical size, and aw and ah the area to present into. The result's
    // scale_mode is 2 when the picture is fitted to the area's height, 1 when fitted to its width,
    // 3 when stretched and 0 when the logical size is kept.
    struct Case {
        const char* what;
        int setting;
        bool fit_to_window;
        int32_t lw, lh, aw, ah;
        PresentationSize want;
    };
    // The monitor is 1920 x 1080 in every case.
    for (const Case& c : std::initializer_list<Case>{
             // Equal shapes count as a wider area: fitted to the height.
             {"720p game, full screen on 1080p", 1, false, 1280, 720, 1920, 1080, {1920, 1080, 2}},
             {"4:3 in a wide area fits the height", 1, false, 640, 480, 1920, 1080, {1440, 1080, 2}},
             {"4:3 in a tall area fits the width", 1, false, 640, 480, 1280, 1024, {1280, 960, 1}},
             {"fill crops the other way", 2, false, 640, 480, 1920, 1080, {1920, 1440, 1}},
             {"fill in a tall area", 2, false, 640, 480, 1280, 1024, {1365, 1024, 2}},
             {"stretch takes the area", 3, false, 640, 480, 1920, 1080, {1920, 1080, 3}},
             {"system stretch keeps the logical size", 0, false, 640, 480, 1920, 1080, {640, 480, 0}},
             {"a maximised window always fits inside", 0, true, 640, 480, 1600, 1000, {1333, 1000, 2}},
             {"larger than the monitor: half the monitor", 0, false, 2560, 1440, 2560, 1440, {960, 540, 0}},
             {"stretch larger than the monitor", 3, false, 640, 480, 2000, 1000, {960, 540, 3}},
             {"zero logical size", 1, false, 0, 0, 800, 600, {800, 800, 1}},
         }) {
        // Worked cases: 640 x 480 fitted to a 1080 height is 640 × 1080 / 480 = 1440 wide. Fill in
        // 1280 x 1024 gives 640 × 1024 / 480 = 1365.33, truncated to 1365. A maximised 1600 x 1000
        // window gives 1333 x 1000 even under setting 0. A 2000 x 1000 area, wider than the 1920
        // monitor, gives half the monitor even when stretching.
        SCOPED_TRACE(c.what);
        // The last two arguments are the monitor size, the same 1920 x 1080 in every case.
        const PresentationSize p = presentation_size(c.setting, c.fit_to_window, c.lw, c.lh, c.aw, c.ah, 1920, 1080);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
        EXPECT_EQ(p.scale_mode, c.want.scale_mode);
    }
}

TEST(WindowSizing, DraggingKeepsTheAspect)
{
    // Rectangles are left, top, right, bottom. dx and dy are the frame's extra width and height,
    // so the aspect is kept on the client: with a 16 x 39 frame, {0, -120, 656, 519} is a 640 x
    // 600 client, and dragging its top edge widens it to 800, right = 816.
    const double four_three = display_aspect(640, 480);
    struct Case {
        const char* what;
        WindowRect proposed;
        SizingEdge edge;
        int32_t dx, dy;
        WindowRect want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"right edge to 800", {0, 0, 800, 480}, SizingEdge::right, 0, 0, {0, 0, 800, 600}},
             {"left edge to 800", {-160, 0, 640, 480}, SizingEdge::left, 0, 0, {-160, 0, 640, 600}},
             {"bottom edge to 600", {0, 0, 640, 600}, SizingEdge::bottom, 0, 0, {0, 0, 800, 600}},
             {"top edge with a frame", {0, -120, 656, 519}, SizingEdge::top, 16, 39, {0, -120, 816, 519}},
             {"right edge with a frame", {100, 100, 916, 619}, SizingEdge::right, 16, 39, {100, 100, 916, 739}},
             {"corner short of width widens", {0, 0, 640, 600}, SizingEdge::bottom_right, 0, 0, {0, 0, 800, 600}},
             {"corner short of height heightens", {0, 0, 800, 480}, SizingEdge::bottom_right, 0, 0, {0, 0, 800, 600}},
             {"top-left corner widens leftwards", {0, 0, 640, 600}, SizingEdge::top_left, 0, 0, {-160, 0, 640, 600}},
             {"top-left corner raises the top", {0, 0, 800, 480}, SizingEdge::top_left, 0, 0, {0, -120, 800, 480}},
             {"bottom-left corner", {0, 0, 800, 480}, SizingEdge::bottom_left, 0, 0, {0, 0, 800, 600}},
             {"top-right corner", {0, 0, 640, 600}, SizingEdge::top_right, 0, 0, {0, 0, 800, 600}},
         }) {
        // A side edge sets the other dimension, so a right edge at 800 wide puts the bottom at
        // 600. At a corner the relatively larger dimension drives, and only the corner's own edges
        // move, so top_left grows leftwards to -160 or upwards to -120.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keep_aspect_while_sizing(c.proposed, c.edge, c.dx, c.dy, four_three), c.want);
    }
}

TEST(WindowSizing, ResizedClientSnapsToTheAspect)
{
    // The client becomes the largest 4:3 size inside it after clipping to the monitor. 1000 x 600
    // keeps its height, 800 x 700 keeps its width, and 2400 x 1500 clips to 1920 x 1080, then to
    // 1440 x 1080. move_window is set even for an unchanged size, and not for a 0 x 0 client.
    const double four_three = display_aspect(640, 480);
    struct Case {
        const char* what;
        int32_t cw, ch;
        SnappedClient want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"too wide", 1000, 600, {800, 600, true}},
             {"too tall", 800, 700, {800, 600, true}},
             {"already 4:3", 640, 480, {640, 480, true}},
             {"clipped to the monitor first", 2400, 1500, {1440, 1080, true}},
             {"minimised", 0, 0, {0, 0, false}},
         }) {
        SCOPED_TRACE(c.what);
        const SnappedClient s = snap_client_size(c.cw, c.ch, 1920, 1080, four_three);
        EXPECT_EQ(s.width, c.want.width);
        EXPECT_EQ(s.height, c.want.height);
        EXPECT_EQ(s.move_window, c.want.move_window);
    }
    // A game of zero height counts as square.
    EXPECT_EQ(snap_client_size(900, 600, 1920, 1080, display_aspect(640, 0)).width, 600);
}

TEST(WindowSizing, TrackingLimits)
{
    // The minimum is a quarter of a 640 x 480 game, 160 x 120. The maximum is the largest
    // game-shaped size on the monitor: 1440 x 1080 on 1080p, or 1024 x 576 for 16:9 on 1024 x 768.
    // Frame extents are added to both.
    struct Case {
        const char* what;
        int32_t lw, lh, mw, mh, dx, dy;
        TrackingLimits want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"4:3 on 1080p", 640, 480, 1920, 1080, 0, 0, {160, 120, 1440, 1080}},
             {"with frame extents", 640, 480, 1920, 1080, 16, 39, {176, 159, 1456, 1119}},
             {"16:9 on a 4:3 monitor", 1280, 720, 1024, 768, 0, 0, {320, 180, 1024, 576}},
             {"portrait game", 480, 640, 1920, 1080, 0, 0, {90, 120, 607, 810}},
         }) {
        // A portrait 480 x 640 game gets 90 x 120 up to 607 x 810, both 3:4, with the maximum
        // height at three quarters of the monitor's 1080 rather than all of it.
        SCOPED_TRACE(c.what);
        const TrackingLimits t = tracking_limits(c.lw, c.lh, c.mw, c.mh, c.dx, c.dy);
        EXPECT_EQ(t.min_width, c.want.min_width);
        EXPECT_EQ(t.min_height, c.want.min_height);
        EXPECT_EQ(t.max_width, c.want.max_width);
        EXPECT_EQ(t.max_height, c.want.max_height);
    }
}

TEST(FullScreenMode, SmallestModeOfTheMonitorShape)
{
    const std::vector<DisplayMode> modes{{1920, 1080, 32}, {1366, 768, 32}, {1600, 900, 32}, {1280, 720, 16},
                                         {1280, 720, 32},  {1024, 576, 32}, {800, 600, 32},  {640, 480, 32}};
    // 1366 x 768 is not quite 16:9 in thousandths; 1024 x 576 is too small;
    // the 16-bit 1280 x 720 has the wrong depth.
    auto best = choose_full_screen_mode(modes, 1920, 1080, 1280, 720, 32);
    // Among the 32-bit modes of the monitor's shape large enough for 1280 x 720, the smallest is
    // taken.
    ASSERT_TRUE(best);
    EXPECT_EQ(*best, (DisplayMode{1280, 720, 32}));
    // A game larger than any mode of that shape finds none.
    EXPECT_FALSE(choose_full_screen_mode(modes, 1920, 1080, 2560, 1440, 32));
    // Only modes strictly smaller in both sides replace the best so far.
    EXPECT_EQ(*choose_full_screen_mode({{1600, 1200, 32}, {1600, 900, 32}, {1280, 960, 32}}, 1024, 768, 640, 480, 32),
              (DisplayMode{1280, 960, 32}));
    // A monitor of zero height finds no mode.
    EXPECT_FALSE(choose_full_screen_mode(modes, 1920, 0, 640, 480, 32));
}

// ---- an engine on a recording platform ----

// Forwards to the headless backend and records the window calls the
// display code makes; full-screen switches succeed unless told otherwise.
class RecordingPlatform final : public Platform {
public:
    // Holds a reference to the headless backend, which must outlive this object. The calls below
    // forward to it, record themselves, or both.
    explicit RecordingPlatform(Platform& inner) : inner_(inner) {}

    bool headless() const override { return true; }
    Clock& clock() override { return inner_.clock(); }
    DesktopInfo desktop() override { return inner_.desktop(); }
    bool create_main_window(const WindowOptions& window) override { return inner_.create_main_window(window); }
    bool has_main_window() const override { return inner_.has_main_window(); }
    // Showing and raising the window do nothing here.
    void show_main_window() override {}
    void raise_main_window() override {}
    void destroy_main_window() override { inner_.destroy_main_window(); }
    void post_close() override { inner_.post_close(); }
    // Queued keys go to the sink before the backend's own events and are then cleared, so each
    // reaches exactly one pump.
    void pump_events(WindowEvents& sink) override
    {
        for (auto [key, down] : keys)
            sink.on_key(key, down);
        keys.clear();
        inner_.pump_events(sink);
    }
    void message_box(std::string_view caption, std::string_view text) override { inner_.message_box(caption, text); }
    // Each error dialog is logged as "error CODE" in calls before the backend shows it.
    void show_error_dialog(const ErrorDialogRequest& r) override
    {
        calls.push_back("error " + std::to_string(r.code));
        inner_.show_error_dialog(r);
    }
    void set_cursor_visible(bool visible) override { calls.push_back(visible ? "cursor shown" : "cursor hidden"); }

    std::vector<DisplayMode> display_modes(int) override { return modes; }
    // Every switch is recorded. Leaving full screen always succeeds, and entering succeeds only
    // while full_screen_works is true.
    bool set_full_screen(bool on, bool change_resolution, int width, int height) override
    {
        full_screen_calls.push_back({on, change_resolution, width, height});
        return !on || full_screen_works;
    }
    // Client sizes asked for by the display code, in order; an empty list means no resize was
    // asked.
    void set_client_size(int width, int height) override { client_sizes.push_back({width, height}); }
    void set_size_limits(int min_w, int min_h, int max_w, int max_h) override { limits = {min_w, min_h, max_w, max_h}; }
    // Only counts restore calls.
    void restore_main_window() override { ++restores; }
    // Caption and text are stored as one UTF-8 line, caption|text, so expectations can be written
    // in UTF-8; the answer comes from answer_yes.
    bool ask_yes_no(std::string_view caption, std::string_view text) override
    {
        questions.push_back(sjis_to_utf8(caption) + "|" + sjis_to_utf8(text));
        calls.push_back("question");
        return answer_yes;
    }
    void present(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y) override
    {
        // A null pixel pointer is recorded as has_pixels false with no bytes.
        PresentCall call{pixels != nullptr, width, height, x, y, {}};
        // The picture shown, without its pitch.
        for (int row = 0; pixels && row < height; ++row)
            call.pixels.insert(call.pixels.end(), pixels + size_t(row) * pitch,
                               pixels + size_t(row) * pitch + size_t(width) * 4);
        presents.push_back(std::move(call));
    }

    struct FullScreenCall {
        bool on, change_resolution;
        int width, height;
        // Defaulted equality lets EXPECT_EQ compare recorded switches field by field.
        bool operator==(const FullScreenCall&) const = default;
    };
    struct PresentCall {
        bool has_pixels;
        int width, height, x, y;
        std::vector<uint8_t> pixels;
    };
    // By default only the monitor's own 1920 x 1080 mode at 32 bits is offered.
    std::vector<DisplayMode> modes{{1920, 1080, 32}};
    // Key events (virtual-key code, down) the next pump delivers.
    std::vector<std::pair<int, bool>> keys;
    bool full_screen_works = true;
    bool answer_yes = true;
    std::vector<FullScreenCall> full_screen_calls;
    std::vector<std::pair<int, int>> client_sizes;
    // The last limits set: minimum width, minimum height, maximum width, maximum height.
    std::array<int, 4> limits{};
    int restores = 0;
    std::vector<std::string> questions;
    std::vector<PresentCall> presents;
    // Cursor, error dialog and question calls in their order.
    std::vector<std::string> calls;

private:
    Platform& inner_;
};

// A 640 x 480 game in its window on a 1920 x 1080 desktop, as start-up
// leaves it.
struct Display : ::testing::Test {
    // Members are built in declaration order: captured first, then platform over its backend, then
    // the engine over platform, so each reference is valid when it is taken.
    HeadlessCapture captured;
    RecordingPlatform platform{*captured.platform};
    Engine e{platform};

    Display()
    {
        // The engine takes the platform's desktop, 1920 x 1080, before the displays are set up.
        e.proc.desktop = platform.desktop();
        init_displays(e);
        start(640, 480);
    }

    // Repeats start-up for display 0: its size, the initial display size, the display object and
    // its title, then the platform window, and main_window_created once that window exists.
    void start(uint32_t width, uint32_t height)
    {
        e.displays[0].width = width;
        e.displays[0].height = height;
        set_initial_display_size(e, int32_t(width), int32_t(height));
        init_display_object(e.displays[0], utf8_to_sjis("ゲーム"));
        e.displays[0].in_use = true;
        e.displays[0].window_state = 1;
        WindowOptions window;
        window.width = int(width);
        window.height = int(height);
        platform.create_main_window(window);
        main_window_created(e);
    }
    std::string output() { return captured.output(); }
    // Checks the client size, the presentation size and the picture's offset in the client; the
    // offset defaults to 0, 0.
    void expect_sizes(int32_t cw, int32_t ch, int32_t pw, int32_t ph, int32_t vx = 0, int32_t vy = 0)
    {
        const DisplayState& s = e.display;
        EXPECT_EQ(s.client_width, cw);
        EXPECT_EQ(s.client_height, ch);
        EXPECT_EQ(s.presentation_width, pw);
        EXPECT_EQ(s.presentation_height, ph);
        EXPECT_EQ(s.view_x, vx);
        EXPECT_EQ(s.view_y, vy);
    }
};

TEST_F(Display, StartsWindowedWithLimitsAndABuffer)
{
    expect_sizes(640, 480, 640, 480);
    EXPECT_EQ(e.display.monitor_width, 1920);
    EXPECT_EQ(e.display.monitor_height, 1080);
    // These are the tracking limits of a 640 x 480 game on this monitor with no frame extents.
    EXPECT_EQ(platform.limits, (std::array<int, 4>{160, 120, 1440, 1080}));
    // The buffer is ready for the largest window the player can drag.
    EXPECT_GE(e.display.scale_buffer.capacity(), pixel_buffer_bytes(1440, 1080));
    // Display 0 starts with CLOSE_ASK and may be maximised. Display 1 may not, and has a width of
    // 128.
    EXPECT_EQ(e.displays[0].close_mode, CLOSE_ASK);
    EXPECT_EQ(e.displays[0].maximise_allowed, 1);
    EXPECT_EQ(e.displays[1].maximise_allowed, 0);
    EXPECT_EQ(e.displays[1].width, 128u);
    EXPECT_FALSE(e.quit_requested());
}

TEST(DisplayObjects, InitialValuesAndTitleLimit)
{
    DisplayObject d;
    d.index = 2;
    d.close_mode = CLOSE_SIGNAL_ONLY;
    d.opacity = 5;
    // 131 two-byte characters fill the 262 bytes; the next one is left out.
    std::string title;
    // 132 two-byte characters make 264 bytes, two over the limit.
    for (int k = 0; k < 132; ++k)
        title += utf8_to_sjis("題");
    // Fields set before the call are reset: opacity 5 becomes 256, and CLOSE_SIGNAL_ONLY becomes
    // CLOSE_ASK.
    init_display_object(d, title);
    EXPECT_EQ(d.title, title.substr(0, 262));
    EXPECT_EQ(d.opacity, 256);
    EXPECT_EQ(d.close_mode, CLOSE_ASK);
    EXPECT_EQ(d.maximise_allowed, 0);
    EXPECT_EQ(d.minimise_allowed, 1);
    // A two-byte character that would end past the limit is cut whole.
    init_display_object(d, "a" + title);
    // With a leading 'a', a whole character would end at byte 263, so the cut comes at 261.
    EXPECT_EQ(d.title.size(), 261u);
    EXPECT_EQ(d.window_state, -1);
}

TEST_F(Display, ScaleBufferLimits)
{
    // Up to 8192 pixels wide is allowed.
    EXPECT_TRUE(resize_scale_buffer(e, 8192, 2));
    // 8192 x 2 passes, and the engine keeps running.
    EXPECT_GE(e.display.scale_buffer.capacity(), pixel_buffer_bytes(8192, 2));
    EXPECT_FALSE(e.quit_requested());

    // One more is refused with the size notice and the stop flag.
    EXPECT_FALSE(resize_scale_buffer(e, 8193, 100));
    // A refused size leaves no buffer at all, not even the one from start-up.
    EXPECT_FALSE(e.display.scale_buffer);
    EXPECT_TRUE(e.quit_requested());
    const std::string shown = output();
    EXPECT_NE(shown.find("ＣＧサイズが大きすぎます。X=8193, Y=100"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100010"), std::string::npos) << shown;
}

TEST_F(Display, ScaleBufferThatCannotBeMadeIsReported)
{
    // A height whose byte count cannot exist fails like a failed allocation.
    EXPECT_FALSE(resize_scale_buffer(e, 8192, INT32_MAX));
    // Same ending as a refused size, with no buffer and a quit request, but reported under its own
    // code.
    EXPECT_FALSE(e.display.scale_buffer);
    EXPECT_TRUE(e.quit_requested());
    EXPECT_NE(output().find("104030"), std::string::npos);
}

TEST(DisplayStartUp, GameWiderThanTheBufferStopsTheEngine)
{
    HeadlessCapture captured;
    RecordingPlatform platform{*captured.platform};
    Engine e{platform};
    // The desktop is far larger than the game, so only the buffer's 8192 width limit stops the
    // 8200-wide game.
    e.proc.desktop = {10000, 10000, 32, 60};
    init_displays(e);
    set_initial_display_size(e, 8200, 600);
    EXPECT_TRUE(e.quit_requested());
    EXPECT_FALSE(e.display.scale_buffer);
}

TEST_F(Display, WindowResizeSnapsToTheGameShape)
{
    // 1000 x 600 snaps to the largest 4:3 size inside it, 800 x 600, and the window is asked for
    // that client size once.
    display_client_resized(e, 1000, 600);
    ASSERT_EQ(platform.client_sizes.size(), 1u);
    EXPECT_EQ(platform.client_sizes[0], std::make_pair(800, 600));
    expect_sizes(800, 600, 800, 600);
    // The size the window system then reports needs no further move.
    display_client_resized(e, 800, 600);
    EXPECT_EQ(platform.client_sizes.size(), 1u);
    expect_sizes(800, 600, 800, 600);
    EXPECT_GE(e.display.scale_buffer.capacity(), pixel_buffer_bytes(800, 600));
}

TEST_F(Display, MaximiseFitsAndRestoreBringsTheSizesBack)
{
    display_client_resized(e, 800, 600);
    // The request sets the script signal and marks the window maximised before any new size
    // arrives.
    display_maximise_requested(e);
    EXPECT_EQ(e.display.signals.maximise_request, 1);
    EXPECT_TRUE(e.display.maximised);
    // The maximised client area is whatever the window system gives; the
    // picture is fitted and centred in it.
    display_client_resized(e, 1920, 1017);
    // 640 × 1017 / 480 = 1356 wide, centred at (1920 - 1356) / 2 = 282. Fitting to the height
    // gives scale mode 2.
    expect_sizes(1920, 1017, 1356, 1017, 282, 0);
    EXPECT_EQ(e.display.scale_mode, 2);
    EXPECT_TRUE(platform.client_sizes.empty());

    // Restoring brings back the 800 x 600 sizes from before the maximise.
    display_restored(e);
    EXPECT_FALSE(e.display.maximised);
    expect_sizes(800, 600, 800, 600);
}

TEST_F(Display, MaximiseAndMinimiseNotAllowedAreUndone)
{
    e.displays[0].maximise_allowed = 0;
    e.displays[0].minimise_allowed = 0;
    display_maximise_requested(e);
    display_minimised(e, true);
    // The scripts still see both requests.
    EXPECT_EQ(e.display.signals.maximise_request, 1);
    EXPECT_EQ(e.display.signals.minimise_request, 1);
    EXPECT_FALSE(e.display.maximised);
    EXPECT_FALSE(e.display.minimised);
    // Each refused change is undone with one restore call, two in all.
    EXPECT_EQ(platform.restores, 2);
}

TEST_F(Display, MinimisedWindowKeepsItsSizes)
{
    display_minimised(e, true);
    EXPECT_EQ(e.display.signals.minimise_request, 1);
    // While minimised, reported sizes such as 0 x 0 and 160 x 28 change nothing.
    display_client_resized(e, 0, 0);
    display_client_resized(e, 160, 28);
    expect_sizes(640, 480, 640, 480);
    display_minimised(e, false);
    EXPECT_FALSE(e.display.minimised);
}

TEST_F(Display, FullScreenOnTheDesktopModeAndBack)
{
    e.settings.full_screen_resolution_change = false;
    // Without a resolution change the platform is asked for the monitor's own 1920 x 1080, and the
    // 4:3 picture is 1440 x 1080 at x = (1920 - 1440) / 2 = 240. The return is 1 when the state
    // changed and 0 when it already held.
    EXPECT_EQ(set_full_screen(e, 1), 1);
    EXPECT_TRUE(e.display.full_screen);
    ASSERT_EQ(platform.full_screen_calls.size(), 1u);
    EXPECT_EQ(platform.full_screen_calls[0], (RecordingPlatform::FullScreenCall{true, false, 1920, 1080}));
    expect_sizes(1920, 1080, 1440, 1080, 240, 0);
    // Already in full screen: nothing changes.
    EXPECT_EQ(set_full_screen(e, 1), 0);
    EXPECT_EQ(platform.full_screen_calls.size(), 1u);

    EXPECT_EQ(set_full_screen(e, 0), 1);
    EXPECT_FALSE(e.display.full_screen);
    // Leaving full screen gives back the window sizes from before it.
    expect_sizes(640, 480, 640, 480);
    EXPECT_EQ(set_full_screen(e, 0), 0);
}

TEST(DisplayFullScreen, WideGameWithoutResolutionChangeFillsTheMonitor)
{
    HeadlessCapture captured;
    RecordingPlatform platform{*captured.platform};
    Engine e{platform};
    e.proc.desktop = platform.desktop();
    e.settings.full_screen_resolution_change = false;
    init_displays(e);
    e.displays[0].width = 1280;
    e.displays[0].height = 720;
    set_initial_display_size(e, 1280, 720);
    EXPECT_EQ(set_full_screen(e, 1), 1);
    // A 16:9 game has the monitor's shape, so it fills the monitor with no offset.
    EXPECT_EQ(e.display.presentation_width, 1920);
    EXPECT_EQ(e.display.presentation_height, 1080);
    EXPECT_EQ(e.display.view_x, 0);
}

TEST_F(Display, FullScreenWithResolutionChangeUsesTheSmallestFittingMode)
{
    // On a 1080p monitor no 4:3 mode has the monitor's shape: the monitor
    // size is the display area, and the mode list has it.
    platform.modes = {{1920, 1080, 32}, {1600, 1200, 32}, {1440, 1080, 32}, {800, 600, 32}, {640, 480, 16}};
    EXPECT_EQ(set_full_screen(e, 1), 1);
    EXPECT_EQ(platform.full_screen_calls.back(), (RecordingPlatform::FullScreenCall{true, true, 1920, 1080}));
    expect_sizes(1920, 1080, 1440, 1080, 240, 0);
    set_full_screen(e, 0);

    // A 16:9 game picks the smallest 16:9 mode that holds it.
    platform.modes = {{1920, 1080, 32}, {1600, 900, 32}, {1280, 720, 32}, {1024, 576, 32}};
    e.displays[0].width = 1280;
    e.displays[0].height = 720;
    EXPECT_EQ(set_full_screen(e, 1), 1);
    EXPECT_EQ(platform.full_screen_calls.back(), (RecordingPlatform::FullScreenCall{true, true, 1280, 720}));
    // With a 1280 x 720 mode chosen, the picture needs neither scaling nor an offset.
    expect_sizes(1280, 720, 1280, 720, 0, 0);
}

TEST_F(Display, ScreenSizeAskedByTheGame)
{
    using Call = RecordingPlatform::FullScreenCall;
    platform.modes = {{1920, 1080, 32}, {1600, 900, 32}, {1280, 720, 32}};
    // A window keeps its size: the asked size waits for full screen.
    request_screen_size(e, 1600, 900);
    expect_sizes(640, 480, 640, 480);
    EXPECT_TRUE(platform.full_screen_calls.empty());

    // Full screen switches to it rather than to the monitor's own mode.
    ASSERT_EQ(set_full_screen(e, 1), 1);
    EXPECT_EQ(platform.full_screen_calls.back(), (Call{true, true, 1600, 900}));
    // The picture is fitted in the 1600 x 900 screen: 640 × 900 / 480 = 1200 wide, at (1600 -
    // 1200) / 2 = 200.
    expect_sizes(1600, 900, 1200, 900, 200, 0);

    // In full screen another size rebuilds the screen at once.
    request_screen_size(e, 1280, 720);
    EXPECT_EQ(platform.full_screen_calls.back(), (Call{true, true, 1280, 720}));
    EXPECT_TRUE(e.display.full_screen);
    // The same rule at 1280 x 720 gives 960 x 720 at x = 160.
    expect_sizes(1280, 720, 960, 720, 160, 0);

    // A size the monitor does not offer ends full screen with the notice.
    request_screen_size(e, 1000, 700);
    // The notice comes with a switch back, {false, false, 0, 0}, and the window sizes from before.
    EXPECT_EQ(platform.full_screen_calls.back(), (Call{false, false, 0, 0}));
    EXPECT_FALSE(e.display.full_screen);
    expect_sizes(640, 480, 640, 480);
    const std::string shown = output();
    EXPECT_NE(shown.find("PC環境が 1000 x 700 解像度でのフルスクリーンに対応していません。"), std::string::npos) << shown;

    // Without the resolution change full screen covers the monitor as it is.
    e.settings.full_screen_resolution_change = false;
    ASSERT_EQ(set_full_screen(e, 1), 1);
    const size_t calls = platform.full_screen_calls.size();
    request_screen_size(e, 1280, 720);
    // No platform call is made, and the picture keeps the monitor's sizes.
    EXPECT_EQ(platform.full_screen_calls.size(), calls);
    expect_sizes(1920, 1080, 1440, 1080, 240, 0);
}

TEST_F(Display, FullScreenModeMissingStaysWindowedWithTheNotice)
{
    // The monitor's own size is not among the modes.
    platform.modes = {{1024, 768, 32}};
    // Without a matching mode the platform is never asked, the result is 0 and the engine keeps
    // running.
    EXPECT_EQ(set_full_screen(e, 1), 0);
    EXPECT_FALSE(e.display.full_screen);
    EXPECT_TRUE(platform.full_screen_calls.empty());
    expect_sizes(640, 480, 640, 480);
    const std::string shown = output();
    EXPECT_NE(shown.find("PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"), std::string::npos) << shown;
    EXPECT_FALSE(e.quit_requested());
}

TEST_F(Display, FullScreenRefusedByThePlatformIsReported)
{
    platform.full_screen_works = false;
    // A refusal by the platform returns 0, is reported and keeps the window sizes, but does not
    // stop the engine.
    EXPECT_EQ(set_full_screen(e, 1), 0);
    EXPECT_FALSE(e.display.full_screen);
    expect_sizes(640, 480, 640, 480);
    EXPECT_NE(output().find("105210"), std::string::npos);
    EXPECT_FALSE(e.quit_requested());
}

TEST_F(Display, LeavingFullScreenFromAMaximisedWindowRestoresIt)
{
    display_maximise_requested(e);
    display_client_resized(e, 1920, 1017);
    EXPECT_EQ(set_full_screen(e, 1), 1);
    // Leaving full screen restores the maximised window with one call and returns to 640 x 480,
    // not to the maximised sizes.
    EXPECT_EQ(set_full_screen(e, 0), 1);
    EXPECT_FALSE(e.display.maximised);
    EXPECT_EQ(platform.restores, 1);
    expect_sizes(640, 480, 640, 480);
}

// Alt+Enter switches full screen both ways at the next frame, through the
// window's events and through --input alike; its Enter reaches neither the
// key slots nor the last-key signal, while Enter alone is the game's.
TEST_F(Display, AltEnterSwitchesFullScreenAndItsEnterIsNotTheGames)
{
    init_input(e);
    // Slot 13 receives Enter. The reference is taken once and read after each frame.
    const KeySlot& enter = e.input.slots[13];
    // One frame's input steps, with the window's events of `keys` first.
    auto frame = [&](std::vector<std::pair<int, bool>> keys) {
        // Each frame queues its window keys, then pumps, samples, advances the frame counter and
        // updates key states, and only after all of that checks the shortcut.
        platform.keys = std::move(keys);
        pump_window_events(e);
        sample_input(e);
        e.proc.frame_counter += 1;
        update_input_states(e);
        apply_full_screen_shortcut(e);
    };
    frame({{164, true}, {13, true}});  // left Alt, then Enter
    EXPECT_TRUE(e.display.full_screen);
    ASSERT_EQ(platform.full_screen_calls.size(), 1u);
    EXPECT_EQ(platform.full_screen_calls[0], (RecordingPlatform::FullScreenCall{true, true, 1920, 1080}));
    // Enter pressed while Alt is down switches to full screen with a resolution change. It leaves
    // Enter's key_counter at -1, while slot 18's key_counter is 1 and last_key is the left Alt
    // code.
    EXPECT_EQ(enter.key_counter, -1);
    EXPECT_EQ(e.input.slots[18].key_counter, 1);  // Alt itself is a key the game sees
    EXPECT_EQ(e.display.signals.last_key, 164);
    frame({{13, false}, {164, false}});
    // Letting the keys go does not switch back; only the press toggles.
    EXPECT_TRUE(e.display.full_screen);
    frame({{165, true}, {13, true}});  // right Alt this time
    frame({{165, false}, {13, false}});
    // Right Alt works the same way and switches back, and Enter is never counted as pressed.
    EXPECT_FALSE(e.display.full_screen);
    EXPECT_EQ(platform.full_screen_calls.size(), 2u);
    EXPECT_EQ(enter.press_count, 0u);
    EXPECT_LT(enter.key_counter, 0);

    // Enter alone, and Enter let go after Alt: the game's.
    frame({{13, true}});
    // Alone, Enter is the game's: key_counter 1 and last_key 13.
    EXPECT_EQ(enter.key_counter, 1);
    EXPECT_EQ(e.display.signals.last_key, 13);
    frame({{164, true}, {13, false}});
    // Pressing Alt while Enter is let go does not switch; the shortcut needs Enter pressed while
    // Alt is down.
    EXPECT_EQ(enter.key_counter, -1);
    EXPECT_FALSE(e.display.full_screen);
    frame({{164, false}});

    // The same keys from --input.
    InputScript script = parse_input_script("8 key down Left Alt\n8 key down Return\n9 key up Return\n");
    ASSERT_FALSE(script.error);
    e.input.script = script.events;
    e.input.next_event = 0;
    // The script's events come through the same frame steps with no window keys. press_count stays
    // at 1 from the Enter pressed alone above, so the scripted Enter adds none.
    frame({});
    EXPECT_TRUE(e.display.full_screen);
    frame({});
    EXPECT_EQ(enter.press_count, 1u);
    EXPECT_LT(enter.key_counter, 0);
}

TEST_F(Display, CloseModes)
{
    // CLOSE_SIGNAL_ONLY only sets close_request. CLOSE_ASK asks, and closes and quits only on yes.
    // CLOSE_REQUESTED closes and quits without asking, and CLOSE_WINDOW_ONLY closes without
    // quitting. No mode suspends frames.
    struct Case {
        uint8_t mode;
        bool answer;
        bool closes, quits, asks;
        int64_t signal;
    };
    for (const Case& c : std::initializer_list<Case>{
             {CLOSE_SIGNAL_ONLY, true, false, false, false, 1},
             {CLOSE_ASK, false, false, false, true, 0},
             {CLOSE_ASK, true, true, true, true, 0},
             {CLOSE_REQUESTED, false, true, true, false, 0},
             {CLOSE_WINDOW_ONLY, false, true, false, false, 0},
         }) {
        // The trace value is mode × 10 + answer.
        SCOPED_TRACE(int(c.mode) * 10 + c.answer);
        HeadlessCapture captured;
        RecordingPlatform p{*captured.platform};
        Engine engine{p};
        init_displays(engine);
        // The question's caption is the game title, so the title is set before the request.
        engine.vm.config.title = utf8_to_sjis("タイトル");
        engine.displays[0].close_mode = c.mode;
        p.answer_yes = c.answer;
        EXPECT_EQ(display_close_requested(engine, 0), c.closes);
        EXPECT_EQ(engine.quit_requested(), c.quits);
        EXPECT_EQ(engine.display.signals.close_request, c.signal);
        if (c.asks) {
            ASSERT_EQ(p.questions.size(), 1u);
            EXPECT_EQ(p.questions[0], "タイトル|終了します。よろしいですか？");
        } else {
            EXPECT_TRUE(p.questions.empty());
        }
        EXPECT_EQ(engine.proc.suspend_frames, 0);
    }
}

TEST_F(Display, ModalBoxesShowTheCursorBeforeTheyOpen)
{
    using Calls = std::vector<std::string>;
    // The cursor hid itself after the keyboard was used.
    auto hidden_by_typing = [&] {
        platform.calls.clear();
        e.input.cursor_visible = 0;
        e.input.auto_hide_armed = 1;
    };
    // hidden_by_typing leaves the cursor hidden with auto-hide armed. Opening a modal box must
    // first show the cursor and disarm auto-hide, and the calls list shows that order.
    hidden_by_typing();
    report_error(e, 104060, false, {"a.png"});
    EXPECT_EQ(platform.calls, (Calls{"cursor shown", "error 104060"}));
    EXPECT_EQ(e.input.cursor_visible, 1);
    EXPECT_EQ(e.input.auto_hide_armed, 0);
    // Showing the cursor for the dialog also leaves cursor_request at 0.
    EXPECT_EQ(e.input.cursor_request, 0);

    // Only the first report opens the dialog; the others leave the cursor.
    hidden_by_typing();
    report_error(e, 104060, false, {"b.png"});
    EXPECT_EQ(platform.calls, Calls{});

    hidden_by_typing();
    EXPECT_TRUE(display_close_requested(e, 0));
    // The close question shows the cursor before asking, as the error dialog did.
    EXPECT_EQ(platform.calls, (Calls{"cursor shown", "question"}));
    EXPECT_EQ(e.input.cursor_visible, 1);
    EXPECT_EQ(e.input.auto_hide_armed, 0);
}

TEST(DisplayClose, HeadlessAnswersYesAndTheEngineQuits)
{
    EngineFixture f;
    Engine& e = f.e;
    init_displays(e);
    ASSERT_EQ(e.displays[0].close_mode, CLOSE_ASK);
    // The headless backend answers the close question yes, so CLOSE_ASK ends in a quit.
    EXPECT_TRUE(display_close_requested(e, 0));
    EXPECT_TRUE(e.quit_requested());
}

TEST_F(Display, SignalsReadAndClearedThroughSystemVariables)
{
    display_key_pressed(e, 0x41);
    display_mouse_button_pressed(e, 2);
    display_mouse_button_pressed(e, 3);  // not a button the signal knows
    display_menu_command(e, WINDOW_SIZE_RESET_COMMAND);
    display_minimised(e, true);
    e.displays[0].close_mode = CLOSE_SIGNAL_ONLY;
    display_close_requested(e, 0);
    display_maximise_requested(e);
    struct Case {
        uint32_t number;
        int64_t want;
    };
    // 115 and 116 read the monitor size, 132 the menu command, 145 the last key 0x41 and 146 mouse
    // button 2; 120 reads 0 here. Every number from 117 up except 120 is written 0 and must then
    // read 0.
    for (auto [number, want] : std::initializer_list<Case>{
             {115, 1920}, {116, 1080}, {117, 1}, {118, 1}, {119, 1}, {120, 0}, {132, 30001}, {145, 0x41}, {146, 2}}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(read_system_integer(e, number, 0), want);
        // 120 is left out of the clearing write.
        if (number >= 117 && number != 120) {
            write_system_integer(e, number, 0, 0, 0);
            EXPECT_EQ(read_system_integer(e, number, 0), 0);
        }
    }
    // Scripts may also set a signal, with the assignment operators.
    write_system_integer(e, 132, 0, 0, 5);
    // Operator 0 assigns 5 and operator 1 adds 2, giving 7.
    write_system_integer(e, 132, 0, 1, 2);
    EXPECT_EQ(e.display.signals.menu_command, 7);
}

TEST_F(Display, TitleDoubleClickSignalNeedsTheSetting)
{
    // Without title_double_click_request a double-click sets nothing.
    display_title_double_clicked(e, 0);
    EXPECT_EQ(e.display.signals.title_double_click, 0);
    e.settings.title_double_click_request = true;
    display_title_double_clicked(e, 2);
    // With the setting on, the argument 2 is stored plus one, as 3.
    EXPECT_EQ(e.display.signals.title_double_click, 3);
    e.display.signals.title_double_click = 0;
    e.display.maximised = true;
    display_title_double_clicked(e, 0);
    // A maximised window ignores the double-click even with the setting on.
    EXPECT_EQ(e.display.signals.title_double_click, 0);
}

TEST(DroppedFiles, NamesInTheEngineForm)
{
    struct Case {
        const char* native;
        std::string want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/home/player/save.png", "\\home\\player\\save.png"},
             {"/home/player/folder/", "\\home\\player\\folder\\"},
             {"/home/player/folder//", "\\home\\player\\folder\\"},
             {"/", "\\"},
             {"/tmp/画像.png", "\\tmp\\" + utf8_to_sjis("画像") + ".png"},
             // The second byte of 表 is 0x5C, the code of '\': it stays as it is.
             {"/tmp/表/", "\\tmp\\" + utf8_to_sjis("表") + "\\"},
         }) {
        // Forward slashes become backslashes, a run of trailing separators becomes one, and UTF-8
        // names are converted with utf8_to_sjis.
        SCOPED_TRACE(c.native);
        EXPECT_EQ(dropped_file_name(c.native), c.want);
    }
}

TEST(DroppedFiles, LongNamesAreCutAtACharacterBoundary)
{
    // "/" and 519 more bytes of two-byte characters would split the last
    // character at 520: it is left out whole.
    std::string native = "/";
    for (int k = 0; k < 260; ++k)
        native += "あ";
    const std::string name = dropped_file_name(native);
    EXPECT_EQ(name.size(), 519u);
    EXPECT_EQ(name.substr(name.size() - 2), utf8_to_sjis("あ"));
    // A folder keeps its trailing separator after the cut.
    const std::string folder = dropped_file_name(std::string(600, 'a') + "/");
    // 600 'a' bytes are cut to MAX_DROPPED_NAME, and the trailing separator is then added back,
    // one byte past that limit.
    EXPECT_EQ(folder.size(), MAX_DROPPED_NAME + 1);
    EXPECT_EQ(folder.back(), '\\');
}

TEST_F(Display, DroppedFileListAndItsVariables)
{
    display_files_dropped(e, {"/a/one.txt", "/a/two/"});
    // System integer 15 reads the count of dropped names. dropped_file counts from 0, so index 1
    // is the second name, and 2 or -1 give nothing.
    EXPECT_EQ(read_system_integer(e, 15, 0), 2);
    ASSERT_TRUE(dropped_file(e, 1));
    EXPECT_EQ(*dropped_file(e, 1), "\\a\\two\\");
    EXPECT_FALSE(dropped_file(e, 2));
    EXPECT_FALSE(dropped_file(e, -1));

    // Scripts shorten or empty the list; a larger count keeps it.
    write_system_integer(e, 15, 0, 0, 5);
    EXPECT_EQ(dropped_file_count(e), 2);
    write_system_integer(e, 15, 0, 0, 1);
    EXPECT_EQ(dropped_file_count(e), 1);
    write_system_integer(e, 15, 0, 0, 0);
    EXPECT_EQ(dropped_file_count(e), 0);

    // A new drop replaces the list, up to 65,536 names.
    std::vector<std::string> many(MAX_DROPPED_FILES + 3, "/x");
    // The three names past MAX_DROPPED_FILES are left off.
    display_files_dropped(e, many);
    EXPECT_EQ(dropped_file_count(e), int64_t(MAX_DROPPED_FILES));
}

// ---- presentation ----

// A 640 x 480 canvas of stripes and a gradient, so that the two scalers
// give different pictures.
PixelImage test_canvas(int32_t w = 640, int32_t h = 480)
{
    // Red rises across x, green is set only in odd columns, blue is the low byte of y and alpha is
    // opaque. The alternating columns make nearest and bilinear scaling give different results.
    PixelImage image;
    EXPECT_TRUE(image.allocate(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.set_pixel(x, y, 0xFF000000u | uint32_t((x * 255 / w) << 16) | ((x & 1) ? 0xFF00u : 0) | uint32_t(y & 0xFF));
    return image;
}

// What a scaler makes of the canvas at w x h, for comparison.
std::vector<uint8_t> scaled(const PixelImage& canvas, int32_t w, int32_t h, bool bilinear)
{
    // The buffer is sized with pixel_buffer_bytes. One scaler call fills rows 0 to h, and the
    // result is then cut to w × 4 × h bytes, matching how the recording platform stores presents.
    std::vector<uint8_t> out(pixel_buffer_bytes(w, h));
    pixel::ScaleJob job{canvas.pixels.data(), canvas.width, canvas.height, canvas.pitch(),
                        out.data(),           w,            h,             size_t(w) * 4};
    (bilinear ? pixel::scale_bilinear_rows : pixel::scale_nearest_rows)(job, 0, h);
    out.resize(size_t(w) * 4 * size_t(h));
    return out;
}

TEST_F(Display, PresentsTheCanvasAsItIsWhenTheSizesMatch)
{
    const PixelImage canvas = test_canvas();
    present_canvas(e, 0, canvas);
    ASSERT_EQ(platform.presents.size(), 1u);
    const auto& p = platform.presents[0];
    EXPECT_EQ(std::tie(p.width, p.height, p.x, p.y), std::make_tuple(640, 480, 0, 0));
    // Equal sizes present the canvas bytes unscaled at 0, 0.
    EXPECT_EQ(p.pixels, std::vector<uint8_t>(canvas.pixels.data(), canvas.pixels.data() + 640 * 480 * 4));
}

TEST_F(Display, PresentationPicksTheScaler)
{
    const PixelImage canvas = test_canvas();
    // The two scalers must differ on this canvas, or the cases below could not tell which one was
    // used.
    ASSERT_NE(scaled(canvas, 800, 600, true), scaled(canvas, 800, 600, false));
    struct Case {
        const char* what;
        int setting;
        bool smooth, full_screen, maximised;
        int width, height, x, y;
        bool bilinear;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"resized window, smooth", 1, true, false, false, 800, 600, 0, 0, true},
             {"resized window, sharp", 1, false, false, false, 800, 600, 0, 0, false},
             {"full screen, smooth", 1, true, true, false, 1440, 1080, 240, 0, true},
             {"full screen, sharp", 1, false, true, false, 1440, 1080, 240, 0, false},
             {"full screen, stretched by the system", 0, true, true, false, 640, 480, 640, 300, false},
             {"full screen, stretched", 3, true, true, false, 1920, 1080, 0, 0, true},
             {"maximised window is always smooth", 0, false, false, true, 1356, 1017, 282, 0, true},
         }) {
        // Setting 0 in full screen presents the 640 x 480 picture unscaled, centred at ((1920 -
        // 640) / 2, (1080 - 480) / 2) = (640, 300). A maximised window uses bilinear even with
        // smooth scaling off.
        SCOPED_TRACE(c.what);
        HeadlessCapture captured;
        RecordingPlatform p{*captured.platform};
        Engine engine{p};
        engine.proc.desktop = p.desktop();
        engine.settings.scaling_setting = c.setting;
        engine.settings.smooth_scaling = c.smooth;
        engine.settings.full_screen_resolution_change = false;
        init_displays(engine);
        engine.displays[0].width = 640;
        engine.displays[0].height = 480;
        set_initial_display_size(engine, 640, 480);
        p.create_main_window(WindowOptions{});
        main_window_created(engine);
        if (c.full_screen)
            set_full_screen(engine, 1);
        else if (c.maximised) {
            display_maximise_requested(engine);
            display_client_resized(engine, 1920, 1017);
        } else {
            display_client_resized(engine, 800, 600);
        }

        present_canvas(engine, 0, canvas);
        ASSERT_EQ(p.presents.size(), 1u);
        const auto& shown = p.presents[0];
        EXPECT_EQ(std::tie(shown.width, shown.height, shown.x, shown.y), std::tie(c.width, c.height, c.x, c.y));
        // At 640 wide nothing is scaled, and the nearest scaler at the same size is a plain copy
        // to compare with.
        if (c.width == 640)
            EXPECT_EQ(shown.pixels, scaled(canvas, 640, 480, false));
        else
            EXPECT_TRUE(shown.pixels == scaled(canvas, c.width, c.height, c.bilinear));
    }
}

TEST_F(Display, WorkersShareTheScalingWithoutChangingIt)
{
    // With odd sizes, 320 x 241 into 1001 x 753, and three workers started, the presented picture
    // must equal a single bilinear pass over all rows.
    const PixelImage canvas = test_canvas(320, 241);
    e.displays[0].width = 320;
    e.displays[0].height = 241;
    display_client_resized(e, 1001, 753);
    e.workers.start(3);
    present_canvas(e, 0, canvas);
    ASSERT_EQ(platform.presents.size(), 1u);
    const int w = e.display.presentation_width, h = e.display.presentation_height;
    EXPECT_EQ(platform.presents[0].pixels, scaled(canvas, w, h, true));
    e.workers.stop();
}

TEST_F(Display, NothingIsPresentedWhenItCannotBe)
{
    const PixelImage canvas = test_canvas();
    // Sub-windows have no window on this platform yet.
    present_canvas(e, 1, canvas);
    // Without a scale buffer a picture that needs scaling is not shown.
    display_client_resized(e, 800, 600);
    e.display.scale_buffer.release();
    present_canvas(e, 0, canvas);
    // Display 1 has no window, and display 0 has no buffer after the release, so neither presents.
    EXPECT_TRUE(platform.presents.empty());
    // Nor anything once the engine is closing.
    resize_scale_buffer(e, 800, 600);
    e.set_quit_requested();
    present_canvas(e, 0, canvas);
    EXPECT_TRUE(platform.presents.empty());
}

TEST_F(Display, OnlyFramesThatChangedSomethingArePresented)
{
    // Object trees and graphics are set up so that draw_display has layers to draw, starting with
    // the root W0.
    ASSERT_EQ(create_object_trees(e), 0);
    ASSERT_EQ(init_graphics(e), 0);
    // One frame: pending attributes, drawing, presenting, then clearing the change marks.
    auto frame = [&] {
        apply_pending_attributes(e);
        EXPECT_EQ(draw_display(e, 0), 0);
        EXPECT_EQ(present_display(e, 0), 0);
        reset_frame_marks(e);
    };
    frame();  // "W0" is new and shown whole
    EXPECT_EQ(platform.presents.size(), 1u);
    frame();
    frame();
    EXPECT_EQ(platform.presents.size(), 1u);

    // A layer that marks its area is shown in the next frame only.
    ObjectNode* node = create_object(e, e.vm.trees.layers.root, "W0/a", false, 1);
    ASSERT_NE(node, nullptr);
    LayerRecord* r = attach_new_record(node);
    ASSERT_TRUE(r && r->image.allocate(8, 8));
    // Marking the area up through the parents is what makes the next frame present; the frame
    // after it has nothing new.
    mark_area_in_parents(node);
    frame();
    frame();
    EXPECT_EQ(platform.presents.size(), 2u);

    // A window of another size needs the picture again, scaled to it.
    display_client_resized(e, 800, 600);
    // A new client size makes the next frame present even with no layer change, now 800 wide.
    frame();
    frame();
    ASSERT_EQ(platform.presents.size(), 3u);
    EXPECT_EQ(platform.presents[2].width, 800);
}

TEST_F(Display, HiddenRootPaintsBlackOnce)
{
    // display_canvas gives no canvas for a display without a visible root.
    e.displays[0].presented = true;
    // With no canvas, the first call paints black once (null pixels) and clears presented, so the
    // second call presents nothing.
    EXPECT_EQ(present_display(e, 0), 0);
    EXPECT_EQ(present_display(e, 0), 0);
    ASSERT_EQ(platform.presents.size(), 1u);
    EXPECT_FALSE(platform.presents[0].has_pixels);
    EXPECT_FALSE(e.displays[0].presented);
    e.set_quit_requested();
    // Once the engine is quitting, present_display returns 1.
    EXPECT_EQ(present_display(e, 0), 1);
}

// ---- window shapes ----

PixelImage shape_picture(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& pixel)
{
    // Builds a w x h picture from a per-pixel callback.
    PixelImage p;
    EXPECT_TRUE(p.allocate(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.set_pixel(x, y, pixel(x, y));
    return p;
}

TEST(WindowShape, RunsOfNonBlackPixelsRowByRow)
{
    // Alpha does not count: a transparent white pixel is part of the shape,
    // an opaque black one is not.
    const PixelImage p = shape_picture(6, 3, [](int32_t x, int32_t y) -> uint32_t {
        if (y == 0)
            return x == 1 || x == 2 || x == 5 ? 0x00FFFFFFu : 0xFF000000u;
        if (y == 1)
            return 0xFF000000u;
        return x == 0 ? 0xFF000001u : x == 3 ? 0xFF010000u : 0xFF000100u;
    });
    // Runs are row, first column and the column past the end. Row 0 has x 1 to 2 and x 5, row 1 is
    // all black, and row 2 is all non-black because each pixel has one colour byte set.
    const auto runs = window_shape_runs(p, MAX_SHAPE_RUNS);
    ASSERT_TRUE(runs);
    const std::vector<ShapeRun> want{{0, 1, 3}, {0, 5, 6}, {2, 0, 6}};
    EXPECT_EQ(*runs, want);
}

TEST(WindowShape, TooManyRunsMakeNoShape)
{
    // Every other pixel of a 2 x rows picture is one run per row.
    for (auto [rows, made] : std::initializer_list<std::pair<int32_t, bool>>{
             {int32_t(MAX_SHAPE_RUNS) - 1, true}, {int32_t(MAX_SHAPE_RUNS), true}, {int32_t(MAX_SHAPE_RUNS) + 1, false}}) {
        SCOPED_TRACE(rows);
        // A white column 0 and a zero column 1 give one run per row, so rows equal runs.
        // MAX_SHAPE_RUNS itself still makes a shape, and one more gives none.
        const PixelImage p = shape_picture(2, rows, [](int32_t x, int32_t) { return x == 0 ? 0xFFFFFFFFu : 0u; });
        const auto runs = window_shape_runs(p, MAX_SHAPE_RUNS);
        EXPECT_EQ(runs.has_value(), made);
        if (runs) {
            EXPECT_EQ(runs->size(), size_t(rows));
        }
    }
}

}  // namespace
}  // namespace zv
