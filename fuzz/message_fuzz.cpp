// Fuzzes the message: random Shift-JIS bytes, control codes (known and
// unknown), styles, delays, keys and frames go through the appender and
// the output loop into a message layer of random size. Nothing may crash,
// and no pixel may change outside the layer: the spare row after the
// layer's pixels and a guard layer beside it stay as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "text/text.h"
#include "vm/vm.h"

namespace {

// Glyphs from the character code: stripes whose pitch depends on it, so
// that measurements and coverage vary without any font installed.
class PatternSource final : public zv::GlyphSource {
public:
    std::vector<zv::FontFace> faces() override { return {{"fixed", 0, 0}, {"variable", 0, 1}, {"odd", 1, 255}}; }
    bool render(size_t face, uint16_t character, int32_t cell_height, bool bold, int32_t side,
                std::vector<uint8_t>& ink) override
    {
        if (face >= 3)
            return false;
        const int32_t pitch = 2 + character % 5 + (bold ? 1 : 0);
        const int32_t extent = std::min(side, cell_height * (1 + character % 3) / 2);
        for (int32_t r = character % 4; r < extent; ++r)
            for (int32_t c = 0; c < extent; c += pitch)
                ink[size_t(r) * size_t(side) + size_t(c)] = 1;
        return true;
    }
};

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

zv::ObjectNode* make_leaf(zv::Engine& e, const char* path, int64_t key, int32_t width, int32_t height, uint32_t fill)
{
    zv::ObjectNode* n = zv::create_object(e, e.vm.trees.layers.root, path, false, key);
    if (!n)
        return nullptr;
    zv::LayerRecord* r = zv::attach_new_record(n);
    if (!r || !r->image.allocate(width, height))
        return nullptr;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            r->image.set_pixel(x, y, fill);
    // The spare row after the pixels.
    std::memset(r->image.row(height), 0x5A, r->image.pitch());
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    auto platform = zv::create_headless_platform(false, sink);
    zv::Engine e(*platform);
    e.displays[0].in_use = true;
    e.displays[0].width = 64;
    e.displays[0].height = 48;
    if (zv::create_object_trees(e) != 0 || zv::init_graphics(e) != 0)
        return 0;
    zv::init_text(e, std::make_unique<PatternSource>());
    Reader in{data, size};
    const int32_t width = 1 + in.byte() % 200, height = 1 + in.byte() % 120;
    zv::ObjectNode* layer = make_leaf(e, "msg", 2, width, height, 0x11223344);
    zv::ObjectNode* guard = make_leaf(e, "guard", 3, 8, 8, 0x55667788);
    if (!layer || !guard)
        return 0;
    zv::TextState& t = e.text;
    t.message.layer_path = "msg";
    t.message.mode = 1;
    zv::TaskRecord task;
    std::string text;
    while (in.more()) {
        switch (in.byte() % 7) {
        case 0: {  // text
            const size_t n = in.byte() % 40;
            text.clear();
            for (size_t i = 0; i < n && in.more(); ++i)
                text.push_back(char(in.byte()));
            zv::append_message_text(e, text);
            break;
        }
        case 1: {  // a code, sometimes one the output loop does not know
            const char codes[] = {'C', 'R', 'r', 'P', 'p', 'E', char(in.byte())};
            zv::append_message_code(e, codes[in.byte() % 7]);
            break;
        }
        case 2: {  // the style
            zv::TextStyle& s = t.message.style;
            s.size = in.byte() % 80;
            s.height = in.byte() % 80;
            s.gradient = in.byte() % 9;
            s.rotation = in.byte() % 9;
            s.antialias = in.byte() & 1;
            s.transparent = in.byte() & 1;
            s.bold = in.byte() & 1;
            s.family = in.byte() % 3;
            s.color_1 = uint32_t(in.byte()) * 0x10101u;
            s.color_2 = in.byte() & 1 ? 0xFFFFFFFFu : uint32_t(in.byte()) << 8;
            break;
        }
        case 3:
            t.message.delay = in.byte();
            break;
        case 4: {  // frames
            const int frames = 1 + in.byte() % 8;
            task.text_wait = 1;
            for (int f = 0; f < frames && task.text_wait; ++f) {
                zv::advance_message(e, task);
                e.platform.clock().frame_elapsed(16.0);
            }
            break;
        }
        case 5: {  // keys
            t.message.advance_keys[0] = 1;
            t.message.skip_keys[0] = 17;
            e.input.slots[1].key_counter = in.byte() & 1;
            e.input.slots[17].key_counter = in.byte() & 1;
            break;
        }
        case 6:  // pen
            t.message.pen_x = int8_t(in.byte());
            t.message.pen_y = int8_t(in.byte());
            break;
        }
    }
    task.text_wait = 1;
    for (int f = 0; f < 4 && task.text_wait; ++f)
        zv::advance_message(e, task);

    const zv::LayerRecord* r = zv::layer_of(layer);
    const zv::LayerRecord* g = zv::layer_of(guard);
    for (size_t i = 0; i < r->image.pitch(); ++i)
        if (r->image.row(height)[i] != 0x5A)
            std::abort();
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            if (g->image.pixel(x, y) != 0x55667788u)
                std::abort();
    return 0;
}
