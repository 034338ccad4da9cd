// The layer model: canvas limits, shared records, pending attributes, the
// frame reset and dirty rectangles.
#include "graphics/graphics_fixture.h"
#include "graphics/layer_commands.h"

using namespace zv;
using namespace zv::test;

// The fixture's constructor has already run create_object_trees and init_graphics, so W0 exists
// with order key 1 and fills display 0's root slot. Only display 0 was marked in use, so display 1
// has no canvas.
TEST(LayerModel, StartMakesW0TheMainDisplayRoot)
{
    Graphics g(40, 30);
    ObjectNode* w0 = g.w0();
    ASSERT_NE(w0, nullptr);
    EXPECT_EQ(w0->order_key, 1);
    EXPECT_EQ(g.e.graphics.display_roots[0], w0);
    const LayerRecord& r = g.w0_record();
    EXPECT_EQ(r.is_display_root, 1);
    // W0's canvas takes the size given to the fixture, 40 x 30 here.
    EXPECT_EQ(r.width(), 40);
    EXPECT_EQ(r.height(), 30);
    EXPECT_TRUE(r.has_pixels());
    // The tree root has a record of the same size and no pixels.
    const LayerRecord* top = layer_of(g.e.vm.trees.layers.root);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->width(), 40);
    EXPECT_FALSE(top->has_pixels());
    ASSERT_NE(display_canvas(g.e, 0), nullptr);
    EXPECT_EQ(display_canvas(g.e, 1), nullptr);
    // A hidden root shows nothing: presentation paints the window black.
    g.w0_record().visible = 0;
    EXPECT_EQ(display_canvas(g.e, 0), nullptr);
}

TEST(LayerModel, CanvasWidthLimit)
{
    struct Case {
        int32_t width;
        bool accepted;
    };
    // 8192 is the widest canvas accepted and 8193 the first refused; width 1 checks the low end.
    // Each case builds its own fixture because a refusal leaves the engine asking to quit.
    for (auto [width, accepted] : {Case{8192, true}, Case{8193, false}, Case{1, true}}) {
        SCOPED_TRACE(width);
        Graphics g;
        g.allow_next_report();
        LayerRecord r;
        // The record starts with a 2 x 2 image so the test can see what allocate_canvas does with
        // it: on success it takes the new width, and on refusal has_pixels turns false.
        ASSERT_TRUE(r.image.allocate(2, 2));
        EXPECT_EQ(allocate_canvas(g.e, r, width, 2), accepted ? 0 : -1);
        EXPECT_EQ(r.has_pixels(), accepted);
        const std::string out = g.reports();
        if (accepted) {
            EXPECT_EQ(r.width(), width);
            // The last pixel of the last row is read so that the whole new canvas is shown to
            // start at 0, not just its first row.
            EXPECT_EQ(r.image.pixel(width - 1, 1), 0u);  // cleared
            EXPECT_EQ(out, "");
        } else {
            // The refusal reports the requested X and Y, here 8193 and 2, under code 100010.
            EXPECT_NE(out.find("ＣＧサイズが大きすぎます。X=8193, Y=2"), std::string::npos) << out;
            EXPECT_TRUE(g.reported(100010)) << out;
            EXPECT_TRUE(g.e.quit_requested());
        }
    }
}

// attach_shared_record hands back a's own record rather than a copy, raising share_count to 2.
// Freeing a removes its node but only drops the count to 1, so b still reads a's pixels. Freeing b
// then leaves W0 with no children.
TEST(LayerModel, SharedRecordOutlivesTheFirstNode)
{
    Graphics g;
    ObjectNode* a = g.leaf("W0/a", 1, 0, 0, 2, 2, 0xff112233);
    ObjectNode* b = create_object(g.e, g.e.vm.trees.layers.root, "W0/b", false, 2);
    LayerRecord* shared = attach_shared_record(b, layer_of(a));
    ASSERT_EQ(shared, layer_of(a));
    EXPECT_EQ(shared->share_count, 2);

    free_layer_node(g.e, a);
    EXPECT_EQ(find_object(g.e, g.e.vm.trees.layers.root, "W0/a", FindMode::Leaf), nullptr);
    ASSERT_EQ(layer_of(b), shared);
    EXPECT_EQ(shared->share_count, 1);
    EXPECT_EQ(shared->image.pixel(1, 1), 0xff112233u);

    free_layer_node(g.e, b);
    EXPECT_EQ(g.w0()->child_count, 0);
}

