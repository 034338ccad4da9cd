// The renderer: tile grids, uploads (32-bit, or 16-bit with error
// diffusion), the effect passes as GLSL ES 3.00 programs and the read-back.
//
// Textures hold the record's bytes as they are (blue, green, red, alpha in
// the texture's r, g, b, a), so uploads and read-backs copy without
// swizzling; the one pass that reads a named colour (the rule reads red)
// reads it from the texture's b channel.
#include "gpu/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/format.h"
#include "graphics/layer_record.h"

namespace zv {

namespace {

// tile_sizes doubles a tile from MIN_TILE until it holds the rest or reaches MAX_TILE. For a
// length of 100 that gives 16, 32, 64, then 128, so one tile of 128. For 9000 it gives 8192, then
// 1024 for the remaining 808.
constexpr int MIN_TILE = 16;
constexpr int MAX_TILE = 8192;
// Presentation coordinates address texels a little past their corner, so
// that the point samples of neighbouring sets never round to different
// sides of a texel edge; at 1:1 the weights move by under a level.
constexpr float PRESENT_BIAS = 1.0f / 1024.0f;

// Shared by every program. It turns target pixels into clip space: with u_target.x = 640, x = 0
// maps to -1, 320 to 0 and 640 to +1. All eight coordinate sets pass through untouched. The bodies
// read only what they need: t0 for layers and plain presentation, t0..t3 for sharpened bilinear,
// and all eight for bicubic.
const char* const VERTEX_SHADER = R"(#version 300 es
uniform vec2 u_target;
in vec4 a_position;
in vec4 a_color;
in vec2 a_t0; in vec2 a_t1; in vec2 a_t2; in vec2 a_t3;
in vec2 a_t4; in vec2 a_t5; in vec2 a_t6; in vec2 a_t7;
out vec4 v_color;
out vec2 t0; out vec2 t1; out vec2 t2; out vec2 t3;
out vec2 t4; out vec2 t5; out vec2 t6; out vec2 t7;
void main()
{
    // Positions are target pixels; row 0 of the target is its top row as
    // it is read back.
    gl_Position = vec4(a_position.x / u_target.x * 2.0 - 1.0, a_position.y / u_target.y * 2.0 - 1.0, 0.0, 1.0);
    v_color = a_color;
    t0 = a_t0; t1 = a_t1; t2 = a_t2; t3 = a_t3;
    t4 = a_t4; t5 = a_t5; t6 = a_t6; t7 = a_t7;
}
)";

const char* const FRAGMENT_HEAD = R"(#version 300 es
precision highp float;
uniform sampler2D ZV_Texture1;
uniform sampler2D ZV_Texture2;
uniform sampler2D ZV_Texture3;
uniform float ZV_AlphaVal;
uniform float ZV_FadeVal;
uniform float ZV_FadeVal2;
uniform vec2 ZV_TexSize;
uniform vec2 ZV_TexDiffU;
uniform vec2 SharpN;
uniform float u_use_alpha;
in vec4 v_color;
in vec2 t0; in vec2 t1; in vec2 t2; in vec2 t3;
in vec2 t4; in vec2 t5; in vec2 t6; in vec2 t7;
out vec4 o;
float layer_alpha(float a) { return mix(1.0, a, u_use_alpha); }
)";

// Plain layer drawing: the texel with the layer's opacity.
const char* const FIXED_BODY = R"(
void main()
{
    vec4 c = texture(ZV_Texture1, t0);
    o = vec4(c.rgb, layer_alpha(c.a) * ZV_AlphaVal);
}
)";

// "Pass0": the layer mixed with the second layer by FadeVal.
const char* const CROSS_FADE_BODY = R"(
void main()
{
    vec4 a = texture(ZV_Texture1, t0);
    vec4 b = texture(ZV_Texture2, t0);
    a.a = layer_alpha(a.a);
    b.a = layer_alpha(b.a);
    vec4 c = a * (1.0 - ZV_FadeVal) + b * ZV_FadeVal;
    o = vec4(c.rgb, c.a * ZV_AlphaVal);
}
)";

// "Pass1": the layer appears where the rule's red is below twice FadeVal,
// over a ramp of steepness FadeVal2: darkest first.
const char* const RULE_BODY = R"(
void main()
{
    vec4 c = texture(ZV_Texture1, t0);
    float red = texture(ZV_Texture2, t0).b;
    float a = layer_alpha(c.a) * clamp((ZV_FadeVal - red * 0.5) * ZV_FadeVal2, 0.0, 1.0) * ZV_AlphaVal;
    o = vec4(c.rgb, a);
}
)";

