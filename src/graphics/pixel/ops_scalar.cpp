// The scalar forms: the reference every vector form must equal byte for byte.
#include <algorithm>
#include <cstring>

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/tables.h"

namespace zv::pixel {

namespace {

// Arithmetic below is on int, as the formulas are; `>>` of a negative value
// rounds toward minus infinity.
inline uint8_t clamp_byte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

void fill_zero(uint8_t* row, size_t bytes) { std::memset(row, 0, bytes); }

void fill_bytes(uint8_t* row, size_t bytes, uint8_t value) { std::memset(row, value, bytes); }

// Only whole 4-byte pixels are written; a trailing 1 to 3 bytes stay untouched. memcpy stores the
// value in native byte order at any alignment.
void fill_u32(uint8_t* row, size_t bytes, uint32_t value)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        std::memcpy(row + i, &value, 4);
}

// memmove, so the two rows may overlap.
void copy_bytes(uint8_t* dst, const uint8_t* src, size_t bytes) { std::memmove(dst, src, bytes); }

void blend_normal(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    // Every byte, alpha included, moves toward the source by a / 256: a = 256 gives the source, a
    // = 0 keeps the destination, and d = 200, s = 100, a = 128 gives 200 + (-12800 >> 8) = 150.
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(dst[i] + (((src[i] - dst[i]) * a) >> 8));
}

// Colour bytes (d * (256 - A) + s * (A + 1)) >> 8; the alpha byte the same
// with the source's weight A standing for its value.
inline void alpha_pixel(uint8_t* d, const uint8_t* s, int A)
{
    // A = 255 gives exactly s, because (d + 255 * 256... ) reduces to (d + s * 256) >> 8 = s for d
    // below 256; A = 0 gives exactly d.
    for (int c = 0; c < 3; ++c)
        d[c] = uint8_t((d[c] * (256 - A) + s[c] * (A + 1)) >> 8);
    // A = 255 makes the alpha byte 255 whatever it was; A = 0 leaves it unchanged.
    d[3] = uint8_t((d[3] * (256 - A) + A * (A + 1)) >> 8);
}

void blend_alpha(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        alpha_pixel(dst + i, src + i, src[i + 3]);
}

void blend_alpha_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    // The opacity scales the source alpha first: a = 128 with alpha 255 blends with A = 127.
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        alpha_pixel(dst + i, src + i, (a * src[i + 3]) >> 8);
}

void blend_rule(uint8_t* dst, const uint8_t* src, const uint8_t* rule, const int32_t* weights, size_t bytes)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        // The weight is looked up by the first byte of each rule pixel; weights 0 and 1 leave the
        // pixel untouched, and the alpha byte is never written.
        const int w = weights[rule[i]];
        if (w > 1)
            for (int c = 0; c < 3; ++c)
                dst[i + c] = uint8_t(dst[i + c] - ((w * (dst[i + c] - src[i + c])) >> 8));
    }
}

void mix_rows(uint8_t* out, const uint8_t* first, const uint8_t* second, int a, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(first[i] + (((second[i] - first[i]) * a) >> 8));
}

void add_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    // Saturating add: 200 + 100 gives 255.
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(std::min(dst[i] + src[i], 255));
}

void add_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(std::min(255, dst[i] + ((a * src[i]) >> 8)));
}

void add_alpha(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    const uint8_t* S = tables().saturating_sum;
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        // The weight A + 1 reaches 256 at A = 255, so a fully opaque source gives the table's
        // value for d + s exactly.
        const int w = src[i + 3] + 1;
        for (int c = 0; c < 3; ++c) {
            const int d = dst[i + c];
            dst[i + c] = uint8_t(d + (((S[d + src[i + c]] - d) * w) >> 8));
        }
    }
}

void add_alpha_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    const uint8_t* S = tables().saturating_sum;
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        // a = 128 and alpha 255 give weight (128 * 255 + 128) >> 8 = 128; a = 256 gives the same
        // weight as add_alpha.
        const int w = (a * src[i + 3] + a) >> 8;
        for (int c = 0; c < 3; ++c) {
            const int d = dst[i + c];
            dst[i + c] = uint8_t(d + (((S[d + src[i + c]] - d) * w) >> 8));
        }
    }
}

