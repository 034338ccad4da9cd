// GPU drawing end to end: zarven runs headless with --gpu on Mesa's software
// rasteriser (EGL without a display) and its screenshots are compared with
// the same scenes drawn with --cpu: layers at their place and opacity, a
// cross-fade and a rule transition at half progress, the presentation of
// each drawing mode, the fall-back when a GPU step fails, and system
// variable 113.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <map>

#include "e2e/fixture_pictures.h"
#include "e2e/run_zarven.h"
#include "graphics/image/image.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr const char* FALL_BACK = "GPU描画が出来ませんでした。CPU描画に移行します。";

std::string words_file(const std::map<size_t, uint32_t>& words)
{
    std::string bytes(128, '\0');
    for (auto [index, value] : words)
        for (size_t b = 0; b < 4; ++b)
            bytes[index * 4 + b] = char((value >> (8 * b)) & 0xFF);
    return bytes;
}

// A 128 x 64 game of the given script, its pictures written by the test.
struct Scene : ScriptGame {
    Scene(const std::string& tag, const std::string& script, const std::string& project_lines = "") : ScriptGame(tag)
    {
        // The runs inherit Mesa's software rasteriser and no display.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ScriptGame::source("project.zvp", "width = 128\nheight = 64\n" + project_lines);
        ScriptGame::source("main.zvs", script);
        file("back.bmp", bmp(128, 64, 24, [](int x, int y) {
                 return 0xff000000u | uint32_t((x * 2) & 0xff) << 16 | uint32_t((y * 4) & 0xff) << 8 | 0x60u;
             }));
        file("sprite.bmp", bmp(40, 20, 24, [](int x, int y) {
                 return 0xff000000u | uint32_t(200 - x) << 16 | uint32_t(40 + y * 9) << 8 | uint32_t(x * 6);
             }));
        file("a.bmp", bmp(128, 32, 24, [](int x, int) { return 0xff000000u | uint32_t(x * 2) << 16 | 0x2080u; }));
        file("b.bmp", bmp(128, 32, 24, [](int, int y) { return 0xff000000u | 0x30u << 16 | uint32_t(y * 8) << 8 | 0xf0u; }));
        file("white.bmp", solid(128, 32, 0xffffffff));
        file("rule.bmp", bmp(128, 32, 24, [](int x, int) { return 0xff000000u | uint32_t(x * 2) * 0x010101u; }));
        file("rule_inv.bmp",
             bmp(128, 32, 24, [](int x, int) { return 0xff000000u | uint32_t(255 - x * 2) * 0x010101u; }));
        EXPECT_TRUE(compile_sources()) << compile.err;
    }
    std::string shot() const { return root / "shot.png"; }
    // Runs with Mesa's software rasteriser and no display.
    void draw(const std::vector<std::string>& extra)
    {
        std::vector<std::string> args = {"--screenshot", shot()};
        args.insert(args.end(), extra.begin(), extra.end());
        run_game(20, args);
    }
    PixelImage picture() const
    {
        PixelImage image;
        const std::string data = read_file(shot());
        EXPECT_TRUE(!data.empty() && decode_png(data, image).ok());
        return image;
    }
    // The script's first global, where it keeps system variable 113.
    int gpu_variable() const { return int(vars.integer(1000).value_or(-1)); }
};

// Whether this machine gives EGL an OpenGL ES 3 context: a --gpu run that
// fell back at its first steps says so.
bool no_context(const std::string& err)
{
    return err.find("no GPU drawing (display)") != std::string::npos ||
           err.find("no GPU drawing (initialise)") != std::string::npos ||
           err.find("no GPU drawing (context)") != std::string::npos ||
           err.find("no GPU drawing (current)") != std::string::npos;
}

int max_difference(const PixelImage& a, const PixelImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return 1000;
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int((a.pixel(x, y) >> (8 * c)) & 0xff) -
                                                 int((b.pixel(x, y) >> (8 * c)) & 0xff)));
    return worst;
}

