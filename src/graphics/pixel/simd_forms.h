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
// srl16<n>, sll16<n>, mulhi16 (signed), mulhi16u, subs16u (unsigned
// saturation), min16/max16 (signed), cmplt16, cmpeq16, div16 (unsigned
// quotient through floats, capped), soft_light_near, add8, adds8, subs8,
// min8, max8, cmpeq8, and_, or_, andnot, xor_, alpha16 (lane 3 of each
// pixel copied to its four lanes), alpha_lo/alpha_hi (the same from the
// bytes, with 0 in lane 3), lo32/hi32 (32-bit lanes paired to match
// lo/hi), all_equal, any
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

    // d + ((f - d) * w >> 8) for d, f in 0..255 and w in 0..256.
    static R lerp(R d, R f, R w)
    {
        return V::template srl16<8>(V::add16(V::mul16(d, V::sub16(V::set16(256), w)), V::mul16(f, w)));
    }

    // The same with one product: d * (256 - w) + f * w is within 0..65280,
    // so (d << 8) + (f - d) * w on wrapping 16-bit lanes gives it exactly.
    // As many operations as lerp with per-pixel weights but one multiply
    // fewer, which helps where the mode function keeps the multipliers busy;
    // one operation more for a constant w, where lerp computes 256 - w once.
    static R lerp_one_product(R d, R f, R w)
    {
        return V::template srl16<8>(V::add16(V::template sll16<8>(d), V::mul16(V::sub16(f, d), w)));
    }

    // x / 255 truncated, as (x * 0x8081) >> 23: exact for every unsigned
    // 16-bit x.
    static R div255(R x) { return V::template srl16<7>(V::mulhi16u(x, V::set16(0x8081))); }

    // ---- Mode functions on whole registers of bytes. ----

    static R select(R mask, R a, R b) { return V::or_(V::and_(mask, a), V::andnot(mask, b)); }

    // Overlay with the layer below as `base` and the layer above as `top`;
    // hard light is the same with the two exchanged. Both branches are
    // c + t * k / 255: below 128 c = 0 and k = 2b, above it c = 2b - 257
    // and k = 512 - 2b, so k = min(2b, 512 - 2b) and c = max(2b - 257, 0).
    // t * k fits 16 bits. At b = 128 the first branch gives t except
    // 256 for t = 255, which the cap turns back into t.
    static R overlay_half(R top, R base)
    {
        const R twice = V::add16(base, base);
        const R k = V::min16(twice, V::sub16(V::set16(512), twice));
        const R c = V::max16(V::sub16(twice, V::set16(257)), V::zero());
        return V::min16(V::add16(c, div255(V::mul16(top, k))), V::set16(255));
    }

    // Soft light d + ((s - 128) * v >> 15 or 16), v the weight of d. With
    // v = 16384 - m and m in 1..16 (s below 128, or d above 32), the
    // product differs from (s - 128) << 14 by less than a sixteenth of the
    // shift's unit, so the result is floor((s - 128) / 2) below 128 and
    // floor((s - 129) / 4), not below 0, from 128 with d above 32. Only d up
    // to 32 under s from 128 needs the weight itself (`near`, twice the
    // weight, so the shift by 15 is a high product). Not clamped.
    template <bool NEAR>
    static R soft_light_half(R s, R d, R near)
    {
        const R below = V::cmplt16(s, V::set16(128));
        const R low = V::sub16(V::template srl16<1>(s), V::set16(64));
        R high = V::template srl16<2>(V::subs16u(s, V::set16(129)));
        if constexpr (NEAR)
            high = select(V::cmplt16(d, V::set16(33)), V::mulhi16(V::sub16(s, V::set16(128)), near), high);
        return V::add16(d, select(below, low, high));
    }

    // Both halves; the weights are looked up only for a register with a
    // byte d up to 32 under a byte s from 128.
    [[gnu::always_inline]] static void soft_light_lanes(R s, R d, R sl, R sh, R dl, R dh, R& fl, R& fh)
    {
        const R near = V::and_(V::cmpeq8(V::max8(s, V::set8(128)), s), V::cmpeq8(V::min8(d, V::set8(32)), d));
        if (V::any(near)) {
            R nl, nh;
            V::soft_light_near(d, nl, nh);
            fl = soft_light_half<true>(sl, dl, nl);
            fh = soft_light_half<true>(sh, dh, nh);
        } else {
            fl = soft_light_half<false>(sl, dl, V::zero());
            fh = soft_light_half<false>(sh, dh, V::zero());
        }
    }

    static R clamp_byte(R x) { return V::min16(V::max16(x, V::zero()), V::set16(255)); }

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
        } else if constexpr (M == 4) {  // divide: 255 when d is 0 unless s is 0 too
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
            // Below 128 the colour burn 255 (d + 2s - 255) / 2s, not below
            // 0, from 128 the colour dodge 255 d / (510 - 2s): one division
            // of 255 n by 2 min(s, 255 - s) with n = max(d + min(2s - 255, 0), 0).
            // The divisor is 0 for s = 255 (the cap gives 255, as wanted,
            // even for 0 / 0); s = 0 divides n = 0 by 1 instead to give 0.
            const R twice = V::add16(s, s);
            const R n = V::max16(V::add16(d, V::min16(V::sub16(twice, V::set16(255)), V::zero())), V::zero());
            const R m = V::min16(s, V::sub16(V::set16(255), s));
            const R divisor = V::sub16(V::add16(m, m), V::cmpeq16(s, V::zero()));
            return V::div16(V::mul16(n, V::set16(255)), divisor, 255.0f);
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
    [[gnu::always_inline]] static R mode_bytes(R s, R d)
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
        else if constexpr (M == 17) {
            // clamp(d + 2s - 256): d plus max(s - 128, 0) twice or minus
            // max(128 - s, 0) twice, saturating at each step.
            const R up = V::subs8(s, V::set8(128)), down = V::subs8(V::set8(128), s);
            return V::subs8(V::subs8(V::adds8(V::adds8(d, up), up), down), down);
        }
        else if constexpr (M == 15) {
            R fl, fh;
            soft_light_lanes(s, d, V::lo(s), V::hi(s), V::lo(d), V::hi(d), fl, fh);
            return V::pack(fl, fh);
        } else
            return V::pack(mode_half<M>(V::lo(s), V::lo(d)), mode_half<M>(V::hi(s), V::hi(d)));
    }

    // The modes computed on bytes directly.
    template <int M>
    static constexpr bool BYTEWISE = M == 0 || M == 1 || M == 2 || M == 6 || M == 7 || M == 8 || M == 13 || M == 17;

    // The modes whose result is never below d.
    template <int M>
    static constexpr bool NEVER_BELOW = M == 1 || M == 5 || M == 6 || M == 11;

    // The mode function of s and d on the 16-bit lanes of their lo() and
    // hi() halves, each lane within 0..255 (what the pack would give).
    template <int M>
    [[gnu::always_inline]] static void mode_lanes(R s, R d, R sl, R sh, R dl, R dh, R& fl, R& fh)
    {
        if constexpr (BYTEWISE<M>) {
            const R f = mode_bytes<M>(s, d);
            fl = V::lo(f);
            fh = V::hi(f);
        } else if constexpr (M == 15) {
            soft_light_lanes(s, d, sl, sh, dl, dh, fl, fh);
            fl = clamp_byte(fl);
            fh = clamp_byte(fh);
        } else {
            // 3, 4, 5, 9, 10, 11, 12, 14, 16 and 18 stay within 0..255.
            fl = mode_half<M>(sl, dl);
            fh = mode_half<M>(sh, dh);
        }
    }

    // d + ((f - d) * w >> 8) with weights wl, wh of the lo() and hi()
    // halves: each register unpacked once and packed once. CONSTANT: the
    // same weight for every register of the row.
    template <int M, bool CONSTANT>
    [[gnu::always_inline]] static R blend_lanes(R s, R d, R wl, R wh)
    {
        const R dl = V::lo(d), dh = V::hi(d);
        R fl, fh;
        mode_lanes<M>(s, d, V::lo(s), V::hi(s), dl, dh, fl, fh);
        if constexpr (CONSTANT)
            return V::pack(lerp(dl, fl, wl), lerp(dh, fh, wh));
        else
            return V::pack(lerp_one_product(dl, fl, wl), lerp_one_product(dh, fh, wh));
    }

    // The colour bytes at weight 1 throughout: d + ((f - d) >> 8) is d - 1
    // where f < d and d elsewhere; the alpha bytes stay.
    template <int M>
    [[gnu::always_inline]] static R faint(R s, R d, R colour_bytes)
    {
        R keep;
        if constexpr (M == 3)  // s * d / 255 < d unless s = 255 or d = 0
            keep = V::or_(V::cmpeq8(s, V::set8(0xff)), V::cmpeq8(d, V::zero()));
        else if constexpr (M == 15)  // soft light lowers d > 0 exactly where s < 128
            keep = V::or_(V::cmpeq8(V::max8(s, V::set8(128)), s), V::cmpeq8(d, V::zero()));
        else if constexpr (M == 16)  // vivid light lowers 0 < d < 255 where s < 128, and d = 255 too where s = 0
            keep = V::or_(V::or_(V::cmpeq8(V::max8(s, V::set8(128)), s), V::cmpeq8(d, V::zero())),
                          V::andnot(V::cmpeq8(s, V::zero()), V::cmpeq8(d, V::set8(0xff))));
        else
            keep = V::cmpeq8(V::min8(mode_bytes<M>(s, d), d), d);
        return V::add8(d, V::andnot(keep, colour_bytes));  // + 255 is - 1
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
            for (; i + BYTES <= bytes; i += BYTES)
                V::store(dst + i, blend_lanes<M, true>(V::load(src + i), V::load(dst + i), w, w));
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
    // weights(i, s, wl, wh) gives the weights of a register and says how to
    // use them: 1 to blend with wl, wh (0 in the alpha lanes), 2 when every
    // weight is 256 (the colour becomes f), 3 when every weight is 1, 0 when
    // every weight leaves its pixel alone, -1 to stop here. The mode
    // function is computed only where a register needs it.
    template <int M, class Weights>
    static size_t weighted_body(uint8_t* dst, const uint8_t* src, size_t bytes, Weights weights)
    {
        const R colour_bytes = V::set32(0x00ffffffu);
        size_t i = 0;
        for (; i + BYTES <= bytes; i += BYTES) {
            const R s = V::load(src + i);
            R wl, wh;
            const int use = weights(i, s, wl, wh);
            if (use < 0)
                break;
            if (use == 0 || (use == 3 && NEVER_BELOW<M>))
                continue;
            const R d = V::load(dst + i);
            if (use == 1)
                V::store(dst + i, blend_lanes<M, false>(s, d, wl, wh));
            else if (use == 2)
                V::store(dst + i, V::or_(V::and_(colour_bytes, mode_bytes<M>(s, d)), V::andnot(colour_bytes, d)));
            else
                V::store(dst + i, faint<M>(s, d, colour_bytes));
        }
        return i;
    }

    // 1 in the colour lanes, 0 in the alpha lane.
    static R colour_ones() { return V::set32_pair(0x00010001u, 0x00000001u); }

    // Weight A + 1: 256 throughout an opaque register, 1 throughout a
    // transparent one.
    static int full_weights(size_t, R s, R& wl, R& wh)
    {
        const R A = V::and_(s, V::set32(0xff000000u));
        if (V::all_equal(A, V::set32(0xff000000u)))
            return 2;
        if (V::all_equal(A, V::zero()))
            return 3;
        wl = V::add16(V::alpha_lo(s), colour_ones());
        wh = V::add16(V::alpha_hi(s), colour_ones());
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
            // for a < 256, a transparent pixel gets weight 0 and an opaque
            // one weight a.
            const R av = V::set16(a);
            const R opaque = V::and_(colour_mask(), av);
            i = weighted_body<M>(dst, src, bytes, [av, opaque](size_t, R s, R& wl, R& wh) {
                const R A = V::and_(s, V::set32(0xff000000u));
                if (V::all_equal(A, V::zero()))
                    return 0;
                if (V::all_equal(A, V::set32(0xff000000u))) {
                    wl = wh = opaque;
                    return 1;
                }
                wl = V::template srl16<8>(V::mul16(V::add16(V::alpha_lo(s), colour_ones()), av));
                wh = V::template srl16<8>(V::mul16(V::add16(V::alpha_hi(s), colour_ones()), av));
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
        const R m = colour_mask();
        const size_t i = weighted_body<M>(dst, src, bytes, [rule, weights, m](size_t at, R, R& wl, R& wh) {
            const int use = gather_rule(rule + at, weights, wl, wh);
            if (use == 1) {
                wl = V::and_(m, wl);
                wh = V::and_(m, wh);
            }
            return use;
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
