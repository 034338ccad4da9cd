// Composition of the layer tree into the display root's canvas: what is
// drawn, what is skipped, and what is left alone.
#include "graphics/graphics_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr uint32_t RED = 0xffff0000, BLUE = 0xff0000ff, WHITE = 0xffffffff, GREEN = 0xff00ff00;

}  // namespace

TEST(Compose, OpaqueCoveringLayerHidesLowerLayersEvenWhenTheyChange)
{
    Graphics g(16, 12);
    ObjectNode* low = g.leaf("W0/low", 1, 0, 0, 16, 12, RED);
    ObjectNode* top = g.leaf("W0/top", 2, -2, -2, 20, 16, BLUE);
    g.frame();
    EXPECT_EQ(g.canvas(0, 0), BLUE);
    EXPECT_EQ(g.canvas(15, 11), BLUE);
    EXPECT_EQ(layer_of(low)->drawn, 0);
    EXPECT_EQ(layer_of(top)->drawn, 1);

    layer_of(low)->image.set_pixel(3, 3, GREEN);
    mark_area_in_parents(low);
    g.frame();
    EXPECT_EQ(g.canvas(3, 3), BLUE);
    EXPECT_EQ(layer_of(low)->drawn, 0);
}

TEST(Compose, NothingDirtyComposesNothing)
{
    Graphics g(16, 12);
    ObjectNode* a = g.leaf("W0/a", 1, 0, 0, 16, 12, RED);
    g.frame();
    layer_of(a)->drawn = 0;
    // Paint the canvas behind the compositor's back: an idle frame must not
    // redraw it.
    g.w0_record().image.set_pixel(5, 5, GREEN);
    EXPECT_EQ(draw_display(g.e, 0), 0);
    EXPECT_EQ(g.canvas(5, 5), GREEN);
    EXPECT_EQ(layer_of(a)->drawn, 0);
    EXPECT_FALSE(display_root_info(g.e, 0).subtree_changed);
    EXPECT_TRUE(g.w0_record().present_rect.empty());
}

TEST(Compose, OnlyTheDirtyRectangleIsCleared)
{
    Graphics g(16, 12);
    g.frame();
    LayerRecord& w0 = g.w0_record();
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            w0.image.set_pixel(x, y, WHITE);
    ObjectNode* a = g.leaf("W0/a", 1, 4, 4, 2, 2, RED);
    (void)a;
    g.e.displays[0].presented = false;
    EXPECT_EQ(draw_display(g.e, 0), 0);
    EXPECT_TRUE(g.e.displays[0].presented);
    const DisplayRootInfo info = display_root_info(g.e, 0);
    EXPECT_EQ(info.left, 4);
    EXPECT_EQ(info.top, 4);
    EXPECT_EQ(info.right, 5);
    EXPECT_EQ(info.bottom, 5);
    EXPECT_EQ(g.canvas(4, 4), RED);
    EXPECT_EQ(g.canvas(3, 4), WHITE);  // outside the dirty rectangle: untouched
    clear_display_changes(g.e, 0);
    EXPECT_FALSE(display_root_info(g.e, 0).subtree_changed);
    EXPECT_GT(display_root_info(g.e, 0).left, display_root_info(g.e, 0).right);
}

TEST(Compose, NestedLayerSetIsBlendedAsOpaque)
{
    Graphics g(16, 12);
    g.leaf("W0/back", 1, 0, 0, 16, 12, WHITE);
    ASSERT_NE(create_layer_set(g.e, "W0/set", 6, 6, 2), nullptr);
    ObjectNode* set = find_object(g.e, g.e.vm.trees.layers.root, "W0/set", FindMode::Group);
    layer_of(set)->x = 5;
    layer_of(set)->y = 4;
    g.leaf("W0/set/dot", 1, 1, 1, 2, 2, RED);
    g.frame();
    EXPECT_EQ(g.canvas(0, 0), WHITE);
    EXPECT_EQ(g.canvas(6, 5), RED);    // the dot, at set (1, 1)
    EXPECT_EQ(g.canvas(5, 4) & 0xffffff, 0u);  // the set's empty canvas hides the white beneath
    EXPECT_EQ(g.canvas(10, 9) & 0xffffff, 0u);
    EXPECT_EQ(g.canvas(11, 9), WHITE);
    EXPECT_FALSE(layer_of(set)->has_alpha());
    EXPECT_TRUE(g.w0_record().has_alpha());
}

TEST(Compose, InvisibleLayersAreNotDrawn)
{
    struct Case {
        const char* what;
        void (*change)(LayerRecord&);
    };
    for (const Case& c : std::initializer_list<Case>{
             {"hidden", [](LayerRecord& r) { r.visible = 0; }},
             {"opacity 0", [](LayerRecord& r) { r.opacity = 0; }},
             {"rule progress 0", [](LayerRecord& r) {
                  r.rule_layer_path = "missing_rule";
                  r.rule_progress = 0;
              }}}) {
        SCOPED_TRACE(c.what);
        Graphics g(8, 8);
        g.leaf("W0/back", 1, 0, 0, 8, 8, WHITE);
        ObjectNode* a = g.leaf("W0/a", 2, 2, 2, 2, 2, RED);
        c.change(*layer_of(a));
        g.frame();
        EXPECT_EQ(g.canvas(2, 2), WHITE);
        EXPECT_EQ(layer_of(a)->drawn, 0);
    }
}

