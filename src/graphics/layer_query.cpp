// layer_query (slot 4): one attribute or pixel value of a layer, stored
// into the variable the script names.
#include <algorithm>
#include <optional>

#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_record.h"
#include "graphics/layer_walk.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr CommandArguments LAYER_QUERY{"layer_query"};

constexpr int LQ_RESULT = LAYER_QUERY["result"];
constexpr int LQ_POINT_X = LAYER_QUERY["point_x"];
constexpr int LQ_POINT_Y = LAYER_QUERY["point_y"];
// The id of color_at, used to name that argument in the missing-point error.
constexpr int LQ_LAYER_POINT = LAYER_QUERY["color_at"];

// Angle1 to Angle3 must stay consecutive; answer indexes the angle array by their offset from
// Angle1.
enum class Query {
    Exists, Visible, Opacity, RuleProgress, RulePath, RuleSoftness, X, Y, Order, Blend, Width, Height, XFine,
    YFine, ScaleX, ScaleY, Angle1, Angle2, Angle3, TextureKind, ScreenColor, ScreenAlpha, ScreenPixel, LayerColor,
    OpaqueBounds, User1, User2,
};

// The selectors in the order they are tested: the first one given wins.
constexpr std::pair<int, Query> SELECTORS[] = {
    {LAYER_QUERY["exists"], Query::Exists},
    {LAYER_QUERY["visible"], Query::Visible},
    {LAYER_QUERY["opacity"], Query::Opacity},
    {LAYER_QUERY["rule_progress"], Query::RuleProgress},
    {LAYER_QUERY["rule_layer"], Query::RulePath},
    {LAYER_QUERY["rule_softness"], Query::RuleSoftness},
    {LAYER_QUERY["x"], Query::X},
    {LAYER_QUERY["y"], Query::Y},
    {LAYER_QUERY["order"], Query::Order},
    {LAYER_QUERY["blend_mode"], Query::Blend},
    {LAYER_QUERY["width"], Query::Width},
    {LAYER_QUERY["height"], Query::Height},
    {LAYER_QUERY["x_fine"], Query::XFine},
    {LAYER_QUERY["y_fine"], Query::YFine},
    {LAYER_QUERY["scale_x"], Query::ScaleX},
    {LAYER_QUERY["scale_y"], Query::ScaleY},
    {LAYER_QUERY["gpu_angle_1"], Query::Angle1},
    {LAYER_QUERY["gpu_angle_2"], Query::Angle2},
    {LAYER_QUERY["gpu_angle_3"], Query::Angle3},
    {LAYER_QUERY["texture_kind"], Query::TextureKind},
    {LAYER_QUERY["screen_color"], Query::ScreenColor},
    {LAYER_QUERY["screen_alpha"], Query::ScreenAlpha},
    {LAYER_QUERY["screen_pixel"], Query::ScreenPixel},
    {LAYER_QUERY["color_at"], Query::LayerColor},
    {LAYER_QUERY["opaque_bounds"], Query::OpaqueBounds},
    {LAYER_QUERY["user_value_1"], Query::User1},
    {LAYER_QUERY["user_value_2"], Query::User2},
};

// Where the answer is written. `given` is false when no result argument was bound, and then every
// write is skipped.
struct Target {
    bool given = false;
    uint32_t variable = 0;
    int64_t element = 0;

    int type(const Engine& e) const
    {
        // 0 when there is no target or the variable index is out of range.
        return given && variable < e.vm.variables.size() ? e.vm.variables[variable].type : 0;
    }
    int number(Engine& e, int64_t value) const
    {
        if (!given)
            return 0;
        return set_numeric_element(e, variable, element, value) < 0 ? -1 : 0;
    }
    int text(Engine& e, std::string_view value) const
    {
        // Text goes only into a string variable; any other target is left unchanged and the result
        // is 0.
        if (type(e) != VARIABLE_STRING)
            return 0;
        return set_string_element(e, variable, element, value) < 0 ? -1 : 0;
    }
};

// Keeps the low 24 bits, so 0x80112233 gives 0x112233.
int64_t colour_of(uint32_t pixel) { return int64_t(pixel & 0xffffffu); }

// The pixel of a layer at a point inside it, or none.
std::optional<uint32_t> pixel_at(const LayerRecord& r, int64_t x, int64_t y)
{
    if (!r.has_pixels() || x < 0 || y < 0 || x >= r.width() || y >= r.height())
        return std::nullopt;
    return r.image.pixel(int32_t(x), int32_t(y));
}

// Display point queries: the display object comes from the selector's
// value (1 to 4), the point from its mouse position or the arguments.
int64_t screen_point_value(Engine& e, const BoundArguments& a, Query q, int selector, const ObjectNode& node, const LayerRecord& r)
{
    // The selector's value picks the display: absent reads as 1, and 7 is clamped to 4, giving
    // index 3.
    const int index = int(std::clamp<int64_t>(a.number_or(selector, 1), 1, 4)) - 1;
    const DisplayInput& mouse = e.input.displays[size_t(index)];
    // Each coordinate not given as an argument defaults to that display's mouse position.
    const int64_t px = a.number_or(LQ_POINT_X, mouse.mouse_x);
    const int64_t py = a.number_or(LQ_POINT_Y, mouse.mouse_y);
    const DisplayObject& d = e.displays[size_t(index)];
    if (px < 0 || py < 0 || px >= int64_t(d.width) || py >= int64_t(d.height))
        return -1;
    int64_t left = 0, top = 0;
    // Adds the x and y of the node and of each ancestor with a record, stopping below the root. A
    // layer at x 10 in a set at x 100 gives left 110, so screen x 115 reads layer x 5.
    for (const ObjectNode* n = &node; n && n->parent; n = n->parent)
        if (const LayerRecord* l = layer_of(n)) {
            left = wrapping_add(left, l->x);
            top = wrapping_add(top, l->y);
        }
    auto p = pixel_at(r, wrapping_sub(px, left), wrapping_sub(py, top));
    if (!p)
        return -1;
    switch (q) {
    case Query::ScreenColor:
        return colour_of(*p);
    case Query::ScreenAlpha:
        // The top byte of the pixel is its alpha.
        return int64_t(*p >> 24);
    default:
        return int64_t(*p);
    }
}