// "Pass2": the four neighbours weighted by the sharpened fractions.
const char* const SHARP_BILINEAR_BODY = R"(
void main()
{
    vec2 f = fract(t0 * ZV_TexSize) - 0.5;
    vec2 w = clamp(f * SharpN + 0.5, 0.0, 1.0);
    vec4 a = texture(ZV_Texture3, t0);
    vec4 b = texture(ZV_Texture3, t1);
    vec4 c = texture(ZV_Texture3, t2);
    vec4 d = texture(ZV_Texture3, t3);
    vec4 top = a * (1.0 - w.x) + b * w.x;
    vec4 bottom = c * (1.0 - w.x) + d * w.x;
    o = clamp(top + (bottom - top) * w.y, 0.0, 1.0);
}
)";

// "Pass3": Keys' cubic convolution (a = -1) over 4 x 4 texels; t0..t3 are
// the first column of the four rows, t4..t7 the second, and TexDiffU (two
// texels) reaches the third and fourth.
const char* const BICUBIC_BODY = R"(
vec4 weights(float f)
{
    float f2 = f * f;
    float f3 = f2 * f;
    return vec4(-f3 + 2.0 * f2 - f, f3 - 2.0 * f2 + 1.0, -f3 + f2 + f, f3 - f2);
}
vec4 row(vec2 first, vec2 second, vec4 wx)
{
    return texture(ZV_Texture3, first) * wx.x + texture(ZV_Texture3, second) * wx.y +
           texture(ZV_Texture3, first + ZV_TexDiffU) * wx.z + texture(ZV_Texture3, second + ZV_TexDiffU) * wx.w;
}
void main()
{
    vec2 f = fract(t0 * ZV_TexSize);
    vec4 wx = weights(f.x);
    vec4 wy = weights(f.y);
    vec4 c = row(t0, t4, wx) * wy.x + row(t1, t5, wx) * wy.y + row(t2, t6, wx) * wy.z + row(t3, t7, wx) * wy.w;
    o = clamp(c, 0.0, 1.0);
}
)";

// Plain presentation: one texture coordinate set.
const char* const PLAIN_BODY = R"(
void main()
{
    o = texture(ZV_Texture3, t0);
}
)";

// The enum order must match programs_: make_programs builds program i from GpuPass(i), and the
// draw paths index programs_ by int(pass). A value outside the switch falls back to the fixed
// body.
const char* pass_body(GpuPass pass)
{
    switch (pass) {
    case GpuPass::Fixed: return FIXED_BODY;
    case GpuPass::CrossFade: return CROSS_FADE_BODY;
    case GpuPass::Rule: return RULE_BODY;
    case GpuPass::SharpBilinear: return SHARP_BILINEAR_BODY;
    case GpuPass::Bicubic: return BICUBIC_BODY;
    case GpuPass::Plain: return PLAIN_BODY;
    }
    return FIXED_BODY;
}

// One vertex of the layout: position, colour, eight coordinate sets.
struct Vertex {
    // pack copies the sixteen bytes starting at x, so these four floats must stay first and
    // together. z and rhw keep their defaults.
    float x = 0, y = 0, z = 0, rhw = 1;
    uint8_t color[4] = {255, 255, 255, 255};
    // Row-major (u, v) pairs. pack copies only the first `sets` of them.
    float t[GL_MAX_TEXCOORD_SETS][2] = {};
};

// Packs four vertices into the layout with `sets` coordinate sets.
std::vector<uint8_t> pack(const Vertex (&v)[4], int sets)
{
    // Layout offsets are 0 for position, 16 for the colour bytes and 20 for the coordinates. The
    // copies need a stride of at least 20 + 8 * sets bytes: 28 for one set, 84 for eight.
    const size_t stride = gl_vertex_stride(sets);
    std::vector<uint8_t> out(stride * 4);
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = out.data() + stride * size_t(i);
        std::memcpy(p, &v[i].x, 16);
        std::memcpy(p + 16, v[i].color, 4);
        // Because t is contiguous, the first `sets` pairs are exactly its first 8 * sets bytes.
        std::memcpy(p + 20, v[i].t, 8 * size_t(sets));
    }
    return out;
}

