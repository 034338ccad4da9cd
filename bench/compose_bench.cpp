// Composition of a full-screen frame: four 1920 x 1080 layers below full
// opacity in four blend modes, recomposed whole every frame. The baseline
// is the same composition on the calling thread alone; the worker pool with
// two workers and with the most the engine starts is measured against it.
//
// What the measurements show (2 cores, AVX2): the blits already run band
// by band (about 128 KiB of canvas a band, every layer of a band before the
// next), so the frame stays in the cache. Each layer alone, with the
// clearing: normal 0.7-1.0 ms, add 0.7-0.9 ms, multiply with alpha and
// screen with alpha 1.2-2.1 ms. The best one-thread frame is 3.4 ms, but on
// the shared machine the figures were taken on, one-thread runs swing
// between 3.4 and 12 ms from run to run (its memory is watched and
// reclaimed in the background, and each measurement allocates its frames
// anew); two workers, each on its own bands, took 2.0-3.1 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "graphics/pixel/pixel_ops.h"
#include "engine/engine.h"
#include "vm/vm.h"

using namespace zv;

namespace {

constexpr int32_t WIDTH = 1920, HEIGHT = 1080;

struct Scene {
    std::unique_ptr<Platform> platform = create_headless_platform(false);
    Engine e{*platform};
    ObjectNode* bottom = nullptr;

    std::vector<LayerRecord*> records;

    explicit Scene(int workers)
    {
        e.displays[0].in_use = true;
        e.displays[0].width = WIDTH;
        e.displays[0].height = HEIGHT;
        if (create_object_trees(e) != 0 || init_graphics(e) != 0)
            std::abort();
        if (workers > 1)
            e.workers.start(workers);
        struct Layer {
            int mode, opacity;
            bool alpha;
        };
        const Layer layers[] = {{0, 230, false}, {1, 128, false}, {3, 200, true}, {5, 180, true}};
        uint32_t seed = 12345;
        for (int i = 0; i < 4; ++i) {
            ObjectNode* n = create_object(e, e.vm.trees.layers.root, "W0/l" + std::to_string(i), false, i + 1);
            LayerRecord* r = attach_new_record(n);
            if (!r || !r->image.allocate(WIDTH, HEIGHT))
                std::abort();
            for (int32_t y = 0; y < HEIGHT; ++y) {
                uint8_t* row = r->image.row(y);
                for (size_t k = 0; k < size_t(WIDTH) * 4; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    row[k] = uint8_t(seed >> 16);
                }
            }
            r->image.has_alpha = layers[i].alpha;
            r->blend_mode = uint8_t(layers[i].mode);
            r->opacity = int16_t(layers[i].opacity);
            records.push_back(r);
            if (i == 0)
                bottom = n;
        }
    }
    ~Scene() { e.workers.stop(); }

    void frame()
    {
        mark_area_in_parents(bottom);
        apply_pending_attributes(e);
        if (draw_display(e, 0) != 0)
            std::abort();
        reset_frame_marks(e);
    }
};

const char* const LAYER_NAMES[] = {"normal 230", "add 128", "multiply 200 + alpha", "screen 180 + alpha"};

// Milliseconds per frame, the best of three rounds; with `only` set, the
// other layers are hidden.
double measure(int workers, int frames, int only = -1)
{
    Scene s(workers);
    if (only >= 0)
        for (size_t i = 0; i < s.records.size(); ++i)
            s.records[i]->visible = int(i) == only;
    s.frame();
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f)
            s.frame();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / frames);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int most = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    std::printf("compose: 4 layers of %dx%d below full opacity (normal, add, multiply+alpha, screen+alpha)\n", WIDTH,
                HEIGHT);
    std::printf("row operations: %s\n",
                pixel::best_isa(true, true) == pixel::Isa::Scalar ? "scalar"
                : pixel::best_isa(true, true) == pixel::Isa::Sse2 ? "SSE2"
                                                                   : "AVX2");
    const double one = measure(1, frames);
    std::printf("  one thread (baseline)   %8.2f ms/frame\n", one);
    for (int workers : {2, most}) {
        if (workers < 2)
            continue;
        const double t = measure(workers, frames);
        std::printf("  worker pool, %d workers %8.2f ms/frame   %.2fx the baseline\n", workers, t, one / t);
        if (workers == most)
            break;
    }
    std::printf("one thread, each layer alone (with the clearing of the frame):\n");
    for (int i = 0; i < 4; ++i)
        std::printf("  %-22s %8.2f ms/frame\n", LAYER_NAMES[i], measure(1, frames, i));
    return 0;
}