// Layers uploaded as GPU textures and read back into "screen" when GPU
// drawing is on; the same layers drawn by the CPU otherwise.
const char* const LAYER_SCENE = R"(
global int gpu
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1 gpu_upload=1
layer_update name="sprite" file="sprite.bmp" order=2 x=30 y=17 opacity=128 gpu_upload=1
gpu = sys_d3d_layers
if gpu == 1
    layer_update name="screen" file="" order=10 width=128 height=64 gpu_direct=1
end
wait 5
end_program
)";

// Top half: "a" cross-faded into "b" at 128; bottom half: white over the
// background by a rule at half progress. The GPU's rule shows the darkest
// first, the CPU's the brightest, so the CPU run takes the inverted rule.
const char* const TRANSITION_SCENE = R"(
global int gpu
*SYSTEM_START
gpu = sys_d3d_layers
layer_update name="back" file="back.bmp" order=1 gpu_upload=1
if gpu == 1
    layer_update name="b" file="b.bmp" order=2 visible=0 gpu_upload=1
    layer_update name="a" file="a.bmp" order=3 gpu_upload=1 second_layer="b" aux_level=128
    layer_update name="rule" file="rule.bmp" order=4 y=32 visible=0 gpu_upload=1
    layer_update name="white" file="white.bmp" order=5 y=32 gpu_upload=1 rule_layer="rule" rule_progress=128 rule_softness=4
    layer_update name="screen" file="" order=10 width=128 height=64 gpu_direct=1
else
    layer_update name="a" file="a.bmp" order=3
    layer_update name="b" file="b.bmp" order=4 opacity=128
    layer_update name="rule" file="rule_inv.bmp" order=5 y=32 visible=0
    layer_update name="white" file="white.bmp" order=6 y=32 rule_layer="rule" rule_progress=128 rule_softness=4
end
wait 5
end_program
)";

// Only CPU layers: what differs is the presentation.
const char* const PLAIN_SCENE = R"(
global int gpu
*SYSTEM_START
gpu = sys_d3d_layers
layer_update name="back" file="back.bmp" order=1
layer_update name="sprite" file="sprite.bmp" order=2 x=7 y=9
wait 5
end_program
)";

// Runs the scene on the CPU and on the GPU; false (with a skip message)
// when this machine has no context.
struct Pair {
    PixelImage cpu, gpu;
    int cpu_variable = -1, gpu_variable = -1;
    std::string gpu_err;
};

Pair run_both(const std::string& tag, const char* script, const std::vector<std::string>& gpu_extra,
              const std::vector<std::string>& cpu_extra = {"--cpu"})
{
    Pair p;
    Scene cpu(tag + "_cpu", script);
    cpu.draw(cpu_extra);
    EXPECT_EQ(cpu.run.status, 0) << cpu.run.err;
    p.cpu = cpu.picture();
    p.cpu_variable = cpu.gpu_variable();
    Scene gpu(tag + "_gpu", script);
    gpu.draw(gpu_extra);
    EXPECT_EQ(gpu.run.status, 0) << gpu.run.err;
    p.gpu = gpu.picture();
    p.gpu_variable = gpu.gpu_variable();
    p.gpu_err = gpu.run.err;
    return p;
}

#define SKIP_WITHOUT_CONTEXT(pair)                                  \
    if (no_context((pair).gpu_err))                                 \
        GTEST_SKIP() << "no EGL and OpenGL ES 3 on this machine: " << (pair).gpu_err;

}  // namespace

TEST(GpuRuns, LayerAtItsPlaceAndOpacityAgreesWithTheCpu)
{
    const Pair p = run_both("gpu_layers", LAYER_SCENE, {"--gpu"});
    SKIP_WITHOUT_CONTEXT(p);
    EXPECT_EQ(p.cpu_variable, 0);
    EXPECT_EQ(p.gpu_variable, 1);
    EXPECT_EQ(p.gpu_err.find(FALL_BACK), std::string::npos) << p.gpu_err;
    EXPECT_LE(max_difference(p.cpu, p.gpu), 2);
    // The sprite is there, half transparent, in both.
    EXPECT_NE(p.gpu.pixel(30, 17), p.gpu.pixel(29, 17));
}

