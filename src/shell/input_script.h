// Scripted input for --input: a text file of events, each for one frame,
// that reach the engine through the same calls as the window's events.
//
//   # comment
//   30 key down Return          SDL key name (or letter, digit), any case
//   31 key up return
//   40 mouse move 320 240       logical coordinates of the main display
//   41 mouse down left          left, right or middle
//   42 wheel -1                 notches, forward positive
//   50 pad 0 down a             controller button name (dpup ... too)
//   51 pad 0 axis x 0           joystick range 0..65535, centre 32767
//   60 text "山田 太郎"          UTF-8 text typed into the open dialog, as an
//                               input method commits it (\" and \\ escape)
//   61 menu 1001                choose the item with that command id from
//                               the open pop-up or the menu bar
//   62 dismiss                  close the open pop-up, dialog or box (Cancel,
//                               No, or the box's one button)
//   63 close                    the player closes the main window (its close
//                               box), which may ask the close question
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zv {

struct InputEvent {
    enum class Kind : uint8_t { Key, MouseMove, MouseButton, Wheel, PadButton, PadAxis, Text, Menu, Dismiss, Close };
    int64_t frame = 0;  // delivered before run_frame of this frame (1 is the first)
    Kind kind = Kind::Key;
    bool down = false;
    // Key: the virtual-key code. MouseButton: 1 left, 2 right, 4 middle.
    // PadButton, PadAxis: the pad number.
    int32_t code = 0;
    // MouseMove: the point. Wheel: x is the notches. PadButton: x is the
    // index into pad_buttons(). PadAxis: x is 0 for X, 1 for Y, y the value.
    int32_t x = 0, y = 0;
    // Menu: the command id. Text: the UTF-8 text.
    int64_t id = 0;
    std::string text;
};

struct InputScriptError {
    size_t line = 0;  // from 1
    std::string reason;
};

struct InputScript {
    std::vector<InputEvent> events;  // sorted by frame, file order kept within a frame
    std::optional<InputScriptError> error;
};

// Parses the whole text; the first bad line stops it with its error.
InputScript parse_input_script(std::string_view text);

// Reads and parses the file at `path` (at most 16 MiB). The error message is
// "PATH:LINE: reason", or "PATH: reason" when the file cannot be read.
Result<std::vector<InputEvent>> read_input_script(const std::string& path);

}  // namespace zv
