// Character drawing: the glyph's one-bit picture is stretched to the cell,
// coloured with the two-colour gradient, reduced with coverage alpha when
// anti-aliased, turned by the rotation and written into the layer.
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "graphics/pixel/pixel_buffer.h"
#include "text/text.h"

namespace zv {

namespace {

// Corners (top-left, top-right, bottom-left, bottom-right) by gradient and
// rotation: 'A' colour 1, 'B' colour 2, 'M' their midpoint.
constexpr const char* CORNERS[9][4] = {
    {"AAAA", "AAAA", "AAAA", "AAAA"}, {"AABB", "ABAB", "BBAA", "BABA"}, {"BBAA", "BABA", "AABB", "ABAB"},
    {"ABAB", "BBAA", "BABA", "AABB"}, {"BABA", "AABB", "ABAB", "BBAA"}, {"AMMB", "MBAM", "BMMA", "MABM"},
    {"MABM", "AMMB", "MBAM", "BMMA"}, {"BMMA", "MABM", "AMMB", "MBAM"}, {"MBAM", "BMMA", "MABM", "AMMB"},
};

// Takes out the 8-bit channel that starts at bit `shift`. The callers use shifts 0, 8 and 16,
// which cover the three colour bytes and never the top (alpha) byte.
int channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// Averages each colour byte on its own, rounding toward `a`, and leaves the top byte zero. For a
// channel of 10 and 255 this gives 10 + 245/2 = 132; with the two swapped it gives 255 + (-245)/2
// = 133.
uint32_t midpoint(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = channel(a, shift), cb = channel(b, shift);
        out |= uint32_t(ca + (cb - ca) / 2) << shift;
    }
    return out;
}

// Where cell pixel (i, j) lands by rotation. Rotations 4 to 8 draw
// upright, as their corners do.
void place(int rotation, int64_t x, int64_t y, int32_t size, int32_t height, int32_t i, int32_t j, int64_t& px,
           int64_t& py)
{
    // Rotation 1 sends cell row 0 to the rightmost column, so rows run right to left and columns
    // run downward. With height 16, (i=0, j=0) lands at (x+15, y). Rotation 2 is a half turn.
    // Rotation 3 sends row i to column x+i and column j upward from the bottom. Any other value
    // draws upright.
    switch (rotation) {
    case 1:
        px = x + height - 1 - i, py = y + j;
        return;
    case 2:
        px = x + size - 1 - j, py = y + height - 1 - i;
        return;
    case 3:
        px = x + i, py = y + size - 1 - j;
        return;
    default:
        px = x + j, py = y + i;
    }
}

// Packs the lookup key into 64 bits. The face's low 20 bits go at bit 36, the size's low 10 bits
// at bit 26, anti-aliasing at bit 25, bold at bit 24 and the character in the low 16 bits.
uint64_t cache_key(size_t face, uint16_t character, int32_t size, bool antialias, bool bold)
{
    return (uint64_t(face & 0xFFFFF) << 36) | (uint64_t(uint32_t(size) & 0x3FF) << 26) | (uint64_t(antialias) << 25) |
           (uint64_t(bold) << 24) | character;
}

// Entries before the cache starts over; a page of text in a few sizes
// needs far fewer.
constexpr size_t CACHE_LIMIT = 4096;

}  // namespace

// Drops the top byte of both colours. A `color_2` of all ones means that colour 1 is used at every
// corner. The gradient is clamped to 0–8, and a rotation outside 0–3 uses the first column, so
// gradient 0 always gives one flat colour.
std::array<uint32_t, 4> gradient_corners(uint32_t color_1, uint32_t color_2, int gradient, int rotation)
{
    color_1 &= 0xFFFFFF;
    color_2 = color_2 == 0xFFFFFFFFu ? color_1 : (color_2 & 0xFFFFFF);
    const char* pattern = CORNERS[std::clamp(gradient, 0, 8)][rotation >= 0 && rotation <= 3 ? rotation : 0];
    std::array<uint32_t, 4> out{};
    for (int k = 0; k < 4; ++k)
        out[size_t(k)] = pattern[k] == 'A' ? color_1 : pattern[k] == 'B' ? color_2 : midpoint(color_1, color_2);
    return out;
}