TEST(GpuRuns, CrossFadeAndRuleAtHalfProgressAgreeWithTheCpu)
{
    const Pair p = run_both("gpu_transitions", TRANSITION_SCENE, {"--gpu"});
    SKIP_WITHOUT_CONTEXT(p);
    EXPECT_EQ(p.gpu_variable, 1);
    EXPECT_LE(max_difference(p.cpu, p.gpu), 3);
    // The rule shows white at its dark end and the background at its bright end.
    EXPECT_EQ(p.gpu.pixel(0, 40) & 0xffffff, 0xffffffu);
    EXPECT_NE(p.gpu.pixel(127, 40) & 0xffffff, 0xffffffu);
}

TEST(GpuRuns, EachDrawingModePresentsTheFrame)
{
    // Modes 0 and 1 present through the bicubic and sharpened bilinear
    // passes (within 2 levels at 1:1); mode 2 presents on the CPU, exactly.
    for (auto [mode, tolerance] : {std::pair{0, 2}, std::pair{1, 2}, std::pair{2, 0}}) {
        SCOPED_TRACE(mode);
        Scene cpu("gpu_mode_cpu", PLAIN_SCENE);
        cpu.draw({"--cpu"});
        Scene gpu("gpu_mode_gpu", PLAIN_SCENE);
        gpu.file("zvcfg.dat", words_file({{8, uint32_t(mode)}}));
        gpu.draw({"--gpu"});
        if (no_context(gpu.run.err))
            GTEST_SKIP() << gpu.run.err;
        EXPECT_EQ(gpu.run.status, 0) << gpu.run.err;
        EXPECT_EQ(gpu.gpu_variable(), 1);
        EXPECT_LE(max_difference(cpu.picture(), gpu.picture()), tolerance);
    }
}

TEST(GpuRuns, SettingsChooseWithoutAFlagAndTheFlagsWin)
{
    struct Case {
        int mode;  // -1: no settings file
        std::vector<std::string> flags;
        int want;
    };
    for (const Case& c : std::vector<Case>{{-1, {}, 0},
                                           {0, {}, 1},
                                           {1, {}, 1},
                                           {2, {}, 0},
                                           {3, {}, 0},
                                           {0, {"--cpu"}, 0},
                                           {2, {"--gpu"}, 1},
                                           {-1, {"--gpu"}, 1},
                                           {3, {"--gpu"}, 0}}) {
        SCOPED_TRACE(c.mode);
        Scene s("gpu_choice", PLAIN_SCENE);
        if (c.mode >= 0)
            s.file("zvcfg.dat", words_file({{8, uint32_t(c.mode)}}));
        s.draw(c.flags);
        if (no_context(s.run.err))
            GTEST_SKIP() << s.run.err;
        EXPECT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.gpu_variable(), c.want);
    }
}

TEST(GpuRuns, AFailingStepFallsBackToTheCpuWithTheMessage)
{
    Scene cpu("gpu_fail_cpu", LAYER_SCENE);
    cpu.draw({"--cpu"});
    const PixelImage want = cpu.picture();
    struct Case {
        const char* step;
        const char* message;  // the step's own message, if any
        int variable;         // 113 as the script reads it after its uploads
        int tolerance;        // a late failure leaves the last GPU frame in "screen"
    };
    for (const Case& c : std::initializer_list<Case>{{"display", "[DX]オブジェクトを生成できませんでした。", 0, 0},
                                                     {"context", "[Direct3D初期化エラー]", 0, 0},
                                                     {"target", "Render テクスチャを生成できませんでした。", 0, 0},
                                                     {"shader", "[エラー] Shader Init Error.", 0, 0},
                                                     {"upload", "テクスチャを生成できませんでした。", 0, 0},
                                                     {"present", nullptr, 1, 2}}) {
        SCOPED_TRACE(c.step);
        Scene s("gpu_fail", LAYER_SCENE);
        s.file("zvcfg.dat", words_file({{8, 0}}));
        s.draw({"--gpu", "--gpu-fail", c.step});
        EXPECT_EQ(s.run.status, 0) << s.run.err;
        if ((c.step == std::string("upload") || c.step == std::string("present")) && no_context(s.run.err))
            continue;
        EXPECT_NE(s.run.err.find(FALL_BACK), std::string::npos) << s.run.err;
        if (c.message) {
            EXPECT_NE(s.run.err.find(c.message), std::string::npos) << s.run.err;
        }
        EXPECT_EQ(s.gpu_variable(), c.variable);
        // The CPU drew the whole picture.
        EXPECT_LE(max_difference(want, s.picture()), c.tolerance);
    }
}

