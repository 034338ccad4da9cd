// The line-breaking rule of message text, on its own so that zvtool's
// translation check breaks lines exactly as message output does.
#pragma once

#include <cstdint>

namespace zv {

// Where message output puts the next character: on this line; on this line
// together with the "？" that follows a "！"; or on a new line first, whose
// page test uses the following character's height (NewLine) or this
// character's own (NewLineOwnHeight, before a character that may not end a
// line). `pen_x` and `width` (the layer's) in pixels, `w` the character
// cell width; `character` is a byte or lead × 256 + trail.
enum class LineBreak { Here, Pair, NewLine, NewLineOwnHeight };
LineBreak choose_line_break(int64_t pen_x, int64_t w, int64_t width, bool double_byte, uint16_t character,
                            bool question_follows);
constexpr uint16_t SJIS_QUESTION = 0x8148;  // "？"

}  // namespace zv
