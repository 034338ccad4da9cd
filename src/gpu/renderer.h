// The GPU renderer: layers as grids of tile textures, drawn as quads into a
// render target of the game's size with fixed blending or one of the four
// effect passes, read back into a CPU picture; and the presentation of a
// finished frame through the sharpened bilinear or bicubic pass. For the
// GPU room and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "platform/gl_device.h"

namespace zv {

struct LayerRecord;
struct PixelImage;

// At most this many columns and rows of tiles per layer.
constexpr int MAX_TILES_PER_SIDE = 32;

// The tile sizes that cover `length` texels: each the smallest power of two
// from 16 to 8192 that holds the rest (8192 above it), then limited to the
// device's maximum and to `limit` (0: none). False when more than 32 tiles
// would be needed (`rest` is then what was not covered).
bool tile_sizes(int length, int device_max, int limit, std::vector<int>& sizes, int& rest);

// The renderer's settings, from the engine settings.
struct GpuSettings {
    int present_level = 3;      // 3 bicubic (8 sets), 2 sharpened bilinear (4 sets), 1 plain (1 set)
    bool sixteen_bit = false;   // RGBA4444 tiles
    bool dither = true;         // error diffusion when tiles become 16-bit
    SamplerFilter min_filter = SamplerFilter::Linear;
    SamplerFilter mag_filter = SamplerFilter::Linear;
};

// The texture coordinate sets of a presentation level's vertex layout.
int texcoord_sets_for_level(int level);

// Converts BGRA pixels to RGBA4444 words in the texture's channel order
// (the bytes stay in the record's order, so the first becomes the top four
// bits), with Floyd-Steinberg error diffusion when `dither` is on.
void convert_to_4444(const uint8_t* pixels, size_t pitch, int width, int height, bool dither,
                     std::vector<uint16_t>& out);

// The passes of the effect.
enum class GpuPass { Fixed, CrossFade, Rule, SharpBilinear, Bicubic, Plain };

// Why the renderer did not start: the failing step and its message.
struct GpuStartFailure {
    std::string step;     // "display", ..., "shader"
    std::string message;  // the system's own text (UTF-8), empty for none
    std::string reason;   // one line for the log
};

// A layer's tiles: the grid, the textures and the maxima it was made with,
// so that a rebuild makes the same grid again.
struct LayerTiles final : GpuAttachment {
    ~LayerTiles() override;
    std::weak_ptr<GlDevice> device;
    std::vector<int> columns, rows;  // texture sizes
    std::vector<uint32_t> textures;  // row by row
    int width = 0, height = 0;       // the layer size the tiles cover
    int max_width = 0, max_height = 0;
    TexelFormat format = TexelFormat::Rgba8;
};

// A layer to draw: its record and where its top-left corner lands in the
// target, with the second layer of a cross-fade and the rule layer.
struct GpuDrawItem {
    const LayerRecord* layer = nullptr;
    double left = 0, top = 0;
    const LayerRecord* second = nullptr;
    const LayerRecord* rule = nullptr;
};

class GpuRenderer {
public:
    // Null with the failing step; `fail_at` forces a failure there.
    // `release_other` lets go of the window's own OpenGL context on the
    // thread that is about to draw (see GlDevice).
    static std::unique_ptr<GpuRenderer> start(const GpuSettings& settings, const std::string& fail_at,
                                              GpuStartFailure& failure, std::function<void()> release_other = {});
    ~GpuRenderer();

    const GpuSettings& settings() const { return settings_; }
    GlDevice& device() { return *device_; }
    // The context was lost or reset; "lost" as the forced failure reports
    // one loss at the first frame.
    bool lost()
    {
        if (force_loss_) {
            force_loss_ = false;
            return true;
        }
        return device_->lost();
    }

    // Makes (or, with `reuse` and a matching grid, refills) the layer's
    // tiles from its pixels. 0, or -1 with the message to show.
    int upload_layer(LayerRecord& layer, bool reuse, int max_width, int max_height, std::string& message);
    // Refills existing tiles from a picture (what of it the tiles cover).
    int refill_tiles(LayerTiles& tiles, const PixelImage& picture, std::string& message);

    // Starts a frame: the render target of that size, cleared to 0.
    bool begin_frame(int width, int height);
    void draw_layer(const GpuDrawItem& item);
    // The frame drawn so far into `out` (allocated to the frame's size).
    bool read_frame(PixelImage& out);

    // Draws `frame` through the level's presentation pass into a picture
    // of width x height. False on failure.
    bool present(const PixelImage& frame, int width, int height, PixelImage& out);

    void finish() { device_->finish(); }

private:
    GpuRenderer() = default;
    int fill_tiles(LayerTiles& tiles, const PixelImage& picture, int width, int height, std::string& message);
    bool make_programs(std::string& log);
    void release();

    GpuSettings settings_;
    std::shared_ptr<GlDevice> device_;
    struct Program {
        uint32_t id = 0;
        int target = -1, alpha = -1, fade = -1, fade2 = -1, tex_size = -1, tex_diff = -1, sharp = -1, use_alpha = -1;
    };
    Program programs_[6];
    GlTarget frame_;
    GlTarget output_;
    uint32_t frame_texture_ = 0;
    int frame_texture_width_ = 0, frame_texture_height_ = 0;
    bool fail_upload_ = false;
    bool fail_present_ = false;
    bool force_loss_ = false;
};

}  // namespace zv
