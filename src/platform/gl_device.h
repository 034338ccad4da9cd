// The OpenGL device: an OpenGL ES 3.0 context made through EGL without a
// window (surfaceless, or a 1 x 1 pbuffer where surfaceless is missing), so
// the same renderer runs in a window run, headless and in tests, on a real
// GPU or on Mesa's software rasteriser. The engine draws into render
// targets and reads the pictures back; these are the only OpenGL calls.
//
// The context is current on a thread only while the device is in use there
// (see `Scope`): the frames may run on the engine's own thread, and a
// window's renderer may hold its own OpenGL context on the main thread,
// where a thread can have only one current context across EGL and GLX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

// Where the start of a device stopped. Each step has its own message in
// the renderer; tests force a failure at any of them by name.
enum class GlStartStep { None, Display, Initialise, Context, Current, Capabilities };

// Step names as tests and the --gpu-fail option give them.
GlStartStep gl_start_step_named(std::string_view name);

enum class TexelFormat { Rgba8, Rgba4 };
enum class SamplerFilter { Nearest, Linear };
enum class BlendFactor { Zero, One, SrcAlpha, InvSrcAlpha, SrcColor, InvSrcColor, InvDstColor };
enum class BlendOp { Add, ReverseSubtract, Min, Max };

struct BlendState {
    bool enabled = false;
    BlendFactor src = BlendFactor::One, dst = BlendFactor::Zero;
    BlendOp op = BlendOp::Add;
    // The alpha channel keeps its own factors so that an alpha blend into a
    // target keeps the target opaque where it was.
    BlendFactor src_alpha = BlendFactor::One, dst_alpha = BlendFactor::InvSrcAlpha;
    BlendOp op_alpha = BlendOp::Add;
};

// A render target: a framebuffer with one RGBA8 colour texture.
struct GlTarget {
    uint32_t framebuffer = 0;
    uint32_t texture = 0;
    int width = 0, height = 0;
    explicit operator bool() const { return framebuffer != 0; }
};

// The vertex layout the renderer draws with: position x, y, z, rhw as four
// floats (pixels of the target), a colour of four bytes, then `sets` pairs
// of texture coordinates (1 to 8), each a pair of floats.
constexpr int GL_MAX_TEXCOORD_SETS = 8;
constexpr size_t gl_vertex_stride(int sets) { return 20 + 8 * size_t(sets); }

class GlDevice {
public:
    // Null with the step that failed and a one-line reason. `fail_at`
    // forces a failure at that step (tests). `release_other` lets go of
    // another OpenGL context current on the calling thread (the window's)
    // before the device takes the thread.
    static std::unique_ptr<GlDevice> create(GlStartStep fail_at, GlStartStep& failed, std::string& why_not,
                                            std::function<void()> release_other = {});
    ~GlDevice();
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // Keeps the context current on the calling thread while it lives;
    // scopes nest, and the outermost lets the context go again. Every
    // call below opens one of its own, so an outer scope around a batch of
    // calls only saves the switching. `ok()` is false when the context could
    // not be made current, which callers treat as a lost device.
    class Scope {
    public:
        explicit Scope(GlDevice& device) : device_(device), ok_(device.acquire()) {}
        ~Scope() { device_.release(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool ok() const { return ok_; }

    private:
        GlDevice& device_;
        bool ok_;
    };

    std::string renderer_name();
    int max_texture_size() const;
    // The context was lost or reset (a device loss); it has to be made anew.
    bool lost();

    // A texture of the given size; 0 when it cannot be made.
    uint32_t create_texture(int width, int height, TexelFormat format);
    // Fills a rectangle of a texture: 4 bytes per texel for Rgba8, one
    // 16-bit word (r in the top four bits, a in the low four) for Rgba4.
    bool upload_texture(uint32_t texture, int x, int y, int width, int height, const void* texels, size_t pitch,
                        TexelFormat format);
    void delete_texture(uint32_t texture);

    GlTarget create_target(int width, int height);
    void delete_target(GlTarget& target);

    // A program from GLSL ES 3.00 sources; 0 with the compiler's log.
    uint32_t create_program(const char* vertex_source, const char* fragment_source, std::string& log);
    void delete_program(uint32_t program);
    void use_program(uint32_t program);
    int uniform_location(uint32_t program, const char* name);
    void set_uniform(int location, float v);
    void set_uniform(int location, float v0, float v1);
    void set_uniform_int(int location, int v);

    void bind_target(const GlTarget& target);
    void clear(float r, float g, float b, float a);
    void bind_texture(int unit, uint32_t texture, SamplerFilter min, SamplerFilter mag);
    void set_blend(const BlendState& blend);
    // One triangle strip of `count` vertices in the layout above.
    void draw_strip(const void* vertices, int count, int texcoord_sets);
    // Copies a rectangle of the bound target into `out` (4 bytes a pixel,
    // rows `pitch` apart, the target's top row first).
    bool read_pixels(int x, int y, int width, int height, uint8_t* out, size_t pitch);
    // Waits until everything drawn has been carried out (benchmarks).
    void finish();

private:
    struct Impl;
    explicit GlDevice(std::unique_ptr<Impl> impl);
    bool acquire();
    void release();
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
