// EGL and OpenGL ES 3.0 through libglvnd's EGL and GLESv2 libraries,
// opened when the first device is made: a run that draws on the CPU never
// maps them (nor the driver they bring).
#include "platform/gl_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/libraries.h"

// Every EGL and OpenGL ES function the device calls, once. Extensions are
// reached through eglGetProcAddress where they are used.
#define ZV_EGL_SYMBOLS(X)                                                                                       \
    X(eglBindAPI) X(eglChooseConfig) X(eglCreateContext) X(eglCreatePbufferSurface) X(eglDestroyContext)      \
    X(eglDestroySurface) X(eglGetCurrentContext) X(eglGetDisplay) X(eglGetProcAddress) X(eglInitialize)       \
    X(eglMakeCurrent) X(eglQueryString) X(eglTerminate)
// Both lists expand twice: here through ZV_LAZY_POINTER inside gl_api, and in load_gl through
// ZV_LAZY_ENTRY into the table given to load_lazy_library. A name added to a list therefore
// appears in both places.
#define ZV_GLES_SYMBOLS(X)                                                                                      \
    X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) X(glBindBuffer) X(glBindFramebuffer)         \
    X(glBindTexture) X(glBindVertexArray) X(glBlendEquationSeparate) X(glBlendFuncSeparate) X(glBufferData)   \
    X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glCompileShader) X(glCreateProgram)              \
    X(glCreateShader) X(glDeleteBuffers) X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteShader)        \
    X(glDeleteTextures) X(glDeleteVertexArrays) X(glDisable) X(glDisableVertexAttribArray) X(glDrawArrays)   \
    X(glEnable) X(glEnableVertexAttribArray) X(glFinish) X(glFramebufferTexture2D) X(glGenBuffers)            \
    X(glGenFramebuffers) X(glGenTextures) X(glGenVertexArrays) X(glGetError) X(glGetIntegerv)                 \
    X(glGetProgramInfoLog) X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetString)           \
    X(glGetUniformLocation) X(glLinkProgram) X(glPixelStorei) X(glReadPixels) X(glShaderSource)              \
    X(glTexParameteri) X(glTexStorage2D) X(glTexSubImage2D) X(glUniform1f) X(glUniform1i) X(glUniform2f)     \
    X(glUseProgram) X(glVertexAttrib2f) X(glVertexAttribPointer) X(glViewport)

namespace zv::gl_api {
ZV_EGL_SYMBOLS(ZV_LAZY_POINTER)
ZV_GLES_SYMBOLS(ZV_LAZY_POINTER)
}  // namespace zv::gl_api

namespace zv {

using namespace gl_api;

namespace {

// Runs at the start of every create. The libraries are listed EGL first and GLES second, and the
// string after them lists packages, as load_ffmpeg does.
bool load_gl()
{
    static const LazySymbol symbols[] = {ZV_EGL_SYMBOLS(ZV_LAZY_ENTRY) ZV_GLES_SYMBOLS(ZV_LAZY_ENTRY)};
    return load_lazy_library(LazyLibrary::Egl, {"libEGL.so.1", "libGLESv2.so.2"}, "libegl1 libgles2 libegl-mesa0",
                             symbols, std::size(symbols));
}

}  // namespace

// Turns a name into the step that create should fail at on purpose. An unknown name gives None,
// which never equals any step create checks, so nothing is forced.
GlStartStep gl_start_step_named(std::string_view name)
{
    if (name == "display")
        return GlStartStep::Display;
    if (name == "initialise")
        return GlStartStep::Initialise;
    if (name == "context")
        return GlStartStep::Context;
    if (name == "current")
        return GlStartStep::Current;
    if (name == "capabilities")
        return GlStartStep::Capabilities;
    return GlStartStep::None;
}

// Owns the EGL display, context and surface, plus the one vertex array and buffer that every
// draw_strip reuses; the destructor releases them all.
struct GlDevice::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool robust = false;
    int max_texture = 0;
    GLuint vertex_array = 0;
    GLuint vertex_buffer = 0;
    // Runs before eglMakeCurrent whenever this context is not the thread's current one, including
    // when no context is current.
    std::function<void()> release_other;
    // Open scopes on the thread that holds the context.
    int depth = 0;
    // Holds the result of the outermost acquire; nested acquires return it without touching EGL.
    bool current = false;