void subtract_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    // The result is the source minus the destination, floored at 0: d = 50, s = 200 gives 150, d =
    // 200, s = 50 gives 0.
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(std::max(src[i] - dst[i], 0));
}

void multiply_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    // s = 255 keeps d unchanged, and s = 0 gives 0 for every d.
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t((dst[i] * (src[i] + 1)) >> 8);
}

void screen_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        const int d = dst[i], s = src[i];
        // d = s = 255 gives 510 - 255 = 255; the cap only guards the sum.
        dst[i] = uint8_t(std::min(255, d + s - ((d * (s + 1)) >> 8)));
    }
}

void screen_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    // The mode-5 table, indexed [source][destination], holds the full-opacity result, and the byte
    // moves toward it by a / 256.
    const auto& f = tables().mode[5];
    for (size_t i = 0; i < bytes; ++i) {
        const int d = dst[i];
        dst[i] = uint8_t(d + (((f[src[i]][d] - d) * a) >> 8));
    }
}

void lighten_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = std::max(dst[i], src[i]);
}

void darken_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = std::min(dst[i], src[i]);
}

void linear_burn_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(std::max(0, dst[i] + src[i] - 255));
}

void linear_light_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    // s = 128 leaves the destination as it was; the clamp covers both ends, d + 2s - 256 ranging
    // from -256 to 509.
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = clamp_byte(dst[i] + 2 * src[i] - 256);
}

void downscale_half(uint8_t* dst, const uint8_t* src, size_t src_pitch_pixels, size_t pixels)
{
    // The pitch is in pixels, so the second source row starts pitch * 4 bytes on; each output
    // pixel averages the 2 x 2 block at source pixels 2i and 2i + 1 of both rows, truncated: 1, 2,
    // 2, 2 give 7 >> 2 = 1.
    const uint8_t* below = src + src_pitch_pixels * 4;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) {
            const size_t k = i * 8 + size_t(c);
            dst[i * 4 + size_t(c)] = uint8_t((src[k] + src[k + 4] + below[k] + below[k + 4]) >> 2);
        }
}

// The colour of the "over" family: d + ((s - d) * w >> shift). The weight
// can exceed one a little after the truncations (a transparent destination
// under a half-transparent source), so the byte saturates like the packing
// store of the vector forms instead of wrapping around to a dark value.
inline void over_colour(uint8_t* d, const uint8_t* s, int w, int shift)
{
    for (int c = 0; c < 3; ++c)
        d[c] = clamp_byte(d[c] + (((s[c] - d[c]) * w) >> shift));
}

inline void over_pixel(const Tables& t, uint8_t* d, const uint8_t* s, int dA)
{
    const int A = s[3];
    // The new alpha is dA + A minus the product table's entry for the pair, kept to a byte by the
    // mask; the colour weight comes from the reciprocal table for the new alpha and A.
    const int out = (dA + A - t.product[dA][A]) & 255;
    over_colour(d, s, t.reciprocal[out][A], 8);
    d[3] = uint8_t(out);
}

void over_full(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    const Tables& t = tables();
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        over_pixel(t, dst + i, src + i, dst[i + 3]);
}

void over_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    const Tables& t = tables();
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint8_t* d = dst + i;
        const uint8_t* s = src + i;
        const int dA = d[3], A = s[3];
        // Unlike over_pixel the new alpha is clamped, not masked. With a = 256 the colour weight
        // (256 * reciprocal) >> 16 equals over_pixel's reciprocal >> 8.
        const int out = clamp_byte(dA + ((a * (A - t.product[dA][A])) >> 8));
        over_colour(d, s, a * t.reciprocal[out][A], 16);
        d[3] = uint8_t(out);
    }
}

void over_faded_dst(uint8_t* dst, const uint8_t* src, int k, size_t bytes)
{
    const Tables& t = tables();
    // The destination alpha is faded by k / 256 before the ordinary over step, and the faded value
    // is what over_pixel works from and replaces.
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        over_pixel(t, dst + i, src + i, clamp_byte((k * dst[i + 3]) >> 8));
}