// Freeing W0 also frees the set inside it, so both root slots that point into that subtree, 0 and
// 2, are cleared. draw_display on a display with no root then returns 0 rather than an error.
TEST(LayerModel, FreeingALayerSetClearsTheDisplayRootsBelowIt)
{
    Graphics g;
    ASSERT_NE(create_layer_set(g.e, "W0/inner", 8, 8, 5), nullptr);
    ObjectNode* inner = find_object(g.e, g.e.vm.trees.layers.root, "W0/inner", FindMode::Group);
    set_display_root(g.e, 2, inner);
    g.leaf("W0/inner/x", 1, 0, 0, 1, 1, 0xff000000);
    free_layer_node(g.e, g.w0());
    EXPECT_EQ(g.e.graphics.display_roots[0], nullptr);
    EXPECT_EQ(g.e.graphics.display_roots[2], nullptr);
    EXPECT_EQ(display_canvas(g.e, 0), nullptr);
    EXPECT_EQ(draw_display(g.e, 0), 0);
}

TEST(LayerModel, PendingVisibilityAndOpacityApplyOncePerFrame)
{
    Graphics g;
    ObjectNode* n = g.leaf("W0/a", 1, 4, 5, 3, 2, 0xff000000);
    g.frame();
    LayerRecord& r = *layer_of(n);
    // Two changes within one frame: only the last counts, at the next frame.
    r.pending_visible = 0;
    r.pending_visible_set = 1;
    r.pending_visible = 1;
    r.pending_opacity = 100;
    r.pending_opacity_set = 1;
    r.pending_opacity = 90;
    // Writing the pending fields leaves the live opacity at its default of 256 until the apply
    // step.
    EXPECT_EQ(r.opacity, 256);
    // redraw is cleared first so the test can tell whether apply_pending_attributes set it.
    g.e.graphics.redraw = false;
    apply_pending_attributes(g.e);
    EXPECT_EQ(r.visible, 1);
    EXPECT_EQ(r.opacity, 90);
    EXPECT_EQ(r.pending_opacity_set, 0);
    EXPECT_TRUE(g.e.graphics.redraw);
    const LayerRecord& w0 = g.w0_record();
    // Only the opacity really changed, since visible was already 1, and it is marked once in W0.
    // The mark covers the inclusive area of a 3 x 2 layer at (4, 5): left 4 and bottom 6.
    EXPECT_EQ(w0.mark_count, 1);
    EXPECT_EQ(w0.dirty_rect.left, 4);
    EXPECT_EQ(w0.dirty_rect.bottom, 6);
    // Applying again without new pending values changes and marks nothing.
    g.e.graphics.redraw = false;
    apply_pending_attributes(g.e);
    EXPECT_EQ(w0.mark_count, 1);
    EXPECT_FALSE(g.e.graphics.redraw);
    // A pending value equal to the current one marks nothing either.
    r.pending_visible = 1;
    r.pending_visible_set = 1;
    apply_pending_attributes(g.e);
    EXPECT_EQ(w0.mark_count, 1);
}

// The leaf sits inside a nested set so the reset is shown to reach every depth. The frame is drawn
// from a marked subtree first, so there are marks, dirty flags and a present rectangle to clear.
TEST(LayerModel, FrameResetLeavesEveryLayerClean)
{
    Graphics g;
    ASSERT_NE(create_layer_set(g.e, "W0/set", 10, 10, 2), nullptr);
    ObjectNode* leaf = g.leaf("W0/set/a", 1, 1, 1, 2, 2, 0xff00ff00);
    mark_subtree_dirty(leaf);
    EXPECT_EQ(draw_display(g.e, 0), 0);
    EXPECT_FALSE(g.w0_record().present_rect.empty());
    reset_frame_marks(g.e);
    walk_subtree(g.e.vm.trees.layers.root, [](ObjectNode* n) {
        const LayerRecord* r = layer_of(n);
        ASSERT_NE(r, nullptr) << n->name;
        EXPECT_EQ(r->mark_count, 0) << n->name;
        EXPECT_EQ(r->dirty, 0) << n->name;
        EXPECT_EQ(r->subtree_changed, 0) << n->name;
        EXPECT_TRUE(r->present_rect.empty()) << n->name;
        // The empty present_rect is held as left 999999999 and right -999999999, with left above
        // right.
        EXPECT_EQ(r->present_rect.left, 999999999) << n->name;
        EXPECT_EQ(r->present_rect.right, -999999999) << n->name;
    });
}