    // EGL binds contexts per thread, so this checks the calling thread. When the context is
    // already current, release_other is not called.
    bool make_current()
    {
        if (eglGetCurrentContext() == context)
            return true;
        if (release_other)
            release_other();
        return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
    }

    ~Impl()
    {
        // display is EGL_NO_DISPLAY when create stopped at or before the Initialise step, so
        // eglTerminate runs only for an initialised display.
        if (display == EGL_NO_DISPLAY)
            return;
        if (context != EGL_NO_CONTEXT) {
            // The vertex objects are deleted only when the context can be made current; the
            // context itself is destroyed either way.
            if (make_current()) {
                if (vertex_buffer)
                    glDeleteBuffers(1, &vertex_buffer);
                if (vertex_array)
                    glDeleteVertexArrays(1, &vertex_array);
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        eglTerminate(display);
    }
};

namespace {

// Matches whole blank-separated names. In "A_B A", looking for "A", the hit at the start is
// rejected because '_' follows it; the scan then moves on by the name's length, and the hit at
// index 4 is accepted. A null list gives false.
bool has_extension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    }
    return false;
}

// A display without a window system: Mesa's surfaceless platform first,
// then the device platform, then the default display.
EGLDisplay open_display()
{
    // Client extensions are queried on EGL_NO_DISPLAY. A null string or a missing
    // eglGetPlatformDisplayEXT goes straight to the default display.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display && has_extension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY)
            return d;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// The return after the switch covers values outside the enum.
GLenum gl_factor(BlendFactor f)
{
    switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::InvDstColor: return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

GLenum gl_op(BlendOp op)
{
    switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Every filter other than Nearest is linear.
GLint gl_filter(SamplerFilter f) { return f == SamplerFilter::Nearest ? GL_NEAREST : GL_LINEAR; }

}  // namespace

// Steps run in this order: loading and Display, Initialise, Context (API, config, context and
// surface), Current, then Capabilities. Each step can be forced to fail through fail_at. On any
// failure the partly built Impl is destroyed on return, which frees whatever was made so far.
std::unique_ptr<GlDevice> GlDevice::create(GlStartStep fail_at, GlStartStep& failed, std::string& why_not,
                                           std::function<void()> release_other)
{
    auto impl = std::make_unique<Impl>();
    impl->release_other = std::move(release_other);
    auto fail = [&](GlStartStep step, std::string reason) -> std::unique_ptr<GlDevice> {
        failed = step;
        why_not = std::move(reason);
        return nullptr;
    };
    // Set before the first step so that a successful create reports None; failed and why_not
    // change only through fail.
    failed = GlStartStep::None;

    // A library that cannot be loaded is reported as a Display failure.
    if (!load_gl())
        return fail(GlStartStep::Display, "EGL and OpenGL ES cannot be loaded");
    impl->display = fail_at == GlStartStep::Display ? EGL_NO_DISPLAY : open_display();
    if (impl->display == EGL_NO_DISPLAY)
        return fail(GlStartStep::Display, "no EGL display");
    EGLint major = 0, minor = 0;
    if (fail_at == GlStartStep::Initialise || !eglInitialize(impl->display, &major, &minor)) {
        // The display is dropped without eglTerminate, since it was never initialised.
        impl->display = EGL_NO_DISPLAY;
        return fail(GlStartStep::Initialise, "EGL could not be initialised");
    }
    // These are the display's extensions, separate from the client extensions read in
    // open_display.
    const char* extensions = eglQueryString(impl->display, EGL_EXTENSIONS);
    if (fail_at == GlStartStep::Context || !eglBindAPI(EGL_OPENGL_ES_API))
        return fail(GlStartStep::Context, "no OpenGL ES through EGL");

    const bool surfaceless = has_extension(extensions, "EGL_KHR_surfaceless_context");
    // Asks for an ES 3 renderable, pbuffer-capable config with 8 bits each of red, green and blue;
    // alpha is not requested.
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                        EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
                                        EGL_RED_SIZE,        8,
                                        EGL_GREEN_SIZE,      8,
                                        EGL_BLUE_SIZE,       8,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Without a config, going on needs both surfaceless and no-config contexts. The context is
    // then created with a null config and no surface.
    if (!eglChooseConfig(impl->display, config_attributes, &config, 1, &configs) || configs < 1) {
        config = nullptr;
        if (!surfaceless || !has_extension(extensions, "EGL_KHR_no_config_context"))
            return fail(GlStartStep::Context, "no EGL configuration for OpenGL ES 3");
    }
    // A robust context reports a reset instead of going on with garbage.
    impl->robust = has_extension(extensions, "EGL_EXT_create_context_robustness");
    // ES 3.0 attributes; the robustness pair is inserted before the EGL_NONE that is pushed below.
    std::vector<EGLint> context_attributes{EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0};
    if (impl->robust) {
        context_attributes.insert(context_attributes.end(), {EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT,
                                                             EGL_LOSE_CONTEXT_ON_RESET_EXT});
    }
    context_attributes.push_back(EGL_NONE);
    impl->context = eglCreateContext(impl->display, config, EGL_NO_CONTEXT, context_attributes.data());
    // A refused robust context is retried without robustness, and robust is cleared so that lost()
    // never asks for a reset status the context cannot give.
    if (impl->context == EGL_NO_CONTEXT && impl->robust) {
        impl->robust = false;
        const EGLint plain[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        impl->context = eglCreateContext(impl->display, config, EGL_NO_CONTEXT, plain);
    }
    if (impl->context == EGL_NO_CONTEXT)
        return fail(GlStartStep::Context, "no OpenGL ES 3 context");
    // A 1x1 pbuffer is made only when contexts cannot run surfaceless and a config exists;
    // otherwise surface stays EGL_NO_SURFACE.
    if (!surfaceless && config) {
        const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        impl->surface = eglCreatePbufferSurface(impl->display, config, pbuffer);
    }
    // make_current may run release_other here, before the context has been taken for the first
    // time.
    if (fail_at == GlStartStep::Current || !impl->make_current())
        return fail(GlStartStep::Current, "the OpenGL ES context cannot be made current");

    // The passes need GLSL ES 3.00 and framebuffers of RGBA8.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    GLint gl_major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &gl_major);
    // GL_MAJOR_VERSION is a 3.0 query. On an older context it leaves gl_major at 0, which fails
    // this check.
    if (fail_at == GlStartStep::Capabilities || !version || gl_major < 3)
        return fail(GlStartStep::Capabilities, "the OpenGL ES version is below 3.0");
    // Kept as the upper bound that create_texture checks both width and height against.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &impl->max_texture);

    // Created once here and rebound by each draw_strip before it streams vertices.
    glGenVertexArrays(1, &impl->vertex_array);
    glBindVertexArray(impl->vertex_array);
    glGenBuffers(1, &impl->vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, impl->vertex_buffer);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    // Alignment 1 lets rows of any byte width upload and read without padding; upload_texture and
    // read_pixels set row lengths to handle pitch.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The creating thread lets the context go; each use takes it again.
    eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return std::unique_ptr<GlDevice>(new GlDevice(std::move(impl)));
}

GlDevice::GlDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlDevice::~GlDevice() = default;

// Counts nesting: only the first acquire binds the context. depth rises even when binding fails,
// so every acquire needs a release. Two acquires followed by one release leave the context
// current.
bool GlDevice::acquire()
{
    if (impl_->depth++ == 0)
        impl_->current = impl_->make_current();
    return impl_->current;
}

// Unbinds only when the count returns to 0 and the bind had succeeded. This happens even if the
// context was already current before the outermost acquire.
void GlDevice::release()
{
    if (--impl_->depth == 0 && impl_->current) {
        eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        impl_->current = false;
    }
}

// Each method below opens a Scope first and returns a neutral value when the Scope is not ok; here
// that value is an empty name.
std::string GlDevice::renderer_name()
{
    Scope use(*this);
    if (!use.ok())
        return "";
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

int GlDevice::max_texture_size() const { return impl_->max_texture; }

// Being unable to take the context counts as lost.
bool GlDevice::lost()
{
    Scope use(*this);
    if (!use.ok())
        return true;
    // glGetGraphicsResetStatus is core in ES 3.2; a 3.0 context without
    // robustness never reports a reset.
    using ResetStatus = GLenum (*)();
    static_assert(sizeof(ResetStatus) == sizeof(void*));
    // Without robustness the answer is always false. With it, the reset query is looked up on
    // every call, and a missing function also means not lost.
    if (!impl_->robust)
        return false;
    auto status = reinterpret_cast<ResetStatus>(eglGetProcAddress("glGetGraphicsResetStatusEXT"));
    return status && status() != GL_NO_ERROR;
}

// Returns 0 on failure: a non-positive size, a side above max_texture_size, or a GL error during
// creation.
uint32_t GlDevice::create_texture(int width, int height, TexelFormat format)
{
    Scope use(*this);
    if (!use.ok())
        return 0;
    if (width <= 0 || height <= 0 || width > impl_->max_texture || height > impl_->max_texture)
        return 0;
    // Pending errors are drained first, so the check below sees only errors from this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Immutable storage with a single level; any format other than Rgba8 gets RGBA4. The texture
    // stays bound on the active unit.
    glTexStorage2D(GL_TEXTURE_2D, 1, format == TexelFormat::Rgba8 ? GL_RGBA8 : GL_RGBA4, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t);
        return 0;
    }
    return t;
}

// pitch is in bytes and must be a whole number of texels. A pitch of 1024 gives a row length of
// 256 texels for Rgba8 and 512 for Rgba4.
bool GlDevice::upload_texture(uint32_t texture, int x, int y, int width, int height, const void* texels, size_t pitch,
                              TexelFormat format)
{
    Scope use(*this);
    if (!use.ok())
        return false;
    if (!texture || width <= 0 || height <= 0)
        return false;
    const size_t bytes_per_texel = format == TexelFormat::Rgba8 ? 4 : 2;
    if (pitch % bytes_per_texel != 0)
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bytes_per_texel));
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA,
                    format == TexelFormat::Rgba8 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_4_4_4_4, texels);
    // Reset so that later uploads without a pitch read their rows tightly packed.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
}

void GlDevice::delete_texture(uint32_t texture)
{
    Scope use(*this);
    if (!use.ok())
        return;
    if (texture) {
        GLuint t = texture;
        glDeleteTextures(1, &t);
    }
}

// Builds on create_texture, whose nested Scope the depth count allows. An incomplete framebuffer
// frees both objects and returns an empty target; on success the new framebuffer stays bound.
GlTarget GlDevice::create_target(int width, int height)
{
    Scope use(*this);
    if (!use.ok())
        return GlTarget{};
    GlTarget target;
    const uint32_t texture = create_texture(width, height, TexelFormat::Rgba8);
    if (!texture)
        return target;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        delete_texture(texture);
        return target;
    }
    target.framebuffer = fb;
    target.texture = texture;
    target.width = width;
    target.height = height;
    return target;
}

