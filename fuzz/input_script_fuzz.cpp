// Fuzzes the --input event file parser: any text either names one bad line
// that exists, with a short reason, or gives events that are all in range
// and sorted by frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/keys.h"
#include "shell/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zv::InputScript s = zv::parse_input_script(text);
    if (s.error) {
        // Lines are the newlines plus one, so "a\nb\n" counts 3, and an error on the empty line
        // after the last newline is still in range.
        const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
        // A failed parse must return no events at all, not even the ones read before the bad line.
        if (s.error->line < 1 || s.error->line > lines || s.error->reason.empty() || s.error->reason.size() > 200 ||
            !s.events.empty())
            std::abort();
        return 0;
    }
    using K = zv::InputEvent::Kind;
    for (size_t i = 0; i < s.events.size(); ++i) {
        const zv::InputEvent& ev = s.events[i];
        // Frames start at 1 and never go down; equal frames in a row pass, so several events may
        // share a frame.
        if (ev.frame < 1 || (i > 0 && s.events[i - 1].frame > ev.frame))
            std::abort();
        switch (ev.kind) {
        case K::Key:
            // Code 13 is accepted even where the key table gives no entry for it.
            if (!zv::key_by_virtual_key(ev.code) && ev.code != 13)
                std::abort();
            break;
        case K::MouseButton:
            if (ev.code != 1 && ev.code != 2 && ev.code != 4)
                std::abort();
            break;
        case K::MouseMove:
            if (ev.x < -(1 << 20) || ev.x > (1 << 20) || ev.y < -(1 << 20) || ev.y > (1 << 20))
                std::abort();
            break;
        case K::Wheel:
            if (ev.x < -1000 || ev.x > 1000)
                std::abort();
            break;
        case K::PadButton:
            // The pad number is limited to 0..15, and x must index the list from pad_buttons().
            if (ev.code < 0 || ev.code > 15 || ev.x < 0 || size_t(ev.x) >= zv::pad_buttons().size())
                std::abort();
            break;
        case K::PadAxis:
            // x picks one of two axes, and y stays in 0..65535, the full range of an unsigned
            // 16-bit value.
            if (ev.code < 0 || ev.code > 15 || (ev.x != 0 && ev.x != 1) || ev.y < 0 || ev.y > 0xFFFF)
                std::abort();
            break;
        default:
            std::abort();
        }
    }
    return 0;
}