TEST(GpuRuns, TheEngineThreadDrawsOnTheGpuToo)
{
    // With the game on its own thread, the context made at start-up on the
    // main thread is taken by the thread that draws.
    Scene cpu("gpu_thread_cpu", LAYER_SCENE, "engine_thread = 1\n");
    cpu.draw({"--cpu"});
    Scene gpu("gpu_thread_gpu", LAYER_SCENE, "engine_thread = 1\n");
    gpu.draw({"--gpu"});
    if (no_context(gpu.run.err))
        GTEST_SKIP() << gpu.run.err;
    EXPECT_EQ(gpu.run.status, 0) << gpu.run.err;
    EXPECT_EQ(gpu.run.err.find(FALL_BACK), std::string::npos) << gpu.run.err;
    EXPECT_EQ(gpu.gpu_variable(), 1);
    EXPECT_LE(max_difference(cpu.picture(), gpu.picture()), 2);
}

TEST(GpuRuns, ALostDeviceIsRebuiltAndTheLayersUploadedAgain)
{
    // The first frame finds the context lost: a new one is made, the
    // layers are uploaded again with their tile sizes, and the GPU draws on.
    const Pair p = run_both("gpu_lost", LAYER_SCENE, {"--gpu", "--gpu-fail", "lost"});
    SKIP_WITHOUT_CONTEXT(p);
    EXPECT_EQ(p.gpu_variable, 1);
    EXPECT_EQ(p.gpu_err.find(FALL_BACK), std::string::npos) << p.gpu_err;
    EXPECT_LE(max_difference(p.cpu, p.gpu), 2);
    EXPECT_NE(p.gpu.pixel(30, 17), p.gpu.pixel(29, 17));
}

TEST(GpuRuns, TheImageCommandHandsLayersToTheGpu)
{
    // gpu_snapshot draws the sprite alone at its place and opacity into a
    // picture of the screen's size; gpu_refill puts the back picture into
    // the tiles of "copy" (white until then), which the GPU frame shows.
    Scene s("gpu_handoff", R"(
global int gpu
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1 visible=0
layer_update name="sprite" file="sprite.bmp" order=2 x=30 y=17 opacity=128 gpu_upload=1
layer_update name="copy" file="white.bmp" order=3 y=32 gpu_upload=1
layer_update name="snap" file="" order=20 visible=0
gpu = sys_d3d_layers
wait 1
image_process source="sprite" destination="snap" gpu_snapshot=1
image_process source="back" destination="copy" gpu_refill=1
layer_update name="sprite" visible=0
layer_update name="snap" visible=1
layer_update name="screen" file="" order=10 width=128 height=64 gpu_direct=1
wait 5
end_program
)");
    s.draw({"--gpu"});
    if (no_context(s.run.err))
        GTEST_SKIP() << s.run.err;
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    ASSERT_EQ(s.gpu_variable(), 1);
    const PixelImage p = s.picture();
    ASSERT_EQ(p.width, 128);
    auto near = [](uint32_t got, int b, int g, int r) {
        return std::abs(int(got & 0xff) - b) <= 2 && std::abs(int((got >> 8) & 0xff) - g) <= 2 &&
               std::abs(int((got >> 16) & 0xff) - r) <= 2;
    };
    // The sprite's first pixel (red 200, green 40, blue 0) at half opacity
    // over nothing: reddish, and darker than the sprite.
    const uint32_t first = p.pixel(30, 17);
    EXPECT_GT(int((first >> 16) & 0xff), int((first >> 8) & 0xff) + 20) << std::hex << first;
    EXPECT_LT(int((first >> 16) & 0xff), 150) << std::hex << first;
    EXPECT_EQ(p.pixel(5, 5) & 0xffffff, 0u);

    // Without the snapshot on top, "copy" shows the back picture's top rows
    // at y = 32.
    Scene r("gpu_refill", R"(
global int gpu
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1 visible=0
layer_update name="copy" file="white.bmp" order=3 y=32 gpu_upload=1
gpu = sys_d3d_layers
wait 1
image_process source="back" destination="copy" gpu_refill=1
layer_update name="screen" file="" order=10 width=128 height=64 gpu_direct=1
wait 5
end_program
)");
    r.draw({"--gpu"});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    const PixelImage q = r.picture();
    ASSERT_EQ(q.width, 128);
    EXPECT_TRUE(near(q.pixel(10, 40), 0x60, 8 * 4, 20)) << std::hex << q.pixel(10, 40);
    EXPECT_EQ(q.pixel(10, 10) & 0xffffff, 0u);
}

