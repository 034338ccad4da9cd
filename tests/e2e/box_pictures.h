// Finds a box the engine drew in a window picture and measures its parts:
// the blue caption bar, the white text field, the grey footer with its
// buttons, and the ink of the glyphs in each.
#pragma once

#include "graphics/pixel/pixel_buffer.h"

namespace zv::test {

struct BoxPicture {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;  // the caption bar's left and top, the box's size
    int caption_ink = 0;  // light pixels of the caption's glyphs
    int text_ink = 0;     // dark pixels of the text's glyphs
    int buttons = 0;
    bool icon = false;
};

inline uint32_t rgb_of(const PixelImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

inline BoxPicture find_box(const PixelImage& img)
{
    constexpr uint32_t CAPTION = 0x0078D7, FIELD = 0xFFFFFF, FOOTER = 0xF0F0F0, BUTTON = 0xE1E1E1;
    BoxPicture b;
    // The caption bar: the first row with a long run of its blue.
    for (int y = 0; y < img.height && !b.found; ++y)
        for (int x = 0; x < img.width; ++x) {
            int run = 0;
            while (x + run < img.width && rgb_of(img, x + run, y) == CAPTION)
                ++run;
            if (run >= 100) {
                b.found = true;
                b.x = x, b.y = y, b.width = run + 2;
                break;
            }
            x += run;
        }
    if (!b.found)
        return b;
    // Down the left edge inside the frame: caption, field, footer, border.
    const int cx = b.x + 2;
    int y = b.y;
    while (y < img.height && rgb_of(img, cx, y) != FIELD)
        ++y;
    const int field_top = y;
    while (y < img.height && rgb_of(img, cx, y) == FIELD)
        ++y;
    const int footer_top = y;
    while (y < img.height && rgb_of(img, cx, y) == FOOTER)
        ++y;
    b.height = y - b.y + 1;
    for (int py = b.y; py < field_top; ++py)
        for (int px = b.x; px < b.x + b.width - 2; ++px)
            b.caption_ink += (rgb_of(img, px, py) >> 16) > 0x80;
    for (int py = field_top; py < footer_top; ++py)
        for (int px = b.x; px < b.x + b.width - 2; ++px) {
            const uint32_t c = rgb_of(img, px, py);
            b.text_ink += (c & 0xFF) < 0x80;
            b.icon = b.icon || c == 0x1E6FD9 || c == 0xE8A800 || c == 0xD8322A;
        }
    // Along a row through the buttons, above their labels.
    const int row = footer_top + 10 + 3;
    for (int px = b.x; px < b.x + b.width - 2 && row < img.height; ++px) {
        int run = 0;
        while (px + run < img.width && rgb_of(img, px + run, row) == BUTTON)
            ++run;
        if (run >= 40)
            ++b.buttons;
        px += run;
    }
    return b;
}

}  // namespace zv::test
