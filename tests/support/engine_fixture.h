// A headless engine for unit tests. What its platform shows (boxes,
// questions, error dialogs) is written to a temporary file the test reads,
// and the code of every error dialog is recorded as it is shown.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "engine/engine.h"

namespace zv::test {

// The headless platform on a virtual clock, with its output captured.
class HeadlessCapture {
    // Made before the platform, which writes and reports into them.
    std::FILE* out_;
    long read_up_to_ = 0;
    std::vector<int> error_codes_;

public:
    std::unique_ptr<Platform> platform;

    HeadlessCapture();
    ~HeadlessCapture();
    // The platform is told where to record, so the capture stays in place.
    HeadlessCapture(const HeadlessCapture&) = delete;
    HeadlessCapture& operator=(const HeadlessCapture&) = delete;

    // Everything the platform wrote, in UTF-8.
    std::string output();
    // What it wrote since the last call of this function.
    std::string new_output();
    // The codes of the error dialogs shown, in order.
    const std::vector<int>& error_codes() const { return error_codes_; }
    // Whether a dialog with `code` was shown.
    bool reported(int code) const;
};

// An engine on a captured headless platform. Only the first coded error of
// a run opens its dialog; allow_next_report() lets the next one show too.
class EngineFixture : public HeadlessCapture {
public:
    Engine e{*platform};

    // The reports shown so far: every dialog and box, as the player would
    // read them.
    std::string reports() { return output(); }
    void allow_next_report() { e.vm.errors.error_dialog_shown = false; }
};

}  // namespace zv::test