// The blend state of a blend mode: the table's modes, and the normal alpha
// blend for the modes it has none for.
BlendState blend_for(int mode)
{
    // Colour results per mode, with s the source and d the target: 1 gives d + s*a; 2 gives d -
    // s*a; 3 gives d*s; 5 gives s*(1-d) + d; 6 and 7 give the per-channel max and min; 9 gives
    // s*(1-d) + d*(1-s). Modes 0, 4, 8 and any other value get s*a + d*(1-a).
    BlendState b;
    b.enabled = true;
    switch (mode) {
    case 1: b.src = BlendFactor::SrcAlpha; b.dst = BlendFactor::One; break;
    case 2:
        b.src = BlendFactor::SrcAlpha;
        b.dst = BlendFactor::One;
        b.op = BlendOp::ReverseSubtract;
        break;
    case 3: b.src = BlendFactor::Zero; b.dst = BlendFactor::SrcColor; break;
    case 5: b.src = BlendFactor::InvDstColor; b.dst = BlendFactor::One; break;
    case 6: b.src = b.dst = BlendFactor::One; b.op = BlendOp::Max; break;
    case 7: b.src = b.dst = BlendFactor::One; b.op = BlendOp::Min; break;
    case 9: b.src = BlendFactor::InvDstColor; b.dst = BlendFactor::InvSrcColor; break;
    default: b.src = BlendFactor::SrcAlpha; b.dst = BlendFactor::InvSrcAlpha; break;
    }
    // The target's alpha gathers coverage whatever the colour does.
    b.src_alpha = BlendFactor::One;
    // The alpha always works as over: a source alpha of 0.5 on a target alpha of 0.5 leaves 0.5 +
    // 0.5*0.5 = 0.75. This holds even when the colour takes max, min or a reverse subtract.
    b.dst_alpha = BlendFactor::InvSrcAlpha;
    b.op_alpha = BlendOp::Add;
    return b;
}

}  // namespace

// Limits apply after the doubling. With limit 256 and length 600, each step doubles past 256 and
// is cut back: tiles of 256 and 256, then 128 for the last 88. A negative length counts as zero
// and yields no tiles.
bool tile_sizes(int length, int device_max, int limit, std::vector<int>& sizes, int& rest)
{
    sizes.clear();
    rest = std::max(length, 0);
    while (rest > 0) {
        // The check comes before the push, so exactly 32 tiles are allowed. When a 33rd is needed,
        // rest is what the 32 left uncovered: with limit 16 and length 600, 32 tiles cover 512 and
        // rest is 88.
        if (int(sizes.size()) >= MAX_TILES_PER_SIDE)
            return false;
        int size = MIN_TILE;
        while (size < rest && size < MAX_TILE)
            size *= 2;
        if (device_max > 0)
            size = std::min(size, device_max);
        if (limit > 0)
            size = std::min(size, limit);
        size = std::max(size, 1);
        sizes.push_back(size);
        rest -= size;
    }
    // The last tile usually overhangs, leaving rest negative (-28 for a length of 100), so it is
    // reset for callers.
    rest = 0;
    return true;
}

// Any level other than 3 or 2, including 0 and negative values, gets one set.
int texcoord_sets_for_level(int level)
{
    switch (level) {
    case 3: return 8;
    case 2: return 4;
    default: return 1;
    }
}

// out is packed tightly, with row y starting at y * width. Byte c of each pixel lands in bits
// 15-12, 11-8, 7-4 and 3-0 for c = 0..3. Every channel, alpha included, is dithered on its own.
// Each call starts with zero error, so fill_tiles dithers every tile on its own.
void convert_to_4444(const uint8_t* pixels, size_t pitch, int width, int height, bool dither,
                     std::vector<uint16_t>& out)
{
    out.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    if (width <= 0 || height <= 0)
        return;
    // Errors in sixteenths of a level: this row's and the next row's, one
    // column of margin on each side.
    std::vector<int32_t> current(size_t(width + 2) * 4, 0), next(size_t(width + 2) * 4, 0);
    // Pixel x reads its error at index x + 1. The margins take what spills past the left and right
    // edges, and those entries are never read.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + pitch * size_t(y);
        for (int x = 0; x < width; ++x) {
            uint16_t word = 0;
            for (int c = 0; c < 4; ++c) {
                int value = row[size_t(x) * 4 + size_t(c)];
                if (dither) {
                    // Rounded to the nearest level both ways, so that no
                    // sign of error is lost more than the other.
                    const int32_t e = current[size_t(x + 1) * 4 + size_t(c)];
                    // C++ division truncates toward zero, so adding or subtracting 8 first rounds
                    // halves away from zero. An error of 24 sixteenths adds 2, and -24 adds -2.
                    value = std::clamp(value + (e >= 0 ? e + 8 : e - 8) / 16, 0, 255);
                }
                // Rounds to the nearest of 16 levels: 128 gives (1920 + 127) / 255 = 8, and level
                // 8 stands for 8 * 17 = 136.
                const int q = (value * 15 + 127) / 255;
                word = uint16_t(word | (q << (12 - 4 * c)));
                if (dither) {
                    // The error comes from the value after the carried error was added. For 128 it
                    // is 128 - 136 = -8. The right neighbour then gets -56 sixteenths, which
                    // rounds to -4 when it is read.
                    const int error = value - q * 17;
                    // The weights are 7 right, 3 below-left, 5 below and 1 below-right, 16 in all.
                    // That is why errors are kept in sixteenths. Index x + 2 is the right
                    // neighbour here; in next, x and x + 2 are the diagonals.
                    current[size_t(x + 2) * 4 + size_t(c)] += error * 7;
                    next[size_t(x) * 4 + size_t(c)] += error * 3;
                    next[size_t(x + 1) * 4 + size_t(c)] += error * 5;
                    next[size_t(x + 2) * 4 + size_t(c)] += error * 1;
                }
            }
            out[size_t(y) * size_t(width) + size_t(x)] = word;
        }
        // The next row's gathered errors become current. The old row's buffer, margins included,
        // is cleared to gather for the row after.
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0);
    }
}

