// The layer commands that create, change and delete layers: layer_update
// (slot 1) and layer_delete (slot 3).
#include <algorithm>
#include <limits>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_record.h"
#include "graphics/layer_walk.h"
#include "graphics/pixel/pixel_ops.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The argument table of layer_update; every id below is looked up from it by name in a constant
// expression.
constexpr CommandArguments LAYER_UPDATE{"layer_update"};

// layer_update's argument ids.
enum : int {
    LU_NAME = LAYER_UPDATE["name"],
    LU_NUMBER = LAYER_UPDATE["number"],
    LU_VISIBLE = LAYER_UPDATE["visible"],
    LU_OPACITY = LAYER_UPDATE["opacity"],
    LU_X = LAYER_UPDATE["x"],
    LU_Y = LAYER_UPDATE["y"],
    LU_ORDER = LAYER_UPDATE["order"],
    LU_WIDTH = LAYER_UPDATE["width"],
    LU_HEIGHT = LAYER_UPDATE["height"],
    LU_GPU_UPLOAD = LAYER_UPDATE["gpu_upload"],
    LU_GPU_DIRECT = LAYER_UPDATE["gpu_direct"],
    LU_DRAW_NOW = LAYER_UPDATE["draw_now"],
    LU_X_FINE = LAYER_UPDATE["x_fine"],
    LU_Y_FINE = LAYER_UPDATE["y_fine"],
    LU_SCALE_X = LAYER_UPDATE["scale_x"],
    LU_SCALE_Y = LAYER_UPDATE["scale_y"],
    LU_GPU_ANGLE_1 = LAYER_UPDATE["gpu_angle_1"],
    LU_GPU_VALUE_1 = LAYER_UPDATE["gpu_value_1"],
    LU_SATURATION = LAYER_UPDATE["saturation"],
    LU_TONE = LAYER_UPDATE["tone_color"],
    LU_AUX_FLAG = LAYER_UPDATE["aux_flag"],
    LU_SECOND_LAYER = LAYER_UPDATE["second_layer"],
    LU_AUX_LEVEL = LAYER_UPDATE["aux_level"],
    LU_SHRINK = LAYER_UPDATE["shrink_in_place"],
    LU_FILE = LAYER_UPDATE["file"],
    LU_SOURCE = LAYER_UPDATE["source"],
    LU_MASK = LAYER_UPDATE["mask"],
    LU_RULE_PROGRESS = LAYER_UPDATE["rule_progress"],
    LU_RULE_LAYER = LAYER_UPDATE["rule_layer"],
    LU_RULE_NUMBER = LAYER_UPDATE["rule_number"],
    LU_RULE_SOFTNESS = LAYER_UPDATE["rule_softness"],
    LU_BLEND = LAYER_UPDATE["blend_mode"],
    LU_USER_1 = LAYER_UPDATE["user_value_1"],
    LU_USER_2 = LAYER_UPDATE["user_value_2"],
};
// The three angles and the five values are consecutive runs.
static_assert(LAYER_UPDATE["gpu_angle_3"] == LU_GPU_ANGLE_1 + 2 && LAYER_UPDATE["gpu_value_5"] == LU_GPU_VALUE_1 + 4);

// Index into the scheduler's command switches. When that switch is 0, a missing leaf given neither
// file nor source ends quietly; otherwise it is reported.
constexpr int MISSING_OBJECT_SWITCH = 1;