TEST(GpuRuns, TheSnapshotDrawsTheCrossFadeAsTheFrameDoes)
{
    // "a" cross-fades into "b" at aux_level 64: the snapshot holds a quarter
    // of "b" as the frame would, not "a" alone.
    Scene s("gpu_snapshot_fade", R"(
global int gpu
*SYSTEM_START
layer_update name="b" file="b.bmp" order=2 visible=0 gpu_upload=1
layer_update name="a" file="a.bmp" order=3 gpu_upload=1 second_layer="b" aux_level=64
layer_update name="snap" file="" order=20 visible=0
gpu = sys_d3d_layers
wait 1
image_process source="a" destination="snap" gpu_snapshot=1
layer_update name="a" visible=0
layer_update name="snap" visible=1
layer_update name="screen" file="" order=10 width=128 height=64 gpu_direct=1
wait 5
end_program
)");
    s.draw({"--gpu"});
    if (no_context(s.run.err))
        GTEST_SKIP() << s.run.err;
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    ASSERT_EQ(s.gpu_variable(), 1);
    const PixelImage p = s.picture();
    ASSERT_EQ(p.width, 128);
    // At (10, 10) "a" is red 20, green 0x20, blue 0x80 and "b" red 0x30,
    // green 80, blue 0xf0: three quarters of the one and a quarter of the other.
    const uint32_t got = p.pixel(10, 10);
    const int want[3] = {(0x80 * 3 + 0xf0) / 4, (0x20 * 3 + 80) / 4, (20 * 3 + 0x30) / 4};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int((got >> (8 * c)) & 0xff), want[c], 3) << "channel " << c << std::hex << " of " << got;
}

TEST(GpuRuns, ALayerOfThirtyThreeTileRowsShowsTheTynumNoticeOnceAndTheGameGoesOn)
{
    // 16 x 8193 pixels, uploaded in tiles of at most 256 rows: 33 rows of
    // tiles, one more than the grid holds.
    Scene s("gpu_tynum", R"(
global int gpu, after
*SYSTEM_START
gpu = sys_d3d_layers
layer_update name="tall" file="sprite.bmp" order=2
image_process source="tall" extend_canvas=1 right=-24 bottom=8173
layer_update name="tall" gpu_upload=1
after = 1
wait 5
end_program
)");
    s.draw({"--gpu"});
    if (no_context(s.run.err))
        GTEST_SKIP() << s.run.err;
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    ASSERT_EQ(s.gpu_variable(), 1);
    EXPECT_EQ(s.vars.integer(1001).value_or(-1), 1) << s.run.err;
    const std::string notice = "TYNUM Overflow Error. SX = 16, SY = 8193, mRest = 1";
    const size_t first = s.run.err.find(notice);
    ASSERT_NE(first, std::string::npos) << s.run.err;
    EXPECT_EQ(s.run.err.find(notice, first + 1), std::string::npos) << s.run.err;
}