// Tiles hold the device weakly. Once the device is gone, the destructor makes no calls on it.
// Every id in textures is non-zero, because upload_layer never stores a failed creation.
LayerTiles::~LayerTiles()
{
    if (auto d = device.lock()) {
        GlDevice::Scope use(*d);
        for (uint32_t t : textures)
            d->delete_texture(t);
    }
}

// The steps run in order: device, probe target, programs, then the forced-failure flags. Each
// early return fills failure and drops r, whose destructor releases whatever was made. The device
// steps take their fail_at names through gl_start_step_named; "target", "shader", "upload",
// "present" and "lost" are checked here.
std::unique_ptr<GpuRenderer> GpuRenderer::start(const GpuSettings& settings, const std::string& fail_at,
                                                GpuStartFailure& failure, std::function<void()> release_other)
{
    std::unique_ptr<GpuRenderer> r(new GpuRenderer());
    r->settings_ = settings;
    GlStartStep failed = GlStartStep::None;
    std::string why;
    std::unique_ptr<GlDevice> device =
        GlDevice::create(gl_start_step_named(fail_at), failed, why, std::move(release_other));
    if (!device) {
        failure.reason = why;
        // Any step not listed, None included, is reported as "capabilities".
        switch (failed) {
        case GlStartStep::Display:
        case GlStartStep::Initialise:
            failure.step = failed == GlStartStep::Display ? "display" : "initialise";
            failure.message = "[DX]オブジェクトを生成できませんでした。";
            break;
        case GlStartStep::Context:
        case GlStartStep::Current:
            failure.step = failed == GlStartStep::Context ? "context" : "current";
            failure.message = "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。";
            break;
        default:
            failure.step = "capabilities";
            failure.message =
                "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 "
                "に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n["
                "エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) "
                "】にセットして\r\n起動し直していただければ動作いたします。";
            break;
        }
        return nullptr;
    }
    r->device_ = std::move(device);
    GlDevice::Scope use(*r->device_);
    // The render target proves that the device draws into RGBA8 at all; it
    // is made again at the game's size with the first frame.
    GlTarget probe = fail_at == "target" ? GlTarget{} : r->device_->create_target(16, 16);
    if (!probe) {
        failure.step = "target";
        failure.message = "Render テクスチャを生成できませんでした。";
        failure.reason = "no RGBA8 render target";
        return nullptr;
    }
    // The probe is deleted at once; begin_frame makes the real target.
    r->device_->delete_target(probe);
    std::string log;
    // A forced "shader" failure short-circuits make_programs, so log stays empty and the reason is
    // the fixed text.
    if (fail_at == "shader" || !r->make_programs(log)) {
        failure.step = "shader";
        failure.message = "[エラー] Shader Init Error.";
        failure.reason = log.empty() ? "the passes did not compile" : log;
        return nullptr;
    }
    // fail_upload_ makes every texture creation in upload_layer fail, fail_present_ makes present
    // return false, and force_loss_ is used up by the first call to lost().
    r->fail_upload_ = fail_at == "upload";
    r->fail_present_ = fail_at == "present";
    r->force_loss_ = fail_at == "lost";
    return r;
}

GpuRenderer::~GpuRenderer() { release(); }

void GpuRenderer::release()
{
    // start can fail before a device exists; then there is nothing to delete. Layer tiles are not
    // owned here and delete their own textures.
    if (!device_)
        return;
    GlDevice::Scope use(*device_);
    for (Program& p : programs_)
        device_->delete_program(p.id);
    device_->delete_target(frame_);
    device_->delete_target(output_);
    device_->delete_texture(frame_texture_);
}

