// Drawing the engine's window furniture: the menu bar above the game's
// picture, open menus and the input and comment dialogs, in the look of a
// classic desktop program, with the desktop's sans-serif Japanese face.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/sjis.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "graphics/image/image.h"
#include "shell/display.h"
#include "platform/files.h"
#include "shell/menu_layout.h"

namespace zv {

namespace {

// Colours are 0xRRGGBB without alpha. fill adds an opaque alpha byte itself, and draw_text passes
// them through CharacterStyle.
constexpr uint32_t FACE_COLOR = 0xF0F0F0;
constexpr uint32_t TEXT_COLOR = 0x000000;
constexpr uint32_t GREY_TEXT = 0x6D6D6D;
constexpr uint32_t HIGHLIGHT = 0x3399FF;
constexpr uint32_t HIGHLIGHT_TEXT = 0xFFFFFF;
constexpr uint32_t MENU_BORDER = 0x979797;
constexpr uint32_t SEPARATOR = 0xA0A0A0;
constexpr uint32_t BAR_LINE = 0xD7D7D7;
constexpr uint32_t CAPTION = 0x0078D7;
constexpr uint32_t EDIT_BORDER = 0x7A7A7A;
constexpr uint32_t BUTTON_FACE = 0xE1E1E1;
constexpr uint32_t BUTTON_BORDER = 0xADADAD;
constexpr uint32_t COMPOSING = 0xFFF4C0;

// The face menus and dialogs use: the desktop's proportional gothic, the
// first Japanese face when it is missing.
int32_t ui_face(const Engine& e)
{
    // Font names are held in Shift-JIS, so the wanted name is converted before comparing.
    const std::string wanted = utf8_to_sjis("ＭＳ Ｐゴシック");
    for (size_t i = 0; i < e.text.fonts.size(); ++i)
        if (e.text.fonts[i].name == wanted)
            return int32_t(i);
    // Otherwise the first face whose non_japanese is 0 is used; with none, face 0.
    for (size_t i = 0; i < e.text.fonts.size(); ++i)
        if (e.text.fonts[i].non_japanese == 0)
            return int32_t(i);
    return 0;
}

// The characters of Shift-JIS text, one byte or lead × 256 + trail.
template <typename F>
void each_character(std::string_view s, F f)
{
    for (size_t i = 0; i < s.size(); ++i) {
        uint16_t c = uint8_t(s[i]);
        // A lead byte at the very end of the text has no trail byte and is passed on alone as a
        // one-byte value.
        if (is_sjis_lead(uint8_t(c)) && i + 1 < s.size())
            c = uint16_t(c << 8 | uint8_t(s[++i]));
        f(c);
    }
}

// The advance of a character in the UI face: a full cell for a two-byte
// character, half a cell in a fixed-pitch face; in a proportional face a
// one-byte character takes its own ink and one pixel, so that Latin words
// are not spread out, and a space a third of the cell.
int character_width(Engine& e, uint16_t c, int size = MENU_FONT_SIZE)
{
    // Without a glyph source or fonts the widths are estimated: at size 12 a two-byte character is
    // 12 wide and a one-byte one 6.
    if (!e.text.source || e.text.fonts.empty())
        return c > 0xFF ? size : size / 2;
    if (c > 0xFF)
        return size;
    const int32_t face = ui_face(e);
    if (e.text.fonts[size_t(face)].pitch == 0)
        return size / 2;
    const Glyph* g = e.text.cache.get(*e.text.source, size_t(face), c, size, true, false);
    if (!g)
        return size / 2;
    // A negative rightmost means the glyph has no ink, as for a space: at size 12 that is max(2,
    // 4) = 4. Otherwise, a glyph whose rightmost ink is at 20 in the fourfold bitmap is 20 / 4 + 2
    // = 7 wide, and never wider than size.
    if (g->rightmost < 0)
        return std::max(2, size / 3);
    // The antialiased glyph is drawn from a bitmap four times the size.
    return std::min(size, g->rightmost / 4 + 2);
}

void fill(PixelImage& img, UiRect r, uint32_t rgb)
{
    // Clips the rectangle to the image, so a rectangle partly outside draws only its visible part.
    // One with zero or negative width or height draws nothing.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, img.width), y1 = std::min(r.y + r.h, img.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            img.set_pixel(x, y, 0xFF000000u | rgb);
}

void outline(PixelImage& img, UiRect r, uint32_t rgb)
{
    // Four one-pixel edges; each corner is covered by two of them.
    fill(img, {r.x, r.y, r.w, 1}, rgb);
    fill(img, {r.x, r.y + r.h - 1, r.w, 1}, rgb);
    fill(img, {r.x, r.y, 1, r.h}, rgb);
    fill(img, {r.x + r.w - 1, r.y, 1, r.h}, rgb);
}

// Integer blend: alpha 255 gives `over` and 0 gives `under`. With under 0, over 255 and alpha 128
// it gives 32640 / 255 = 128.
uint8_t mix(uint8_t under, uint8_t over, unsigned alpha) { return uint8_t((under * (255 - alpha) + over * alpha) / 255); }

// Draws Shift-JIS text with its top-left corner at (x, y), cut at
// `right`; returns the x after the last character.
int draw_text(Engine& e, PixelImage& img, std::string_view sjis, int x, int y, uint32_t rgb, int right,
              int size = MENU_FONT_SIZE)
{
    if (!e.text.source || e.text.fonts.empty())
        return x;
    const int32_t face = ui_face(e);
    PixelImage cell;
    // The scratch cell is twice the size on each side, but only its top-left size × size square is
    // copied out.
    if (!cell.allocate(size * 2, size * 2))
        return x;
    CharacterStyle style;
    style.color_1 = style.color_2 = rgb;
    style.size = style.height = size;
    style.antialias = true;
    each_character(sjis, [&](uint16_t c) {
        const int w = character_width(e, c, size);
        // A character that would cross `right` is skipped and does not advance x.
        if (x + w > right)
            return;
        const Glyph* g = e.text.cache.get(*e.text.source, size_t(face), c, size, true, false);
        // A character with no glyph is not drawn but still advances by its width, so the drawn
        // text and ui_text_width agree.
        if (g) {
            cell.clear();
            draw_glyph(*g, style, 0, 0, cell);
            for (int cy = 0; cy < size; ++cy)
                for (int cx = 0; cx < size; ++cx) {
                    const int px = x + cx, py = y + cy;
                    if (px < 0 || py < 0 || px >= img.width || py >= img.height)
                        continue;
                    const uint8_t* s = cell.row(cy) + size_t(cx) * 4;
                    // Fully transparent pixels of the glyph leave the destination untouched.
                    if (s[3] == 0)
                        continue;
                    uint8_t* d = img.row(py) + size_t(px) * 4;
                    for (int k = 0; k < 3; ++k)
                        d[k] = mix(d[k], s[k], s[3]);
                    // Text drawn where nothing was (the overlay) brings its
                    // own coverage.
                    d[3] = std::max(d[3], s[3]);
                }
        }
        x += w;
    });
    return x;
}

void draw_check(PixelImage& img, int x, int y, uint32_t rgb)
{
    // A tick: down-right for three pixels, then up-right for five.
    for (int i = 0; i < 3; ++i)
        fill(img, {x + i, y + 3 + i, 1, 2}, rgb);
    for (int i = 0; i < 5; ++i)
        fill(img, {x + 3 + i, y + 4 - i, 1, 2}, rgb);
}

void draw_arrow(PixelImage& img, int x, int y, uint32_t rgb)
{
    // Column i starts i pixels down and is 7 − 2i tall, giving columns of 7, 5, 3 and 1. The
    // result is a right-pointing triangle 4 wide and 7 high, centred on y + 3.
    for (int i = 0; i < 4; ++i)
        fill(img, {x + i, y + i, 1, 7 - 2 * i}, rgb);
}

void draw_menu(Engine& e, PixelImage& img, const BuiltMenu& menu, const LaidOutMenu& lm, int highlight)
{
    fill(img, lm.frame, FACE_COLOR);
    outline(img, lm.frame, MENU_BORDER);
    // Stops at the shorter of the item list and the rectangle list, so a layout made for fewer
    // items never indexes past its rectangles.
    for (size_t i = 0; i < menu.items.size() && i < lm.items.size(); ++i) {
        const BuiltMenuItem& item = menu.items[i];
        const UiRect r = lm.items[i];
        if (item.separator) {
            fill(img, {r.x + 2, r.y + r.h / 2, r.w - 4, 1}, SEPARATOR);
            continue;
        }
        // highlight is an item index; -1, or any value matching no item, lights none.
        const bool lit = int(i) == highlight;
        if (lit)
            fill(img, r, HIGHLIGHT);
        const uint32_t ink = !item.enabled ? GREY_TEXT : lit ? HIGHLIGHT_TEXT : TEXT_COLOR;
        // The check mark sits 6 pixels in and the text starts at 22. The text stops 16 pixels
        // before the right edge, leaving room for the submenu arrow drawn 12 pixels from it.
        if (item.checked)
            draw_check(img, r.x + 6, r.y + 5, ink);
        draw_text(e, img, item.text, r.x + 22, r.y + (r.h - MENU_FONT_SIZE) / 2, ink, r.x + r.w - 16);
        if (item.submenu >= 0)
            draw_arrow(img, r.x + r.w - 12, r.y + (r.h - 7) / 2, ink);
    }
}

void draw_bar(Engine& e, PixelImage& img, const MenuState& m, const LaidOutMenu& lm)
{
    fill(img, lm.frame, FACE_COLOR);
    // A one-pixel line along the bar's bottom row.
    fill(img, {lm.frame.x, lm.frame.y + lm.frame.h - 1, lm.frame.w, 1}, BAR_LINE);
    const BuiltMenu& bar = m.groups[MENU_BAR_GROUP].menus[0];
    // highlight[0] names a bar title only in Bar mode; in any other mode no title is lit.
    const int lit = m.mode == MenuMode::Bar && !m.highlight.empty() ? m.highlight[0] : -1;
    for (size_t i = 0; i < bar.items.size() && i < lm.items.size(); ++i) {
        const BuiltMenuItem& item = bar.items[i];
        const UiRect r = lm.items[i];
        if (item.separator)
            continue;
        if (int(i) == lit)
            fill(img, r, HIGHLIGHT);
        const uint32_t ink = !item.enabled ? GREY_TEXT : int(i) == lit ? HIGHLIGHT_TEXT : TEXT_COLOR;
        // The text starts 7 pixels in, matching the 14 pixels of padding layout_menus adds to each
        // title's width.
        draw_text(e, img, item.text, r.x + 7, r.y + (r.h - MENU_FONT_SIZE) / 2, ink, r.x + r.w);
    }
}

void draw_button(Engine& e, PixelImage& img, UiRect r, std::string_view sjis, bool focused, bool enabled = true,
                 int size = MENU_FONT_SIZE)
{
    fill(img, r, BUTTON_FACE);
    // A focused button gets a two-pixel border in the caption colour; an unfocused one gets a
    // single grey line.
    outline(img, r, focused ? CAPTION : BUTTON_BORDER);
    if (focused)
        outline(img, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, CAPTION);
    const int w = ui_text_width(e, sjis, size);
    draw_text(e, img, sjis, r.x + (r.w - w) / 2, r.y + (r.h - size) / 2, enabled ? TEXT_COLOR : GREY_TEXT, r.x + r.w,
              size);
}

// The dialog: caption, prompt, the edit field's lines and the buttons.
void draw_dialog(Engine& e, PixelImage& img, const DialogState& d, const DialogLayout& l)
{
    fill(img, l.frame, FACE_COLOR);
    outline(img, l.frame, MENU_BORDER);
    fill(img, l.caption, CAPTION);
    draw_text(e, img, d.title, l.caption.x + 6, l.caption.y + (l.caption.h - MENU_FONT_SIZE) / 2, HIGHLIGHT_TEXT,
              l.caption.x + l.caption.w - 4);
    // Only the input dialog has a prompt; the comment dialog's layout leaves its prompt rectangle
    // zero-sized.
    if (l.prompt.w > 0) {
        const int w = ui_text_width(e, d.prompt);
        const int x = l.prompt.x + std::max(0, (l.prompt.w - w) / 2);
        draw_text(e, img, d.prompt, x, l.prompt.y + 2, TEXT_COLOR, l.prompt.x + l.prompt.w);
    }
    fill(img, l.edit, 0xFFFFFF);
    outline(img, l.edit, d.focus == 0 ? CAPTION : EDIT_BORDER);
    const int right = l.edit.x + l.edit.w - 3;
    int x = l.edit.x + 3, y = l.edit.y + 4;
    // The comment dialog's text starts 4 pixels below the field's top. The input dialog's single
    // line is centred vertically in the field.
    const bool multi_line = d.kind == DialogKind::Comment;
    if (!multi_line)
        y = l.edit.y + (l.edit.h - MENU_FONT_SIZE) / 2;
    // The text, with what the input method composes shown at the caret on
    // a light background, and the caret after it.
    const size_t caret = std::min(d.caret, d.text.size());
    // The composition is held as UTF-8 and is converted so it can be drawn and measured like the
    // rest of the text.
    const std::string composing = d.composing.empty() ? std::string() : utf8_to_sjis(d.composing);
    const int composing_width = composing.empty() ? 0 : ui_text_width(e, composing);
    int caret_x = x, caret_y = y;
    // Draws the composition at the given point on a light background, with an underline one pixel
    // below the text, limited to the room left before `right`. It records the caret after the
    // composition, or at the point itself when nothing is being composed.
    auto draw_at_caret = [&](int at_x, int at_y) {
        if (!composing.empty()) {
            const int w = std::min(composing_width, right - at_x);
            fill(img, {at_x, at_y - 1, w, MENU_FONT_SIZE + 2}, COMPOSING);
            fill(img, {at_x, at_y + MENU_FONT_SIZE + 1, w, 1}, TEXT_COLOR);
            at_x = draw_text(e, img, composing, at_x, at_y, TEXT_COLOR, right);
        }
        caret_x = at_x;
        caret_y = at_y;
        return at_x;
    };
    const std::string_view text = d.text;
    if (multi_line) {
        // Lines are split at "\r\n" and each steps MENU_FONT_SIZE + 3 pixels down. The loop ends
        // after the last piece, which has no line break after it.
        for (size_t start = 0;; y += MENU_FONT_SIZE + 3) {
            const size_t end = text.find("\r\n", start);
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            int lx = l.edit.x + 3;
            // The caret belongs to the line whose span includes it, end included, so a caret just
            // before "\r\n" shows at the end of that line. That line is drawn in two parts around
            // the composition.
            if (caret >= start && caret <= stop) {
                lx = draw_text(e, img, text.substr(start, caret - start), lx, y, TEXT_COLOR, right);
                lx = draw_at_caret(lx, y);
                draw_text(e, img, text.substr(caret, stop - caret), lx, y, TEXT_COLOR, right);
            } else {
                draw_text(e, img, text.substr(start, stop - start), lx, y, TEXT_COLOR, right);
            }
            if (end == std::string_view::npos)
                break;
            // Skips both bytes of the line break.
            start = end + 2;
        }
    } else {
        // A line too long for the field scrolls so that the caret shows.
        std::string_view before = text.substr(0, caret);
        // Whole characters are dropped from the front of the text before the caret until it, plus
        // the composition, fits 20 pixels short of the right edge. The dropped part is not drawn,
        // which scrolls the line left.
        while (!before.empty() && x + ui_text_width(e, before) + composing_width > right - 20) {
            before.remove_prefix(sjis_char_size(before, 0));
        }
        // Selected text is drawn whole from the field's start, without scrolling or composition,
        // and the caret is not drawn.
        if (d.selected) {
            // The selected text, white on the highlight.
            const int w = std::min(ui_text_width(e, text), right - x);
            fill(img, {x, y - 2, w, MENU_FONT_SIZE + 4}, HIGHLIGHT);
            draw_text(e, img, text, x, y, HIGHLIGHT_TEXT, right);
        } else {
            x = draw_text(e, img, before, x, y, TEXT_COLOR, right);
            x = draw_at_caret(x, y);
            draw_text(e, img, text.substr(caret), x, y, TEXT_COLOR, right);
        }
    }
    // The caret shows only while the edit field has focus (0) and nothing is selected.
    if (d.focus == 0 && !d.selected)
        fill(img, {caret_x, caret_y - 1, 1, MENU_FONT_SIZE + 2}, TEXT_COLOR);
    // In the single-line dialog OK is also drawn as focused while the edit field has focus; the
    // comment dialog does not do this.
    draw_button(e, img, l.ok, "OK", d.focus == 1 || (d.focus == 0 && !multi_line));
    if (l.has_cancel)
        draw_button(e, img, l.cancel, utf8_to_sjis("ｷｬﾝｾﾙ"), d.focus == 2);
}

// The game's picture as the window shows it, at the presentation size.
void place_game_picture(Engine& e, PixelImage& out, int top)
{
    // Without a canvas or pixels for display 0, nothing is drawn and the cleared image stays.
    const PixelImage* canvas = display_canvas(e, 0);
    if (!canvas || !canvas->pixels)
        return;
    const DisplayState& s = e.display;
    PixelImage shown;
    if (!presented_picture(e, *canvas, shown))
        return;
    const PixelImage* picture = &shown;
    // The picture sits at the view offset, moved down by `top` for an attached bar.
    const int ox = s.view_x, oy = top + s.view_y;
    for (int y = 0; y < picture->height; ++y) {
        const int ty = oy + y;
        if (ty < 0 || ty >= out.height)
            continue;
        // Clips horizontally: x0 skips columns left of the window when ox is negative, and x1
        // stops at the window's right edge. With ox = -10, a picture 640 wide and a window 600
        // wide, x0 = 10 and x1 = min(640, 610) = 610, so 600 columns land from x 0.
        const int x0 = std::max(0, -ox), x1 = std::min(picture->width, out.width - ox);
        if (x0 >= x1)
            continue;
        // Rows are copied as raw 4-byte pixels, alpha included; window_picture makes the alpha
        // opaque afterwards.
        std::memcpy(out.row(ty) + size_t(ox + x0) * 4, picture->row(y) + size_t(x0) * 4, size_t(x1 - x0) * 4);
    }
}

}  // namespace

// In full screen no room is reserved, and the bar, when shown, lies over the picture.
int top_inset(const Engine& e, const MenuState& m) { return m.bar_attached && !e.display.full_screen ? MENU_BAR_HEIGHT : 0; }

void window_size(Engine& e, const MenuState& m, int& width, int& height)
{
    // A box in a window of its own fills that window.
    if (!m.boxes.empty() && m.boxes.back().own_width > 0) {
        width = m.boxes.back().own_width;
        height = m.boxes.back().own_height;
        return;
    }
    // The engine's record of the client area, not the platform's: this runs
    // under the menu lock, where waiting for the main thread could deadlock.
    int w = e.display.client_width, h = e.display.client_height;
    // A client size of zero or less falls back to display 0's size.
    if (w <= 0 || h <= 0) {
        w = int(e.displays[0].width);
        h = int(e.displays[0].height);
    }
    width = std::clamp(w, 1, int(MAX_IMAGE_SIDE));
    // The bar's inset is added to the height before clamping. A 640×480 client with an attached
    // bar outside full screen gives 640 × (480 + MENU_BAR_HEIGHT); each side stays within
    // 1..MAX_IMAGE_SIDE.
    height = std::clamp(h + top_inset(e, m), 1, int(MAX_IMAGE_SIDE));
}

int ui_text_width(Engine& e, std::string_view sjis) { return ui_text_width(e, sjis, MENU_FONT_SIZE); }

int ui_text_width(Engine& e, std::string_view sjis, int size)
{
    int w = 0;
    each_character(sjis, [&](uint16_t c) { w += character_width(e, c, size); });
    return w;
}

void ui_fill(PixelImage& img, UiRect r, uint32_t rgb) { fill(img, r, rgb); }

void ui_outline(PixelImage& img, UiRect r, uint32_t rgb) { outline(img, r, rgb); }

int ui_draw_text(Engine& e, PixelImage& img, std::string_view sjis, int x, int y, uint32_t rgb, int right, int size)
{
    return draw_text(e, img, sjis, x, y, rgb, right, size);
}

void ui_draw_button(Engine& e, PixelImage& img, UiRect r, std::string_view sjis, bool focused, bool enabled, int size)
{
    draw_button(e, img, r, sjis, focused, enabled, size);
}

MenuLayout layout_menus(Engine& e, const MenuState& m)
{
    MenuLayout out;
    int width = 0, height = 0;
    window_size(e, m, width, height);
    // In Popup mode the chain's menus come from the pop-up's group, otherwise from the menu bar's
    // group.
    const MenuGroup& g = m.groups[m.mode == MenuMode::Popup ? m.mode_group : MENU_BAR_GROUP];
    auto lay_menu = [&](const BuiltMenu& menu, int x, int y) {
        LaidOutMenu lm;
        // A menu is at least 100 wide. Each item can widen it to its text plus 22 for the check
        // column and 30 for the arrow and margin. The starting height of 4 is the 2-pixel border
        // above and below the items.
        int w = 100, h = 4;
        for (const BuiltMenuItem& item : menu.items) {
            w = std::max(w, ui_text_width(e, item.text) + 22 + 30);
            h += item.separator ? MENU_SEPARATOR_HEIGHT : MENU_ITEM_HEIGHT;
        }
        // A menu that would leave the window is moved back inside.
        x = std::max(0, std::min(x, width - w));
        y = std::max(0, std::min(y, height - h));
        lm.frame = {x, y, w, h};
        // Items sit 2 pixels inside the frame on each side, within the outline.
        int iy = y + 2;
        for (const BuiltMenuItem& item : menu.items) {
            const int ih = item.separator ? MENU_SEPARATOR_HEIGHT : MENU_ITEM_HEIGHT;
            lm.items.push_back({x + 2, iy, w - 4, ih});
            iy += ih;
        }
        return lm;
    };
    // In full screen the bar shows only when revealed, or while it is in use in Bar mode.
    const bool bar_shown = m.bar_attached && (!e.display.full_screen || m.bar_revealed || m.mode == MenuMode::Bar);
    const MenuGroup& bar_group = m.groups[MENU_BAR_GROUP];
    if (bar_shown && !bar_group.menus.empty()) {
        out.has_bar = true;
        out.bar.frame = {0, 0, width, MENU_BAR_HEIGHT};
        int x = 2;
        for (const BuiltMenuItem& item : bar_group.menus[0].items) {
            // A separator takes 6 pixels; a title takes its text plus 7 on each side.
            const int w = item.separator ? 6 : ui_text_width(e, item.text) + 14;
            out.bar.items.push_back({x, 1, w, MENU_BAR_HEIGHT - 3});
            x += w;
        }
    }
    for (size_t level = 0; level < m.chain.size(); ++level) {
        const int slot = m.chain[level];
        // In Bar mode, level 0 of the chain is the bar itself. Its layout is copied so that
        // out.menus[level] keeps lining up with chain[level].
        if (m.mode == MenuMode::Bar && level == 0) {
            out.menus.push_back(out.bar);
            continue;
        }
        // An invalid slot ends the chain. Later levels are not laid out, and draw_furniture draws
        // only the levels that were.
        if (slot < 0 || size_t(slot) >= g.menus.size())
            break;
        int x = 0, y = 0;
        if (level == 0) {
            x = m.popup_x_open;
            // The pop-up's opening point is in picture coordinates; adding the bar's inset turns
            // it into window coordinates.
            y = m.popup_y_open + top_inset(e, m);
        } else {
            const LaidOutMenu& parent = out.menus[level - 1];
            const int h = m.highlight[level - 1];
            // A submenu opens from its parent's highlighted item; with none highlighted, the chain
            // stops there.
            if (h < 0 || size_t(h) >= parent.items.size())
                break;
            const UiRect r = parent.items[size_t(h)];
            // The first menu under the bar drops from its title. Deeper menus open to the right of
            // the parent item, 2 pixels higher, so their first item (2 below the frame's top)
            // lines up with the parent item.
            if (m.mode == MenuMode::Bar && level == 1) {
                x = r.x;
                y = MENU_BAR_HEIGHT;
            } else {
                x = r.x + r.w;
                y = r.y - 2;
            }
        }
        out.menus.push_back(lay_menu(g.menus[size_t(slot)], x, y));
    }
    return out;
}

DialogLayout layout_dialog(Engine& e, const MenuState& m)
{
    DialogLayout l;
    int width = 0, height = 0;
    window_size(e, m, width, height);
    const bool comment = m.dialog.kind == DialogKind::Comment;
    // The dialogs' sizes in dialog units, turned into pixels for the menu font.
    const int w = comment ? 435 : 233, body = comment ? 162 : 137, caption = 22;
    // Centres the dialog in the window, keeping its corner at 0 or more when the window is smaller
    // than the dialog.
    const int x = std::max(0, (width - w) / 2), y = std::max(0, (height - body - caption) / 2);
    l.frame = {x, y, w, body + caption};
    l.caption = {x + 1, y + 1, w - 2, caption};
    const int by = y + caption;
    // Only the comment dialog has a Cancel button; the input dialog has a prompt area above a
    // one-line field.
    if (comment) {
        l.edit = {x + 10, by + 10, 414, 108};
        l.ok = {x + 135, by + 130, 75, 23};
        l.cancel = {x + 225, by + 130, 75, 23};
        l.has_cancel = true;
    } else {
        l.prompt = {x + 10, by + 11, 212, 39};
        l.edit = {x + 10, by + 67, 212, 23};
        l.ok = {x + 77, by + 102, 75, 23};
    }
    return l;
}

namespace {

// Halves the brightness of what lies under an open box; where nothing was
// drawn (the overlay over the game's picture) it lays a half-transparent
// black, which does the same to the picture.
void dim(PixelImage& img)
{
    for (int32_t y = 0; y < img.height; ++y) {
        uint8_t* p = img.row(y);
        for (int32_t x = 0; x < img.width; ++x, p += 4) {
            if (p[3] == 0) {
                p[3] = 128;
                continue;
            }
            p[0] = uint8_t(p[0] / 2);
            p[1] = uint8_t(p[1] / 2);
            p[2] = uint8_t(p[2] / 2);
        }
    }
}

// The bar, the open menus, the dialog and the top box over what `out` holds.
void draw_furniture(Engine& e, const MenuState& m, PixelImage& out)
{
    const MenuLayout layout = layout_menus(e, m);
    const MenuGroup& g = m.groups[m.mode == MenuMode::Popup ? m.mode_group : MENU_BAR_GROUP];
    if (layout.has_bar)
        draw_bar(e, out, m, layout.bar);
    // In Bar mode level 0 is the bar, which draw_bar has already drawn, so open menus start at
    // level 1.
    for (size_t level = m.mode == MenuMode::Bar ? 1 : 0; level < layout.menus.size(); ++level)
        draw_menu(e, out, g.menus[size_t(m.chain[level])], layout.menus[level], m.highlight[level]);
    // The dialog is drawn after the menus, and the top box after all of them, so dimming darkens
    // everything beneath the box.
    if (m.dialog.kind != DialogKind::None)
        draw_dialog(e, out, m.dialog, layout_dialog(e, m));
    if (!m.boxes.empty()) {
        // A box in its own window is not dimmed over, because no game picture is placed under it.
        if (m.boxes.back().own_width == 0)
            dim(out);
        draw_box(e, out, m.boxes.back(), layout_top_box(e, m));
    }
}

// What decides the furniture's look, to redraw it only when it changed.
std::string furniture_key(Engine& e, const MenuState& m)
{
    int w = 0, h = 0;
    window_size(e, m, w, h);
    // The window size, the menu generation and the modes are in the key, so a resize or a rebuilt
    // menu redraws even when nothing else changed.
    std::string key = std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(m.generation) + "/" +
                      std::to_string(int(m.mode)) + std::to_string(m.bar_attached) + std::to_string(m.bar_revealed) +
                      std::to_string(e.display.full_screen) + "/";
    for (size_t i = 0; i < m.chain.size(); ++i)
        key += std::to_string(m.chain[i]) + ":" + std::to_string(m.highlight[i]) + ",";
    // "\x01" separates the free-text fields. For example, text "ab" with composition "" and text
    // "a" with composition "b" give different keys.
    key += "/" + std::to_string(int(m.dialog.kind)) + std::to_string(m.dialog.focus) + m.dialog.text + "\x01" +
           m.dialog.composing + "\x01" + std::to_string(m.dialog.caret) + std::to_string(m.dialog.selected);
    key += "/" + std::to_string(m.boxes.size());
    if (!m.boxes.empty()) {
        const BoxState& b = m.boxes.back();
        // Only the top box is drawn, so only its state enters the key, along with the number of
        // boxes.
        key += "/" + b.caption + "\x01" + b.text + "\x01" + std::to_string(b.focus) + ":" + std::to_string(b.hover) +
               ":" + std::to_string(b.held) + ":" + std::to_string(b.scroll);
    }
    return key;
}

}  // namespace

bool window_picture(Engine& e, PixelImage& out)
{
    MenuState& m = e.desk.menus;
    // Held for the whole draw, so the menus, dialog and boxes are read together under one lock.
    std::lock_guard lock(m.lock);
    int width = 0, height = 0;
    window_size(e, m, width, height);
    // The only failure is when the picture cannot be allocated.
    if (!out.allocate(width, height))
        return false;
    out.has_alpha = false;
    out.clear();
    // A box in a window of its own covers that window whole.
    if (m.boxes.empty() || m.boxes.back().own_width == 0)
        place_game_picture(e, out, top_inset(e, m));
    // Every pixel is made opaque after the game picture is placed. dim() then halves the picture
    // rather than adding transparency, and pixels outside the picture become opaque.
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t* p = out.row(y);
        for (int32_t x = 0; x < out.width; ++x)
            p[size_t(x) * 4 + 3] = 255;
    }
    draw_furniture(e, m, out);
    return true;
}

