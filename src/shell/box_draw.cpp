// The look of a box: a caption bar, an icon, the text wrapped to the box's
// width on a white field that scrolls when it is too long, and a row of
// buttons on the right of a grey footer, as a desktop dialog has them.
#include <algorithm>
#include <cmath>

#include "common/sjis.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "shell/menu_layout.h"

namespace zv {

namespace {

constexpr int BOX_FONT_SIZE = 16;
constexpr int CAPTION_FONT_SIZE = 14;
constexpr int BUTTON_FONT_SIZE = 14;
constexpr int LINE_HEIGHT = BOX_FONT_SIZE + 6;
constexpr int CAPTION_HEIGHT = 26;
constexpr int PADDING = 14;
constexpr int ICON_SIZE = 32;
constexpr int BUTTON_HEIGHT = 26;
constexpr int BUTTON_MIN_WIDTH = 84;
constexpr int BUTTON_GAP = 8;
// That is 46 pixels: the 26-pixel button with 10 above and 10 below. layout_box centres the
// buttons with (46 - 26) / 2 = 10.
constexpr int FOOTER_HEIGHT = BUTTON_HEIGHT + 2 * 10;
constexpr int SCROLLBAR_WIDTH = 14;
constexpr int MIN_BOX_WIDTH = 260;

constexpr uint32_t FACE_COLOR = 0xF0F0F0;
constexpr uint32_t FIELD_COLOR = 0xFFFFFF;
constexpr uint32_t TEXT_COLOR = 0x000000;
constexpr uint32_t BORDER = 0x6D6D6D;
constexpr uint32_t CAPTION_COLOR = 0x0078D7;
constexpr uint32_t CAPTION_TEXT = 0xFFFFFF;
constexpr uint32_t TRACK_COLOR = 0xE6E6E6;
constexpr uint32_t THUMB_COLOR = 0xA6A6A6;

// Lines of at most `width` pixels. Line feeds end lines (a CR before one is
// dropped, a tab is a few spaces); a line too long breaks after its last
// space when it has one, else between two characters.
std::vector<std::string> wrap_text(Engine& e, std::string_view text, int width)
{
    std::vector<std::string> lines;
    std::string line;
    int line_width = 0;
    size_t last_space = std::string::npos;  // in `line`, the byte after the space
    auto end_line = [&] {
        lines.push_back(line);
        line.clear();
        line_width = 0;
        last_space = std::string::npos;
    };
    // The text is walked one Shift JIS character at a time, using sjis_char_size, so a two-byte
    // character is never split across lines.
    for (size_t i = 0; i < text.size();) {
        const size_t n = sjis_char_size(text, i);
        std::string ch(text.substr(i, n));
        i += n;
        if (ch == "\r")
            continue;
        if (ch == "\n") {
            end_line();
            continue;
        }
        if (ch == "\t")
            ch = "    ";
        const int w = ui_text_width(e, ch, BOX_FONT_SIZE);
        // The break applies only to a line that is not empty. A single character wider than
        // `width` therefore still gets a line of its own, rather than looping forever.
        if (line_width + w > width && !line.empty()) {
            // A space that overflows the line ends it and is dropped, so no wrapped line starts
            // with a space.
            if (ch == " ") {
                end_line();
                continue;
            }
            // This moves the word after the last space down to the new line. resize(last_space -
            // 1) also removes the space itself. For example, with line "ab cd", last_space is 3:
            // "ab" is kept and "cd" starts the next line. If the space is the line's last
            // character, last_space equals line.size(), and the whole line ends as it is.
            if (last_space != std::string::npos && last_space < line.size()) {
                std::string rest = line.substr(last_space);
                line.resize(last_space - 1);
                end_line();
                line = rest;
                // The carried-over part is measured again because line_width counted the whole old
                // line.
                line_width = ui_text_width(e, line, BOX_FONT_SIZE);
            } else {
                end_line();
            }
        }
        line += ch;
        line_width += w;
        if (ch == " ")
            last_space = line.size();
    }
    // The last line is always pushed. Empty text gives one empty line, and a final line feed gives
    // an empty last line.
    lines.push_back(line);
    return lines;
}

// A round or three-cornered sign with a white mark, as the desktop's
// message boxes show them.
void draw_icon(Engine& e, PixelImage& img, UiRect r, MessageIcon icon)
{
    // The information sign, a blue circle with "i", is the default that Question, Warning and
    // Error change.
    uint32_t color = 0x1E6FD9;
    const char* mark = "i";
    switch (icon) {
    case MessageIcon::None: return;
    case MessageIcon::Information: break;
    case MessageIcon::Question: mark = "?"; break;
    case MessageIcon::Warning: color = 0xE8A800, mark = "!"; break;
    case MessageIcon::Error: color = 0xD8322A, mark = "x"; break;
    }
    // c is the centre on both axes, taken from the width. For a 32-pixel icon, c is 15.5 and the
    // circle's radius c + 0.5 is 16.
    const double c = (r.w - 1) / 2.0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            bool inside;
            if (icon == MessageIcon::Warning) {
                // A triangle standing on its base.
                const double half = (y + 1) * 0.5 * r.w / r.h;
                inside = std::abs(x - c) <= half;
            } else {
                inside = std::hypot(x - c, y - c) <= c + 0.5;
            }
            // The shape is filled one pixel at a time with 1 by 1 rectangles.
            if (inside)
                ui_fill(img, {r.x + x, r.y + y, 1, 1}, color);
        }
    const int size = 22;
    const int w = ui_text_width(e, mark, size);
    // The warning's mark sits 2 pixels above the bottom, in the wide part of the triangle. Other
    // marks are centred vertically.
    const int y = icon == MessageIcon::Warning ? r.y + r.h - size - 2 : r.y + (r.h - size) / 2;
    ui_draw_text(e, img, mark, r.x + (r.w - w) / 2, y, 0xFFFFFF, r.x + r.w, size);
}

}  // namespace