bool GpuRenderer::make_programs(std::string& log)
{
    // Six programs, one per GpuPass value. If a compile fails, it returns at once; release deletes
    // the programs made before it.
    for (int i = 0; i < 6; ++i) {
        const std::string fragment = std::string(FRAGMENT_HEAD) + pass_body(GpuPass(i));
        Program& p = programs_[i];
        p.id = device_->create_program(VERTEX_SHADER, fragment.c_str(), log);
        if (!p.id)
            return false;
        // The program is made current first, so the uniform values below land on it. Samplers get
        // fixed units: Texture1 unit 0 (the layer), Texture2 unit 1 (the second or rule layer) and
        // Texture3 unit 2 (the presented frame). These match the bind_texture units used by the
        // draw paths.
        device_->use_program(p.id);
        p.target = device_->uniform_location(p.id, "u_target");
        p.alpha = device_->uniform_location(p.id, "ZV_AlphaVal");
        p.fade = device_->uniform_location(p.id, "ZV_FadeVal");
        p.fade2 = device_->uniform_location(p.id, "ZV_FadeVal2");
        p.tex_size = device_->uniform_location(p.id, "ZV_TexSize");
        p.tex_diff = device_->uniform_location(p.id, "ZV_TexDiffU");
        p.sharp = device_->uniform_location(p.id, "SharpN");
        p.use_alpha = device_->uniform_location(p.id, "u_use_alpha");
        device_->set_uniform_int(device_->uniform_location(p.id, "ZV_Texture1"), 0);
        device_->set_uniform_int(device_->uniform_location(p.id, "ZV_Texture2"), 1);
        device_->set_uniform_int(device_->uniform_location(p.id, "ZV_Texture3"), 2);
        // SharpN is set once and never changed. In the sharpened pass w = clamp(f * 1.25 + 0.5)
        // for f in [-0.5, 0.5): f = 0.2 gives 0.75, and f = 0.4 or above gives 1. The outer tenth
        // on each side takes the nearer texel alone.
        device_->set_uniform(p.sharp, 1.25f, 1.25f);
    }
    return true;
}

// It works out both tile grids, picks the format from settings, then reuses or makes textures,
// records the sizes and fills. New tiles replace layer.gpu_tiles only after the fill succeeds, so
// a failure before that keeps whatever the layer had.
int GpuRenderer::upload_layer(LayerRecord& layer, bool reuse, int max_width, int max_height, std::string& message)
{
    GlDevice::Scope use(*device_);
    // A layer without pixels has nothing to draw and keeps no tiles.
    if (!layer.has_pixels()) {
        layer.gpu_tiles.reset();
        return 0;
    }
    const int width = layer.width(), height = layer.height();
    std::vector<int> columns, rows;
    int rest = 0;
    if (!tile_sizes(width, device_->max_texture_size(), max_width, columns, rest)) {
        message = "TXNUM Overflow Error.";
        return -1;
    }
    if (!tile_sizes(height, device_->max_texture_size(), max_height, rows, rest)) {
        // covered is the sum of the 32 row sizes, so mRest is what tile_sizes left uncovered. For
        // height 600 with max_height 16 it is 600 - 512 = 88.
        int covered = 0;
        for (int h : rows)
            covered += h;
        message = "TYNUM Overflow Error. SX = " + std::to_string(width) + ", SY = " + std::to_string(height) +
                  ", mRest = " + std::to_string(height - covered);
        return -1;
    }
    const TexelFormat format = settings_.sixteen_bit ? TexelFormat::Rgba4 : TexelFormat::Rgba8;
    // An attachment of another kind casts to null and is replaced by new tiles on success.
    auto* old = dynamic_cast<LayerTiles*>(layer.gpu_tiles.get());
    // Reuse needs the same column and row sizes and the same texel format. A change to the
    // sixteen_bit setting therefore forces new textures.
    const bool same_grid = old && old->columns == columns && old->rows == rows && old->format == format;
    std::unique_ptr<LayerTiles> made;
    LayerTiles* tiles = old;
    if (!(reuse && same_grid)) {
        made = std::make_unique<LayerTiles>();
        made->device = device_;
        made->columns = columns;
        made->rows = rows;
        made->format = format;
        for (int th : rows) {
            for (int tw : columns) {
                // Textures are made row by row and column by column within a row, matching the
                // index ry * columns + cx used by fill_tiles and draw_layer.
                const uint32_t t = fail_upload_ ? 0 : device_->create_texture(tw, th, format);
                if (!t) {
                    message =
                        "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n一度ゲ"
                        "ームを終了してから[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイ"
                        "リニア) 】にセットして\r\n起動し直していただければ動作いたします。";
                    return -1;  // `made` releases what it made so far
                }
                made->textures.push_back(t);
            }
        }
        tiles = made.get();
    }
    // width and height clip the last tiles' quads in draw_layer and bound what refill_tiles
    // copies. max_width and max_height keep the limits the grid was made with.
    tiles->width = width;
    tiles->height = height;
    tiles->max_width = max_width;
    tiles->max_height = max_height;

    if (fill_tiles(*tiles, layer.image, width, height, message) < 0)
        return -1;
    if (made)
        layer.gpu_tiles = std::move(made);
    return 0;
}

