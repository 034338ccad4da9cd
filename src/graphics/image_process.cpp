// The image command (slot 2): looks up the source and the extra layers,
// evaluates the two parameters, reads the region, and runs the first
// operation whose selector is present, in a fixed order. process_image
// places the result of an operation on one layer's pixels.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "graphics/image_process.h"
#include "graphics/layer_record.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr CommandArguments IMAGE_PROCESS{"image_process"};
constexpr int IMAGE_PROCESS_CODE = IMAGE_PROCESS.command;

enum : int {
    IP_SOURCE = IMAGE_PROCESS["source"],
    IP_SOURCE_NUMBER = IMAGE_PROCESS["source_number"],
    IP_PARAM_1 = IMAGE_PROCESS["param_1"],
    IP_PARAM_2 = IMAGE_PROCESS["param_2"],
    IP_LEFT = IMAGE_PROCESS["left"],
    IP_TOP = IMAGE_PROCESS["top"],
    IP_RIGHT = IMAGE_PROCESS["right"],
    IP_BOTTOM = IMAGE_PROCESS["bottom"],
    IP_WIDTH = IMAGE_PROCESS["width"],
    IP_HEIGHT = IMAGE_PROCESS["height"],
    IP_SOURCE_LEFT_FINE = IMAGE_PROCESS["source_left_fine"],
    IP_SOURCE_TOP_FINE = IMAGE_PROCESS["source_top_fine"],
    IP_SOURCE_RIGHT_FINE = IMAGE_PROCESS["source_right_fine"],
    IP_SOURCE_BOTTOM_FINE = IMAGE_PROCESS["source_bottom_fine"],
    IP_WIDTH_FINE = IMAGE_PROCESS["width_fine"],
    IP_HEIGHT_FINE = IMAGE_PROCESS["height_fine"],
    IP_RESIZE_NEAREST = IMAGE_PROCESS["resize_nearest"],
    IP_RESIZE_LANCZOS = IMAGE_PROCESS["resize_lanczos"],
    IP_ROTATE = IMAGE_PROCESS["rotate"],
    IP_PASTE = IMAGE_PROCESS["paste"],
    IP_EQUALITY_MASK = IMAGE_PROCESS["equality_mask"],
    IP_TRIM = IMAGE_PROCESS["trim"],
    IP_EXTEND_CANVAS = IMAGE_PROCESS["extend_canvas"],
    IP_TEXT_STYLE = IMAGE_PROCESS["text_style"],
    IP_DRAW_TEXT = IMAGE_PROCESS["draw_text"],
    IP_TEXT = IMAGE_PROCESS["text"],
    IP_COPY_WITH_ATTRIBUTES = IMAGE_PROCESS["copy_with_attributes"],
    IP_COPY_MOVING_EMOTE = IMAGE_PROCESS["copy_moving_emote"],
    IP_SWAP = IMAGE_PROCESS["swap"],
    IP_SWAP_PICTURES = IMAGE_PROCESS["swap_pictures"],
    IP_GPU_REFILL = IMAGE_PROCESS["gpu_refill"],
    IP_GPU_SNAPSHOT = IMAGE_PROCESS["gpu_snapshot"],
};
// The five resize selectors, the placement selectors and the two
// parameters are consecutive runs of ids.
static_assert(IP_RESIZE_LANCZOS == IP_RESIZE_NEAREST + 4 && IP_ROTATE == IP_RESIZE_NEAREST + 5);
static_assert(IP_EQUALITY_MASK == IP_PASTE + 5 && IP_EXTEND_CANVAS == IP_PASTE + 7);
static_assert(IP_PARAM_2 == IP_PARAM_1 + 1);