BoxLayout layout_box(Engine& e, const BoxState& b, int width, int height)
{
    BoxLayout l;
    l.line_height = LINE_HEIGHT;
    // A box with an own width, or one laid out with no window width, fills a window of its own.
    const bool own = b.own_width > 0 || width <= 0;
    // A box in the window takes at most 80% of it; a box in a window of its
    // own at most 80% of the desktop.
    int area_w = width, area_h = height;
    if (own) {
        // 1024 by 768 stands in when the desktop size is unknown. With 1280 by 720, the limits
        // become 1024 by 576.
        area_w = b.desktop_width > 0 ? b.desktop_width : 1024;
        area_h = b.desktop_height > 0 ? b.desktop_height : 768;
    }
    const int max_w = std::max(160, area_w * 8 / 10), max_h = std::max(120, area_h * 8 / 10);
    // An icon takes its 32 pixels plus a padding of 14, so 46 in all, or nothing at all.
    const int icon_w = b.icon == MessageIcon::None ? 0 : ICON_SIZE + PADDING;

    int buttons_w = 0;
    std::vector<int> button_widths;
    for (const std::string& label : b.buttons) {
        // Each button is at least 84 wide, otherwise its label plus 24. buttons_w counts a gap
        // after every button, the last one included.
        const int w = std::max(BUTTON_MIN_WIDTH, ui_text_width(e, label, BUTTON_FONT_SIZE) + 24);
        button_widths.push_back(w);
        buttons_w += w + BUTTON_GAP;
    }
    // Wrapping always leaves room for the scroll bar, so the lines do not change when one appears.
    // With max_w 1024 and an icon, that gives 1024 - 28 - 46 - 14 - 4 = 932.
    const int wrap_w = std::max(40, max_w - 2 * PADDING - icon_w - SCROLLBAR_WIDTH - 4);
    l.lines = wrap_text(e, b.text, wrap_w);
    int text_w = 0;
    for (const std::string& line : l.lines)
        text_w = std::max(text_w, ui_text_width(e, line, BOX_FONT_SIZE));
    const int caption_w = ui_text_width(e, b.caption, CAPTION_FONT_SIZE) + 2 * PADDING;
    // The widest of caption, text, buttons and the minimum wins, capped at max_w.
    int box_w = std::max({MIN_BOX_WIDTH, caption_w, text_w + 2 * PADDING + icon_w + 4, buttons_w + 2 * PADDING});
    box_w = std::min(box_w, max_w);

    const int text_h = int(l.lines.size()) * LINE_HEIGHT;
    // For max_h 576, this is 576 - 26 - 46 - 28 = 476 pixels, which fits 21 lines. Longer text
    // scrolls.
    const int room_h = max_h - CAPTION_HEIGHT - FOOTER_HEIGHT - 2 * PADDING;
    l.visible_lines = std::max(1, std::min(int(l.lines.size()), room_h / LINE_HEIGHT));
    l.scrolls = l.visible_lines < int(l.lines.size());
    // The body is at least as tall as the icon, so a one-line box with an icon still shows all of
    // it.
    const int body_h = std::max(l.visible_lines * LINE_HEIGHT, icon_w > 0 ? ICON_SIZE : 0) + 2 * PADDING;
    const int box_h = CAPTION_HEIGHT + body_h + FOOTER_HEIGHT;
    (void)text_h;

    // A box in its own window sits at the origin, since the window is sized to the box. Otherwise
    // it is centred, but never pushed past the top left.
    const int x = own ? 0 : std::max(0, (width - box_w) / 2);
    const int y = own ? 0 : std::max(0, (height - box_h) / 2);
    l.frame = {x, y, box_w, box_h};
    l.caption = {x + 1, y + 1, box_w - 2, CAPTION_HEIGHT - 1};
    const int body_y = y + CAPTION_HEIGHT;
    if (icon_w > 0)
        l.icon = {x + PADDING, body_y + PADDING, ICON_SIZE, ICON_SIZE};
    // The text area starts right of the icon and is exactly as tall as the visible lines.
    l.text = {x + PADDING + icon_w, body_y + PADDING, box_w - 2 * PADDING - icon_w, l.visible_lines * LINE_HEIGHT};
    if (l.scrolls)
        l.scrollbar = {x + box_w - 1 - SCROLLBAR_WIDTH, body_y, SCROLLBAR_WIDTH, body_h};
    l.footer = {x + 1, body_y + body_h, box_w - 2, FOOTER_HEIGHT - 1};
    // The buttons sit at the right of the footer, in their order.
    int bx = x + box_w - PADDING;
    for (int w : button_widths)
        bx -= w + BUTTON_GAP;
    bx += BUTTON_GAP;
    for (int w : button_widths) {
        l.buttons.push_back({bx, l.footer.y + (FOOTER_HEIGHT - BUTTON_HEIGHT) / 2, w, BUTTON_HEIGHT});
        bx += w + BUTTON_GAP;
    }
    return l;
}