// Limits a 128-bit result to the int64_t range, e.g. INT64_MAX + 1 becomes INT64_MAX.
// apply_clamped and apply_floor compute wide and pass their results through here.
int64_t saturate(__int128 v)
{
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

template <typename T>
T narrow_saturated(int64_t v)
{
    // Clamps before converting, so 70000 narrowed to int16_t gives 32767 and -5 narrowed to
    // uint8_t gives 0, instead of keeping the low bits.
    return T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A float angle's integer part, held inside the 64-bit range.
int64_t integer_part(float v)
{
    // Only NaN compares unequal to itself; it reads as 0.
    if (!(v == v))
        return 0;
    // ±9.2e18 lies just inside the int64_t range, so the conversion is defined even for infinities
    // and huge angles.
    return int64_t(std::clamp<double>(double(v), -9.2e18, 9.2e18));
}

// Keeps at most LAYER_TEXT_LIMIT bytes of a path stored in the record.
std::string limited_text(std::string_view text) { return std::string(text.substr(0, LAYER_TEXT_LIMIT)); }

// What one run of layer_update works on.
struct Update {
    Engine& e;
    const BoundArguments& a;
    // The normalised layer path, also passed to error reports and the GPU hook.
    std::string path;
    // True when the name resolves to a layer set and no number suffix was given.
    bool group = false;
    // The node found in step 1, or the one made in step 3.
    ObjectNode* node = nullptr;
    // The node's record, set after step 3; every later step works on it.
    LayerRecord* r = nullptr;
    bool changed = false;  // a drawn attribute changed: the area is marked at the end

    void report(int code) { report_script_error(e, code, true, {command_name(e, command_code("layer_update")), path}); }

    // The numeric argument combined with a stored value, or the value.
    int64_t plain(int id, int64_t current) const
    {
        // An absent argument keeps the stored value; a given one is combined with it by the slot's
        // operator.
        const BoundSlot* s = a.slot(id);
        return s ? apply_plain(current, s->op, s->value) : current;
    }
    int64_t clamped(int id, int64_t current, int64_t lo, int64_t hi) const
    {
        const BoundSlot* s = a.slot(id);
        return s ? apply_clamped(current, s->op, s->value, lo, hi) : current;
    }
    template <typename T>
    void store(T& field, T value)
    {
        // `changed` is only ever raised, never cleared. Storing an equal value leaves it alone, so
        // an update that repeats the current values causes no redraw.
        changed |= field != value;
        field = value;
    }
};

// Step 3: the missing layer is made. 1 when created, 0 to end quietly, -1
// after a report.
int create_missing(Update& u, int64_t key, int64_t width, int64_t height)
{
    Engine& e = u.e;
    ObjectNode* root = e.vm.trees.layers.root;
    // Whether a file or a source layer was given decides how a missing node can be made.
    const bool file = u.a.has(LU_FILE), source = u.a.has(LU_SOURCE);
    // A layer set can take neither an image file nor a shared source.
    if (u.group) {
        if (file || source) {
            u.report(ERROR_NOT_FOR_LAYER_SET);
            return -1;
        }
        // A set is made only when width, height and key are all given; -1 is also their default
        // when absent. Without all three the command ends with 0.
        if (width == -1 || height == -1 || key == -1)
            return 0;
        if (!create_layer_set(e, u.path, int32_t(width), int32_t(height), key))
            return -1;
        // The set is looked up again after it is made, because create_layer_set reports only
        // success.
        u.node = find_object(e, root, u.path, FindMode::Group);
        return u.node ? 1 : -1;
    }
    // A leaf needs an image, either a file or the record of another layer.
    if (!file && !source) {
        if (e.vm.scheduler.command_switches[MISSING_OBJECT_SWITCH] == 0)
            return 0;
        u.report(ERROR_NEW_LAYER_WITHOUT_IMAGE);
        return -1;
    }
    // -1 means neither an order nor a number gave a key.
    if (key == -1) {
        u.report(ERROR_NO_ORDER);
        return -1;
    }
    // The source is found before the node is made, so that a missing source
    // leaves no layer without a record behind.
    LayerRecord* shared = nullptr;
    // With a source and no file, the new node shares the record of an existing leaf.
    if (!file) {
        std::string source_path;
        if (normalize_object_path(e, source_path, u.a.text(LU_SOURCE), e.vm.trees.layers.current_path, false) < 0)
            return -1;
        shared = layer_of(find_object(e, root, source_path, FindMode::Leaf));
        if (!shared) {
            report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, command_code("layer_update")), source_path});
            return -1;
        }
    }
    ObjectNode* node = create_object(e, root, u.path, false, key);
    if (!node)
        return -1;
    // If the record cannot be attached, the new node is freed, so no node without a record stays
    // in the tree.
    if (!(shared ? attach_shared_record(node, shared) : attach_new_record(node))) {
        free_object_subtree(node);
        report_script_error(e, ERROR_NO_MEMORY, true);
        return -1;
    }
    u.node = node;
    return 1;
}

