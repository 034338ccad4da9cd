// The vector forms of the row operations, written once over a small traits
// type `V` (128-bit SSE2 or 256-bit AVX2 registers) and included by one
// source file per instruction set. Everything here sits in an unnamed
// namespace so that no function compiled for AVX2 can be merged with, and
// then run in place of, the SSE2 copy of the same function.
//
// Every form gives the bytes of the scalar form exactly. The trick used
// throughout: d + ((f - d) * w >> 8) with w in 0..256 equals
// (d * (256 - w) + f * w) >> 8, whose terms are all unsigned and fit 16
// bits, so it runs on 16-bit lanes without a signed product.
//
// `V` provides: R (register), BYTES, load, store, zero, set16, set32,
// lo/hi (bytes 0..7 / 8..15 of each 128-bit half widened to 16 bits),
// pack (unsigned saturation, the inverse of lo/hi), add16, sub16, mul16,
// srl16<n>, sll16<n>, mulhi16 (signed), min16/max16 (signed), cmplt16,
// cmpeq16, div16 (unsigned quotient through floats, capped),
// soft_light_weight, adds8, subs8, min8, max8, and_,
// or_, andnot, xor_, alpha16 (lane 3 of each pixel copied to its four
// lanes), lo32/hi32 (32-bit lanes paired to match lo/hi), all_equal, any
// (a compare result with a lane set), cmpgt32, sll32<n>, and rule_weights
// (the weight-table entries of the rule bytes, one 32-bit lane per pixel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/pixel_ops.h"
#include "graphics/pixel/tables.h"

namespace zv::pixel {
namespace {

template <class V>
struct Forms {
    using R = typename V::R;
    static constexpr size_t BYTES = V::BYTES;
    static constexpr size_t PIXELS = BYTES / 4;

    static const PixelOps& scalar() { return scalar_table(); }

    // 16-bit lanes 0..2 of each pixel (colour) set, lane 3 (alpha) clear.
    static R colour_mask() { return V::set32_pair(0xffffffffu, 0x0000ffffu); }

    static R lerp(R d, R f, R w)
    {
        return V::template srl16<8>(V::add16(V::mul16(d, V::sub16(V::set16(256), w)), V::mul16(f, w)));
    }

    // f * 1 / 255 truncated, for products of two bytes: exact for 0..65025.
    static R div255(R x) { return V::template srl16<8>(V::add16(V::add16(x, V::set16(1)), V::template srl16<8>(x))); }

    // ---- Mode functions on whole registers of bytes. ----

    static R select(R mask, R a, R b) { return V::or_(V::and_(mask, a), V::andnot(mask, b)); }

    // Overlay with the layer below as `base` and the layer above as `top`;
    // hard light is the same with the two exchanged. 2 * t * b / 255 is
    // 2q plus one when the remainder r of t * b / 255 reaches 128, which
    // keeps every term within 16 bits.
    static R overlay_half(R top, R base)
    {
        const R p = V::mul16(top, base);
        const R q = div255(p);
        const R r = V::sub16(p, V::mul16(q, V::set16(255)));
        const R low = V::add16(V::add16(q, q), V::and_(V::cmplt16(V::set16(127), r), V::set16(1)));
        // 512 - 2b is at most 254 where it is used, so the product fits.
        const R high = V::add16(V::sub16(V::add16(base, base), V::set16(257)),
                                div255(V::mul16(top, V::sub16(V::set16(512), V::add16(base, base)))));
        const R b128 = V::set16(128);
        return select(V::cmplt16(base, b128), low, select(V::cmpeq16(base, b128), top, high));
    }