// It copies only the top-left area common to the tiles and the picture. An empty picture returns
// -1 with no message.
int GpuRenderer::refill_tiles(LayerTiles& tiles, const PixelImage& picture, std::string& message)
{
    GlDevice::Scope use(*device_);
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0)
        return -1;
    return fill_tiles(tiles, picture, std::min(tiles.width, picture.width), std::min(tiles.height, picture.height),
                      message);
}

// Each tile receives its part, min(tile size, what remains), at texel 0,0; texels past it are left
// as they were. With width 600 and columns 512 and 128, the second tile gets 88 columns. 8-bit
// uploads read the picture in place with its pitch; 16-bit tiles go through words, whose pitch is
// w * 2.
int GpuRenderer::fill_tiles(LayerTiles& tiles, const PixelImage& picture, int width, int height, std::string& message)
{
    const std::vector<int>& columns = tiles.columns;
    const std::vector<int>& rows = tiles.rows;
    const TexelFormat format = tiles.format;
    std::vector<uint16_t> words;
    int y0 = 0;
    for (size_t ry = 0; ry < rows.size(); ++ry) {
        const int h = std::min(rows[ry], height - y0);
        int x0 = 0;
        for (size_t cx = 0; cx < columns.size(); ++cx) {
            const int w = std::min(columns[cx], width - x0);
            const uint32_t t = tiles.textures[ry * columns.size() + cx];
            const uint8_t* src = picture.row(y0) + size_t(x0) * 4;
            bool ok;
            if (format == TexelFormat::Rgba8) {
                ok = device_->upload_texture(t, 0, 0, w, h, src, picture.pitch(), format);
            } else {
                convert_to_4444(src, picture.pitch(), w, h, settings_.dither, words);
                ok = device_->upload_texture(t, 0, 0, w, h, words.data(), size_t(w) * 2, format);
            }
            if (!ok) {
                message = "サーフェス転送失敗。";
                return -1;
            }
            x0 += columns[cx];
            // Stopping here keeps w and h positive. That matters when a smaller picture is
            // refilled into a bigger grid: tiles past it get nothing.
            if (x0 >= width)
                break;
        }
        y0 += rows[ry];
        if (y0 >= height)
            break;
    }
    return 0;
}

// frame_ lasts from frame to frame and is made again only when the size changes. If that fails,
// frame_ is empty and draw_layer and read_frame do nothing.
bool GpuRenderer::begin_frame(int width, int height)
{
    GlDevice::Scope use(*device_);
    if (width <= 0 || height <= 0)
        return false;
    if (!frame_ || frame_.width != width || frame_.height != height) {
        device_->delete_target(frame_);
        frame_ = device_->create_target(width, height);
        if (!frame_)
            return false;
    }
    // draw_layer binds no target, so the layers of a frame must follow begin_frame. present leaves
    // output_ bound.
    device_->bind_target(frame_);
    device_->clear(0, 0, 0, 0);
    return true;
}