// The operations on one layer's pixels, in the order the selectors are
// tested: selector, operation code, highest parameter 1 (-1: any), the
// error for a region given (0: a region is allowed), fill mode.
struct PixelOperation {
    int selector;
    int code;
    int64_t limit;
    int region_error;
    int fill_mode;
};
constexpr PixelOperation PIXEL_OPERATIONS[] = {
    {IMAGE_PROCESS["saturation"], PROCESS_SATURATION, 256, 0, 0},
    {IMAGE_PROCESS["tone"], PROCESS_TONE, 16777215, 0, 0},
    {IMAGE_PROCESS["sepia"], PROCESS_SEPIA, 16777215, 0, 0},
    {IMAGE_PROCESS["brightness"], PROCESS_BRIGHTNESS, 256, 0, 0},
    {IMAGE_PROCESS["threshold"], PROCESS_THRESHOLD, 256, 0, 0},
    {IMAGE_PROCESS["flip_vertical"], PROCESS_FLIP_VERTICAL, 1, 0, 0},
    {IMAGE_PROCESS["mirror"], PROCESS_MIRROR, 1, 0, 0},
    {IMAGE_PROCESS["mosaic"], PROCESS_MOSAIC, 256, ERROR_REGION_WITH_MOSAIC, 0},
    {IMAGE_PROCESS["blur"], PROCESS_BLUR, 256, 0, 0},
    {IMAGE_PROCESS["blur_horizontal"], PROCESS_BLUR_HORIZONTAL, 256, 0, 0},
    {IMAGE_PROCESS["blur_vertical"], PROCESS_BLUR_VERTICAL, 256, 0, 0},
    {IMAGE_PROCESS["shadow"], PROCESS_SHADOW, 256, 0, 0},
    {IMAGE_PROCESS["shadow_or_blur"], PROCESS_SHADOW_OR_BLUR, 256, 0, 0},
    {IMAGE_PROCESS["blur_fast"], PROCESS_BLUR_RUNNING, 256, 0, 0},
    {IMAGE_PROCESS["scatter"], PROCESS_SCATTER, 256, ERROR_REGION_WITH_SCATTER, 0},
    {IMAGE_PROCESS["wave_horizontal"], PROCESS_WAVE_HORIZONTAL, -1, 0, 0},
    {IMAGE_PROCESS["wave_vertical"], PROCESS_WAVE_VERTICAL, -1, 0, 0},
    {IMAGE_PROCESS["wave"], PROCESS_WAVE, -1, 0, 0},
    {IMAGE_PROCESS["twirl"], PROCESS_TWIRL, -1, 0, 0},
    {IMAGE_PROCESS["negative"], PROCESS_NEGATIVE, 1, 0, 0},
    {IMAGE_PROCESS["fill_color"], PROCESS_FILL, -1, 0, 1},
    {IMAGE_PROCESS["set_alpha"], PROCESS_FILL, -1, 0, 2},
    {IMAGE_PROCESS["fill_pixel"], PROCESS_FILL, -1, 0, 3},
};

int32_t low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A method number from a base and a selector's own value; a sum beyond the
// methods there are names none (-1), so that no value can overflow it.
int method_number(int base, int32_t own)
{
    const int64_t m = int64_t(base) + own;
    return m >= 0 && m < 100 ? int(m) : -1;
}

// What one run of the command works with.
struct Run {
    Run(Engine& engine, const BoundArguments& arguments) : e(engine), a(arguments) {}
    Engine& e;
    const BoundArguments& a;
    ObjectNode* layers[4] = {};  // arguments 0 to 3
    int32_t p1 = 0, p2 = 0;
    Region raw;      // the region as given (absent values take the defaults)
    Region clamped;  // ... limited to the source picture

    int32_t number(int id, int32_t fallback) const
    {
        const auto v = a.number(id);
        return v ? low32(*v) : fallback;
    }
    bool region_given() const
    {
        return a.has(IP_LEFT) || a.has(IP_TOP) || a.has(IP_RIGHT) || a.has(IP_BOTTOM);
    }
    std::string_view command() const { return command_name(e, IMAGE_PROCESS_CODE); }
    int report_selector(int code, int selector) const
    {
        report_script_error(e, code, true, {command(), argument_name(e, IMAGE_PROCESS_CODE, selector)});
        return -1;
    }
    // Parameter 1 within 0..limit, compared as an unsigned 32-bit value.
    bool parameter_in_range(int64_t limit) const
    {
        if (limit < 0 || uint32_t(p1) <= uint64_t(limit))
            return true;
        report_script_error(e, ERROR_ARGUMENT_RANGE, true,
                            {command(), argument_name(e, IMAGE_PROCESS_CODE, IP_PARAM_1), p1, 0, limit});
        return false;
    }
};

// The name of arguments `name_id` and `suffix_id`, normalised. -1 when
// refused (reported), 0 for a leaf, 1 for a layer set.
int layer_path(Engine& e, const BoundArguments& a, int name_id, int suffix_id, std::string& path)
{
    std::string name(a.text(name_id));
    const auto n = a.number(suffix_id);
    if (n)
        name += "." + std::to_string(*n);
    const int kind = normalize_object_path(e, path, name, e.vm.trees.layers.current_path, false);
    return kind < 0 ? -1 : n ? 0 : kind;
}

