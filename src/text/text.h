// The text room's face: the font list, the eight text style slots, the
// message state with its commands and per-frame output, and the character
// drawing that message text and the image command share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zv {

struct Engine;
struct BoundArguments;
struct ObjectNode;
struct PixelImage;
struct TaskRecord;

// ---- fonts ----

// One entry of the font list as scripts see it (numbered from 1).
struct FontFace {
    std::string name;          // Shift-JIS face name
    uint8_t non_japanese = 1;  // 0 when the face covers Japanese
    uint8_t pitch = 1;         // 1 default or variable, 0 fixed, 255 unknown
};

// A glyph as the character draws at (0, 0) into a square bitmap of side
// `side` (the character cell's top-left at the origin): one byte a pixel,
// 1 for ink. Only the rows and columns the drawing can read are kept
// (`rows` x `columns`); `rightmost` and `topmost` are over the whole
// square (-1 and `side` when there is no ink).
struct Glyph {
    int32_t side = 0;
    int32_t rows = 0, columns = 0;
    int32_t rightmost = -1;
    int32_t topmost = 0;
    std::vector<uint8_t> ink;
    // The same ink packed 64 columns a word (bit c % 64 of word c / 64),
    // which the drawing reads; made by pack().
    std::vector<uint64_t> bits;
    int32_t words_per_row = 0;

    bool at(int32_t row, int32_t column) const
    {
        return row >= 0 && row < rows && column >= 0 && column < columns &&
               ink[size_t(row) * size_t(columns) + size_t(column)] != 0;
    }
    void pack();
};

// Where glyph pictures come from: the installed fonts through FreeType,
// or in tests a source whose bitmaps the test controls.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The font list in a stable order.
    virtual std::vector<FontFace> faces() = 0;
    // Renders `character` (one Shift-JIS byte, or lead × 256 + trail) of
    // face `face` with a cell `cell_height` pixels high into `side` × `side`
    // ink bytes (`ink` is sized and cleared by the caller). False when the
    // face cannot be made at that size.
    virtual bool render(size_t face, uint16_t character, int32_t cell_height, bool bold, int32_t side,
                        std::vector<uint8_t>& ink) = 0;
    // Notices to show once at start (e.g. no Japanese font installed).
    virtual std::vector<std::string> notices() { return {}; }
};

// The installed fonts through fontconfig and FreeType, with the Japanese
// face names games ask for mapped onto installed faces. `aliases` are
// extra "NAME: FAMILY" mappings (UTF-8); `extra_font_files` are font files
// to add (the game folder's).
std::unique_ptr<GlyphSource> create_system_glyph_source(const std::vector<std::string>& aliases,
                                                        const std::vector<std::string>& extra_font_files);

// ---- styles and drawing ----

constexpr int TEXT_STYLE_SLOTS = 8;

struct TextStyle {
    int32_t family = 0;  // index into the font list (0-based)
    int32_t size = 20;
    int32_t height = 20;
    uint32_t color_1 = 0xFFFFFF;
    uint32_t color_2 = 0xFFFFFF;
    uint8_t gradient = 1;
    uint8_t rotation = 0;
    uint8_t bold = 0;
    uint8_t transparent = 0;
    uint8_t antialias = 1;
};

// How one character is drawn.
struct CharacterStyle {
    uint32_t color_1 = 0xFFFFFF;
    uint32_t color_2 = 0xFFFFFF;  // 0xFFFFFFFF: the same as colour 1
    uint8_t gradient = 0;
    uint8_t rotation = 0;
    int32_t size = 20;
    int32_t height = 20;
    bool bold = false;
    bool antialias = false;
    bool transparent = false;
};

struct CharacterSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The four corner colours (top-left, top-right, bottom-left, bottom-right)
// of a cell by gradient and rotation.
std::array<uint32_t, 4> gradient_corners(uint32_t color_1, uint32_t color_2, int gradient, int rotation);
// The colour of cell pixel (row, column) between the corners.
uint32_t gradient_color(const std::array<uint32_t, 4>& corners, int32_t row, int32_t column, int32_t size,
                        int32_t height);
// The measurement of a glyph by its face's pitch.
CharacterSize measure_glyph(const Glyph& g, const FontFace& face, bool double_byte, int32_t size, int32_t height,
                            bool antialias);
// One glyph draw at (x, y) into `image`; false when the cell does not lie
// inside it (nothing drawn).
bool draw_glyph(const Glyph& g, const CharacterStyle& s, int64_t x, int64_t y, PixelImage& image);