// The target is reset to empty in every case, including when the context cannot be taken and
// nothing is deleted.
void GlDevice::delete_target(GlTarget& target)
{
    Scope use(*this);
    if (!use.ok()) {
        target = GlTarget{};
        return;
    }
    if (target.framebuffer) {
        GLuint fb = target.framebuffer;
        glDeleteFramebuffers(1, &fb);
    }
    delete_texture(target.texture);
    target = GlTarget{};
}

// Attribute locations must be bound before linking to take effect. The shaders are deleted after
// the link while the program keeps them. log gets only the failing stage's text, up to 1023
// characters, and is left untouched on success.
uint32_t GlDevice::create_program(const char* vertex_source, const char* fragment_source, std::string& log)
{
    Scope use(*this);
    if (!use.ok())
        return 0;
    auto compile = [&](GLenum kind, const char* source) -> GLuint {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char text[1024] = {};
            glGetShaderInfoLog(s, sizeof text - 1, nullptr, text);
            log = text;
            glDeleteShader(s);
            return 0;
        }
        return s;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
    // A failed vertex stage stops before the fragment stage is compiled, so log describes the
    // first failure.
    if (!vs)
        return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute slots follow the vertex layout: position, colour, t0..t7.
    glBindAttribLocation(p, 0, "a_position");
    glBindAttribLocation(p, 1, "a_color");
    static const char* const names[GL_MAX_TEXCOORD_SETS] = {"a_t0", "a_t1", "a_t2", "a_t3",
                                                             "a_t4", "a_t5", "a_t6", "a_t7"};
    for (int i = 0; i < GL_MAX_TEXCOORD_SETS; ++i)
        glBindAttribLocation(p, GLuint(2 + i), names[i]);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        glGetProgramInfoLog(p, sizeof text - 1, nullptr, text);
        log = text;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

void GlDevice::delete_program(uint32_t program)
{
    Scope use(*this);
    if (!use.ok())
        return;
    if (program)
        glDeleteProgram(program);
}

void GlDevice::use_program(uint32_t program)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glUseProgram(program);
}