    template <int M>
    static R mode_half(R s, R d)  // on 16-bit lanes
    {
        if constexpr (M == 3)
            return div255(V::mul16(s, d));
        else if constexpr (M == 5)
            return V::sub16(V::add16(s, d), div255(V::mul16(s, d)));
        else if constexpr (M == 9) {
            const R p = div255(V::mul16(s, d));
            return V::sub16(V::add16(s, d), V::add16(p, p));
        } else if constexpr (M == 17)
            return V::sub16(V::add16(d, V::add16(s, s)), V::set16(256));  // pack clamps to 0..255
        else if constexpr (M == 4) {  // divide: 255 when d is 0 unless s is 0 too
            const R q = V::div16(V::mul16(s, V::set16(255)), d, 255.0f);
            return V::and_(V::cmplt16(V::zero(), s), q);
        } else if constexpr (M == 10)
            return overlay_half(s, d);
        else if constexpr (M == 14)
            return overlay_half(d, s);
        else if constexpr (M == 11)  // colour dodge
            return V::div16(V::mul16(d, V::set16(256)), V::sub16(V::set16(256), s), 255.0f);
        else if constexpr (M == 12) {  // colour burn
            const R q = V::div16(V::mul16(V::sub16(V::set16(255), d), V::set16(256)), V::add16(s, V::set16(1)), 255.0f);
            return V::sub16(V::set16(255), q);
        } else if constexpr (M == 16) {  // vivid light
            // Below 128 the colour burn 255 (d + 2s - 255) / 2s, from 128
            // the colour dodge 255 d / (510 - 2s): one division for both.
            const R twice = V::add16(s, s);
            const R below = V::cmplt16(s, V::set16(128));
            const R n = V::sub16(V::add16(d, twice), V::set16(255));
            const R q = V::div16(V::mul16(select(below, n, d), V::set16(255)),
                                 select(below, twice, V::sub16(V::set16(510), twice)), 255.0f);
            // A negative burn numerator truncates to at most 0; s = 0 gives
            // 0 and s = 255 gives 255.
            const R keep = V::and_(V::cmplt16(V::zero(), s), V::or_(V::cmplt16(V::zero(), n), V::andnot(below, V::set16(-1))));
            return select(V::cmpeq16(s, V::set16(255)), V::set16(255), V::and_(keep, q));
        } else if constexpr (M == 15) {  // soft light: d + ((s - 128) * v >> 15 or 16)
            const R below = V::cmplt16(s, V::set16(128));
            const R second = V::andnot(below, V::cmplt16(d, V::set16(33)));
            const R v = V::soft_light_weight(d, second);
            // The signed 32-bit product of two 16-bit lanes, shifted right
            // by 15 or 16 (arithmetically, as the table does).
            const R x = V::sub16(s, V::set16(128));
            const R high = V::mulhi16(x, v);
            const R by15 = V::or_(V::template sll16<1>(high), V::template srl16<15>(V::mul16(x, v)));
            return V::add16(d, select(V::or_(below, second), by15, high));  // pack clamps to 0..255
        } else {
            static_assert(M == 18, "a mode without a closed form");  // pin light
            const R twice = V::add16(s, s);
            const R low = V::min16(d, twice);
            const R high = V::max16(d, V::sub16(twice, V::set16(255)));
            const R m = V::cmplt16(s, V::set16(128));
            return V::or_(V::and_(m, low), V::andnot(m, high));
        }
    }

    template <int M>
    static R mode_bytes(R s, R d)
    {
        if constexpr (M == 0)
            return s;
        else if constexpr (M == 1)
            return V::adds8(s, d);
        else if constexpr (M == 2)
            return V::subs8(s, d);
        else if constexpr (M == 6)
            return V::max8(s, d);
        else if constexpr (M == 7)
            return V::min8(s, d);
        else if constexpr (M == 8)
            return V::or_(V::subs8(s, d), V::subs8(d, s));
        else if constexpr (M == 13)
            return V::subs8(s, V::xor_(d, V::set8(0xff)));
        else
            return V::pack(mode_half<M>(V::lo(s), V::lo(d)), mode_half<M>(V::hi(s), V::hi(d)));
    }