// Saw-tooth ramps (16 texels a tooth across, 8 down) at a scaled window:
// every level interpolates inside a tooth, where the exact linear value is
// known, and none shows the flat runs of a nearest-neighbour stretch.
TEST(GpuRuns, EachPresentationLevelScalesTheFrameToAFullScreenWindow)
{
    const char* const SAW_SCENE = R"(
global int gpu
*SYSTEM_START
gpu = sys_d3d_layers
layer_update name="saw" file="saw.bmp" order=1
wait 5
end_program
)";
    auto saw = [](int x, int y) { return 0xff000000u | uint32_t(x % 16 * 16) << 16 | uint32_t(y % 8 * 32) << 8 | 0x40u; };
    // Full screen on the 1920 x 1080 headless desktop: the 128 x 64 game
    // fitted at 15 times its size, 60 rows down.
    constexpr int SCALE = 15, TOP = 60;
    // Drawing modes 0 and 1 present on the GPU at levels 3 (bicubic) and 2
    // (sharpened bilinear); mode 2 is level 1, the CPU's bilinear scaler.
    // Each differs from straight linear interpolation by its own kernel:
    // Keys' cubic by at most a tenth of a tooth step, the sharpened
    // fractions by an eighth, plus rounding. The GPU passes put texel
    // centres on pixel centres; the CPU scaler meets the first and last
    // pixels of the picture with the first and last texels.
    for (auto [mode, tolerance_r, tolerance_g] : {std::tuple{0, 3, 5}, std::tuple{1, 3, 5}, std::tuple{2, 3, 5}}) {
        SCOPED_TRACE(mode);
        const bool centred = mode != 2;
        Scene s("gpu_scaled", SAW_SCENE);
        s.file("saw.bmp", bmp(128, 64, 24, saw));
        s.file("zvcfg.dat", words_file({{8, uint32_t(mode)}}));
        const std::string window = s.root / "window.png";
        s.draw({"--gpu", "--fullscreen", "--screenshot-window", window});
        if (no_context(s.run.err))
            GTEST_SKIP() << s.run.err;
        ASSERT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.gpu_variable(), 1) << "--gpu draws layers on the GPU in all three modes";
        PixelImage win;
        ASSERT_TRUE(decode_png(read_file(window), win).ok());
        ASSERT_EQ(win.width, 1920);
        ASSERT_EQ(win.height, 1080);
        EXPECT_EQ(win.pixel(960, TOP - 1) & 0xffffff, 0u) << "the bar above the picture";
        EXPECT_EQ(win.pixel(960, TOP + 64 * SCALE) & 0xffffff, 0u) << "the bar below it";
        int worst_r = 0, worst_g = 0, rises = 0, steps = 0;
        for (int ty = 0; ty < 64; ty += 8)
            for (int tx = 0; tx < 128; tx += 16)
                for (int Y = (ty + 2) * SCALE; Y < (ty + 6) * SCALE; Y += 7)
                    for (int X = (tx + 2) * SCALE; X < (tx + 14) * SCALE; ++X) {
                        const double u = (centred ? (X + 0.5) / SCALE - 0.5 : X * 127.0 / 1919) - tx;
                        const double v = (centred ? (Y + 0.5) / SCALE - 0.5 : Y * 63.0 / 959) - ty;
                        const uint32_t p = win.pixel(X, Y + TOP);
                        worst_r = std::max(worst_r, int(std::lround(std::abs(double((p >> 16) & 0xff) - u * 16))));
                        worst_g = std::max(worst_g, int(std::lround(std::abs(double((p >> 8) & 0xff) - v * 32))));
                        if (X > (tx + 2) * SCALE) {
                            ++steps;
                            rises += ((p >> 16) & 0xff) > ((win.pixel(X - 1, Y + TOP) >> 16) & 0xff);
                        }
                    }
        EXPECT_LE(worst_r, tolerance_r);
        EXPECT_LE(worst_g, tolerance_g);
        EXPECT_GT(rises * 2, steps) << "most neighbouring pixels differ inside a tooth: " << rises << " of " << steps;
    }
}
