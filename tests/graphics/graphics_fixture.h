// A headless engine with the layer tree made and "W0" as display 0's root,
// and helpers that build layers directly on the model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "graphics/layer_walk.h"
#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "vm/vm.h"

namespace zv::test {

struct Graphics : EngineFixture {
    explicit Graphics(uint32_t width = 64, uint32_t height = 48)
    {
        e.displays[0].in_use = true;
        e.displays[0].width = width;
        e.displays[0].height = height;
        EXPECT_EQ(create_object_trees(e), 0);
        EXPECT_EQ(init_graphics(e), 0);
    }

    ObjectNode* w0() { return find_object(e, e.vm.trees.layers.root, "W0", FindMode::Group); }
    LayerRecord& w0_record() { return *layer_of(w0()); }

    // A leaf filled with one pixel value.
    ObjectNode* leaf(const std::string& path, int64_t key, int64_t x, int64_t y, int32_t width, int32_t height,
                     uint32_t pixel, bool has_alpha = false)
    {
        ObjectNode* n = create_object(e, e.vm.trees.layers.root, path, false, key);
        EXPECT_NE(n, nullptr);
        LayerRecord* r = attach_new_record(n);
        EXPECT_NE(r, nullptr);
        EXPECT_TRUE(r->image.allocate(width, height));
        for (int32_t yy = 0; yy < height; ++yy)
            for (int32_t xx = 0; xx < width; ++xx)
                r->image.set_pixel(xx, yy, pixel);
        r->image.has_alpha = has_alpha;
        r->x = x;
        r->y = y;
        mark_area_in_parents(n);
        return n;
    }

    // Composes display 0 the way a frame does, then clears the marks.
    void frame()
    {
        apply_pending_attributes(e);
        EXPECT_EQ(draw_display(e, 0), 0);
        reset_frame_marks(e);
    }

    uint32_t canvas(int32_t x, int32_t y) { return w0_record().image.pixel(x, y); }

};

}  // namespace zv::test