TEST(LayerModel, DirtyRectanglesMergeInTheParent)
{
    Graphics g;
    // A frame first clears the marks left by setup, so the counts below start at zero.
    g.frame();
    ObjectNode* a = g.leaf("W0/a", 1, 10, 12, 4, 3, 0xff000000);  // (10, 12) - (13, 14)
    const LayerRecord& w0 = g.w0_record();
    EXPECT_EQ(w0.mark_count, 1);
    EXPECT_EQ(w0.dirty_rect.left, 10);
    EXPECT_EQ(w0.dirty_rect.top, 12);
    EXPECT_EQ(w0.dirty_rect.right, 13);
    EXPECT_EQ(w0.dirty_rect.bottom, 14);
    EXPECT_EQ(w0.subtree_changed, 1);
    // The second mark grows W0's rectangle to the bounding box of both layers: left and bottom
    // from b, top and right from a.
    g.leaf("W0/b", 2, 2, 20, 2, 2, 0xff000000);  // (2, 20) - (3, 21)
    EXPECT_EQ(w0.mark_count, 2);
    EXPECT_EQ(w0.dirty_rect.left, 2);
    EXPECT_EQ(w0.dirty_rect.top, 12);
    EXPECT_EQ(w0.dirty_rect.right, 13);
    EXPECT_EQ(w0.dirty_rect.bottom, 21);
    // A layer wholly outside its parent marks nothing there.
    layer_of(a)->x = 64;
    mark_area_in_parents(a);
    EXPECT_EQ(w0.mark_count, 2);
    layer_of(a)->x = -4;  // right edge -1
    mark_area_in_parents(a);
    EXPECT_EQ(w0.mark_count, 2);
    layer_of(a)->x = -3;  // right edge 0: inside
    mark_area_in_parents(a);
    EXPECT_EQ(w0.mark_count, 3);
    EXPECT_EQ(w0.dirty_rect.left, -3);
}

TEST(LayerModel, LoadingAnEmptyNameGivesOneTransparentPixel)
{
    Graphics g;
    // The record is given a 5 x 5 image with alpha and an emote file name first, so the test shows
    // that the load replaces all three.
    LayerRecord r;
    r.emote_file = "x.psb";
    ASSERT_TRUE(r.image.allocate(5, 5));
    r.image.has_alpha = true;
    EXPECT_EQ(load_layer_image(g.e, r, ""), 0);
    EXPECT_EQ(r.width(), 1);
    EXPECT_EQ(r.height(), 1);
    EXPECT_FALSE(r.has_alpha());
    EXPECT_EQ(r.image.pixel(0, 0), 0x00808080u);
    EXPECT_EQ(r.emote_file, "");
}

// The operator codes are 0 assign, 1 add, 2 subtract, 3 multiply and 4 divide. The plain rule
// wraps, so MAX + 1 gives MIN and MIN / -1 stays MIN, and division by zero keeps x. The clamped
// rule uses 0..256 and cannot wrap (0 + MAX gives 256). Add only clamps upward (200 - 300 stays
// -100), subtract only downward (20 + 300 stays 320), multiply and divide clamp both ways, assign
// not at all, and an unknown op 9 assigns v.
TEST(AssignmentRules, TableOfOperators)
{
    constexpr int64_t MAX = INT64_MAX, MIN = INT64_MIN;
    struct Case {
        const char* rule;
        int64_t x;
        uint8_t op;
        int64_t v;
        int64_t want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"plain", 5, 0, 9, 9},          {"plain", 5, 1, 9, 14},          {"plain", 5, 2, 9, -4},
             {"plain", 5, 3, 9, 45},         {"plain", 45, 4, 9, 5},          {"plain", 45, 4, 0, 45},
             {"plain", -7, 4, 2, -3},        {"plain", MAX, 1, 1, MIN},       {"plain", MIN, 4, -1, MIN},
             {"clamped", 200, 0, 300, 300},  {"clamped", 200, 1, 100, 256},   {"clamped", 200, 1, -300, -100},
             {"clamped", 20, 2, 100, 0},     {"clamped", 20, 2, -300, 320},   {"clamped", 20, 3, 100, 256},
             {"clamped", 20, 3, -1, 0},      {"clamped", 20, 4, 0, 20},       {"clamped", 20, 4, -2, 0},
             {"clamped", 0, 1, MAX, 256},    {"clamped", MIN, 2, MAX, 0},     {"clamped", 7, 9, 3, 3},
             {"floor", 5, 0, -9, -9},        {"floor", 5, 1, -9, -4},         {"floor", 5, 2, 9, 1},
             {"floor", 5, 3, 0, 1},          {"floor", 5, 4, 10, 1},          {"floor", 50, 4, 0, 50},
             {"floor", MAX, 3, MAX, MAX},    {"floor", 3, 1, MAX, MIN + 2}}) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << c.x << " op " << int(c.op) << " " << c.v);
        const std::string rule = c.rule;
        // With floor 1, subtract, multiply and divide raise results below 1 to 1 (5 - 9 gives 1).
        // Assign and add pass their result through: 5 + -9 stays -4, and 3 + MAX wraps to MIN + 2.
        // Multiply saturates, so MAX * MAX stays MAX, and division by zero keeps x.
        int64_t got = rule == "plain"     ? apply_plain(c.x, c.op, c.v)
                      : rule == "clamped" ? apply_clamped(c.x, c.op, c.v, 0, 256)
                                          : apply_floor(c.x, c.op, c.v, 1);
        EXPECT_EQ(got, c.want);
    }
}
