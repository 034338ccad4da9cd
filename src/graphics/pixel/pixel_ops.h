// Row operations on 32-bit pixels (blue, green, red, alpha bytes): the
// primitives every CPU drawing path uses, the 19 blend modes in four
// dispatch tables, and the rule-transition weights. Each operation has a
// plain scalar form that is the reference; SSE2 and AVX2 forms give the
// same bytes and are chosen once at start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::pixel {

constexpr int BLEND_MODE_COUNT = 19;

enum class Isa : uint8_t { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// Ops that combine a source row into a destination row. `opacity` is 0..256
// (the ops of the "full" column ignore it); `bytes` is a multiple of 4.
using RowOp = void (*)(uint8_t* dst, const uint8_t* src, int opacity, size_t bytes);
// Rule-transition ops: `rule` is the rule layer's row at the same place,
// `weights` the 256-entry table made by build_rule_weights.
using RuleOp = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                        const int32_t* weights, size_t bytes);

struct PixelOps {
    Isa isa = Isa::Scalar;

    // Primitives.
    void (*fill_zero)(uint8_t* row, size_t bytes);
    void (*fill_bytes)(uint8_t* row, size_t bytes, uint8_t value);
    void (*fill_u32)(uint8_t* row, size_t bytes, uint32_t value);
    void (*copy_bytes)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*blend_normal)(uint8_t* dst, const uint8_t* src, int a, size_t bytes);  // a 0..255
    void (*blend_alpha)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*blend_alpha_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t bytes);
    void (*blend_rule)(uint8_t* dst, const uint8_t* src, const uint8_t* rule, const int32_t* weights, size_t bytes);
    void (*mix_rows)(uint8_t* out, const uint8_t* first, const uint8_t* second, int a, size_t bytes);
    void (*add_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*add_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t bytes);
    void (*add_alpha)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*add_alpha_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t bytes);
    void (*subtract_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*multiply_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*screen_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*screen_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t bytes);
    void (*lighten_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*darken_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*linear_burn_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*linear_light_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*downscale_half)(uint8_t* dst, const uint8_t* src, size_t src_pitch_pixels, size_t pixels);
    void (*over_full)(uint8_t* dst, const uint8_t* src, size_t bytes);
    void (*over_opacity)(uint8_t* dst, const uint8_t* src, int a, size_t bytes);
    void (*over_faded_dst)(uint8_t* dst, const uint8_t* src, int k, size_t bytes);
    void (*over_weighted)(uint8_t* dst, const uint8_t* src, int k, int b, size_t bytes);

    // Blend dispatch, indexed [blend_mode][full] with full = (opacity == 256).
    RowOp opaque[BLEND_MODE_COUNT][2];  // source has no alpha channel
    RowOp alpha[BLEND_MODE_COUNT][2];   // source alpha is used
    RuleOp rule[BLEND_MODE_COUNT][2];   // rule transition, no source alpha
    RuleOp rule_alpha[BLEND_MODE_COUNT];
};

// The operations of one instruction set (built once, on first use).
const PixelOps& pixel_ops(Isa isa);
// The best instruction set this processor has, limited by the two settings
// (the SSE switch and the SSE2 switch; with both off only scalar is used).
Isa best_isa(bool allow_sse, bool allow_sse2);

// The 256 rule weights for a blit, from the layer's rule progress (0..256),
// rule softness and opacity (0..256).
void build_rule_weights(int32_t weights[256], int progress, int softness, int opacity);

// The mode function f(s, d) of blend modes 0..18 (the table-driven value).
uint8_t blend_function(int mode, uint8_t s, uint8_t d);

// Presentation scalers, one output row range at a time so workers can share
// a picture. Source and destination pitches are in bytes.
struct ScaleJob {
    const uint8_t* src = nullptr;
    int32_t src_width = 0, src_height = 0;
    size_t src_pitch = 0;
    uint8_t* dst = nullptr;
    int32_t dst_width = 0, dst_height = 0;
    size_t dst_pitch = 0;
};
void scale_nearest_rows(const ScaleJob& job, int32_t first_row, int32_t end_row);
void scale_bilinear_rows(const ScaleJob& job, int32_t first_row, int32_t end_row);

}  // namespace zv::pixel
