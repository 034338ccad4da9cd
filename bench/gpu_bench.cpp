// Four full-screen layers through the GPU path against the CPU compositor on
// the same machine: the layers are uploaded once and drawn frame after frame
// (with the read-back into a CPU picture that the direct frame source takes),
// and the upload of one full-screen layer is measured alone. On Mesa's
// software rasteriser the ratio only informs; on a real GPU the aim is a
// frame under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "gpu/renderer.h"
#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "vm/vm.h"

using namespace zv;

namespace {

constexpr int32_t WIDTH = 1920, HEIGHT = 1080;

// The GPU and the CPU paths both fill their layers with this generator and seeds 12345 + i, so
// they composite identical pixels.
void fill_random(LayerRecord& r, uint32_t seed)
{
    if (!r.image.allocate(WIDTH, HEIGHT))
        std::abort();
    for (int32_t y = 0; y < HEIGHT; ++y) {
        uint8_t* row = r.image.row(y);
        for (size_t k = 0; k < size_t(WIDTH) * 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            row[k] = uint8_t(seed >> 16);
        }
    }
}

struct Layer {
    int mode, opacity;
    bool alpha;
};
constexpr Layer LAYERS[] = {{0, 230, false}, {1, 128, false}, {3, 200, true}, {5, 180, true}};

// Each round times reps calls and divides by reps; the smallest of the rounds' averages is
// returned, so one slow round does not count.
template <typename F>
double best_ms(int rounds, int reps, F&& f)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i)
            f();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / reps);
    }
    return best;
}

// The CPU baseline builds its own headless engine with display 0 set to 1920 x 1080 before the
// object trees and graphics are set up, and hangs the four layers under the layers root.
double cpu_frame(int frames)
{
    std::unique_ptr<Platform> platform = create_headless_platform(false);
    Engine e{*platform};
    e.displays[0].in_use = true;
    e.displays[0].width = WIDTH;
    e.displays[0].height = HEIGHT;
    if (create_object_trees(e) != 0 || init_graphics(e) != 0)
        std::abort();
    ObjectNode* bottom = nullptr;
    for (int i = 0; i < 4; ++i) {
        ObjectNode* n = create_object(e, e.vm.trees.layers.root, "W0/l" + std::to_string(i), false, i + 1);
        LayerRecord* r = attach_new_record(n);
        if (!r)
            std::abort();
        fill_random(*r, 12345u + uint32_t(i));
        r->image.has_alpha = LAYERS[i].alpha;
        r->blend_mode = uint8_t(LAYERS[i].mode);
        r->opacity = int16_t(LAYERS[i].opacity);
        if (i == 0)
            bottom = n;
    }
    // Each frame marks the bottom layer's area, applies pending attributes, draws display 0 and
    // clears the frame marks, so every timed frame repeats the same work.
    auto frame = [&] {
        mark_area_in_parents(bottom);
        apply_pending_attributes(e);
        if (draw_display(e, 0) != 0)
            std::abort();
        reset_frame_marks(e);
    };
    // The first frame is drawn outside the timing as a warm-up.
    frame();
    return best_ms(3, frames, frame);
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    GpuStartFailure failure;
    auto renderer = GpuRenderer::start(GpuSettings{}, "", failure);
    // Without a context the program prints the failed step and its reason and exits with 0, so a
    // machine without a GPU is not treated as a failure.
    if (!renderer) {
        std::printf("gpu: no OpenGL ES 3 context (%s: %s); nothing measured\n", failure.step.c_str(),
                    failure.reason.c_str());
        return 0;
    }
    std::printf("gpu: 4 layers of %dx%d (normal, add, multiply+alpha, screen+alpha) on %s\n", WIDTH, HEIGHT,
                renderer->device().renderer_name().c_str());
    LayerRecord layers[4];
    for (int i = 0; i < 4; ++i) {
        fill_random(layers[i], 12345u + uint32_t(i));
        layers[i].image.has_alpha = LAYERS[i].alpha;
        layers[i].blend_mode = uint8_t(LAYERS[i].mode);
        layers[i].opacity = int16_t(LAYERS[i].opacity);
    }
    std::string message;
    // The second argument selects the case: false is reported as new tiles and true as refilled
    // tiles; finish is called so the GPU's part of the upload falls inside the time.
    const double upload = best_ms(3, 3, [&] {
        if (renderer->upload_layer(layers[0], false, 512, 256, message) != 0)
            std::abort();
        renderer->finish();
    });
    const double refill = best_ms(3, 3, [&] {
        renderer->upload_layer(layers[0], true, 512, 256, message);
        renderer->finish();
    });
    // All four layers are uploaded before drawing, since the draws below use what was uploaded.
    for (LayerRecord& l : layers)
        if (renderer->upload_layer(l, false, 512, 256, message) != 0)
            std::abort();
    PixelImage picture;
    // Without read-back, finish makes the time include the GPU's completion of the frame; with
    // read-back, read_frame copies the frame into picture instead.
    auto draw = [&](bool read_back) {
        // One current context for the frame, as the engine holds it.
        GlDevice::Scope use(renderer->device());
        renderer->begin_frame(WIDTH, HEIGHT);
        for (LayerRecord& l : layers)
            renderer->draw_layer({&l, 0, 0});
        if (read_back)
            renderer->read_frame(picture);
        else
            renderer->finish();
    };
    // One frame with read-back runs untimed as a warm-up.
    draw(true);
    const double gpu_draw = best_ms(3, frames, [&] { draw(false); });
    const double gpu_frame = best_ms(3, frames, [&] { draw(true); });
    const double cpu = cpu_frame(frames);
    // The ratios divide the CPU time by the GPU time, so above 1 means the GPU path is faster,
    // e.g. 6.0 ms against 2.0 ms gives 3.00x.
    std::printf("  CPU compositor (baseline)        %8.2f ms/frame\n", cpu);
    std::printf("  GPU, drawing only                %8.2f ms/frame   %.2fx the baseline\n", gpu_draw, cpu / gpu_draw);
    std::printf("  GPU, drawing and read-back       %8.2f ms/frame   %.2fx the baseline\n", gpu_frame, cpu / gpu_frame);
    std::printf("  upload of one full-screen layer  %8.2f ms (new tiles), %.2f ms (refilled)\n", upload, refill);
    return 0;
}