// Interpolates each channel bilinearly. The left edge moves from top-left to bottom-left by row,
// the right edge does the same, and the value then moves across by column. With top-left 0,
// bottom-left 255, height 5 and row 2, the left edge is 0 + 255·2/4 = 127. A cell one pixel high
// or wide uses the top or left corner, so the code never divides by zero.
uint32_t gradient_color(const std::array<uint32_t, 4>& c, int32_t row, int32_t column, int32_t size, int32_t height)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int tl = channel(c[0], shift), tr = channel(c[1], shift);
        const int bl = channel(c[2], shift), br = channel(c[3], shift);
        const int left = height > 1 ? tl + (bl - tl) * row / (height - 1) : tl;
        const int right = height > 1 ? tr + (br - tr) * row / (height - 1) : tr;
        const int v = size > 1 ? left + (right - left) * column / (size - 1) : left;
        out |= uint32_t(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

// Pitch 0 gives a fixed cell: the full size for a double-byte character and half of it for a
// single byte. A pitch other than 0 or 1 gives at most 4×4. Otherwise the width follows the ink.
// At size 16 with anti-aliasing, a rightmost ink column of 47 gives 47/4 + 4 = 15.
CharacterSize measure_glyph(const Glyph& g, const FontFace& face, bool double_byte, int32_t size, int32_t height,
                            bool antialias)
{
    if (face.pitch == 0)
        return {double_byte ? size : size / 2, height};
    if (face.pitch != 1)
        return {std::min(size, 4), std::min(height, 4)};
    // A glyph without ink (a space) takes the width a fixed-pitch face
    // gives it instead of collapsing to the 4-pixel margin.
    if (g.rightmost < 0)
        return {double_byte ? size : size / 2, height};
    const int32_t k = antialias ? 4 : 1;
    return {std::min(size, g.rightmost / k + 4), std::min(height, (g.side - g.topmost) / k + 4)};
}

// Stores one bit per ink byte, 64 columns to a word, with column c at bit c%64 of word c/64. With
// 70 columns each row takes 2 words, and column 65 is bit 1 of the second word.
void Glyph::pack()
{
    words_per_row = (columns + 63) / 64;
    bits.assign(size_t(rows) * size_t(words_per_row), 0);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            if (ink[size_t(r) * size_t(columns) + size_t(c)])
                bits[size_t(r) * size_t(words_per_row) + size_t(c / 64)] |= uint64_t(1) << (c % 64);
}

// Returns false without writing anything unless the whole cell, turned as well, lies inside the
// image. It returns true once the cell fits, even when no pixel turns out to be inked.
bool draw_glyph(const Glyph& g, const CharacterStyle& s, int64_t x, int64_t y, PixelImage& image)
{
    const int32_t size = s.size, height = s.height;
    if (size <= 0 || height <= 0 || !image.pixels)
        return false;
    if (x < 0 || y < 0 || x + size - 1 >= image.width || y + height - 1 >= image.height)
        return false;
    // A turned cell is height wide and size high; when the two differ it
    // must fit as well, or the turned pixels would land outside the layer.
    if ((s.rotation == 1 || s.rotation == 3) && (x + height - 1 >= image.width || y + size - 1 >= image.height))
        return false;
    image.has_alpha = true;
    const auto corners = gradient_corners(s.color_1, s.color_2, s.gradient, s.rotation);
    // The vertical stretch, in hundredths. Each cell row i reads glyph row i·100/step, or
    // i·400/step when anti-aliased. Size 16 with height 32 gives a step of 200, so every glyph row
    // fills two cell rows. The width is not stretched. When height·100 < size the step is 0 and
    // nothing is drawn.
    const int32_t step = int32_t(int64_t(height) * 100 / size);
    if (step <= 0)
        return true;
    // Where cell pixels (0, 0), (0, 1) and (1, 0) land give the start and
    // the byte steps along a row and down the cell.
    int64_t x0 = 0, y0 = 0, xj = 0, yj = 0, xi = 0, yi = 0;
    // Deriving the steps from three placed points lets a single inner loop serve all four
    // rotations. Upright, `along` is 4 bytes and `down` is one pitch. For rotation 1, `along` is
    // one pitch and `down` is -4.
    place(s.rotation, x, y, size, height, 0, 0, x0, y0);
    place(s.rotation, x, y, size, height, 0, 1, xj, yj);
    place(s.rotation, x, y, size, height, 1, 0, xi, yi);
    const int64_t pitch = int64_t(image.pitch());
    const int64_t along = (xj - x0) * 4 + (yj - y0) * pitch, down = (xi - x0) * 4 + (yi - y0) * pitch;
    uint8_t* const origin = image.row(int32_t(y0)) + x0 * 4;
    const bool uniform = corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3];
    for (int32_t i = 0; i < height; ++i) {
        const int32_t glyph_row = int32_t(int64_t(i) * (s.antialias ? 400 : 100) / step);
        // A cell row whose glyph rows, or the last of its four anti-aliasing rows, fall past the
        // rendered square is left untouched, even when the style is not transparent.
        if (glyph_row + (s.antialias ? 3 : 0) >= g.side)
            continue;
        // The row's colour is the same all along when its two ends agree.
        const bool flat_row = uniform || gradient_color(corners, i, 0, size, height) ==
                                             gradient_color(corners, i, size - 1, size, height);
        const uint32_t row_color = gradient_color(corners, i, 0, size, height);
        uint8_t* d = origin + down * i;
        // The glyph rows this cell row reads (none past the kept rows).
        const uint64_t* rows[4]{};
        // A glyph row past the kept rows stays null and reads as no ink.
        for (int32_t r = 0; r < (s.antialias ? 4 : 1); ++r)
            if (glyph_row + r < g.rows)
                rows[r] = g.bits.data() + size_t(glyph_row + r) * size_t(g.words_per_row);
        for (int32_t j = 0; j < size; ++j, d += along) {
            const uint32_t color = flat_row ? row_color : gradient_color(corners, i, j, size, height);
            if (!s.antialias) {
                // Columns past the kept ones have no ink. Without transparency an uninked pixel
                // becomes opaque black.
                const bool ink = rows[0] && j < g.columns && (rows[0][j / 64] >> (j % 64)) & 1;
                if (ink) {
                    const uint32_t v = 0xFF000000u | color;
                    std::memcpy(d, &v, 4);
                } else if (!s.transparent) {
                    const uint32_t v = 0xFF000000u;
                    std::memcpy(d, &v, 4);
                }
                continue;
            }
            // Gathers a 4×4 block of glyph bits. Each of the four glyph rows gives 4 bits starting
            // at column 4j, which is word j/16 at bit (4j)%64, so the block holds 16 bits.
            uint32_t block = 0;
            if (4 * j < g.columns) {
                const size_t word = size_t(j / 16);
                const int shift = (4 * j) % 64;
                for (int r = 0; r < 4; ++r)
                    if (rows[r])
                        block |= (uint32_t(rows[r][word] >> shift) & 0xF) << (4 * r);
            }
            // Coverage alpha is 18 per inked bit. A full block of 16 gives 288, which is clamped
            // to 255, and 8 bits give 144.
            const int a = std::min(18 * std::popcount(block), 255);
            const int da = d[3];
            // Over nothing (destination alpha 0) and at full coverage the
            // composition below gives the colour with alpha a exactly.
            if (!s.transparent || da == 0 || a == 255) {
                const uint32_t v = (uint32_t(a) << 24) | color;
                std::memcpy(d, &v, 4);
                continue;
            }
            // Blends over an existing alpha: na ≈ a + da·(1 − a/256). With a=144 and da=128:
            // (145·128)>>8 = 72, so na = 144 + 128 − 72 = 200. Each channel then moves toward the
            // source colour by the share (a+1)/(na+1), here 145/201.
            const int na = (a + da - (((a + 1) * da) >> 8)) & 0xFF;
            for (int k = 0; k < 3; ++k) {
                const int dc = d[k], sc = channel(color, 8 * k);
                d[k] = uint8_t(dc + (sc - dc) * (a + 1) / (na + 1));
            }
            d[3] = uint8_t(na);
        }
    }
    return true;
}

