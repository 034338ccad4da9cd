// The engine thread: every window, cursor and box call of the frame thread
// reaches the platform on the main thread, and only the main thread pumps
// the window's events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "shell/shell.h"
#include "vm/scheduler_fixture.h"

namespace zv {
namespace {

// A headless backend that notes which calls arrive on another thread than
// the one that made it. The clock counts the 10 ms sleeps of a task frozen
// while the window is inactive (frame pacing sleeps whole frame periods).
class ThreadCheckingPlatform final : public Platform {
public:
    explicit ThreadCheckingPlatform(std::FILE* out)
        : inner_(create_headless_platform(false, out)), clock_(inner_->clock()), main_(std::this_thread::get_id())
    {
    }

    bool headless() const override { return true; }
    Clock& clock() override { return clock_; }
    DesktopInfo desktop() override { return note("desktop"), inner_->desktop(); }
    bool create_main_window(const WindowOptions& w) override { return note("create"), inner_->create_main_window(w); }
    bool has_main_window() const override { return inner_->has_main_window(); }
    void show_main_window() override { note("show"); }
    void raise_main_window() override { note("raise"); }
    void destroy_main_window() override { note("destroy"), inner_->destroy_main_window(); }
    void post_close() override { note("post_close"), inner_->post_close(); }
    void pump_events(WindowEvents& sink) override
    {
        note("pump");
        // The script has hidden the cursor: the window loses the focus.
        if (cursor_hidden_ && !deactivated_) {
            deactivated_ = true;
            sink.on_active_changed(false);
        }
        // A task is frozen: the player closes the window.
        if (clock_.frozen_waits >= 3 && !closed_) {
            closed_ = true;
            sink.on_close_requested();
        }
        inner_->pump_events(sink);
    }
    std::vector<DisplayMode> display_modes(int index) override { return note("modes"), inner_->display_modes(index); }
    std::vector<MonitorRect> monitors() override { return note("monitors"), inner_->monitors(); }
    int window_monitor() override { return note("monitor"), inner_->window_monitor(); }
    void client_size(int& w, int& h) override { note("client_size"), inner_->client_size(w, h); }
    void set_client_size(int w, int h) override { note("set_client_size"), inner_->set_client_size(w, h); }
    void set_size_limits(int, int, int, int) override { note("limits"); }
    void restore_main_window() override { note("restore"); }
    void set_cursor_visible(bool visible) override
    {
        note(visible ? "cursor shown" : "cursor hidden");
        cursor_hidden_ = !visible;
    }
    bool cursor_position(int& x, int& y) override { return note("cursor_position"), inner_->cursor_position(x, y); }
    bool ask_yes_no(std::string_view c, std::string_view t) override { return note("question"), inner_->ask_yes_no(c, t); }
    void message_box(std::string_view c, std::string_view t) override { note("box"), inner_->message_box(c, t); }
    void show_error_dialog(const ErrorDialogRequest& r) override { note("error"), inner_->show_error_dialog(r); }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(lock_);
        return calls_;
    }
    std::vector<std::string> off_main_thread() const
    {
        std::lock_guard lock(lock_);
        return off_main_;
    }
    int frozen_waits() const { return clock_.frozen_waits; }

private:
    class CountingClock final : public Clock {
    public:
        explicit CountingClock(Clock& inner) : inner_(inner) {}
        uint32_t now_ms() override { return inner_.now_ms(); }
        void sleep_ms(uint32_t ms) override
        {
            if (ms == 10)
                ++frozen_waits;
            inner_.sleep_ms(ms);
        }
        void frame_elapsed(double ms) override { inner_.frame_elapsed(ms); }
        bool is_virtual() const override { return inner_.is_virtual(); }
        std::atomic<int> frozen_waits{0};

    private:
        Clock& inner_;
    };

    void note(const std::string& call)
    {
        std::lock_guard lock(lock_);
        calls_.push_back(call);
        if (std::this_thread::get_id() != main_)
            off_main_.push_back(call);
    }