void present_window_furniture(Engine& e)
{
    // Headless runs and runs without a main window get no overlay.
    if (e.platform.headless() || !e.platform.has_main_window())
        return;
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    std::string key = furniture_key(e, m);
    // With an unchanged key, the overlay already shown stays as it is.
    if (key == m.presented_key)
        return;
    // The key is stored before drawing, so the same state is not drawn again on the next call.
    m.presented_key = std::move(key);
    const int top = top_inset(e, m);
    const bool any =
        m.bar_attached || m.mode != MenuMode::None || m.dialog.kind != DialogKind::None || !m.boxes.empty();
    if (!any) {
        // With nothing to show, a null overlay of size zero is passed along with the current
        // inset.
        e.platform.set_window_overlay(top, nullptr, 0, 0, 0);
        return;
    }
    int width = 0, height = 0;
    window_size(e, m, width, height);
    PixelImage overlay;
    if (!overlay.allocate(width, height))
        return;
    // The overlay starts cleared so that the game picture shows wherever no furniture is drawn.
    // draw_text and dim rely on this when they give such pixels their own coverage.
    overlay.clear();
    draw_furniture(e, m, overlay);
    e.platform.set_window_overlay(top, overlay.pixels.data(), overlay.width, overlay.height, overlay.pitch());
}

bool write_window_screenshot(Engine& e, const std::string& file)
{
    PixelImage picture;
    // When window_picture fails, write_screenshot_file receives null instead of a picture.
    return write_screenshot_file(window_picture(e, picture) ? &picture : nullptr, file);
}

}  // namespace zv
