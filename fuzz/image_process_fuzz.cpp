// Drives the image command with arguments made from the input: layer
// sizes, any set of selectors with their own values, regions and margins
// (negative, huge, empty, past every edge), output sizes and the two
// parameters. No operation may read or write outside a buffer, and no
// layer may end up wider than 8192 or with more than 2 GiB of pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "platform/platform.h"
#include "vm/vm.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }
    bool done() const { return at >= size; }
};

// Values worth trying for positions, margins and parameters.
int32_t interesting(Input& in)
{
    static constexpr int32_t values[] = {0, 1, 2, 3, 5, 11, 128, 255, 256, 257, -1, -2, -5, -100, 100, 150,
                                         5000, -100000, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max()};
    const uint8_t b = in.byte();
    if (b < 128)
        return values[b % (sizeof values / sizeof values[0])];
    return b < 192 ? int32_t(b) - 160 : in.word();
}

void put_number(zv::BoundArguments& a, int id, int64_t value)
{
    if (a.has(id) || a.count >= 250)
        return;
    const uint8_t k = ++a.count;
    a.slot_map[size_t(id)] = k;
    zv::BoundSlot& s = a.slots[k];
    s.id = uint8_t(id);
    s.evaluation_kind = 0;
    s.expression_type = 1;
    s.op = 0;
    s.value = value;
}

void put_text(zv::BoundArguments& a, int id, const std::string& text)
{
    put_number(a, id, 0);
    zv::BoundSlot& s = a.slots[a.slot_map[size_t(id)]];
    s.evaluation_kind = 1;
    s.text = std::make_unique<char[]>(4096);
    std::memcpy(s.text.get(), text.data(), text.size());
    s.text_length = text.size();
}

void make_leaf(zv::Engine& e, const std::string& name, int w, int h, bool alpha, Input& in)
{
    // Script names are taken below the current path, "W0".
    zv::ObjectNode* n = zv::create_object(e, e.vm.trees.layers.root, "W0/" + name, false, 1);
    zv::LayerRecord* r = n ? zv::attach_new_record(n) : nullptr;
    if (!r || !r->image.allocate(w, h))
        std::abort();
    const uint8_t seed = in.byte();
    for (int i = 0; i < w * h * 4; ++i)
        r->image.pixels.data()[i] = uint8_t(seed * 31 + i * 7 + (i % 4 == 3 ? seed : 0));
    r->image.has_alpha = alpha;
    r->opacity = int16_t(interesting(in));
    r->shrink_in_place = in.byte() & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    Input in{data, size};
    std::unique_ptr<zv::Platform> platform = zv::create_headless_platform(false, sink);
    zv::Engine e(*platform);
    e.displays[0].in_use = true;
    e.displays[0].width = 16;
    e.displays[0].height = 16;
    if (zv::create_object_trees(e) != 0 || zv::init_graphics(e) != 0)
        std::abort();

    const int sw = 1 + in.byte() % 12, sh = 1 + in.byte() % 12;
    const uint8_t flags = in.byte();
    make_leaf(e, "src", sw, sh, flags & 8, in);
    zv::BoundArguments a;
    put_text(a, 0, "src");
    const char* extra[] = {"dst", "x1", "x2"};
    for (int k = 0; k < 3; ++k) {
        if (!(flags & (1 << k)))
            continue;
        if (flags & (16 << k))
            make_leaf(e, extra[k], 1 + in.byte() % 12, 1 + in.byte() % 12, in.byte() & 1, in);
        put_text(a, 1 + k, extra[k]);
    }
    // Numeric arguments: parameters, region, sizes, source rectangle and
    // selectors with their own values, in any number and order.
    while (!in.done()) {
        const int id = 9 + in.byte() % 61;
        if (id == 11)
            continue;
        int64_t v = interesting(in);
        if (id == 16 || id == 17)
            v = v % 40;
        else if (id == 22 || id == 23)
            v = v % 4000;
        put_number(a, id, v);
    }
    // Canvas extension has no height limit below 2 GiB of pixels; its top
    // and bottom margins stay within 9000 rows so that one run needs no
    // more than the fuzzer's memory limit.
    constexpr int EXTEND_CANVAS = 41, TOP = 13, BOTTOM = 15;
    if (a.has(EXTEND_CANVAS))
        for (int id : {TOP, BOTTOM})
            if (a.has(id)) {
                int64_t& v = a.slots[a.slot_map[size_t(id)]].value;
                v = std::clamp<int64_t>(v, -9000, 9000);
            }
    zv::cmd_image_process(e, a);

    for (const char* name : {"src", "dst", "x1", "x2"}) {
        const zv::LayerRecord* r = zv::layer_of(zv::find_object(e, e.vm.trees.layers.root, std::string("W0/") + name, zv::FindMode::Leaf));
        if (r && r->image.pixels &&
            (r->width() > zv::MAX_IMAGE_SIDE ||
             uint64_t(r->width()) * 4 * uint64_t(r->height()) > zv::MAX_PICTURE_BYTES))
            std::abort();
    }
    return 0;
}