// The first or last row or column holding a pixel whose alpha is not 0.
int64_t opaque_bound(const LayerRecord& r, int64_t which)
{
    // 1 asks for the top row, 2 the bottom, 3 the left column and 4 the right. Any other value
    // gives 0, and an image without pixels gives -1.
    if (which < 1 || which > 4)
        return 0;
    if (!r.has_pixels())
        return -1;
    // All four stay -1 when every pixel is fully transparent.
    int64_t top = -1, bottom = -1, left = -1, right = -1;
    for (int32_t y = 0; y < r.height(); ++y) {
        const uint8_t* row = r.image.row(y);
        for (int32_t x = 0; x < r.width(); ++x) {
            if (row[size_t(x) * 4 + 3] == 0)
                continue;
            if (top < 0)
                top = y;
            bottom = y;
            if (left < 0 || x < left)
                left = x;
            right = std::max<int64_t>(right, x);
        }
    }
    switch (which) {
    case 1:
        return top;
    case 2:
        return bottom;
    case 3:
        return left;
    default:
        return right;
    }
}

int answer(Engine& e, const BoundArguments& a, const Target& t, Query q, int selector, const ObjectNode& node, const LayerRecord& r)
{
    switch (q) {
    case Query::Exists:
        return t.number(e, 1);
    case Query::Visible:
        return t.number(e, r.visible);
    case Query::Opacity:
        return t.number(e, r.opacity);
    case Query::RuleProgress:
        return t.number(e, r.rule_progress);
    case Query::RulePath:
        return t.text(e, r.rule_layer_path);
    case Query::RuleSoftness:
        return t.number(e, r.rule_softness);
    case Query::X:
        return t.number(e, r.x);
    case Query::Y:
        return t.number(e, r.y);
    case Query::Order:
        return t.number(e, node.order_key);
    case Query::Blend:
        return t.number(e, r.blend_mode);
    case Query::Width:
        return t.number(e, r.width());
    case Query::Height:
        return t.number(e, r.height());
    case Query::XFine:
        return t.number(e, r.x_fine);
    case Query::YFine:
        return t.number(e, r.y_fine);
    case Query::ScaleX:
        return t.number(e, r.scale_x);
    case Query::ScaleY:
        return t.number(e, r.scale_y);
    case Query::Angle1:
    case Query::Angle2:
    case Query::Angle3:
        // Angles are stored as floats and read back truncated toward zero.
        return t.number(e, int64_t(r.gpu_angles[size_t(int(q) - int(Query::Angle1))]));
    case Query::TextureKind:
        return t.number(e, r.texture_kind);
    case Query::ScreenColor:
    case Query::ScreenAlpha:
    case Query::ScreenPixel:
        return t.number(e, screen_point_value(e, a, q, selector, node, r));
    case Query::LayerColor: {
        // color_at has no mouse fallback: both point arguments must be given.
        if (!a.has(LQ_POINT_X) || !a.has(LQ_POINT_Y)) {
            report_script_error(e, ERROR_NO_POINT, true,
                                {command_name(e, command_code("layer_query")), argument_name(e, command_code("layer_query"), LQ_LAYER_POINT)});
            return -1;
        }
        auto p = pixel_at(r, *a.number(LQ_POINT_X), *a.number(LQ_POINT_Y));
        return t.number(e, p ? colour_of(*p) : -1);
    }
    case Query::OpaqueBounds:
        // opaque_bounds reads its side from the point_x argument; absent, it reads 0, which
        // answers 0.
        return t.number(e, opaque_bound(r, a.number_or(LQ_POINT_X, 0)));
    case Query::User1:
        return t.number(e, r.user_value_1);
    case Query::User2:
        return t.number(e, r.user_value_2);
    }
    return 0;
}

}  // namespace

int cmd_layer_query(Engine& e, const BoundArguments& a)
{
    Target t;
    if (a.has(LQ_RESULT)) {
        const ReferenceRegisters ref = bound_reference(e, LQ_RESULT);
        t = {true, ref.variable, ref.element};
    }
    std::string path;
    static_assert(LAYER_QUERY["number"] == LAYER_QUERY["name"] + 1);
    const int kind = layer_argument_path(e, a, LAYER_QUERY["name"], path);
    if (kind < 0)
        return -1;
    ObjectNode* root = e.vm.trees.layers.root;
    // A missing tree finds no node, and that is answered like a missing layer.
    ObjectNode* node = root ? find_object(e, root, path, kind == 1 ? FindMode::Group : FindMode::Leaf) : nullptr;
    const LayerRecord* r = layer_of(node);
    // A missing layer answers every query with an empty string for a string target and 0
    // otherwise, so Exists gives 0 without looking at the selectors.
    if (!r)
        return t.type(e) == VARIABLE_STRING ? t.text(e, "") : t.number(e, 0);
    // The first selector given in table order wins. Its id is passed on so the screen queries can
    // read the display number from its value.
    for (auto [id, q] : SELECTORS)
        if (a.has(id))
            return answer(e, a, t, q, id, *node, *r);
    // With no selector given, the answer is 0.
    return t.number(e, 0);
}

}  // namespace zv