// Step 6: the mask layer's blue bytes become the layer's alpha.
int apply_mask(Update& u)
{
    // The mask name is normalised against the same current path as the layer's own name.
    std::string mask_path;
    if (normalize_object_path(u.e, mask_path, u.a.text(LU_MASK), u.e.vm.trees.layers.current_path, false) < 0)
        return -1;
    const LayerRecord* m = layer_of(find_object(u.e, u.e.vm.trees.layers.root, mask_path, FindMode::Leaf));
    // A mask name that finds no layer is skipped without an error.
    if (!m)
        return 0;
    LayerRecord& r = *u.r;
    // A size mismatch shows a notice and requests quitting instead of copying part of the mask.
    if (m->width() != r.width() || m->height() != r.height()) {
        show_notice(u.e, "", utf8_to_sjis("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
        u.e.set_quit_requested();
        return -1;
    }
    // Pixels are 4 bytes each: byte 0 of each mask pixel goes to byte 3 of the layer pixel. For x
    // = 2, mask byte 8 lands in layer byte 11.
    if (m->has_pixels() && r.has_pixels()) {
        for (int32_t y = 0; y < r.height(); ++y) {
            uint8_t* d = r.image.row(y);
            const uint8_t* s = m->image.row(y);
            for (int32_t x = 0; x < r.width(); ++x)
                d[size_t(x) * 4 + 3] = s[size_t(x) * 4];
        }
    }
    // The alpha flag is set even when either image has no pixels and nothing was copied.
    r.image.has_alpha = true;
    return 0;
}

// Step 9: x, fine x, y, fine y. The old area is marked before each change.
void apply_position(Update& u)
{
    LayerRecord& r = *u.r;
    // Marks the area at the old position before storing the new one. The new area is marked in
    // step 13 through `changed`, so both old and new places are redrawn. A set marks its whole
    // subtree.
    auto move = [&](auto&& store) {
        if (u.group)
            mark_subtree_dirty(u.node);
        else
            mark_area_in_parents(u.node);
        store();
        u.changed = true;
    };
    // Coarse and fine positions are kept in step, with fine at 100 per unit: x = 7 stores x_fine
    // 700. The fine argument is applied afterwards against the updated x_fine, so with both given
    // the fine one decides.
    if (u.a.has(LU_X))
        if (int64_t x = u.plain(LU_X, r.x); x != r.x)
            move([&] {
                r.x = x;
                r.x_fine = wrapping_mul(x, 100);
            });
    if (u.a.has(LU_X_FINE))
        if (int64_t fine = u.plain(LU_X_FINE, r.x_fine); fine != r.x_fine)
            move([&] {
                r.x_fine = fine;
                // Division truncates toward zero: x_fine 750 gives x 7, and -150 gives -1.
                r.x = fine / 100;
            });
    // The y result is cut to its low 32 bits read as signed, so 2^32 + 5 becomes 5.
    if (u.a.has(LU_Y))
        if (int64_t y = int32_t(uint64_t(u.plain(LU_Y, r.y))); y != r.y)
            move([&] {
                r.y = y;
                r.y_fine = y * 100;
            });
    if (u.a.has(LU_Y_FINE))
        if (int64_t fine = u.plain(LU_Y_FINE, r.y_fine); fine != r.y_fine)
            move([&] {
                r.y_fine = fine;
                r.y = int32_t(uint64_t(fine / 100));
            });
}

// Step 10: a layer set takes each given size; with both sides positive its
// canvas is made anew and composed at once.
int resize_layer_set(Update& u)
{
    LayerRecord& r = *u.r;
    // A side that is not given keeps its current size.
    int64_t width = r.width(), height = r.height();
    if (auto w = u.a.number(LU_WIDTH))
        width = *w;
    if (auto h = u.a.number(LU_HEIGHT))
        height = *h;
    // Sizes are saturated into int32_t before being stored.
    r.image.width = narrow_saturated<int32_t>(width);
    r.image.height = narrow_saturated<int32_t>(height);
    // With a side of 0 or less, the new size is stored but no canvas is made, and the step ends
    // with 0.
    if (r.width() <= 0 || r.height() <= 0)
        return 0;
    if (allocate_canvas(u.e, r, r.width(), r.height()) < 0)
        return -1;
    r.full_present = 1;
    r.dirty = 1;
    // The whole canvas is marked dirty, e.g. 640×480 gives {0, 0, 639, 479}.
    r.dirty_rect = {0, 0, int64_t(r.width()) - 1, int64_t(r.height()) - 1};
    mark_subtree_dirty(u.node);
    apply_pending_attributes(u.e);
    // The last argument is true for any set that is not the display root.
    return compose_layer_set(u.e, u.node, r.is_display_root == 0);
}

// Step 11: the loaded image is placed at the top-left of a new opaque
// black buffer of the given size.
int resize_leaf(Update& u)
{
    // A leaf can only be resized in the same call that loads its file, and it needs both sides.
    if (!u.a.has(LU_FILE)) {
        u.report(ERROR_SIZE_WITHOUT_FILE);
        return -1;
    }
    if (!u.a.has(LU_WIDTH) || !u.a.has(LU_HEIGHT)) {
        u.report(ERROR_HALF_SIZE);
        return -1;
    }
    LayerRecord& r = *u.r;
    // A scratch record whose only use is to hold the new image; that image is moved into the layer
    // below.
    LayerRecord fresh;
    const auto width = narrow_saturated<int32_t>(*u.a.number(LU_WIDTH));
    const auto height = narrow_saturated<int32_t>(*u.a.number(LU_HEIGHT));
    if (allocate_canvas(u.e, fresh, width, height) < 0)
        return -1;
    fresh.image.has_alpha = r.image.has_alpha;
    if (fresh.has_pixels()) {
        const pixel::PixelOps& ops = *u.e.graphics.ops;
        // Rows and bytes copied are the overlap of the old and new images. A loaded 100×50 image
        // in an 80×60 buffer copies 50 rows of 320 bytes each; rows 50 to 59 stay black.
        const int32_t rows = r.has_pixels() ? std::min(height, r.height()) : 0;
        const size_t copied = rows > 0 ? size_t(std::min(width, r.width())) * 4 : 0;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* d = fresh.image.row(y);
            // Every row is filled across its whole pitch before the overlap is copied over it.
            ops.fill_u32(d, fresh.image.pitch(), 0xff000000u);
            if (y < rows)
                ops.copy_bytes(d, r.image.row(y), copied);
        }
    }
    r.image = std::move(fresh.image);
    return 0;
}

// Step 12: the attributes that only store a value.
void apply_remaining(Update& u)
{
    LayerRecord& r = *u.r;
    const BoundArguments& a = u.a;
    // Rule progress is clamped to 0..256 for every operator except set, and then saturated into
    // int16_t.
    u.store(r.rule_progress, narrow_saturated<int16_t>(u.clamped(LU_RULE_PROGRESS, r.rule_progress, 0, 256)));
    if (auto v = a.number(LU_RULE_SOFTNESS))
        u.store(r.rule_softness, narrow_saturated<int16_t>(*v));
    if (auto v = a.number(LU_BLEND))
        u.store(r.blend_mode, narrow_saturated<uint8_t>(*v));
    u.store(r.scale_x, u.plain(LU_SCALE_X, r.scale_x));
    u.store(r.scale_y, u.plain(LU_SCALE_Y, r.scale_y));
    // Only the angles that are given are stored. The operator works on the stored float's integer
    // part, so adding 10 to 45.7 stores 55.
    for (int i = 0; i < 3; ++i)
        if (a.has(LU_GPU_ANGLE_1 + i))
            u.store(r.gpu_angles[size_t(i)], float(u.plain(LU_GPU_ANGLE_1 + i, integer_part(r.gpu_angles[size_t(i)]))));
    for (int i = 0; i < 5; ++i)
        u.store(r.gpu_values[size_t(i)], u.plain(LU_GPU_VALUE_1 + i, r.gpu_values[size_t(i)]));
    // The tone colour is clamped to 0..0x1000000 except when set directly.
    u.store(r.tone_color, uint32_t(u.clamped(LU_TONE, r.tone_color, 0, 0x1000000)));
    // The assignments from here on bypass `store`, so on their own they never cause a redraw.
    if (auto v = a.number(LU_AUX_FLAG))
        r.aux_flag = uint8_t(*v);
    if (a.has(LU_SECOND_LAYER))
        r.second_layer_path = limited_text(a.text(LU_SECOND_LAYER));
    r.aux_level = narrow_saturated<int16_t>(u.clamped(LU_AUX_LEVEL, r.aux_level, 0, 256));
    r.shrink_in_place = narrow_saturated<uint8_t>(u.clamped(LU_SHRINK, r.shrink_in_place, 0, 1));
    r.user_value_1 = u.plain(LU_USER_1, r.user_value_1);
    r.user_value_2 = u.plain(LU_USER_2, r.user_value_2);
}

}  // namespace