// Without caching the glyph is rendered into `scratch_`, and the next call overwrites it. With
// caching, clearing the entries at the limit destroys them, so a pointer returned earlier must not
// be kept across calls.
const Glyph* GlyphCache::get(GlyphSource& source, size_t face, uint16_t character, int32_t size, bool antialias,
                             bool bold)
{
    const uint64_t key = cache_key(face, character, size, antialias, bold);
    if (enabled)
        if (auto it = entries_.find(key); it != entries_.end())
            return &it->second;
    const int32_t k = antialias ? 4 : 1;
    // The render square is a multiple of 32 that is always larger than four times the size. Size
    // 20 gives (80/32)·32 + 64 = 128. The k·size + 4 rows kept below therefore always fit inside
    // it.
    const int32_t side = (4 * size / 32) * 32 + 64;
    square_.assign(size_t(side) * size_t(side), 0);
    // An anti-aliased glyph is rendered at four times the size, and each 4×4 block of it becomes
    // one cell pixel.
    if (!source.render(face, character, k * size, bold, side, square_))
        return nullptr;
    Glyph g;
    g.side = side;
    // Starting `topmost` at the side means a glyph without ink keeps the full side, and
    // measure_glyph then computes a height from (side − side).
    g.topmost = side;
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c)
            if (square_[size_t(r) * size_t(side) + size_t(c)]) {
                g.rightmost = std::max(g.rightmost, c);
                g.topmost = std::min(g.topmost, r);
            }
    // The drawing reads the cell's columns and, stretched, rows up to the
    // cell's height in glyph rows (plus the last anti-aliasing block).
    g.columns = std::min(side, k * size);
    g.rows = std::min(side, k * size + 4);
    g.ink.resize(size_t(g.rows) * size_t(g.columns));
    // A cell of size 0 has no columns and its ink no storage to copy into.
    for (int32_t r = 0; g.columns > 0 && r < g.rows; ++r)
        std::memcpy(g.ink.data() + size_t(r) * size_t(g.columns), square_.data() + size_t(r) * size_t(side),
                    size_t(g.columns));
    g.pack();
    if (!enabled) {
        scratch_ = std::move(g);
        return &scratch_;
    }
    if (entries_.size() >= CACHE_LIMIT)
        entries_.clear();
    return &entries_.emplace(key, std::move(g)).first->second;
}