// Step 4: the layers of arguments 1 to 3, made as empty leaves when they
// are missing. -1 after a report.
int find_extra_layers(Run& run)
{
    Engine& e = run.e;
    ObjectNode* root = e.vm.trees.layers.root;
    for (int k = 1; k <= 3; ++k) {
        if (!run.a.has(IP_SOURCE + k))
            continue;
        std::string path;
        const int kind = layer_path(e, run.a, IP_SOURCE + k, IP_SOURCE_NUMBER + k, path);
        if (kind < 0)
            return -1;
        if (kind == 1) {
            report_script_error(e, ERROR_EXTRA_LAYER_SET, true, {run.command(), path});
            return -1;
        }
        ObjectNode* node = find_object(e, root, path, FindMode::Leaf);
        if (!node) {
            node = create_object(e, root, path, false, 1);
            if (!node)
                return -1;
        }
        LayerRecord* r = layer_of(node);
        if (!r) {
            r = attach_new_record(node);
            if (!r) {
                report_script_error(e, ERROR_NO_MEMORY, true);
                return -1;
            }
            r->image.width = r->image.height = 1;
        }
        mark_area_in_parents(node);
        run.layers[k] = node;
    }
    return 0;
}

// Step 5: parameters 1 and 2, evaluated now that the layers exist.
int evaluate_parameters(Run& run)
{
    for (int k = 0; k < 2; ++k) {
        const BoundSlot* s = run.a.slot(IP_PARAM_1 + k);
        if (!s)
            continue;
        const int64_t v = s->evaluation_kind == 2 ? evaluate_integer(run.e, s->expression()) : s->value;
        if (s->evaluation_kind == 2 && run.e.vm.evaluator.failed)
            return -1;
        (k == 0 ? run.p1 : run.p2) = low32(v);
    }
    return 0;
}

// Step 6: the region as given and limited to the source.
void read_region(Run& run, const LayerRecord& source)
{
    const int32_t w = source.width(), h = source.height();
    run.raw = {run.number(IP_LEFT, 0), run.number(IP_TOP, 0), run.number(IP_RIGHT, w - 1),
               run.number(IP_BOTTOM, h - 1)};
    run.clamped = {std::clamp<int64_t>(run.raw.x0, 0, w - 1), std::clamp<int64_t>(run.raw.y0, 0, h - 1),
                   std::clamp<int64_t>(run.raw.x1, 0, w - 1), std::clamp<int64_t>(run.raw.y1, 0, h - 1)};
}

int run_resize(Run& run, int selector)
{
    const int64_t width_h = run.a.has(IP_WIDTH_FINE) ? run.number(IP_WIDTH_FINE, 0) : 100 * int64_t(run.number(IP_WIDTH, 0));
    const int64_t height_h =
        run.a.has(IP_HEIGHT_FINE) ? run.number(IP_HEIGHT_FINE, 0) : 100 * int64_t(run.number(IP_HEIGHT, 0));
    for (auto [size, id] : {std::pair{width_h / 100, IP_WIDTH}, std::pair{height_h / 100, IP_HEIGHT}}) {
        if (size >= 1 && size <= MAX_IMAGE_SIDE)
            continue;
        report_script_error(run.e, ERROR_ARGUMENT_RANGE, true,
                            {run.command(), argument_name(run.e, IMAGE_PROCESS_CODE, id), run.number(id, 0), 1,
                             MAX_IMAGE_SIDE});
        return -1;
    }
    ResizeRect rect;
    rect.left = run.number(IP_SOURCE_LEFT_FINE, low32(100 * run.raw.x0));
    rect.top = run.number(IP_SOURCE_TOP_FINE, low32(100 * run.raw.y0));
    rect.right = run.number(IP_SOURCE_RIGHT_FINE, low32(100 * run.raw.x1));
    rect.bottom = run.number(IP_SOURCE_BOTTOM_FINE, low32(100 * run.raw.y1));
    rect.width_h = width_h;
    rect.height_h = height_h;
    const int step = selector - IP_RESIZE_NEAREST;
    const int method = step == 0 ? 10 : method_number(10 * (step + 1), run.number(selector, 0));
    return resize_layer(run.e, run.layers[0], run.layers[1], rect, method);
}