int64_t apply_plain(int64_t x, uint8_t op, int64_t v)
{
    switch (op) {
    case 1:
        return wrapping_add(x, v);
    case 2:
        return wrapping_sub(x, v);
    case 3:
        return wrapping_mul(x, v);
    case 4:
        if (v == 0)
            return x;
        // Dividing by -1 is done as a wrapping negation because INT64_MIN / -1 overflows;
        // INT64_MIN then stays INT64_MIN. Division otherwise truncates toward zero.
        return v == -1 ? wrapping_sub(0, x) : x / v;
    default:
        // Operator 0, and any operator above 4, sets the value.
        return v;
    }
}

int64_t apply_clamped(int64_t x, uint8_t op, int64_t v, int64_t lo, int64_t hi)
{
    // Widened to 128 bits, so any int64_t sum, difference or product fits before clamping. For
    // example, 250 + 10 with hi = 256 gives 256, while set 300 stays 300.
    const __int128 wx = x, wv = v;
    switch (op) {
    case 1:
        return saturate(std::min<__int128>(wx + wv, hi));
    case 2:
        return saturate(std::max<__int128>(wx - wv, lo));
    case 3:
        return saturate(std::clamp<__int128>(wx * wv, lo, hi));
    case 4:
        if (v == 0)
            return x;
        return saturate(std::clamp<__int128>(wx / wv, lo, hi));
    default:
        return v;
    }
}