// Lays out the topmost box against the current window size, the same layout its key and mouse
// handlers use, so hits match what is drawn. This needs at least one open box.
BoxLayout layout_top_box(Engine& e, const MenuState& m)
{
    int width = 0, height = 0;
    window_size(e, m, width, height);
    return layout_box(e, m.boxes.back(), width, height);
}

void draw_box(Engine& e, PixelImage& img, const BoxState& b, const BoxLayout& l)
{
    ui_fill(img, l.frame, FIELD_COLOR);
    ui_outline(img, l.frame, BORDER);
    ui_fill(img, l.caption, CAPTION_COLOR);
    ui_draw_text(e, img, b.caption, l.caption.x + PADDING - 4, l.caption.y + (l.caption.h - CAPTION_FONT_SIZE) / 2,
                 CAPTION_TEXT, l.caption.x + l.caption.w - 4, CAPTION_FONT_SIZE);
    draw_icon(e, img, l.icon, b.icon);
    // The stored scroll is clamped against this layout, so a scroll left over from a taller layout
    // cannot index past the lines.
    const int first = std::clamp(b.scroll, 0, l.max_scroll());
    const int right = l.text.x + l.text.w;
    for (int i = 0; i < l.visible_lines && first + i < int(l.lines.size()); ++i)
        ui_draw_text(e, img, l.lines[size_t(first + i)], l.text.x, l.text.y + i * LINE_HEIGHT + 3, TEXT_COLOR, right,
                     BOX_FONT_SIZE);
    if (l.scrolls) {
        const UiRect& s = l.scrollbar;
        ui_fill(img, s, TRACK_COLOR);
        const int total = int(l.lines.size());
        // The thumb is proportional, with a 16-pixel floor. For example, a 200-pixel track with 10
        // of 40 lines visible gives 50.
        const int thumb_h = std::max(16, s.h * l.visible_lines / std::max(1, total));
        const int travel = s.h - thumb_h;
        // The thumb moves over the track's spare height in proportion to the first visible line,
        // and sits at the top when there is nothing to scroll.
        const int thumb_y = s.y + (l.max_scroll() > 0 ? travel * first / l.max_scroll() : 0);
        ui_fill(img, {s.x + 3, thumb_y + 2, s.w - 6, thumb_h - 4}, THUMB_COLOR);
    }
    ui_fill(img, l.footer, FACE_COLOR);
    // Only indices present in both the layout and the state are drawn.
    for (size_t i = 0; i < l.buttons.size() && i < b.buttons.size(); ++i) {
        const bool enabled = int(i) != b.disabled;
        UiRect r = l.buttons[i];
        ui_draw_button(e, img, r, b.buttons[i], int(i) == b.focus, enabled, BUTTON_FONT_SIZE);
        // Hover and press show as an inner outline, and only on enabled buttons.
        if (enabled && (int(i) == b.hover || int(i) == b.held))
            ui_outline(img, {r.x + 2, r.y + 2, r.w - 4, r.h - 4}, 0x7EB4EA);
    }
}

}  // namespace zv