// glGetUniformLocation gives -1 for a name the program does not use, the same value a failed scope
// returns.
int GlDevice::uniform_location(uint32_t program, const char* name)
{
    Scope use(*this);
    if (!use.ok())
        return -1;
    return glGetUniformLocation(program, name);
}

// Uniforms apply to the program last passed to use_program.
void GlDevice::set_uniform(int location, float v)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glUniform1f(location, v);
}

void GlDevice::set_uniform(int location, float v0, float v1)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glUniform2f(location, v0, v1);
}

void GlDevice::set_uniform_int(int location, int v)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glUniform1i(location, v);
}

// The viewport follows the target's own size, so each target is drawn edge to edge.
void GlDevice::bind_target(const GlTarget& target)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
}

void GlDevice::clear(float r, float g, float b, float a)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The filters are stored on the texture, not on the unit, so they stay for every later use of that
// texture. Unit 0 is made active again, so create_texture and upload_texture, which bind on the
// active unit, leave the other units alone.
void GlDevice::bind_texture(int unit, uint32_t texture, SamplerFilter min, SamplerFilter mag)
{
    Scope use(*this);
    if (!use.ok())
        return;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(min));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(mag));
    glActiveTexture(GL_TEXTURE0);
}

void GlDevice::set_blend(const BlendState& b)
{
    Scope use(*this);
    if (!use.ok())
        return;
    if (!b.enabled) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    // Colour and alpha each have their own factors and operation.
    glBlendFuncSeparate(gl_factor(b.src), gl_factor(b.dst), gl_factor(b.src_alpha), gl_factor(b.dst_alpha));
    glBlendEquationSeparate(gl_op(b.op), gl_op(b.op_alpha));
}