// Used for the order key with lo = 1: a missing node starting at key 1 with add 5 gets 6, and key
// 3 minus 10 gives 1.
int64_t apply_floor(int64_t x, uint8_t op, int64_t v, int64_t lo)
{
    const __int128 wx = x, wv = v;
    switch (op) {
    case 1:
        return wrapping_add(x, v);
    case 2:
        return saturate(std::max<__int128>(wx - wv, lo));
    case 3:
        return saturate(std::max<__int128>(wx * wv, lo));
    case 4:
        if (v == 0)
            return x;
        return saturate(std::max<__int128>(wx / wv, lo));
    default:
        return v;
    }
}

// The GPU upload, direct frame source and draw-now arguments, handed to the
// GPU room, which ignores them while GPU layer drawing is off.
int gpu_arguments(Update& u)
{
    const BoundArguments& a = u.a;
    // Without the hook, or without any of the three arguments, nothing is handed on and the result
    // is 0.
    if (!u.e.hooks.gpu_layer_update || !(a.has(LU_GPU_UPLOAD) || a.has(LU_GPU_DIRECT) || a.has(LU_DRAW_NOW)))
        return 0;
    // An upload or direct argument that is absent is passed as -1; draw_now is passed only as
    // present or not.
    return u.e.hooks.gpu_layer_update(u.e, u.node, u.path, a.number_or(LU_GPU_UPLOAD, -1),
                                      a.number_or(LU_GPU_DIRECT, -1), a.has(LU_DRAW_NOW));
}

int layer_argument_path(Engine& e, const BoundArguments& a, int name_id, std::string& path)
{
    std::string name(a.text(name_id));
    // The number suffix is appended with a dot: "bg" with number 2 gives "bg.2".
    if (auto n = a.number(name_id + 1))
        name += "." + std::to_string(*n);
    return normalize_object_path(e, path, name, e.vm.trees.layers.current_path, false);
}

