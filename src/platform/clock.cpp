#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace zv {

namespace {

class RealClock final : public Clock {
public:
    uint32_t now_ms() override
    {
        auto d = std::chrono::steady_clock::now().time_since_epoch();
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Advances only when the frame pacer says a frame's time has passed (by
// the whole milliseconds it would have slept), so a headless run gives the
// same times on every machine. Sleeping elsewhere takes no time.
class VirtualClock final : public Clock {
public:
    uint32_t now_ms() override { return uint32_t(uint64_t(elapsed_)); }
    void sleep_ms(uint32_t) override {}
    void frame_elapsed(double period_ms) override { elapsed_ += period_ms; }
    bool is_virtual() const override { return true; }

private:
    double elapsed_ = 0;
};

}  // namespace

std::unique_ptr<Clock> create_real_clock() { return std::make_unique<RealClock>(); }
std::unique_ptr<Clock> create_virtual_clock() { return std::make_unique<VirtualClock>(); }

}  // namespace zv