void GpuRenderer::draw_layer(const GpuDrawItem& item)
{
    GlDevice::Scope use(*device_);
    if (!item.layer || !frame_)
        return;
    const LayerRecord& layer = *item.layer;
    const auto* tiles = dynamic_cast<const LayerTiles*>(layer.gpu_tiles.get());
    if (!tiles || tiles->textures.empty())
        return;
    // A second or rule layer takes part only with a grid like the layer's.
    auto matching = [&](const LayerRecord* other) -> const LayerTiles* {
        const auto* t = other ? dynamic_cast<const LayerTiles*>(other->gpu_tiles.get()) : nullptr;
        return t && t->columns == tiles->columns && t->rows == tiles->rows ? t : nullptr;
    };
    // A rule layer comes first. When it applies, any second layer is ignored; each needs the same
    // grid as the layer.
    const LayerTiles* rule = layer.rule_softness >= 1 ? matching(item.rule) : nullptr;
    const LayerTiles* second = rule ? nullptr : matching(item.second);
    const GpuPass pass = rule ? GpuPass::Rule : second ? GpuPass::CrossFade : GpuPass::Fixed;
    const Program& p = programs_[int(pass)];
    // Opacity runs from 0 to 256, with 256 fully opaque. shade fits the same value into a byte, so
    // 256 becomes 255.
    const float opacity = float(std::clamp<int>(layer.opacity, 0, 256)) / 256.0f;

    device_->use_program(p.id);
    device_->set_uniform(p.target, float(frame_.width), float(frame_.height));
    device_->set_uniform(p.alpha, opacity);
    device_->set_uniform(p.use_alpha, layer.has_alpha() ? 1.0f : 0.0f);
    if (rule) {
        const double softness = layer.rule_softness;
        const double progress = std::clamp<int>(layer.rule_progress, 0, 256);
        // With progress p and softness s, FadeVal = p * (256 / s + 128) / 65536. At p = 0 every
        // alpha is 0. At p = 256, FadeVal = 1/s + 0.5, and the clamp gives 1 for every red. With s
        // = 16 and p = 128, FadeVal is 0.28125: red 0.5 gives (0.28125 - 0.25) * 16 = 0.5.
        device_->set_uniform(p.fade, float(progress * (256.0 / softness + 128.0) / 65536.0));
        device_->set_uniform(p.fade2, float(softness));
    } else if (second) {
        // aux_level 0..256 mixes from the layer (0) to the second layer (1).
        device_->set_uniform(p.fade, float(std::clamp<int>(layer.aux_level, 0, 256)) / 256.0f);
    }
    device_->set_blend(blend_for(layer.blend_mode));

    // Every set gets the same coordinates. The layer bodies read only t0, but the layout follows
    // the presentation level.
    const int sets = texcoord_sets_for_level(settings_.present_level);
    // Scales are in ten-thousandths: 10000 is 1:1 and 5000 is half size.
    const double sx = double(layer.scale_x) / 10000.0, sy = double(layer.scale_y) / 10000.0;
    const uint8_t shade = uint8_t(std::clamp<int>(layer.opacity, 0, 255));
    int y0 = 0;
    for (size_t ry = 0; ry < tiles->rows.size(); ++ry) {
        const int th = tiles->rows[ry];
        const int h = std::min(th, tiles->height - y0);
        int x0 = 0;
        for (size_t cx = 0; cx < tiles->columns.size(); ++cx) {
            const int tw = tiles->columns[cx];
            const int w = std::min(tw, tiles->width - x0);
            const size_t index = ry * tiles->columns.size() + cx;
            // The same index serves the second and rule layers, because matching() required
            // identical grids.
            device_->bind_texture(0, tiles->textures[index], settings_.min_filter, settings_.mag_filter);
            if (rule)
                device_->bind_texture(1, rule->textures[index], settings_.min_filter, settings_.mag_filter);
            else if (second)
                device_->bind_texture(1, second->textures[index], settings_.min_filter, settings_.mag_filter);
            // Texel centres land on pixel centres as they are: OpenGL
            // samples at pixel centres, so no half-pixel shift is needed.
            const float left = float(item.left + x0 * sx), top = float(item.top + y0 * sy);
            const float right = float(item.left + (x0 + w) * sx), bottom = float(item.top + (y0 + h) * sy);
            // This samples only the part fill_tiles wrote: a 128-wide tile holding 88 columns gets
            // u = 0.6875.
            const float u = float(w) / float(tw), v = float(h) / float(th);
            Vertex q[4];
            // Corners run top-left, top-right, bottom-left, bottom-right, the order a triangle
            // strip needs.
            const float corners[4][4] = {{left, top, 0, 0}, {right, top, u, 0}, {left, bottom, 0, v}, {right, bottom, u, v}};
            for (int i = 0; i < 4; ++i) {
                q[i].x = corners[i][0];
                q[i].y = corners[i][1];
                std::fill(std::begin(q[i].color), std::end(q[i].color), shade);
                for (int s = 0; s < sets; ++s) {
                    q[i].t[s][0] = corners[i][2];
                    q[i].t[s][1] = corners[i][3];
                }
            }
            const std::vector<uint8_t> vertices = pack(q, sets);
            device_->draw_strip(vertices.data(), 4, sets);
            // The cursor advances by whole tile sizes; only the last tile in each direction is
            // drawn partly, through the min() above.
            x0 += tw;
        }
        y0 += th;
    }
}

bool GpuRenderer::read_frame(PixelImage& out)
{
    GlDevice::Scope use(*device_);
    if (!frame_ || !out.allocate(frame_.width, frame_.height))
        return false;
    // It binds frame_ again because a present since begin_frame leaves output_ bound.
    device_->bind_target(frame_);
    return device_->read_pixels(0, 0, frame_.width, frame_.height, out.pixels.data(), out.pitch());
}

