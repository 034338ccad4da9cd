// The AVX2 forms: 256-bit registers, eight pixels per step. This file alone
// is compiled for AVX2 and runs only when the processor reports it.
#include <immintrin.h>

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/simd_forms.h"

namespace zv::pixel {
namespace {

struct SoftLightNear {
    alignas(16) uint8_t low[3][16];
    alignas(16) uint8_t high[3][16];
};

const SoftLightNear& soft_light_near_table()
{
    static const SoftLightNear table = [] {
        SoftLightNear t{};
        for (int d = 0; d <= 32; ++d) {
            const int twice = 2 * soft_light_near_weight(d);
            t.low[d / 16][d % 16] = uint8_t(twice);
            t.high[d / 16][d % 16] = uint8_t(twice >> 8);
        }
        return t;
    }();
    return table;
}

// Unpacking and packing work within each 128-bit half; lo() takes pixels
// 0, 1, 4, 5 and hi() pixels 2, 3, 6, 7, and pack() puts them back in place.
struct Avx2 {
    using R = __m256i;
    static constexpr size_t BYTES = 32;

    static R load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R zero() { return _mm256_setzero_si256(); }
    static R set8(int v) { return _mm256_set1_epi8(char(v)); }
    static R set16(int v) { return _mm256_set1_epi16(short(v)); }
    static R set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static R set32_pair(uint32_t low, uint32_t high) { return _mm256_set1_epi64x(int64_t((uint64_t(high) << 32) | low)); }
    static R lo(R v) { return _mm256_unpacklo_epi8(v, zero()); }
    static R hi(R v) { return _mm256_unpackhi_epi8(v, zero()); }
    static R lo32(R v) { return _mm256_unpacklo_epi32(v, v); }
    static R hi32(R v) { return _mm256_unpackhi_epi32(v, v); }
    static R pack(R a, R b) { return _mm256_packus_epi16(a, b); }
    static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R mul16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    template <int N>
    static R srl16(R v) { return _mm256_srli_epi16(v, N); }
    static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
    static R cmplt16(R a, R b) { return _mm256_cmpgt_epi16(b, a); }
    static R cmpeq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
    static R mulhi16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
    template <int N>
    static R sll16(R v) { return _mm256_slli_epi16(v, N); }
    static R mulhi16u(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    static R subs16u(R a, R b) { return _mm256_subs_epu16(a, b); }
    static R add8(R a, R b) { return _mm256_add_epi8(a, b); }
    static R cmpeq8(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
    // The alpha byte of each pixel of lo(v) / hi(v) in its three colour
    // lanes and 0 in its alpha lane: one byte shuffle each.
    static R alpha_lo(R v)
    {
        const R pick = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1,
                                        3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
        return _mm256_shuffle_epi8(v, pick);
    }
    static R alpha_hi(R v)
    {
        const R pick = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1,
                                        11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
        return _mm256_shuffle_epi8(v, pick);
    }
    // Twice the soft-light weight 16384 - sqrt(256 - d) * (768 - 8d) of
    // each destination byte d up to 32, as 16-bit lanes in lo() / hi()
    // order (lanes of larger bytes hold the value of 32): three 16-entry
    // byte tables for each of the low and high bytes.
    static void soft_light_near(R d, R& lo_lanes, R& hi_lanes)
    {
        const auto& t = soft_light_near_table();
        const R index = _mm256_min_epu8(d, set8(32));
        const R above15 = _mm256_cmpgt_epi8(index, set8(15)), is32 = _mm256_cmpeq_epi8(index, set8(32));
        auto look = [&](const uint8_t (*table)[16]) {
            auto part = [&](int k) {
                return _mm256_shuffle_epi8(
                    _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table[k]))), index);
            };
            return _mm256_blendv_epi8(_mm256_blendv_epi8(part(0), part(1), above15), part(2), is32);
        };
        const R low = look(t.low), high = look(t.high);
        lo_lanes = _mm256_unpacklo_epi8(low, high);
        hi_lanes = _mm256_unpackhi_epi8(low, high);
    }
    // min(trunc(n / d), cap) on unsigned 16-bit lanes, through single
    // precision: n and d below 2^17 can never round across an integer.
    static R div16(R n, R d, float cap)
    {
        const __m256 c = _mm256_set1_ps(cap);
        auto half = [&](__m256i a, __m256i b) {
            // min_ps gives its second operand for NaN (0 / 0): the cap.
            return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_div_ps(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(b)), c));
        };
        return _mm256_packs_epi32(half(_mm256_unpacklo_epi16(n, zero()), _mm256_unpacklo_epi16(d, zero())),
                                  half(_mm256_unpackhi_epi16(n, zero()), _mm256_unpackhi_epi16(d, zero())));
    }
    static R adds8(R a, R b) { return _mm256_adds_epu8(a, b); }
    static R subs8(R a, R b) { return _mm256_subs_epu8(a, b); }
    static R min8(R a, R b) { return _mm256_min_epu8(a, b); }
    static R max8(R a, R b) { return _mm256_max_epu8(a, b); }
    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    static R or_(R a, R b) { return _mm256_or_si256(a, b); }
    static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
    static R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
    static bool any(R mask) { return _mm256_movemask_epi8(mask) != 0; }
    static R cmpgt32(R a, R b) { return _mm256_cmpgt_epi32(a, b); }
    template <int N>
    static R sll32(R v) { return _mm256_slli_epi32(v, N); }
    // The blue byte of each rule pixel indexes the table in one gather. The
    // gather merges into its destination register, so it starts from an
    // explicit zero: with a mask known to be all ones the compiler picks any
    // register as the destination, often one still holding the previous
    // step's result, which chains each gather to the whole previous step.
    // The empty asm hides the mask's value (no instruction), which keeps
    // the zero.
    static R rule_weights(const uint8_t* rule, const int32_t* table)
    {
        const R index = _mm256_and_si256(load(rule), set32(0xff));
        R every = set32(0xffffffffu);
        __asm__("" : "+x"(every));
        return _mm256_mask_i32gather_epi32(zero(), reinterpret_cast<const int*>(table), index, every, 4);
    }
    static bool all_equal(R a, R b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) == -1; }
    static R from_u32(const uint32_t* w)
    {
        return _mm256_setr_epi32(int(w[0]), int(w[1]), int(w[2]), int(w[3]), int(w[4]), int(w[5]), int(w[6]), int(w[7]));
    }
    static R alpha16(R v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xff), 0xff); }
};

}  // namespace

void fill_avx2_ops(PixelOps& ops)
{
    Forms<Avx2>::fill(ops);
    ops.isa = Isa::Avx2;
}

}  // namespace zv::pixel