// Creates the layer when it is missing, then applies every given attribute
// in a fixed order; attributes applied before a failure stay applied.
int cmd_layer_update(Engine& e, const BoundArguments& a)
{
    ObjectNode* root = e.vm.trees.layers.root;
    // Without a layer tree there is nothing to update.
    if (!root)
        return -1;
    Update u{e, a, {}};

    // 1. The name; with a number suffix it names a leaf.
    const int kind = layer_argument_path(e, a, LU_NAME, u.path);
    if (kind < 0)
        return -1;
    // A number suffix always makes the name a leaf.
    u.group = kind == 1 && !a.has(LU_NUMBER);
    u.node = find_object(e, root, u.path, u.group ? FindMode::Group : FindMode::Leaf);

    // 2. Size, and the order key that reorders or creates.
    const int64_t width = a.number_or(LU_WIDTH, -1), height = a.number_or(LU_HEIGHT, -1);
    int64_t key = -1;
    if (const BoundSlot* s = a.slot(LU_ORDER)) {
        // An existing node combines the order argument with its own key; a missing one starts from
        // 1. The result never falls below 1.
        key = apply_floor(u.node ? u.node->order_key : 1, s->op, s->value, 1);
        if (u.node) {
            reorder_object(u.node, key);
            u.changed = true;
        }
    } else if (auto n = a.number(LU_NUMBER)) {
        key = *n;
    }

    // 3. A missing layer is made.
    bool created = false;
    if (!u.node) {
        const int rc = create_missing(u, key, width, height);
        // 0 ends quietly and -1 after a report; no attribute is applied to a layer that was not
        // made.
        if (rc <= 0)
            return rc;
        created = true;
    }
    u.r = layer_of(u.node);
    // A node without a record still gets its GPU arguments handed on.
    if (!u.r)
        return gpu_arguments(u);
    LayerRecord& r = *u.r;

    // 4. Saturation.
    u.store(r.saturation, int32_t(u.clamped(LU_SATURATION, r.saturation, 0, 256)));

    // 5. The image file.
    if (a.has(LU_FILE)) {
        if (u.group) {
            u.report(ERROR_NOT_FOR_LAYER_SET);
            return -1;
        }
        // The old area is marked before loading, because the new image can be a different size.
        mark_area_in_parents(u.node);
        if (load_layer_image(e, r, a.text(LU_FILE)) < 0) {
            // A failed load requests quitting as well as failing the command.
            e.set_quit_requested();
            return -1;
        }
        u.changed = true;
    }

    // 6. The mask layer.
    if (a.has(LU_MASK) && apply_mask(u) < 0)
        return -1;

    // 7. The rule layer, resolved each time the layer is composed.
    if (a.has(LU_RULE_LAYER)) {
        std::string rule(a.text(LU_RULE_LAYER));
        if (auto n = a.number(LU_RULE_NUMBER))
            rule += "." + std::to_string(*n);
        u.store(r.rule_layer_path, limited_text(rule));
    }

    // 8. Visibility and opacity take effect at the next frame.
    if (auto v = a.number(LU_VISIBLE)) {
        // Only the pending fields are written, so visibility and opacity alone do not raise
        // `changed`.
        r.pending_visible = uint8_t(*v);
        r.pending_visible_set = 1;
    }
    if (a.has(LU_OPACITY)) {
        // The operator combines with the current opacity, not a pending one, so two updates before
        // the next frame do not add up.
        r.pending_opacity = narrow_saturated<int16_t>(u.clamped(LU_OPACITY, r.opacity, 0, 256));
        r.pending_opacity_set = 1;
    }

    // 9. Position.
    apply_position(u);

    // 10, 11. Size.
    if (a.has(LU_WIDTH) || a.has(LU_HEIGHT)) {
        if ((u.group ? resize_layer_set(u) : resize_leaf(u)) < 0)
            return -1;
    }

    // 12. Everything else.
    apply_remaining(u);

    // 13. A new layer, or a drawn attribute that changed, is redrawn.
    if (u.changed || created) {
        // A new layer is marked even if none of its attributes changed.
        e.graphics.redraw = true;
        mark_area_in_parents(u.node);
    }
    return gpu_arguments(u);
}

// Deletes a layer, or a layer set with everything below it; a missing
// layer is no error.
int cmd_layer_delete(Engine& e, const BoundArguments& a)
{
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root)
        return -1;
    std::string path;
    // The delete command's own argument table; the assertion below keeps the number suffix
    // directly after the name, as layer_argument_path expects.
    constexpr CommandArguments DELETE{"layer_delete"};
    static_assert(DELETE["number"] == DELETE["name"] + 1);
    const int kind = layer_argument_path(e, a, DELETE["name"], path);
    if (kind < 0)
        return -1;
    ObjectNode* node = find_object(e, root, path, kind == 1 ? FindMode::Group : FindMode::Leaf);
    // A node without a record is treated like a missing layer and left in place.
    if (!node || !layer_of(node))
        return 0;
    // The area is marked while the node still exists; freeing it removes what the mark is computed
    // from.
    mark_area_in_parents(node);
    free_layer_node(e, node);
    return 0;
}

}  // namespace zv