// The frame is uploaded into frame_texture_, output_ is made ready, one quad covering the output
// is drawn through the level's pass, and the result is read back. The texture and target are made
// again only when sizes change.
bool GpuRenderer::present(const PixelImage& frame, int width, int height, PixelImage& out)
{
    GlDevice::Scope use(*device_);
    if (fail_present_ || width <= 0 || height <= 0 || frame.width <= 0 || frame.height <= 0 || !frame.pixels)
        return false;
    const int fw = frame.width, fh = frame.height;
    if (!frame_texture_ || frame_texture_width_ != fw || frame_texture_height_ != fh) {
        device_->delete_texture(frame_texture_);
        frame_texture_ = device_->create_texture(fw, fh, TexelFormat::Rgba8);
        // The sizes are stored before the check. A failed creation leaves the id at 0, and the
        // !frame_texture_ test makes the next call try again.
        frame_texture_width_ = fw;
        frame_texture_height_ = fh;
        if (!frame_texture_)
            return false;
    }
    if (!device_->upload_texture(frame_texture_, 0, 0, fw, fh, frame.pixels.data(), frame.pitch(), TexelFormat::Rgba8))
        return false;
    if (!output_ || output_.width != width || output_.height != height) {
        device_->delete_target(output_);
        output_ = device_->create_target(width, height);
        if (!output_)
            return false;
    }
    const int level = settings_.present_level;
    const GpuPass pass = level == 3 ? GpuPass::Bicubic : level == 2 ? GpuPass::SharpBilinear : GpuPass::Plain;
    const Program& p = programs_[int(pass)];
    const int sets = texcoord_sets_for_level(level);

    device_->bind_target(output_);
    device_->clear(0, 0, 0, 1);
    device_->set_blend(BlendState{});
    device_->use_program(p.id);
    device_->set_uniform(p.target, float(width), float(height));
    device_->set_uniform(p.tex_size, float(fw), float(fh));
    // TexDiffU is two texels across: for fw = 640 that is 0.003125. The bicubic row() uses it to
    // reach columns i + 1 and i + 2 from the i - 1 and i columns.
    device_->set_uniform(p.tex_diff, 2.0f / float(fw), 0.0f);
    // The passes take their neighbours by point sampling; the plain
    // presentation filters.
    const SamplerFilter filter = pass == GpuPass::Plain ? SamplerFilter::Linear : SamplerFilter::Nearest;
    device_->bind_texture(2, frame_texture_, filter, filter);

    // Texel coordinates of the output's corners, texel centres at whole
    // numbers (q), so that fract() gives the distance from the texel.
    const float qx[2] = {-0.5f + PRESENT_BIAS, float(fw) - 0.5f + PRESENT_BIAS};
    const float qy[2] = {-0.5f + PRESENT_BIAS, float(fh) - 0.5f + PRESENT_BIAS};
    const float px[2] = {0.0f, float(width)}, py[2] = {0.0f, float(height)};
    Vertex q[4];
    for (int i = 0; i < 4; ++i) {
        // i & 1 picks the column and i >> 1 the row, giving the same corner order as draw_layer.
        const int cx = i & 1, cy = i >> 1;
        q[i].x = px[cx];
        q[i].y = py[cy];
        const float ux = qx[cx] / float(fw), vy = qy[cy] / float(fh);
        const float du = 1.0f / float(fw), dv = 1.0f / float(fh);
        if (pass == GpuPass::Plain) {
            // This is 0 or 1, so the plain pass spans the whole texture, and linear filtering uses
            // OpenGL's own texel centres.
            q[i].t[0][0] = float(cx * fw) / float(fw);
            q[i].t[0][1] = float(cy * fh) / float(fh);
        } else if (pass == GpuPass::SharpBilinear) {
            const float t[4][2] = {{ux, vy}, {ux + du, vy}, {ux, vy + dv}, {ux + du, vy + dv}};
            std::memcpy(q[i].t, t, sizeof t);
        } else {
            // Sets 0..3 sample column i - 1 and sets 4..7 column i, in rows i - 1 to i + 2. This
            // order matches the weights(f) terms in the bicubic body.
            for (int k = 0; k < 4; ++k) {
                q[i].t[k][0] = ux - du;
                q[i].t[k][1] = vy + float(k - 1) * dv;
                q[i].t[4 + k][0] = ux;
                q[i].t[4 + k][1] = vy + float(k - 1) * dv;
            }
        }
    }
    const std::vector<uint8_t> vertices = pack(q, sets);
    device_->draw_strip(vertices.data(), 4, sets);
    if (!out.allocate(width, height))
        return false;
    // The picture is marked as having no alpha, whatever alpha bytes the read-back gives.
    out.has_alpha = false;
    return device_->read_pixels(0, 0, width, height, out.pixels.data(), out.pitch());
}

}  // namespace zv