    // Calls body(i, s, d, f) for each whole register of the row, with f the
    // mode function of s and d, until body returns false; returns the bytes
    // done.
    template <int M, class Body>
    static size_t for_registers(uint8_t* dst, const uint8_t* src, size_t bytes, Body body)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            const R d = V::load(dst + i), s = V::load(src + i);
            if (!body(i, s, d, mode_bytes<M>(s, d)))
                break;
        }
        return i;
    }

    // ---- Primitives. ----

    static void fill_u32(uint8_t* row, size_t bytes, uint32_t value)
    {
        const R v = V::set32(value);
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(row + i, v);
        if (i < bytes)
            scalar().fill_u32(row + i, bytes - i, value);
    }

    // out = p + ((q - p) * a >> 8) over whole registers; returns the bytes done.
    static size_t lerp_body(uint8_t* out, const uint8_t* first, const uint8_t* second, int a, size_t bytes)
    {
        const R w = V::set16(a);
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            const R p = V::load(first + i), q = V::load(second + i);
            V::store(out + i, V::pack(lerp(V::lo(p), V::lo(q), w), lerp(V::hi(p), V::hi(q), w)));
        }
        return i;
    }

    static void blend_normal(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        const size_t i = a < 0 || a > 256 ? 0 : lerp_body(dst, dst, src, a, bytes);
        if (i < bytes)
            scalar().blend_normal(dst + i, src + i, a, bytes - i);
    }

    static void mix_rows(uint8_t* out, const uint8_t* first, const uint8_t* second, int a, size_t bytes)
    {
        const size_t i = a < 0 || a > 256 ? 0 : lerp_body(out, first, second, a, bytes);
        if (i < bytes)
            scalar().mix_rows(out + i, first + i, second + i, a, bytes - i);
    }

    // (d * (256 - A) + s * (A + 1)) >> 8 on all four bytes; the sum is at
    // most 255 * 257 and fits 16 bits.
    static R alpha_half(R d, R s, R A)
    {
        return V::template srl16<8>(
            V::add16(V::mul16(d, V::sub16(V::set16(256), A)), V::mul16(s, V::add16(A, V::set16(1)))));
    }

    static void blend_alpha(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        const R alpha = V::set32(0xff000000u);
        for (; i + BYTES <= bytes; i += BYTES) {
            const R s = V::load(src + i);
            // Alpha 255 gives the source exactly, alpha 0 the destination.
            const R A = V::and_(s, alpha);
            if (V::all_equal(A, alpha)) {
                V::store(dst + i, s);
                continue;
            }
            if (V::all_equal(A, V::zero()))
                continue;
            const R d = V::load(dst + i);
            const R sl = V::lo(s), sh = V::hi(s);
            V::store(dst + i, V::pack(alpha_half(V::lo(d), sl, V::alpha16(sl)), alpha_half(V::hi(d), sh, V::alpha16(sh))));
        }
        if (i < bytes)
            scalar().blend_alpha(dst + i, src + i, bytes - i);
    }

    // With A' = (a * A) >> 8 standing for the source alpha, in the weights
    // and as the alpha byte's source value.
    static R alpha_opacity_half(R d, R s, R a)
    {
        const R A = V::template srl16<8>(V::mul16(V::alpha16(s), a));
        const R m = colour_mask();
        return alpha_half(d, V::or_(V::and_(m, s), V::andnot(m, A)), A);
    }

    static void blend_alpha_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        size_t i = 0;
        if (a >= 0 && a <= 256) {
            const R av = V::set16(a);
            const R alpha = V::set32(0xff000000u);
            for (; i + BYTES <= bytes; i += BYTES) {
                const R s = V::load(src + i);
                if (V::all_equal(V::and_(s, alpha), V::zero()))
                    continue;  // A' = 0 leaves the destination exactly
                const R d = V::load(dst + i);
                V::store(dst + i,
                         V::pack(alpha_opacity_half(V::lo(d), V::lo(s), av), alpha_opacity_half(V::hi(d), V::hi(s), av)));
            }
        }
        if (i < bytes)
            scalar().blend_alpha_opacity(dst + i, src + i, a, bytes - i);
    }

    static void add_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, V::adds8(V::load(dst + i), V::load(src + i)));
        if (i < bytes)
            scalar().add_full(dst + i, src + i, bytes - i);
    }

    static void subtract_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, V::subs8(V::load(src + i), V::load(dst + i)));
        if (i < bytes)
            scalar().subtract_full(dst + i, src + i, bytes - i);
    }

    static void lighten_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, V::max8(V::load(dst + i), V::load(src + i)));
        if (i < bytes)
            scalar().lighten_full(dst + i, src + i, bytes - i);
    }

    static void darken_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, V::min8(V::load(dst + i), V::load(src + i)));
        if (i < bytes)
            scalar().darken_full(dst + i, src + i, bytes - i);
    }

    static void linear_burn_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, mode_bytes<13>(V::load(src + i), V::load(dst + i)));
        if (i < bytes)
            scalar().linear_burn_full(dst + i, src + i, bytes - i);
    }

    static void linear_light_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, mode_bytes<17>(V::load(src + i), V::load(dst + i)));
        if (i < bytes)
            scalar().linear_light_full(dst + i, src + i, bytes - i);
    }

    // (d * (s + 1)) >> 8
    static R multiply_half(R d, R s) { return V::template srl16<8>(V::mul16(d, V::add16(s, V::set16(1)))); }

    static void multiply_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            const R d = V::load(dst + i), s = V::load(src + i);
            V::store(dst + i, V::pack(multiply_half(V::lo(d), V::lo(s)), multiply_half(V::hi(d), V::hi(s))));
        }
        if (i < bytes)
            scalar().multiply_full(dst + i, src + i, bytes - i);
    }

    // min(255, d + s - ((d * (s + 1)) >> 8)): the pack saturates.
    static R screen_half(R d, R s) { return V::sub16(V::add16(d, s), multiply_half(d, s)); }

    static void screen_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            const R d = V::load(dst + i), s = V::load(src + i);
            V::store(dst + i, V::pack(screen_half(V::lo(d), V::lo(s)), screen_half(V::hi(d), V::hi(s))));
        }
        if (i < bytes)
            scalar().screen_full(dst + i, src + i, bytes - i);
    }

    // min(255, d + ((a * s) >> 8))
    static void add_opacity(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        size_t i = 0;
        if (a >= 0 && a <= 256) {
            const R av = V::set16(a);
            for (; i + BYTES <= bytes; i += BYTES) {
                const R d = V::load(dst + i), s = V::load(src + i);
                const R lo = V::add16(V::lo(d), V::template srl16<8>(V::mul16(V::lo(s), av)));
                const R hi = V::add16(V::hi(d), V::template srl16<8>(V::mul16(V::hi(s), av)));
                V::store(dst + i, V::pack(lo, hi));
            }
        }
        if (i < bytes)
            scalar().add_opacity(dst + i, src + i, a, bytes - i);
    }

    // ---- Blend dispatch. ----

    template <int M>
    static void opaque_full(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES)
            V::store(dst + i, mode_bytes<M>(V::load(src + i), V::load(dst + i)));
        if (i < bytes)
            scalar().opaque[M][1](dst + i, src + i, a, bytes - i);
    }

    template <int M>
    static void opaque_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        size_t i = 0;
        if (a >= 0 && a <= 256) {
            const R w = V::set16(a);
            i = for_registers<M>(dst, src, bytes, [dst, w](size_t at, R, R d, R f) {
                V::store(dst + at, V::pack(lerp(V::lo(d), V::lo(f), w), lerp(V::hi(d), V::hi(f), w)));
                return true;
            });
        }
        if (i < bytes)
            scalar().opaque[M][0](dst + i, src + i, a, bytes - i);
    }

    // Difference at partial opacity: d + trunc(a * (f - d) / 256), done as
    // the two one-sided differences so every product stays unsigned.
    static R toward_zero_half(R d, R up, R down, R w)
    {
        return V::sub16(V::add16(d, V::template srl16<8>(V::mul16(up, w))), V::template srl16<8>(V::mul16(down, w)));
    }

    static void difference_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        size_t i = 0;
        if (a >= 0 && a <= 256) {
            const R w = V::set16(a);
            for (; i + BYTES <= bytes; i += BYTES) {
                const R d = V::load(dst + i), s = V::load(src + i);
                const R f = mode_bytes<8>(s, d);
                const R up = V::subs8(f, d), down = V::subs8(d, f);
                V::store(dst + i, V::pack(toward_zero_half(V::lo(d), V::lo(up), V::lo(down), w),
                                          toward_zero_half(V::hi(d), V::hi(up), V::hi(down), w)));
            }
        }
        if (i < bytes)
            scalar().opaque[8][0](dst + i, src + i, a, bytes - i);
    }

    // Colour d + ((f - d) * w >> 8) with per-pixel weights, alpha kept.
    // weights(i, s, wl, wh) gives the weights of a register: 1 to blend,
    // 2 when every weight is 256 (the colour becomes f), 0 when every weight
    // leaves its pixel alone, -1 to stop here.
    template <int M, class Weights>
    static size_t weighted_body(uint8_t* dst, const uint8_t* src, size_t bytes, Weights weights)
    {
        const R m = colour_mask();
        const R colour_bytes = V::set32(0x00ffffffu);
        return for_registers<M>(dst, src, bytes, [dst, m, colour_bytes, &weights](size_t at, R s, R d, R f) {
            R wl, wh;
            const int use = weights(at, s, wl, wh);
            if (use == 1)
                V::store(dst + at, V::pack(lerp(V::lo(d), V::lo(f), V::and_(m, wl)), lerp(V::hi(d), V::hi(f), V::and_(m, wh))));
            else if (use == 2)
                V::store(dst + at, V::or_(V::and_(colour_bytes, f), V::andnot(colour_bytes, d)));
            return use >= 0;
        });
    }

    static bool all_alpha(R s, uint32_t value)
    {
        return V::all_equal(V::and_(s, V::set32(0xff000000u)), V::set32(value << 24));
    }

    // Weight A + 1: 256 throughout an opaque register.
    static int full_weights(size_t, R s, R& wl, R& wh)
    {
        if (all_alpha(s, 255))
            return 2;
        wl = V::add16(V::alpha16(V::lo(s)), V::set16(1));
        wh = V::add16(V::alpha16(V::hi(s)), V::set16(1));
        return 1;
    }

    template <int M>
    static void alpha_full(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        const size_t i = weighted_body<M>(dst, src, bytes, full_weights);
        if (i < bytes)
            scalar().alpha[M][1](dst + i, src + i, a, bytes - i);
    }

    template <int M>
    static void alpha_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes)
    {
        size_t i = 0;
        if (a == 256) {
            // (256 * A + 256) >> 8 is the full weight A + 1.
            i = weighted_body<M>(dst, src, bytes, full_weights);
        } else if (a >= 0 && a < 256) {
            // (a * A + a) >> 8 = (a * (A + 1)) >> 8: the product fits 16 bits
            // for a < 256, and a transparent pixel gets weight 0.
            const R av = V::set16(a);
            i = weighted_body<M>(dst, src, bytes, [av](size_t, R s, R& wl, R& wh) {
                if (all_alpha(s, 0))
                    return 0;
                wl = V::template srl16<8>(V::mul16(V::add16(V::alpha16(V::lo(s)), V::set16(1)), av));
                wh = V::template srl16<8>(V::mul16(V::add16(V::alpha16(V::hi(s)), V::set16(1)), av));
                return 1;
            });
        }
        if (i < bytes)
            scalar().alpha[M][0](dst + i, src + i, a, bytes - i);
    }

    // The rule weights of the pixels of one register, each repeated in its
    // pixel's four lanes; weights of 1 or less become 0, which leaves the
    // pixel as it is. 0 when no pixel of the register changes; -1 when a
    // weight lies above 256, outside what the 16-bit lanes compute exactly,
    // and the scalar form takes over from there.
    static int gather_rule(const uint8_t* rule, const int32_t* table, R& wl, R& wh)
    {
        R w = V::rule_weights(rule, table);  // one 32-bit lane per pixel
        if (V::any(V::cmpgt32(w, V::set32(256))))
            return -1;
        const R changes = V::cmpgt32(w, V::set32(1));
        if (!V::any(changes))
            return 0;
        w = V::and_(w, changes);
        w = V::or_(w, V::template sll32<16>(w));
        wl = V::lo32(w);
        wh = V::hi32(w);
        return 1;
    }

    template <int M>
    static void rule_op(uint8_t* dst, const uint8_t* src, const uint8_t* rule, const int32_t* weights, size_t bytes)
    {
        const size_t i = weighted_body<M>(dst, src, bytes, [rule, weights](size_t at, R, R& wl, R& wh) {
            return gather_rule(rule + at, weights, wl, wh);
        });
        if (i < bytes)
            scalar().rule[M][0](dst + i, src + i, rule + i, weights, bytes - i);
    }

    // Mode 0 at full opacity: d - (w * (d - s) >> 8), which rounds the other
    // way: (d * (256 - w) + s * w + 255) >> 8.
    static R rule_half(R d, R s, R w)
    {
        return V::template srl16<8>(
            V::add16(V::add16(V::mul16(d, V::sub16(V::set16(256), w)), V::mul16(s, w)), V::set16(255)));
    }

    static void blend_rule(uint8_t* dst, const uint8_t* src, const uint8_t* rule, const int32_t* weights, size_t bytes)
    {
        const R m = colour_mask();
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            R wl, wh;
            const int use = gather_rule(rule + i, weights, wl, wh);
            if (use < 0)
                break;
            if (use == 0)
                continue;
            const R d = V::load(dst + i), s = V::load(src + i);
            V::store(dst + i, V::pack(rule_half(V::lo(d), V::lo(s), V::and_(m, wl)), rule_half(V::hi(d), V::hi(s), V::and_(m, wh))));
        }
        if (i < bytes)
            scalar().blend_rule(dst + i, src + i, rule + i, weights, bytes - i);
    }

    // The "over" paste: dA' = dA + A - trunc(dA * A / 255), colour
    // d + ((s - d) * D[dA'][A] >> 8), alpha dA'. D[dA'][A] never exceeds 256
    // since dA' >= A, so the weighted sum fits 16 bits. With `fade` in
    // 0..256 the destination alpha is first scaled to (fade * dA) >> 8.
    static size_t over_body(uint8_t* dst, const uint8_t* src, size_t bytes, int fade)
    {
        const auto& reciprocal = tables().reciprocal;
        const R m = colour_mask();
        const R k = V::set16(fade);
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            const R d = V::load(dst + i), s = V::load(src + i);
            R half[2][2];  // [lo/hi][alpha out, blended colour]
            alignas(32) uint16_t out[2][BYTES / 2];
            for (int h = 0; h < 2; ++h) {
                const R dh = h == 0 ? V::lo(d) : V::hi(d);
                const R sh = h == 0 ? V::lo(s) : V::hi(s);
                const R dA = V::template srl16<8>(V::mul16(V::alpha16(dh), k));
                const R A = V::alpha16(sh);
                half[h][0] = V::sub16(V::add16(dA, A), div255(V::mul16(dA, A)));
                V::store(reinterpret_cast<uint8_t*>(out[h]), half[h][0]);
            }
            // One reciprocal per pixel: pixel p sits in half (p / 2) % 2 of
            // its 128-bit part, at lane 4 * (p % 2).
            uint32_t w[PIXELS];
            for (size_t p = 0; p < PIXELS; ++p) {
                const size_t lane = (p / 4) * 8 + (p % 2) * 4;
                const uint32_t v = reciprocal[out[(p / 2) % 2][lane]][src[i + p * 4 + 3]];
                w[p] = v | (v << 16);
            }
            const R packed = V::from_u32(w);
            for (int h = 0; h < 2; ++h) {
                const R dh = h == 0 ? V::lo(d) : V::hi(d);
                const R sh = h == 0 ? V::lo(s) : V::hi(s);
                const R wh = h == 0 ? V::lo32(packed) : V::hi32(packed);
                half[h][1] = V::or_(V::and_(m, lerp(dh, sh, wh)), V::andnot(m, half[h][0]));
            }
            V::store(dst + i, V::pack(half[0][1], half[1][1]));
        }
        return i;
    }

    static void over_full(uint8_t* dst, const uint8_t* src, size_t bytes)
    {
        const size_t i = over_body(dst, src, bytes, 256);
        if (i < bytes)
            scalar().over_full(dst + i, src + i, bytes - i);
    }

    static void over_faded_dst(uint8_t* dst, const uint8_t* src, int k, size_t bytes)
    {
        const size_t i = k >= 0 && k <= 256 ? over_body(dst, src, bytes, k) : 0;
        if (i < bytes)
            scalar().over_faded_dst(dst + i, src + i, k, bytes - i);
    }

    template <int M>
    static void fill_mode(PixelOps& ops)
    {
        ops.opaque[M][1] = opaque_full<M>;
        ops.opaque[M][0] = opaque_partial<M>;
        ops.alpha[M][1] = alpha_full<M>;
        ops.alpha[M][0] = alpha_partial<M>;
        ops.rule[M][0] = rule_op<M>;
        ops.rule[M][1] = rule_op<M>;
        if constexpr (M + 1 < BLEND_MODE_COUNT)
            fill_mode<M + 1>(ops);
    }

    static void normal_partial(uint8_t* dst, const uint8_t* src, int a, size_t bytes) { blend_normal(dst, src, a, bytes); }
    static void alpha_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { blend_alpha(dst, src, bytes); }
    static void add_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { add_full(dst, src, bytes); }
    static void multiply_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { multiply_full(dst, src, bytes); }
    static void screen_op(uint8_t* dst, const uint8_t* src, int, size_t bytes) { screen_full(dst, src, bytes); }
    static void add_alpha(uint8_t* dst, const uint8_t* src, size_t bytes) { alpha_full<1>(dst, src, 256, bytes); }

    // Replaces the entries that have a vector form; the rest (fills and
    // copies done by the C library, rule-alpha, over_opacity, over_weighted)
    // stay as they are.
    static void fill(PixelOps& ops)
    {
        ops.fill_u32 = fill_u32;
        ops.blend_normal = blend_normal;
        ops.blend_alpha = blend_alpha;
        ops.blend_alpha_opacity = blend_alpha_opacity;
        ops.blend_rule = blend_rule;
        ops.mix_rows = mix_rows;
        ops.add_full = add_full;
        ops.add_opacity = add_opacity;
        ops.add_alpha = add_alpha;
        ops.add_alpha_opacity = alpha_partial<1>;
        ops.subtract_full = subtract_full;
        ops.multiply_full = multiply_full;
        ops.screen_full = screen_full;
        ops.screen_opacity = opaque_partial<5>;
        ops.lighten_full = lighten_full;
        ops.darken_full = darken_full;
        ops.linear_burn_full = linear_burn_full;
        ops.linear_light_full = linear_light_full;
        ops.over_full = over_full;
        ops.over_faded_dst = over_faded_dst;

        fill_mode<0>(ops);
        // Mode 0 at full opacity stays a copy.
        ops.opaque[0][1] = scalar().opaque[0][1];
        ops.opaque[0][0] = normal_partial;
        ops.alpha[0][1] = alpha_op;
        ops.alpha[0][0] = blend_alpha_opacity;
        ops.rule[0][1] = blend_rule;
        ops.opaque[1][1] = add_op;
        ops.opaque[3][1] = multiply_op;
        ops.opaque[5][1] = screen_op;
        ops.opaque[1][0] = add_opacity;
        ops.opaque[8][0] = difference_partial;
    }
};

}  // namespace
}  // namespace zv::pixel