TEST(Compose, RuleLayers)
{
    // A rule layer that does not exist is ignored: the layer draws plainly.
    {
        Graphics g(8, 8);
        ObjectNode* a = g.leaf("W0/a", 1, 0, 0, 4, 4, RED);
        layer_of(a)->rule_layer_path = "nothing_here";
        layer_of(a)->rule_progress = 128;
        g.frame();
        EXPECT_EQ(g.canvas(1, 1), RED);
    }
    // One of another size stops the frame with 100310.
    {
        Graphics g(8, 8);
        ObjectNode* a = g.leaf("W0/a", 1, 0, 0, 4, 4, RED);
        g.leaf("W0/rule", 0, 0, 0, 3, 4, 0xff808080);
        layer_of(a)->rule_layer_path = "rule";
        layer_of(a)->rule_progress = 128;
        EXPECT_EQ(draw_display(g.e, 0), -1);
        EXPECT_TRUE(g.reported(100310)) << g.reports();
    }
    // Softness 256 is a hard threshold: at progress 128 rule values of 128
    // and above show the layer, lower ones do not.
    {
        Graphics g(8, 8);
        g.leaf("W0/back", 0, 0, 0, 8, 8, WHITE);
        ObjectNode* a = g.leaf("W0/a", 2, 0, 0, 2, 1, RED);
        ObjectNode* rule = g.leaf("W0/rule", 1, 0, 0, 2, 1, 0);
        layer_of(rule)->visible = 0;
        layer_of(rule)->image.set_pixel(0, 0, 0xff000080);  // blue byte 128
        layer_of(rule)->image.set_pixel(1, 0, 0xff00007f);  // blue byte 127
        layer_of(a)->rule_layer_path = "rule";
        layer_of(a)->rule_progress = 128;
        layer_of(a)->rule_softness = 256;
        g.frame();
        EXPECT_EQ(g.canvas(0, 0) & 0xffffff, RED & 0xffffff);
        EXPECT_EQ(g.canvas(1, 0), WHITE);
    }
}

TEST(Compose, WorkerPoolGivesTheSameCanvasAsOneThread)
{
    auto compose = [](int workers) {
        Graphics g(37, 29);
        if (workers > 0)
            g.e.workers.start(workers);
        g.leaf("W0/back", 1, 0, 0, 37, 29, 0xff204060);
        ObjectNode* a = g.leaf("W0/a", 2, 3, -2, 30, 31, 0x80c0a040, true);
        layer_of(a)->opacity = 200;
        ObjectNode* b = g.leaf("W0/b", 3, -5, 7, 40, 13, 0xff10e0f0);
        layer_of(b)->blend_mode = 1;
        layer_of(b)->opacity = 100;
        g.frame();
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 29; ++y)
            for (int32_t x = 0; x < 37; ++x)
                pixels.push_back(g.canvas(x, y));
        g.e.workers.stop();
        return pixels;
    };
    const auto alone = compose(0);
    EXPECT_EQ(compose(2), alone);
    EXPECT_EQ(compose(3), alone);
    EXPECT_NE(alone[0], alone[10 + 10 * 37]);  // the blended layers were drawn
}

// Layers are laid band by band; each rule layer keeps its own weights
// until its band runs, and bands shared among workers give the same canvas.
TEST(Compose, BandsAndSeveralRuleLayersGiveTheSameCanvasOnAnyWorkerCount)
{
    constexpr int32_t W = 2048, H = 70;  // several bands of rows
    auto compose = [](int workers) {
        Graphics g(W, H);
        if (workers > 0)
            g.e.workers.start(workers);
        ObjectNode* back = g.leaf("W0/back", 1, 0, 0, W, H, 0);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; x += 7)
                layer_of(back)->image.set_pixel(x, y, 0xff000000u | uint32_t(y * 3) << 16 | uint32_t(x & 255));
        ObjectNode* rule = g.leaf("W0/rule", 0, 0, 0, W, H, 0xff0000c8);  // blue byte 200
        layer_of(rule)->visible = 0;
        // Hard edges: at progress 128 a rule value of 200 shows the layer,
        // at progress 10 it does not.
        ObjectNode* shown = g.leaf("W0/shown", 2, 0, 0, W, H, 0xffff0000);
        layer_of(shown)->rule_layer_path = "rule";
        layer_of(shown)->rule_progress = 128;
        layer_of(shown)->rule_softness = 256;
        ObjectNode* hidden = g.leaf("W0/hidden", 3, 0, 0, W, H, 0xff00ff00);
        layer_of(hidden)->rule_layer_path = "rule";
        layer_of(hidden)->rule_progress = 10;
        layer_of(hidden)->rule_softness = 256;
        ObjectNode* glow = g.leaf("W0/glow", 4, 5, 3, W - 9, H - 5, 0x80204080, true);
        layer_of(glow)->blend_mode = 5;
        g.frame();
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                pixels.push_back(g.canvas(x, y));
        g.e.workers.stop();
        return pixels;
    };
    const auto alone = compose(0);
    // Outside the glow, first and last rows: the shown layer alone.
    EXPECT_EQ(alone[0] & 0xffffff, 0xff0000u);
    EXPECT_EQ(alone[size_t(H - 1) * W] & 0xffffff, 0xff0000u);
    EXPECT_EQ(compose(2), alone);
    EXPECT_EQ(compose(3), alone);
}
