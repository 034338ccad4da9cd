/*
 * Builds once, and hands out read-only, the lookup tables of byte arithmetic: signed products over
 * 256 and 255, byte products and reciprocals, saturating sums and excesses, the result of every
 * blend mode for every source and destination byte, and sharpened bilinear fractions. tables()
 * builds them on first use through build(), which fills the mode tables from mode_function.
 * blend_function reads those tables. build_rule_weights computes 256 weights straight from its
 * arguments, without the tables.
 */
#include "graphics/pixel/tables.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zv::pixel {

namespace {

// Soft light is defined through double-precision square roots, each
// conversion to integer truncating.
int soft_light(int s, int d)
{
    int f;
    // At s = 128 all three branches return d, since s - 128 is zero.
    if (s < 128) {
        const int v = int(16384.0 - std::sqrt(double(256 - d)));
        f = d + (((s - 128) * v) >> 15);
    } else if (d <= 32) {
        // Destinations of 32 or less under s >= 128 take a weight scaled by 768 - 8d rather than
        // the plain square-root weight.
        f = d + (((s - 128) * soft_light_near_weight(d)) >> 15);
    } else {
        const int v = int(16384.0 - std::sqrt(double(256 - d)));
        f = d + (((s - 128) * v) >> 16);
    }
    return std::clamp(f, 0, 255);
}

}  // namespace

int soft_light_near_weight(int d) { return int(16384.0 - std::sqrt(double(256 - d)) * double(768 - 8 * d)); }

namespace {

int vivid_light(int s, int d)
{
    // Zero and 255 return early because 2s and 510 - 2s are the divisors below.
    if (s == 0)
        return 0;
    // Example: s = 64, d = 200 gives (51000 - 32385) / 128 = 145.
    if (s < 128)
        return std::max(0, (255 * d - 255 * (255 - 2 * s)) / (2 * s));
    if (s == 255)
        return 255;
    return std::min(255, 255 * d / (510 - 2 * s));
}

void build(Tables& t)
{
    // i runs to 256 inclusive and j - 255 spans -255..256.
    for (int i = 0; i <= 256; ++i)
        for (int j = 0; j < 512; ++j) {
            // C++ division truncates toward zero, as these tables want.
            t.p256[i][j] = int16_t(i * (j - 255) / 256);
            t.p255[i][j] = int16_t(i * (j - 255) / 255);
        }
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            t.product[i][j] = uint8_t(i * j / 255);
            // Row 0 is left zero to avoid dividing by zero; i = 3, j = 1 gives 85.
            t.reciprocal[i][j] = i == 0 ? 0 : uint16_t(j * 256 / i);
        }
    // 511 entries cover any sum of two bytes, 0..510.
    for (int n = 0; n < 511; ++n) {
        t.saturating_sum[n] = uint8_t(std::min(n, 255));
        t.excess[n] = uint8_t(std::max(n - 255, 0));
    }
    for (int m = 0; m < BLEND_MODE_COUNT; ++m)
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d)
                t.mode[m][s][d] = uint8_t(mode_function(m, s, d));
    for (int f = 0; f < 256; ++f)
        t.sharpened[f] = uint8_t(std::clamp((5 * f - 128) / 4, 0, 255));
}

}  // namespace

int mode_function(int mode, int s, int d)
{
    switch (mode) {
    case 0: return s;
    case 1: return std::min(d + s, 255);
    case 2: return std::max(s - d, 0);
    case 3: return s * d / 255;
    // A zero destination is handled first because it is the divisor.
    case 4: return d == 0 ? (s > 0 ? 255 : 0) : std::min(255, 255 * s / d);
    case 5: return s + d - s * d / 255;
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    case 8: return std::abs(s - d);
    case 9: return s + d - 2 * (s * d / 255);
    case 10:
        if (d < 128)
            return 2 * s * d / 255;
        if (d == 128)
            return s;
        return 2 * d - 257 + s * (512 - 2 * d) / 255;
    // The divisor 256 - s is at least 1 for a byte s, as is s + 1 below.
    case 11: return std::min(255, 256 * d / (256 - s));
    case 12: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case 13: return std::clamp(s + d - 255, 0, 255);
    case 14:
        if (s < 128)
            return 2 * d * s / 255;
        if (s == 128)
            return d;
        return 2 * s - 257 + d * (512 - 2 * s) / 255;
    case 15: return soft_light(s, d);
    case 16: return vivid_light(s, d);
    case 17: return std::clamp(d + 2 * s - 256, 0, 255);
    case 18: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    default: return s;
    }
}

const Tables& tables()
{
    // Built once; C++ guarantees the initialisation runs exactly once even
    // when several threads ask at the same time.
    static const std::unique_ptr<Tables> t = [] {
        auto p = std::make_unique<Tables>();
        build(*p);
        return p;
    }();
    return *t;
}

uint8_t blend_function(int mode, uint8_t s, uint8_t d)
{
    // A mode outside the table falls back to mode 0, which returns s.
    if (mode < 0 || mode >= BLEND_MODE_COUNT)
        mode = 0;
    return tables().mode[mode][s][d];
}

void build_rule_weights(int32_t weights[256], int progress, int softness, int opacity)
{
    // 64-bit intermediates: softness and progress come from script values,
    // and a large softness must not overflow the products.
    const int64_t p = progress, s = softness, a = opacity;
    for (int r = 0; r < 256; ++r) {
        int64_t w;
        if (s == 256) {
            // Softness 256 is a hard edge: values r of at least 256 - progress get the full 256
            // and the rest get 0.
            w = r >= 256 - p ? 256 : 0;
        } else {
            const int64_t base = (s >> 1) * p - 128 * s + p;
            // Example: softness 0 gives base = p, so every r gets min(255, p) + 1.
            w = std::min<int64_t>(255, ((r * s) >> 1) + base) + 1;
        }
        // Opacity scales the weight in 256ths.
        w = (w * a) >> 8;
        weights[r] = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
    }
}

}  // namespace zv::pixel
