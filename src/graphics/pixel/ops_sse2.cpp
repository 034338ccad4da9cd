// The SSE2 forms: 128-bit registers, four pixels per step.
#include <emmintrin.h>

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/simd_forms.h"

namespace zv::pixel {
namespace {

struct Sse2 {
    using R = __m128i;
    static constexpr size_t BYTES = 16;

    static R load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R zero() { return _mm_setzero_si128(); }
    static R set8(int v) { return _mm_set1_epi8(char(v)); }
    static R set16(int v) { return _mm_set1_epi16(short(v)); }
    static R set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static R set32_pair(uint32_t low, uint32_t high) { return _mm_set1_epi64x(int64_t((uint64_t(high) << 32) | low)); }
    static R lo(R v) { return _mm_unpacklo_epi8(v, zero()); }
    static R hi(R v) { return _mm_unpackhi_epi8(v, zero()); }
    static R lo32(R v) { return _mm_unpacklo_epi32(v, v); }
    static R hi32(R v) { return _mm_unpackhi_epi32(v, v); }
    static R pack(R a, R b) { return _mm_packus_epi16(a, b); }
    static R add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
    template <int N>
    static R srl16(R v) { return _mm_srli_epi16(v, N); }
    static R min16(R a, R b) { return _mm_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm_max_epi16(a, b); }
    static R cmplt16(R a, R b) { return _mm_cmplt_epi16(a, b); }
    static R cmpeq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    static R mulhi16(R a, R b) { return _mm_mulhi_epi16(a, b); }
    template <int N>
    static R sll16(R v) { return _mm_slli_epi16(v, N); }
    static R mulhi16u(R a, R b) { return _mm_mulhi_epu16(a, b); }
    static R subs16u(R a, R b) { return _mm_subs_epu16(a, b); }
    static R add8(R a, R b) { return _mm_add_epi8(a, b); }
    static R cmpeq8(R a, R b) { return _mm_cmpeq_epi8(a, b); }
    // The alpha byte of each pixel of lo(v) / hi(v) in its three colour
    // lanes and 0 in its alpha lane.
    static R alpha_lo(R v) { return _mm_and_si128(_mm_set1_epi64x(0x0000ffffffffffff), alpha16(lo(v))); }
    static R alpha_hi(R v) { return _mm_and_si128(_mm_set1_epi64x(0x0000ffffffffffff), alpha16(hi(v))); }
    // Twice the soft-light weight 16384 - sqrt(256 - d) * (768 - 8d) of
    // each destination byte d up to 32, as 16-bit lanes in lo() / hi()
    // order; lanes of larger bytes hold no useful value. Single precision
    // gives the double-precision weights for these bytes.
    static void soft_light_near(R d, R& lo_lanes, R& hi_lanes)
    {
        auto quarter = [](__m128i d32) {
            const __m128 r = _mm_sqrt_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(256), d32)));
            const __m128 k = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(768), _mm_slli_epi32(d32, 3)));
            return _mm_cvttps_epi32(_mm_sub_ps(_mm_set1_ps(16384.0f), _mm_mul_ps(r, k)));
        };
        auto lanes = [&](__m128i d16) {
            const __m128i v = _mm_packs_epi32(quarter(_mm_unpacklo_epi16(d16, zero())), quarter(_mm_unpackhi_epi16(d16, zero())));
            return _mm_slli_epi16(v, 1);
        };
        lo_lanes = lanes(lo(d));
        hi_lanes = lanes(hi(d));
    }
    // min(trunc(n / d), cap) on unsigned 16-bit lanes, through single
    // precision: n and d below 2^17 can never round across an integer.
    static R div16(R n, R d, float cap)
    {
        const __m128 c = _mm_set1_ps(cap);
        auto half = [&](__m128i a, __m128i b) {
            // min_ps gives its second operand for NaN (0 / 0): the cap.
            return _mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(a), _mm_cvtepi32_ps(b)), c));
        };
        return _mm_packs_epi32(half(_mm_unpacklo_epi16(n, zero()), _mm_unpacklo_epi16(d, zero())),
                               half(_mm_unpackhi_epi16(n, zero()), _mm_unpackhi_epi16(d, zero())));
    }
    static R adds8(R a, R b) { return _mm_adds_epu8(a, b); }
    static R subs8(R a, R b) { return _mm_subs_epu8(a, b); }
    static R min8(R a, R b) { return _mm_min_epu8(a, b); }
    static R max8(R a, R b) { return _mm_max_epu8(a, b); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
    static R xor_(R a, R b) { return _mm_xor_si128(a, b); }
    static bool any(R mask) { return _mm_movemask_epi8(mask) != 0; }
    static R cmpgt32(R a, R b) { return _mm_cmpgt_epi32(a, b); }
    template <int N>
    static R sll32(R v) { return _mm_slli_epi32(v, N); }
    static R rule_weights(const uint8_t* rule, const int32_t* table)
    {
        return _mm_setr_epi32(table[rule[0]], table[rule[4]], table[rule[8]], table[rule[12]]);
    }
    static bool all_equal(R a, R b) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xffff; }
    static R from_u32(const uint32_t* w) { return _mm_setr_epi32(int(w[0]), int(w[1]), int(w[2]), int(w[3])); }
    static R alpha16(R v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xff), 0xff); }
};

// Four output pixels per step from eight source pixels of each row: the
// sums of a 2 x 2 block reach at most 1020, so 16-bit lanes hold them.
void downscale_half(uint8_t* dst, const uint8_t* src, size_t src_pitch_pixels, size_t pixels)
{
    const uint8_t* below = src + src_pitch_pixels * 4;
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        __m128i out[2];
        for (int half = 0; half < 2; ++half) {
            const size_t at = i * 8 + size_t(half) * 16;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + at));
            // Column sums of pixels 0,1 and 2,3, then the two columns of each block.
            const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i s0 = _mm_add_epi16(first, _mm_srli_si128(first, 8));
            const __m128i s1 = _mm_add_epi16(second, _mm_srli_si128(second, 8));
            out[half] = _mm_srli_epi16(_mm_unpacklo_epi64(s0, s1), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(out[0], out[1]));
    }
    if (i < pixels)
        scalar_table().downscale_half(dst + i * 4, src + i * 8, src_pitch_pixels, pixels - i);
}

}  // namespace

void fill_sse2_ops(PixelOps& ops)
{
    Forms<Sse2>::fill(ops);
    ops.downscale_half = downscale_half;
    ops.isa = Isa::Sse2;
}

}  // namespace zv::pixel
