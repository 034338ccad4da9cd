// GPU drawing in the engine: the start-up decision, the layer command's GPU
// arguments, the frame of GPU layers read back into the direct frame source
// layer, GPU presentation, and the fall-back to the CPU compositor.
#include "gpu/gpu.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "gpu/renderer.h"
#include "graphics/layer_record.h"

namespace zv {

namespace {

constexpr const char* FALL_BACK_NOTICE = "GPU描画が出来ませんでした。CPU描画に移行します。";
// The tile limits of layers uploaded by the layer command.
constexpr int COMMAND_TILE_WIDTH = 512;
constexpr int COMMAND_TILE_HEIGHT = 256;

void notice(Engine& e, const char* caption, const std::string& text)
{
    show_notice(e, utf8_to_sjis(caption), utf8_to_sjis(text));
}

// Visits `node` and every node below it.
template <typename F>
void each_node(ObjectNode* node, F&& visit)
{
    if (!node)
        return;
    std::vector<ObjectNode*> stack{node};
    while (!stack.empty()) {
        ObjectNode* n = stack.back();
        stack.pop_back();
        visit(n);
        for (ObjectNode* c = n->first_child; c; c = c->next_sibling)
            stack.push_back(c);
    }
}

// From now on the CPU draws: the renderer goes, and with it every layer's
// textures; the layers stay GPU layers, which the CPU then draws.
void fall_back(Engine& e, bool with_notice)
{
    PersistedSettings& s = e.settings.persisted;
    s.d3d_layer_drawing = false;
    s.gpu_presentation = false;
    e.gpu.fell_back = true;
    e.gpu.direct_source.clear();
    if (e.vm.trees.layers.root) {
        each_node(e.vm.trees.layers.root, [](ObjectNode* n) {
            if (LayerRecord* r = layer_of(n)) {
                r->gpu_tiles.reset();
                if (r->texture_kind == 1)
                    r->texture_kind = 0;
            }
        });
    }
    e.gpu.renderer.reset();
    e.graphics.redraw = true;
    if (e.vm.trees.layers.root)
        mark_area_in_parents(e.vm.trees.layers.root);
    e.display.repaint = true;
    if (with_notice)
        notice(e, "", FALL_BACK_NOTICE);
}

// The window renderer's context gives way on the thread that draws.
std::function<void()> release_window_context(Engine& e)
{
    Platform* platform = &e.platform;
    return [platform] { platform->release_gl_context_here(); };
}

GpuSettings settings_of(const Engine& e)
{
    const PersistedSettings& s = e.settings.persisted;
    GpuSettings g;
    g.present_level = s.present_level;
    g.sixteen_bit = s.texture_bits == 16;
    g.dither = s.texture_dither;
    return g;
}

bool active(const Engine& e) { return e.gpu.renderer && e.settings.persisted.d3d_layer_drawing; }

// Word 8 = 3 asks for the CPU whatever the run says.
bool cpu_mode(const PersistedSettings& s) { return s.present_level == 0 && !s.smooth_scaling; }

// A position in pixels: the fine position (hundredths) where it agrees
// with the whole one, which is what a command that sets only the whole
// position leaves behind.
double place(int64_t whole, int64_t fine)
{
    return fine / 100 == whole ? double(fine) / 100.0 : double(whole);
}

// A layer drawn at (left, top) with the second layer it cross-fades with
// and the rule layer it is revealed by, as named in its record; the
// renderer chooses the pass from them.
GpuDrawItem draw_item(Engine& e, const LayerRecord& r, double left, double top)
{
    GpuDrawItem item;
    item.layer = &r;
    item.left = left;
    item.top = top;
    std::string path;
    if (!r.second_layer_path.empty())
        item.second = layer_of(find_named_layer(e, r.second_layer_path, path));
    if (!r.rule_layer_path.empty())
        item.rule = layer_of(find_named_layer(e, r.rule_layer_path, path));
    return item;
}

// Draws the GPU layers below `first` in stacking order, each at its place
// in the root's coordinates.
void draw_layers(Engine& e, GpuRenderer& renderer, ObjectNode* node, double left, double top)
{
    for (ObjectNode* n = node; n; n = n->next_sibling) {
        LayerRecord* r = layer_of(n);
        if (!r || !r->visible)
            continue;
        const double x = left + place(r->x, r->x_fine);
        const double y = top + place(r->y, r->y_fine);
        if (n->is_group) {
            draw_layers(e, renderer, n->first_child, x, y);
            continue;
        }
        if (r->texture_kind == 0 || !r->has_pixels())
            continue;
        // A layer whose picture changed size since its upload is uploaded
        // again with the maxima it was made with.
        auto* tiles = dynamic_cast<LayerTiles*>(r->gpu_tiles.get());
        if (!tiles || tiles->width != r->width() || tiles->height != r->height()) {
            std::string message;
            const int mw = tiles ? tiles->max_width : COMMAND_TILE_WIDTH;
            const int mh = tiles ? tiles->max_height : COMMAND_TILE_HEIGHT;
            if (renderer.upload_layer(*r, false, mw, mh, message) < 0)
                continue;
        }
        renderer.draw_layer(draw_item(e, *r, x, y));
    }
}

// A lost context is made anew and every GPU layer uploaded again with the
// tile maxima it was made with. When that fails the CPU draws from now on.
int rebuild(Engine& e)
{
    struct Upload {
        LayerRecord* layer;
        int max_width, max_height;
    };
    std::vector<Upload> uploads;
    each_node(e.vm.trees.layers.root, [&](ObjectNode* n) {
        LayerRecord* r = layer_of(n);
        if (!r)
            return;
        const auto* tiles = dynamic_cast<const LayerTiles*>(r->gpu_tiles.get());
        if (r->texture_kind != 0 && r->has_pixels()) {
            uploads.push_back({r, tiles ? tiles->max_width : COMMAND_TILE_WIDTH,
                               tiles ? tiles->max_height : COMMAND_TILE_HEIGHT});
        }
        r->gpu_tiles.reset();
    });
    e.gpu.renderer.reset();
    GpuStartFailure failure;
    e.gpu.renderer = GpuRenderer::start(settings_of(e), "", failure, release_window_context(e));
    if (!e.gpu.renderer) {
        std::fprintf(stderr, "zarven: the GPU could not be rebuilt (%s): %s\n", failure.step.c_str(),
                     failure.reason.c_str());
        fall_back(e, true);
        return -1;
    }
    for (const Upload& u : uploads) {
        std::string message;
        if (e.gpu.renderer->upload_layer(*u.layer, false, u.max_width, u.max_height, message) < 0) {
            notice(e, "", message);
            fall_back(e, true);
            return -1;
        }
    }
    e.graphics.redraw = true;
    return 0;
}

}  // namespace

GpuState::GpuState() = default;
GpuState::~GpuState() = default;

void start_gpu_drawing(Engine& e)
{
    PersistedSettings& s = e.settings.persisted;
    bool wanted = false;
    // Without --gpu the settings choose GPU drawing only for the GPU
    // presentation modes (0 and 1); the context check then stands in for
    // the helper library's look-up, so a machine without one quietly
    // draws on the CPU.
    switch (e.options.drawing) {
    case DrawingChoice::Cpu: wanted = false; break;
    case DrawingChoice::Gpu: wanted = !cpu_mode(s); break;
    case DrawingChoice::Settings: wanted = s.gpu_presentation; break;
    }
    if (!wanted) {
        s.d3d_layer_drawing = false;
        s.gpu_presentation = false;
        return;
    }
    GpuStartFailure failure;
    e.gpu.renderer = GpuRenderer::start(settings_of(e), e.options.gpu_fail, failure, release_window_context(e));
    if (!e.gpu.renderer) {
        const bool checking = e.options.drawing == DrawingChoice::Settings &&
                              (failure.step == "display" || failure.step == "initialise" ||
                               failure.step == "context" || failure.step == "current");
        if (!checking && !failure.message.empty())
            notice(e, failure.step == "capabilities" ? "環境チェック" : "", failure.message);
        std::fprintf(stderr, "zarven: no GPU drawing (%s): %s\n", failure.step.c_str(), failure.reason.c_str());
        fall_back(e, !checking);
        return;
    }
    s.d3d_layer_drawing = true;
}

void stop_gpu_drawing(Engine& e)
{
    if (e.vm.trees.layers.root) {
        each_node(e.vm.trees.layers.root, [](ObjectNode* n) {
            if (LayerRecord* r = layer_of(n))
                r->gpu_tiles.reset();
        });
    }
    e.gpu.renderer.reset();
}

bool gpu_presents(const Engine& e) { return active(e) && e.settings.persisted.gpu_presentation; }

int gpu_layer_update(Engine& e, ObjectNode* node, const std::string& path, int64_t upload, int64_t direct,
                     bool draw_now)
{
    if (!active(e))
        return 0;
    LayerRecord* r = layer_of(node);
    if (upload == 1) {
        if (!r) {
            notice(e, "Error", "CG_TEX エラー.");
            return -1;
        }
        if (r->texture_kind == 0)
            r->texture_kind = 1;
        std::string message;
        // A layer that cannot become textures would not be drawn at all:
        // the CPU draws every layer from here on.
        if (e.gpu.renderer->upload_layer(*r, false, COMMAND_TILE_WIDTH, COMMAND_TILE_HEIGHT, message) < 0) {
            notice(e, "", message);
            fall_back(e, true);
            return -1;
        }
        e.graphics.redraw = true;
        mark_area_in_parents(node);
    }
    if (direct == 1)
        e.gpu.direct_source = path;
    else if (direct == 0)
        e.gpu.direct_source.clear();
    if (draw_now) {
        apply_pending_attributes(e);
        draw_gpu_frame(e);
    }
    return 0;
}

bool draw_gpu_frame(Engine& e)
{
    if (!active(e))
        return false;
    e.graphics.redraw = false;
    apply_pending_attributes(e);
    if (e.gpu.renderer->lost() && rebuild(e) != 0)
        return false;
    GpuRenderer& renderer = *e.gpu.renderer;
    ObjectNode* root = e.graphics.display_roots[0];
    LayerRecord* screen = layer_of(root);
    if (!screen || !screen->has_pixels())
        return false;
    ObjectNode* target_node =
        e.gpu.direct_source.empty() ? nullptr : find_object(e, e.vm.trees.layers.root, e.gpu.direct_source, FindMode::Any);
    LayerRecord* target = layer_of(target_node);
    if (!target)
        return false;
    // One current context for the whole frame; a failure falls back after
    // the context is let go.
    enum class Outcome { Drawn, SizesDiffer, Failed } outcome = Outcome::Failed;
    PixelImage picture;
    {
        GlDevice::Scope use(renderer.device());
        if (use.ok() && renderer.begin_frame(screen->width(), screen->height())) {
            draw_layers(e, renderer, root->first_child, 0, 0);
            if (target->width() != screen->width() || target->height() != screen->height() || !target->has_pixels())
                outcome = Outcome::SizesDiffer;
            else if (renderer.read_frame(picture))
                outcome = Outcome::Drawn;
        }
    }
    if (outcome == Outcome::SizesDiffer) {
        char text[200];
        std::snprintf(text, sizeof text, "転送先バッファとオフスクリーンバッファのサイズが異なります。\r\n(%d, %d) --- (%d, %d)",
                      target->width(), target->height(), screen->width(), screen->height());
        notice(e, "", text);
        return true;
    }
    if (outcome == Outcome::Failed) {
        fall_back(e, true);
        return false;
    }
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(target->image.row(y), picture.row(y), picture.pitch());
    mark_area_in_parents(target_node);
    return true;
}

bool present_through_gpu(Engine& e, const PixelImage& canvas)
{
    if (!gpu_presents(e))
        return false;
    const DisplayState& s = e.display;
    PixelImage out;
    if (!e.gpu.renderer->present(canvas, s.presentation_width, s.presentation_height, out)) {
        fall_back(e, true);
        return false;
    }
    e.platform.present(out.pixels.data(), out.width, out.height, out.pitch(), s.view_x, s.view_y);
    return true;
}

bool gpu_picture(Engine& e, const PixelImage& canvas, PixelImage& out)
{
    return gpu_picture_at(e, canvas, canvas.width, canvas.height, out);
}

bool gpu_picture_at(Engine& e, const PixelImage& canvas, int width, int height, PixelImage& out)
{
    if (!gpu_presents(e))
        return false;
    return e.gpu.renderer->present(canvas, width, height, out);
}

void gpu_image_handoff(Engine& e, ObjectNode* source, ObjectNode* destination, bool snapshot)
{
    if (!active(e))
        return;
    LayerRecord* s = layer_of(source);
    LayerRecord* d = layer_of(destination);
    if (!s || !d)
        return;
    GpuRenderer& renderer = *e.gpu.renderer;
    GlDevice::Scope use(renderer.device());
    std::string message;
    if (!snapshot) {
        // The destination's tiles, as they are, take the source's picture;
        // the command goes on whatever the transfer gave.
        if (auto* tiles = dynamic_cast<LayerTiles*>(d->gpu_tiles.get()); tiles && s->has_pixels())
            renderer.refill_tiles(*tiles, s->image, message);
        return;
    }
    // The source drawn alone in its blend mode, at its place, with its
    // second or rule layer as in the frame, into a picture of the main
    // display's size.
    const LayerRecord* screen = layer_of(e.graphics.display_roots[0]);
    if (!screen || !screen->has_pixels() || !s->has_pixels())
        return;
    if (!dynamic_cast<const LayerTiles*>(s->gpu_tiles.get()) &&
        renderer.upload_layer(*s, false, COMMAND_TILE_WIDTH, COMMAND_TILE_HEIGHT, message) < 0)
        return;
    if (!renderer.begin_frame(screen->width(), screen->height()))
        return;
    renderer.draw_layer(draw_item(e, *s, place(s->x, s->x_fine), place(s->y, s->y_fine)));
    PixelImage picture;
    if (!renderer.read_frame(picture))
        return;
    mark_area_in_parents(destination);
    picture.has_alpha = d->image.has_alpha;
    d->image = std::move(picture);
    mark_area_in_parents(destination);
    e.graphics.redraw = true;
}

}  // namespace zv