// The selectors from the placements on (34 to 41, 64 to 69), tested after
// the text. 1 when none of them is present.
int run_combination(Run& run)
{
    Engine& e = run.e;
    const BoundArguments& a = run.a;
    for (int selector = IP_PASTE; selector <= IP_EQUALITY_MASK; ++selector) {
        if (!a.has(selector))
            continue;
        if (!run.layers[1])
            return run.report_selector(ERROR_NEEDS_DESTINATION, selector);
        PlacementJob job;
        job.selector = 34 + (selector - IP_PASTE);
        std::copy(std::begin(run.layers), std::end(run.layers), job.layers);
        job.x = run.raw.x0;
        job.y = run.raw.y0;
        job.p1 = run.p1;
        job.p2 = run.p2;
        run_placement(e, job);
        return 0;
    }
    if (a.has(IP_TRIM)) {
        if (!run.parameter_in_range(15))
            return -1;
        return trim_layer(e, run.layers[0], run.layers[1], run.p1);
    }
    if (a.has(IP_EXTEND_CANVAS))
        return extend_canvas(e, run.layers[0], run.layers[1], run.raw.x0, run.raw.x1, run.raw.y0, run.raw.y1);
    for (int selector : {IP_COPY_WITH_ATTRIBUTES, IP_COPY_MOVING_EMOTE}) {
        if (!a.has(selector))
            continue;
        if (!run.layers[1])
            return run.report_selector(ERROR_COPY_NEEDS_DESTINATION, selector);
        const int code = selector == IP_COPY_WITH_ATTRIBUTES ? PROCESS_COPY_WITH_ATTRIBUTES : PROCESS_COPY_MOVING_EMOTE;
        return process_image(e, code, run.layers[0], run.layers[1], run.clamped, run.p1, run.p2, 0);
    }
    for (int selector : {IP_SWAP, IP_SWAP_PICTURES}) {
        if (!a.has(selector))
            continue;
        if (run.region_given())
            return run.report_selector(ERROR_REGION_WITH_SWAP, selector);
        if (!run.layers[1])
            return run.report_selector(ERROR_SWAP_NEEDS_DESTINATION, selector);
        return swap_layers(e, run.layers[0], run.layers[1], selector == IP_SWAP ? 1 : 2);
    }
    // The GPU room refills the destination's tiles from the source, or
    // draws the source on the GPU and reads it back into the destination;
    // without GPU drawing the refill only asks for a redraw.
    if (a.has(IP_GPU_REFILL)) {
        if (run.layers[1]) {
            if (e.hooks.gpu_image_handoff)
                e.hooks.gpu_image_handoff(e, run.layers[0], run.layers[1], false);
            e.graphics.redraw = true;
        }
        return 0;
    }
    if (a.has(IP_GPU_SNAPSHOT)) {
        if (run.layers[1] && e.hooks.gpu_image_handoff)
            e.hooks.gpu_image_handoff(e, run.layers[0], run.layers[1], true);
        return 0;
    }
    return 1;
}

// Step 3: a layer set is composed first, so that the operation sees its
// current picture.
int compose_source_set(Engine& e, ObjectNode* node, LayerRecord& r)
{
    r.full_present = 1;
    r.dirty = 1;
    r.dirty_rect = {0, 0, int64_t(r.width()) - 1, int64_t(r.height()) - 1};
    apply_pending_attributes(e);
    return compose_layer_set(e, node, true);
}

}  // namespace