    std::unique_ptr<Platform> inner_;
    CountingClock clock_;
    const std::thread::id main_;
    mutable std::mutex lock_;
    std::vector<std::string> calls_, off_main_;
    std::atomic<bool> cursor_hidden_{false};
    bool deactivated_ = false, closed_ = false;
};

bool contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(MainThreadPlatform, CallsOfAnotherThreadRunOnTheMainThreadInOrder)
{
    std::FILE* out = std::tmpfile();
    ThreadCheckingPlatform inner{out};
    MainThreadPlatform platform{inner};
    EXPECT_TRUE(platform.on_main_thread());

    std::atomic<bool> done{false};
    bool answer = false;
    std::vector<MonitorRect> monitors;
    std::thread frame([&] {
        EXPECT_FALSE(platform.on_main_thread());
        platform.set_cursor_visible(false);
        answer = platform.ask_yes_no("", "?");
        monitors = platform.monitors();
        platform.show_main_window();
        done = true;
    });
    while (!done)
        platform.run_queued_calls();
    frame.join();
    // A call posted without waiting runs at the next turn.
    platform.run_queued_calls();

    EXPECT_TRUE(inner.off_main_thread().empty()) << inner.off_main_thread().front();
    EXPECT_EQ(inner.calls(), (std::vector<std::string>{"cursor hidden", "question", "monitors", "show"}));
    EXPECT_TRUE(answer);
    EXPECT_EQ(monitors.size(), 1u);

    // The main thread's own calls go straight through.
    platform.raise_main_window();
    EXPECT_EQ(inner.calls().back(), "raise");
    std::fclose(out);
}

// A game on the engine thread hides the cursor, shows its window on the
// first frame and freezes while the window is inactive, until the player
// closes it.
TEST(EngineThread, WindowCursorAndBoxCallsAndPumpingStayOnTheMainThread)
{
    using namespace zv::test;
    w::Project p;
    p.commands = default_commands();
    p.config.engine_thread_mode = 1;
    p.config.show_mode = 1;
    p.variable_count = 1000;
    std::vector<w::Instruction> code{
        ins(91, {num(1, 0)}),  // keep running inactive: off
        ins(50, {num(3, 0)}),  // mouse input off: the cursor hides
    };
    for (int k = 0; k < 100000; ++k)
        code.push_back(wait_frames(1));
    p.scripts = {{0, "main.zvs", 0, code}};
    p.labels = {{"SYSTEM_START", 0, 0}};
    char pattern[] = "/tmp/zvthreadXXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    ASSERT_TRUE(w::write_project(folder, p).ok());

    std::FILE* out = std::tmpfile();
    ThreadCheckingPlatform platform{out};
    Engine e{platform};
    e.files.project_folder = folder;
    e.proc.desktop = e.platform.desktop();
    init_displays(e);
    ASSERT_EQ(load_project_config(e), 0);
    ASSERT_EQ(e.proc.engine_thread_mode, 1);
    set_initial_display_size(e, 640, 480);
    e.displays[0].in_use = true;
    ASSERT_TRUE(e.platform.create_main_window(WindowOptions{}));
    ASSERT_EQ(create_object_trees(e), 0);
    ASSERT_EQ(load_compiled_project(e), 0);
    init_input(e);

    main_loop(e);

    EXPECT_TRUE(platform.off_main_thread().empty()) << ::testing::PrintToString(platform.off_main_thread());
    const auto calls = platform.calls();
    EXPECT_TRUE(contains(calls, "show"));
    EXPECT_TRUE(contains(calls, "cursor hidden"));
    EXPECT_TRUE(contains(calls, "question"));
    EXPECT_GE(platform.frozen_waits(), 3);
    EXPECT_TRUE(e.quit_requested());
    std::fclose(out);
}

}  // namespace
}  // namespace zv