namespace {

// Returns null without reporting anything when there is no glyph source, the family is not a
// loaded font or the size is negative. Only a failed render is reported, as ERROR_FONT_CREATE.
const Glyph* glyph_for(Engine& e, int32_t family, uint16_t character, int32_t size, bool bold, bool antialias)
{
    TextState& t = e.text;
    if (!t.source || family < 0 || size_t(family) >= t.fonts.size() || size < 0)
        return nullptr;
    const Glyph* g = t.cache.get(*t.source, size_t(family), character, size, antialias, bold);
    if (!g)
        report_error(e, ERROR_FONT_CREATE, true);
    return g;
}

}  // namespace

CharacterSize measure_character(Engine& e, int32_t family, uint16_t character, int32_t size, int32_t height,
                                bool bold, bool antialias)
{
    const Glyph* g = glyph_for(e, family, character, size, bold, antialias);
    if (!g)
        return {};
    // A character above 0xFF holds a lead byte in its high half, so it is measured as double-byte.
    return measure_glyph(*g, e.text.fonts[size_t(family)], character > 0xFF, size, height, antialias);
}

// Returns the advance width even when the layer has no pixel image, so a line keeps its spacing. A
// spread from 1 to 10 draws nine copies on a 3×3 grid d pixels apart. A larger spread draws three
// copies offset by d−10 to the right, down and diagonally, so a spread of 12 offsets them by 2.
int32_t draw_character(Engine& e, int32_t family, uint16_t character, const CharacterStyle& s, int spread, int64_t x,
                       int64_t y, ObjectNode* layer)
{
    const Glyph* g = glyph_for(e, family, character, s.size, s.bold, s.antialias);
    if (!g)
        return 0;
    const CharacterSize m =
        measure_glyph(*g, e.text.fonts[size_t(family)], character > 0xFF, s.size, s.height, s.antialias);
    PixelImage* image = layer_pixels(layer);
    if (!image)
        return m.width;
    bool drew = false;
    const int64_t d = spread;
    if (spread <= 0) {
        drew = draw_glyph(*g, s, x, y, *image);
    } else if (spread <= 10) {
        const int64_t points[9][2] = {{x + d, y - d}, {x + d, y}, {x + d, y + d}, {x, y - d}, {x, y},
                                      {x, y + d},     {x - d, y - d}, {x - d, y}, {x - d, y + d}};
        for (const auto& p : points)
            drew |= draw_glyph(*g, s, p[0], p[1], *image);
    } else {
        const int64_t points[3][2] = {{x + d - 10, y}, {x, y + d - 10}, {x + d - 10, y + d - 10}};
        for (const auto& p : points)
            drew |= draw_glyph(*g, s, p[0], p[1], *image);
    }
    // The layer is marked drawn only if at least one copy fitted.
    if (drew)
        mark_layer_drawn(layer);
    return m.width;
}

void draw_text_line(Engine& e, ObjectNode* layer, int64_t slot, std::string_view text, int64_t x, int64_t y,
                    int spread)
{
    // A slot outside the style table uses slot 0.
    const TextStyle& t = e.text.slots[slot >= 0 && slot < int64_t(TEXT_STYLE_SLOTS) ? size_t(slot) : 0];
    CharacterStyle s;
    s.color_1 = t.color_1;
    s.color_2 = t.color_2;
    s.gradient = t.gradient;
    s.rotation = t.rotation;
    s.size = t.size;
    s.height = t.height;
    s.bold = t.bold != 0;
    s.antialias = t.antialias != 0;
    s.transparent = t.transparent != 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint16_t character = lead;
        size_t length = 1;
        // A lead byte with a byte after it forms a two-byte character. A lead byte at the very end
        // is drawn alone as a single byte.
        if (is_sjis_lead(lead) && i + 1 < text.size()) {
            character = uint16_t(lead << 8 | static_cast<unsigned char>(text[i + 1]));
            length = 2;
        }
        x += draw_character(e, t.family, character, s, spread, x, y, layer);
        i += length;
    }
}

}  // namespace zv