// Glyph bitmaps by (face, size, anti-aliasing, bold, character).
class GlyphCache {
public:
    // The glyph, rendered on first use; null when the face cannot be made.
    const Glyph* get(GlyphSource& source, size_t face, uint16_t character, int32_t size, bool antialias, bool bold);
    void clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }
    bool enabled = true;

private:
    std::unordered_map<uint64_t, Glyph> entries_;
    Glyph scratch_;
    std::vector<uint8_t> square_;
};

// ---- the message ----

constexpr size_t MESSAGE_TEXT_LIMIT = 8192;
constexpr uint16_t UNUSED_KEY = 1023;

struct MessageCode {
    char code = 0;  // '1', '2', 'C', 'R', 'r', 'P', 'p', 'E'
    uint16_t width = 0, height = 0, delay = 0;
    uint32_t color_1 = 0, color_2 = 0;
    uint8_t gradient = 0, rotation = 0, bold = 0;
};

struct MessageState {
    std::string layer_path;  // normalised; empty when none is set
    int64_t delay = 0;
    uint8_t end_new_line = 0, end_new_page = 0, end_click_wait = 0;
    int64_t pen_x = 0, pen_y = 0;
    uint8_t mode = 0;
    TextStyle style;  // the current style: slot 0's values
    bool reset_pending = false;
    bool restart_timing = true;
    bool waiting_for_click = false;
    bool instant = false;
    uint32_t clock = 0;
    std::string text;  // Shift-JIS
    std::vector<MessageCode> codes;
    size_t byte_position = 0, code_position = 0;
    std::array<uint16_t, 4> advance_keys{UNUSED_KEY, UNUSED_KEY, UNUSED_KEY, UNUSED_KEY};
    std::array<uint16_t, 4> skip_keys{UNUSED_KEY, UNUSED_KEY, UNUSED_KEY, UNUSED_KEY};
};

struct TextState {
    TextState();
    ~TextState();
    TextState(const TextState&) = delete;
    TextState& operator=(const TextState&) = delete;

    std::unique_ptr<GlyphSource> source;
    std::vector<FontFace> fonts;
    std::array<TextStyle, TEXT_STYLE_SLOTS> slots{};
    GlyphCache cache;
    MessageState message;
    // Where completed messages are written as UTF-8 lines: a file, "-" for
    // standard output, empty for nowhere.
    std::string text_log;
};

// Start-up: the font list from `source` (the system's when null) and the
// style slots' default family. Shows the source's notices.
void init_text(Engine& e, std::unique_ptr<GlyphSource> source = nullptr);

// measure_character and draw_character with the font of the current slot
// (`family`, an index into the font list). `character` is one Shift-JIS
// byte or lead × 256 + trail. draw_character returns the measured width.
CharacterSize measure_character(Engine& e, int32_t family, uint16_t character, int32_t size, int32_t height,
                                bool bold, bool antialias);
int32_t draw_character(Engine& e, int32_t family, uint16_t character, const CharacterStyle& s, int spread,
                       int64_t x, int64_t y, ObjectNode* layer);

// One line of text drawn into `layer` from (x, y) with the style of slot
// `slot` (a slot outside 0..7 draws with slot 0): each character (two bytes
// after a Shift-JIS lead byte) through draw_character with `spread`, x
// advancing by the width it returns; no line breaking.
void draw_text_line(Engine& e, ObjectNode* layer, int64_t slot, std::string_view text, int64_t x, int64_t y,
                    int spread);

// The commands.
int cmd_text_style_set(Engine& e, const BoundArguments& a);
int cmd_text_style_query(Engine& e, const BoundArguments& a);
int cmd_message_settings(Engine& e, const BoundArguments& a);
int cmd_message_query(Engine& e, const BoundArguments& a);
int cmd_message_append_text(Engine& e, const BoundArguments& a);
int cmd_message_append_value(Engine& e, const BoundArguments& a);
int cmd_message_end(Engine& e, const BoundArguments& a);

// Appends Shift-JIS text to the message with the current style; 0, or -1
// after 102000 was reported.
int append_message_text(Engine& e, std::string_view text);
// Appends one control code ('C', 'R', 'r', 'P', 'p', 'E').
void append_message_code(Engine& e, char code);
// The per-frame output for a task whose text wait is set; clears the wait
// when the message is complete.
void advance_message(Engine& e, TaskRecord& task);
// Runs the output loop once (the body of advance_message's step 3).
void run_message_output(Engine& e);

}  // namespace zv
