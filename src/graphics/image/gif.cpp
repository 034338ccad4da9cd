// GIF87a and GIF89a: the first image of the file is drawn into a picture of
// the logical screen's size; later images are decoded (so that their data
// is checked and stepped over) but not drawn. The LZW decoder is our own.
#include <array>
#include <cstring>

#include "graphics/image/decoder_common.h"

namespace zv {

using namespace image_detail;

namespace {

constexpr int MAX_CODE_BITS = 12;
constexpr int TABLE_SIZE = 1 << MAX_CODE_BITS;

// Colours of a colour table as 0xAARRGGBB with alpha 255; entries a file
// does not give are opaque black.
using ColourTable = std::array<uint32_t, 256>;

enum class Step { Ok, Truncated, Corrupt };

// Bytes of the file with bounds, plus the data sub-block chain that
// carries LZW codes and extension payloads.
class GifInput {
public:
    explicit GifInput(std::string_view data)
        : p_(reinterpret_cast<const uint8_t*>(data.data())), size_(data.size()) {}

    bool byte(uint8_t& v)
    {
        if (pos_ >= size_)
            return false;
        v = p_[pos_++];
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (size_ - pos_ < 2)
            return false;
        v = uint16_t(p_[pos_] | p_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool skip(size_t n)
    {
        if (size_ - pos_ < n)
            return false;
        pos_ += n;
        return true;
    }
    bool colour_table(int flags, ColourTable& table)
    {
        const size_t count = size_t(2) << (flags & 7);
        if ((size_ - pos_) / 3 < count)
            return false;
        table.fill(0xFF000000u);
        for (size_t i = 0; i < count; ++i, pos_ += 3)
            table[i] = 0xFF000000u | uint32_t(p_[pos_]) << 16 | uint32_t(p_[pos_ + 1]) << 8 | p_[pos_ + 2];
        return true;
    }
    // Skips data sub-blocks up to and including the zero-length terminator.
    bool skip_sub_blocks()
    {
        for (;;) {
            uint8_t n;
            if (!byte(n) || !skip(n))
                return false;
            if (n == 0)
                return true;
        }
    }

    // Reading the LZW sub-block chain byte by byte. chain_byte returns
    // false at the chain's terminator (or at the end of the file, which
    // sets truncated).
    void start_chain() { chain_left_ = 0, chain_ended_ = false; }
    bool chain_byte(uint8_t& v)
    {
        while (chain_left_ == 0) {
            if (chain_ended_ || !byte(chain_left_)) {
                truncated_ |= !chain_ended_;
                chain_ended_ = true;
                return false;
            }
            if (chain_left_ == 0) {
                chain_ended_ = true;
                return false;
            }
            if (size_ - pos_ < chain_left_) {
                truncated_ = true;
                chain_ended_ = true;
                chain_left_ = 0;
                return false;
            }
        }
        --chain_left_;
        v = p_[pos_++];
        return true;
    }
    // Steps over what remains of the chain after the image's codes.
    bool finish_chain()
    {
        if (truncated_)
            return false;
        if (chain_ended_)
            return true;
        if (!skip(chain_left_))
            return false;
        return skip_sub_blocks();
    }
    bool truncated() const { return truncated_; }

private:
    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    uint8_t chain_left_ = 0;
    bool chain_ended_ = false;
    bool truncated_ = false;
};

// Decodes one image's LZW codes, calling put(index) for each of at most
// `pixel_count` pixels. Ends at the end code, after the last pixel, or when
// the data runs out; a code that is not yet in the table is corrupt.
template <typename Put>
Step decode_lzw(GifInput& in, uint64_t pixel_count, Put&& put)
{
    uint8_t min_bits;
    if (!in.byte(min_bits))
        return Step::Truncated;
    if (min_bits < 1 || min_bits >= MAX_CODE_BITS)
        return Step::Corrupt;
    in.start_chain();

    const int clear = 1 << min_bits, end = clear + 1;
    std::array<uint16_t, TABLE_SIZE> prefix;
    std::array<uint8_t, TABLE_SIZE> suffix;
    std::array<uint8_t, TABLE_SIZE> stack;
    for (int i = 0; i < clear; ++i)
        suffix[size_t(i)] = uint8_t(i);

    int width = min_bits + 1, next = clear + 2, previous = -1;
    uint8_t first_of_previous = 0;
    uint32_t bits = 0;
    int bit_count = 0;
    uint64_t produced = 0;
    while (produced < pixel_count) {
        while (bit_count < width) {
            uint8_t b;
            if (!in.chain_byte(b))
                return in.truncated() ? Step::Truncated : Step::Ok;
            bits |= uint32_t(b) << bit_count;
            bit_count += 8;
        }
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        bit_count -= width;

        if (code == clear) {
            width = min_bits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        if (previous < 0) {
            if (code > clear)
                return Step::Corrupt;
            put(uint8_t(code));
            ++produced;
            previous = code;
            first_of_previous = uint8_t(code);
            continue;
        }
        if (code > next)
            return Step::Corrupt;
        // The string of the code, last byte first; a code equal to `next`
        // is the previous string plus its own first byte.
        size_t depth = 0;
        int walk = code;
        if (code == next) {
            stack[depth++] = first_of_previous;
            walk = previous;
        }
        while (walk > end) {
            stack[depth++] = suffix[size_t(walk)];
            walk = prefix[size_t(walk)];
        }
        stack[depth++] = uint8_t(walk);
        const uint8_t first = uint8_t(walk);
        while (depth > 0 && produced < pixel_count) {
            put(stack[--depth]);
            ++produced;
        }
        if (next < TABLE_SIZE) {
            prefix[size_t(next)] = uint16_t(previous);
            suffix[size_t(next)] = first;
            ++next;
            if (next >= (1 << width) && width < MAX_CODE_BITS)
                ++width;
        }
        previous = code;
        first_of_previous = first;
    }
    return Step::Ok;
}

struct GraphicControl {
    int disposal = 0;
    bool transparent = false;
    uint16_t delay = 0;
    uint8_t transparent_index = 0;
};

// Writes the first image's pixels into the screen picture, row by row in
// the file's order (interlaced files in four passes), clipped to the screen.
class FirstImageSink {
public:
    FirstImageSink(PixelImage& out, const ColourTable& table, const GraphicControl& control, int left, int top,
                   int width, int height, bool interlaced)
        : out_(out), table_(table), control_(control), left_(left), top_(top), width_(width), height_(height),
          interlaced_(interlaced) {}

    void operator()(uint8_t index)
    {
        const int64_t x = int64_t(left_) + column_, y = int64_t(top_) + row_;
        if (x < out_.width && y < out_.height) {
            uint32_t colour = table_[index];
            if (control_.transparent && index == control_.transparent_index)
                colour &= 0x00FFFFFFu;
            out_.set_pixel(int32_t(x), int32_t(y), colour);
        }
        if (++column_ == width_) {
            column_ = 0;
            next_row();
        }
    }

private:
    void next_row()
    {
        if (!interlaced_) {
            ++row_;
            return;
        }
        static constexpr int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
        row_ += STEP[pass_];
        while (pass_ < 3 && row_ >= height_) {
            ++pass_;
            row_ = START[pass_];
        }
    }

    PixelImage& out_;
    const ColourTable& table_;
    const GraphicControl& control_;
    int left_, top_, width_, height_;
    bool interlaced_;
    int64_t column_ = 0, row_ = 0;
    int pass_ = 0;
};

bool read_graphic_control(GifInput& in, GraphicControl& control)
{
    uint8_t size, packed, index;
    uint16_t delay;
    if (!in.byte(size))
        return false;
    if (size < 4)
        return in.skip(size) && in.skip_sub_blocks();
    if (!in.byte(packed) || !in.u16(delay) || !in.byte(index) || !in.skip(size - 4u))
        return false;
    control.disposal = (packed >> 2) & 7;
    control.transparent = packed & 1;
    control.delay = delay;
    control.transparent_index = index;
    return in.skip_sub_blocks();
}

// The application extension: its identifier block, then the sub-blocks; a
// 3-byte first sub-block holds the loop count of the looping extension.
bool read_application(GifInput& in)
{
    uint8_t size;
    if (!in.byte(size) || !in.skip(size))
        return false;
    return in.skip_sub_blocks();
}

Step read_extension(GifInput& in, GraphicControl& control, bool& seen_control)
{
    uint8_t label;
    if (!in.byte(label))
        return Step::Truncated;
    bool ok;
    switch (label) {
    case 0xF9:
        ok = read_graphic_control(in, control);
        seen_control = true;
        break;
    case 0xFE:  // comment
        ok = in.skip_sub_blocks();
        break;
    case 0x01: {  // plain text: its header block, then the text
        uint8_t size;
        ok = in.byte(size) && in.skip(size) && in.skip_sub_blocks();
        break;
    }
    case 0xFF:
        ok = read_application(in);
        break;
    default:
        return Step::Corrupt;
    }
    return ok ? Step::Ok : Step::Truncated;
}

}  // namespace

Status decode_gif(std::string_view data, PixelImage& out)
{
    GifInput in(data);
    uint16_t screen_width, screen_height;
    uint8_t flags, background, aspect;
    if (!in.skip(6) || !in.u16(screen_width) || !in.u16(screen_height) || !in.byte(flags) ||
        !in.byte(background) || !in.byte(aspect))
        return Error::coded(ERROR_GIF_DECODE, "file shorter than the GIF header");
    ZV_TRY(check_size(screen_width, screen_height));
    ColourTable table;
    table.fill(0xFF000000u);
    if ((flags & 0x80) && !in.colour_table(flags, table))
        return Error::coded(ERROR_GIF_DECODE, "global colour table runs past the end of the file");
    ZV_TRY(allocate_image(out, screen_width, screen_height));
    // The screen outside the first image stays transparent black.
    out.clear();
    out.has_alpha = false;

    GraphicControl control;
    bool seen_control = false, drawn = false;
    for (;;) {
        uint8_t block;
        if (!in.byte(block))
            return Error::coded(ERROR_GIF_DECODE, "file ends before the trailer");
        if (block == ';')
            break;
        if (block == '!') {
            const Step step = read_extension(in, control, seen_control);
            if (step == Step::Corrupt)
                return Error::coded(ERROR_GIF_DECODE, "unknown extension label");
            if (step == Step::Truncated)
                return Error::coded(ERROR_GIF_DECODE, "file ends inside an extension");
            continue;
        }
        if (block != ',')
            return Error::coded(ERROR_GIF_DECODE, "unknown block " + std::to_string(block));

        uint16_t left, top, width, height;
        uint8_t image_flags;
        if (!in.u16(left) || !in.u16(top) || !in.u16(width) || !in.u16(height) || !in.byte(image_flags))
            return Error::coded(ERROR_GIF_DECODE, "file ends inside an image descriptor");
        if ((image_flags & 0x80) && !in.colour_table(image_flags, table))
            return Error::coded(ERROR_GIF_DECODE, "local colour table runs past the end of the file");
        const uint64_t pixel_count = uint64_t(width) * height;
        Step step;
        if (!drawn) {
            FirstImageSink sink(out, table, control, left, top, width, height, image_flags & 0x40);
            step = decode_lzw(in, pixel_count, sink);
            drawn = true;
        } else {
            step = decode_lzw(in, pixel_count, [](uint8_t) {});
        }
        if (step == Step::Corrupt)
            return Error::coded(ERROR_GIF_DECODE, "damaged LZW data");
        if (step == Step::Truncated || !in.finish_chain())
            return Error::coded(ERROR_GIF_DECODE, "file ends inside image data");
    }
    out.has_alpha = seen_control && control.transparent;
    return Ok{};
}

}  // namespace zv