void over_weighted(uint8_t* dst, const uint8_t* src, int k, int b, size_t bytes)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint8_t* d = dst + i;
        const uint8_t* s = src + i;
        const int A = s[3];
        const int dA = (k * d[3]) >> 8;
        // k = b = 256, destination alpha 0 and A = 128 give dA = 0 and out = (256 * 128) >> 8 =
        // 128, so the divisor below is 129.
        const int out = dA + ((b * (A - ((dA * (A + 1)) >> 8))) >> 8);
        // out >= 0 for k, b in 0..256; a negative weight from a caller must
        // not become a division by zero.
        const int divisor = std::max(out + 1, 1);
        for (int c = 0; c < 3; ++c)
            d[c] = clamp_byte(d[c] + A * (((s[c] - d[c]) * b) >> 8) / divisor);
        d[3] = clamp_byte(out);
    }
}

// ---- Blend dispatch: one instance per mode of each operation kind. ----

template <int M>
void opaque_full(uint8_t* dst, const uint8_t* src, int, size_t bytes)
{
    // Mode tables are indexed [source byte][destination byte]; the opacity argument is ignored, so
    // this is the full-opacity form.
    const auto& f = tables().mode[M];
    for (size_t i = 0; i < bytes; ++i)
        dst[i] = f[src[i]][dst[i]];
}

template <int M>
void opaque_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    const auto& f = tables().mode[M];
    for (size_t i = 0; i < bytes; ++i) {
        const int d = dst[i];
        dst[i] = uint8_t(d + (((f[src[i]][d] - d) * a) >> 8));
    }
}

// Difference at partial opacity rounds the product toward zero.
void difference_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    const Tables& t = tables();
    // The p256 row is picked by the clamped opacity and indexed by 255 + (result - d), which puts
    // differences from -255 to 255 at 0 to 510.
    const auto& p = t.p256[std::clamp(a, 0, 256)];
    for (size_t i = 0; i < bytes; ++i) {
        const int d = dst[i];
        dst[i] = uint8_t(d + p[255 + t.mode[8][src[i]][d] - d]);
    }
}

template <int M>
void alpha_full(uint8_t* dst, const uint8_t* src, int, size_t bytes)
{
    const auto& f = tables().mode[M];
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        // Only the three colour bytes blend; the destination's alpha byte is never written by the
        // table-driven alpha forms.
        const int w = src[i + 3] + 1;
        for (int c = 0; c < 3; ++c) {
            const int d = dst[i + c];
            dst[i + c] = uint8_t(d + (((f[src[i + c]][d] - d) * w) >> 8));
        }
    }
}

template <int M>
void alpha_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
{
    const auto& f = tables().mode[M];
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const int w = (a * src[i + 3] + a) >> 8;
        for (int c = 0; c < 3; ++c) {
            const int d = dst[i + c];
            dst[i + c] = uint8_t(d + (((f[src[i + c]][d] - d) * w) >> 8));
        }
    }
}

template <int M>
void rule_op(uint8_t* dst, const uint8_t* src, const uint8_t* rule, const int32_t* weights, size_t bytes)
{
    const auto& f = tables().mode[M];
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        // Rule forms ignore source alpha and opacity; a weight of 0 or 1 skips the pixel entirely.
        const int w = weights[rule[i]];
        if (w <= 1)
            continue;
        for (int c = 0; c < 3; ++c) {
            const int d = dst[i + c];
            dst[i + c] = uint8_t(d + (((f[src[i + c]][d] - d) * w) >> 8));
        }
    }
}

template <int M>
void rule_alpha_op(uint8_t* dst, const uint8_t* src, const uint8_t* rule, const int32_t* weights, size_t bytes)
{
    const auto& f = tables().mode[M];
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const int r = weights[rule[i]];
        if (r <= 1)
            continue;
        const int A = src[i + 3];
        // Mode 0 weighs by R * A, the others by R + R * A.
        const int w = M == 0 ? r * A : r + r * A;
        for (int c = 0; c < 3; ++c) {
            const int d = dst[i + c];
            dst[i + c] = uint8_t(d + (((f[src[i + c]][d] - d) * w) >> 16));
        }
    }
}