// Each vertex holds four position floats at byte 0, four normalised colour bytes at byte 16, and
// two floats per coordinate set from byte 20, so set 2 starts at byte 36. The buffer is refilled
// on every call, and count is the strip's vertex count.
void GlDevice::draw_strip(const void* vertices, int count, int texcoord_sets)
{
    Scope use(*this);
    if (!use.ok())
        return;
    if (count <= 0 || texcoord_sets < 1 || texcoord_sets > GL_MAX_TEXCOORD_SETS)
        return;
    const auto stride = GLsizei(gl_vertex_stride(texcoord_sets));
    glBindVertexArray(impl_->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, impl_->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(stride) * size_t(count)), vertices, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(16));
    for (int i = 0; i < GL_MAX_TEXCOORD_SETS; ++i) {
        if (i < texcoord_sets) {
            glEnableVertexAttribArray(GLuint(2 + i));
            glVertexAttribPointer(GLuint(2 + i), 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(uintptr_t(20 + 8 * i)));
        } else {
            // Sets that are not supplied are disabled and held at (0, 0), so a shader reading them
            // gets zero instead of values left by an earlier draw.
            glDisableVertexAttribArray(GLuint(2 + i));
            glVertexAttrib2f(GLuint(2 + i), 0.0f, 0.0f);
        }
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
}

// pitch is in bytes, at least width*4 and a multiple of 4. With pitch 4096 and width 1000, each
// row of 1000 pixels lands in a row of 1024. glReadPixels counts y from the bottom of the bound
// framebuffer.
bool GlDevice::read_pixels(int x, int y, int width, int height, uint8_t* out, size_t pitch)
{
    Scope use(*this);
    if (!use.ok())
        return false;
    if (width <= 0 || height <= 0 || !out || pitch < size_t(width) * 4 || pitch % 4 != 0)
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / 4));
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
}

// glFinish blocks until every GL command sent so far has completed.
void GlDevice::finish()
{
    Scope use(*this);
    if (!use.ok())
        return;
    glFinish();
}

}  // namespace zv