int process_image(Engine& e, int code, ObjectNode* source, ObjectNode* destination, const Region& region,
                  int32_t p1, int32_t p2, int fill_mode)
{
    LayerRecord* s = layer_of(source);
    LayerRecord* d = layer_of(destination);
    if (!s || !s->has_pixels() || region.width() <= 0 || region.height() <= 0)
        return 0;
    const bool full_size = code == PROCESS_THRESHOLD || code == PROCESS_FILL;
    FilterJob job;
    job.source = &s->image;
    job.region = region;
    job.p1 = p1;
    job.p2 = p2;
    job.fill_mode = fill_mode;
    job.has_alpha = s->has_alpha();
    const bool source_alpha = s->has_alpha();

    if (!d && full_size) {
        job.result = &s->image;
        run_filter(e, code, job);
        s->image.has_alpha = job.has_alpha;
        mark_area_in_parents(source);
        return 0;
    }
    PixelImage result;
    if (allocate_image(e, result, full_size ? s->width() : region.width(),
                       full_size ? s->height() : region.height()) < 0)
        return -1;
    if (full_size)
        std::memcpy(result.pixels.data(), s->image.pixels.data(), s->image.pitch() * size_t(s->height()));
    job.result = &result;
    run_filter(e, code, job);
    const bool alpha = fill_mode == 2 || fill_mode == 3 ? job.has_alpha : source_alpha;
    if (!d) {
        mark_area_in_parents(source);
        result.has_alpha = alpha;
        s->image = std::move(result);
        mark_area_in_parents(source);
        return 0;
    }
    d->image = std::move(result);
    mark_area_in_parents(destination);
    // A copy from a layer that shows an E-mote character takes the player
    // along: the destination shows it from now on (its own player, if it
    // had one, is released), and the slot that held the player follows it.
    if ((code == PROCESS_COPY_WITH_ATTRIBUTES || code == PROCESS_COPY_MOVING_EMOTE) && d != s && s->texture_kind == 2 &&
        s->emote) {
        d->emote = std::move(s->emote);
        d->texture_kind = 2;
        d->emote_file = std::exchange(s->emote_file, std::string());
        s->texture_kind = 1;
        if (code == PROCESS_COPY_MOVING_EMOTE) {
            d->emote_level_1 = std::exchange(s->emote_level_1, 1.0f);
            d->emote_level_2 = std::exchange(s->emote_level_2, 1.0f);
            d->emote_level_3 = std::exchange(s->emote_level_3, 1.0f);
            d->emote_flag = std::exchange(s->emote_flag, uint8_t(1));
        }
    }
    if (code == PROCESS_COPY_WITH_ATTRIBUTES && d != s) {
        d->visible = s->visible;
        d->opacity = s->opacity;
        d->user_value_1 = s->user_value_1;
        d->user_value_2 = s->user_value_2;
        d->x = s->x;
        d->y = s->y;
        d->rule_progress = s->rule_progress;
        d->rule_softness = s->rule_softness;
        d->blend_mode = s->blend_mode;
        d->rule_layer_path = s->rule_layer_path;
        d->second_layer_path = s->second_layer_path;
        d->x_fine = s->x_fine;
        d->y_fine = s->y_fine;
        d->scale_x = s->scale_x;
        d->scale_y = s->scale_y;
        d->gpu_values = s->gpu_values;
        d->gpu_angles = s->gpu_angles;
        d->saturation = s->saturation;
        d->tone_color = s->tone_color;
        d->aux_flag = s->aux_flag;
        d->aux_level = s->aux_level;
        d->frame_set.reset();
        mark_area_in_parents(destination);
    }
    d->image.has_alpha = alpha;
    return 0;
}

int cmd_image_process(Engine& e, const BoundArguments& a)
{
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root)
        return -1;
    Run run(e, a);

    // 2. The source; a missing one is no error.
    std::string path;
    const int kind = layer_path(e, a, IP_SOURCE, IP_SOURCE_NUMBER, path);
    if (kind < 0)
        return -1;
    run.layers[0] = find_object(e, root, path, kind == 1 ? FindMode::Group : FindMode::Leaf);
    LayerRecord* source = layer_of(run.layers[0]);
    if (!source)
        return 0;
    // 3. A layer set shows its current picture.
    if (kind == 1 && compose_source_set(e, run.layers[0], *source) < 0)
        return -1;
    // 4 to 6.
    if (find_extra_layers(run) < 0 || evaluate_parameters(run) < 0)
        return -1;
    read_region(run, *source);

    // 7. The first selector present runs.
    for (int selector = IP_RESIZE_NEAREST; selector < IP_ROTATE; ++selector)
        if (a.has(selector))
            return run_resize(run, selector);
    if (a.has(IP_ROTATE)) {
        if (run.region_given())
            return run.report_selector(ERROR_REGION_WITH_ROTATION, IP_ROTATE);
        return rotate_layer(e, run.layers[0], run.layers[1], run.p1, method_number(10, run.number(IP_ROTATE, 0)));
    }
    for (const PixelOperation& op : PIXEL_OPERATIONS) {
        if (!a.has(op.selector))
            continue;
        if (op.region_error && run.region_given())
            return run.report_selector(op.region_error, op.selector);
        if (!run.parameter_in_range(op.limit))
            return -1;
        // Positions and margins are taken as given only by the operations
        // that read them so; every pixel operation stays inside the picture.
        return process_image(e, op.code, run.layers[0], run.layers[1], run.clamped, run.p1, run.p2, op.fill_mode);
    }
    if (a.has(IP_TEXT_STYLE))
        e.graphics.processing.text_style_slot = a.number_or(IP_TEXT_STYLE, 0);
    if (a.has(IP_DRAW_TEXT)) {
        // Without a text the command fails without a report.
        if (!a.has(IP_TEXT) || !e.hooks.draw_text_line)
            return -1;
        e.hooks.draw_text_line(e, run.layers[0], e.graphics.processing.text_style_slot, a.text(IP_TEXT), run.raw.x0,
                               run.raw.y0, run.p1);
    }
    const int rc = run_combination(run);
    if (rc == 1) {
        e.graphics.processing.text_style_slot = 0;
        return 0;
    }
    return rc;
}

}  // namespace zv