void copy_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { copy_bytes(dst, src, bytes); }
void normal_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes) { blend_normal(dst, src, a, bytes); }
void alpha_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { blend_alpha(dst, src, bytes); }
void add_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { add_full(dst, src, bytes); }
void subtract_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { subtract_full(dst, src, bytes); }
void multiply_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { multiply_full(dst, src, bytes); }
void screen_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { screen_full(dst, src, bytes); }
void lighten_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { lighten_full(dst, src, bytes); }
void darken_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { darken_full(dst, src, bytes); }
void linear_burn_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { linear_burn_full(dst, src, bytes); }
void linear_light_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { linear_light_full(dst, src, bytes); }

template <int M>
void fill_mode(PixelOps& ops)
{
    ops.opaque[M][1] = opaque_full<M>;
    ops.opaque[M][0] = opaque_partial<M>;
    ops.alpha[M][1] = alpha_full<M>;
    ops.alpha[M][0] = alpha_partial<M>;
    ops.rule[M][1] = rule_op<M>;
    // Rule forms take no opacity, so both entries of each mode hold the same instance.
    ops.rule[M][0] = rule_op<M>;
    ops.rule_alpha[M] = rule_alpha_op<M>;
    // Compile-time recursion fills every mode from 0 to BLEND_MODE_COUNT - 1 with its table-driven
    // forms.
    if constexpr (M + 1 < BLEND_MODE_COUNT)
        fill_mode<M + 1>(ops);
}

}  // namespace

void fill_scalar_ops(PixelOps& ops)
{
    ops.isa = Isa::Scalar;
    ops.fill_zero = fill_zero;
    ops.fill_bytes = fill_bytes;
    ops.fill_u32 = fill_u32;
    ops.copy_bytes = copy_bytes;
    ops.blend_normal = blend_normal;
    ops.blend_alpha = blend_alpha;
    ops.blend_alpha_opacity = blend_alpha_opacity;
    ops.blend_rule = blend_rule;
    ops.mix_rows = mix_rows;
    ops.add_full = add_full;
    ops.add_opacity = add_opacity;
    ops.add_alpha = add_alpha;
    ops.add_alpha_opacity = add_alpha_opacity;
    ops.subtract_full = subtract_full;
    ops.multiply_full = multiply_full;
    ops.screen_full = screen_full;
    ops.screen_opacity = screen_opacity;
    ops.lighten_full = lighten_full;
    ops.darken_full = darken_full;
    ops.linear_burn_full = linear_burn_full;
    ops.linear_light_full = linear_light_full;
    ops.downscale_half = downscale_half;
    ops.over_full = over_full;
    ops.over_opacity = over_opacity;
    ops.over_faded_dst = over_faded_dst;
    ops.over_weighted = over_weighted;

    // Generic table-driven entries first, then the special cases.
    fill_mode<0>(ops);

    // These overrides must follow fill_mode<0>, which would otherwise overwrite them; rule[0][0]
    // and rule_alpha[0] keep the generic table-driven forms.
    ops.opaque[0][1] = copy_op;
    ops.opaque[0][0] = normal_partial;
    ops.alpha[0][1] = alpha_op;
    ops.alpha[0][0] = blend_alpha_opacity;
    ops.rule[0][1] = blend_rule;

    // Full-opacity special forms exist for modes 1, 2, 3, 5, 6, 7, 13 and 17 only; every other
    // mode keeps opaque_full.
    ops.opaque[1][1] = add_op;
    ops.opaque[2][1] = subtract_op;
    ops.opaque[3][1] = multiply_op;
    ops.opaque[5][1] = screen_op;
    ops.opaque[6][1] = lighten_op;
    ops.opaque[7][1] = darken_op;
    ops.opaque[13][1] = linear_burn_op;
    ops.opaque[17][1] = linear_light_op;

    // Partial-opacity special forms replace opaque_partial for modes 1, 5 and 8 only;
    // difference_partial replaces the mode-8 form.
    ops.opaque[1][0] = add_opacity;
    ops.opaque[5][0] = screen_opacity;
    ops.opaque[8][0] = difference_partial;
}

}  // namespace zv::pixel
