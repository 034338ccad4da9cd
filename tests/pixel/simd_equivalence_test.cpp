// Every vector form against the scalar reference, byte for byte: random
// rows of random lengths (odd pixel counts, lengths that are not a multiple
// of the register width), random opacities 0..256, random rule rows and
// weight tables, pointers at every alignment, and guard bytes after each
// row that must stay untouched.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/pixel/pixel_ops.h"

using namespace zv::pixel;

namespace {

constexpr size_t GUARD = 40;

// Bytes biased toward the values where formulas change branch or saturate.
uint8_t interesting_byte(std::mt19937& rng)
{
    static const uint8_t special[] = {0, 1, 2, 127, 128, 129, 254, 255};
    return rng() % 3 == 0 ? special[rng() % 8] : uint8_t(rng());
}

struct Rows {
    std::vector<uint8_t> dst, src, rule;  // each with slack for the offset and the guard
    size_t offset_d, offset_s, offset_r;
    size_t bytes;
};

Rows random_rows(std::mt19937& rng, size_t pixels)
{
    Rows r;
    r.bytes = pixels * 4;
    r.offset_d = rng() % 4;
    r.offset_s = rng() % 4;
    r.offset_r = rng() % 4;
    // Two source rows for the two-row primitives.
    const size_t n = r.bytes * 2 + 8 + GUARD * 2;
    for (auto* v : {&r.dst, &r.src, &r.rule}) {
        v->resize(n);
        for (auto& b : *v)
            b = interesting_byte(rng);
    }
    // Runs of opaque or transparent source pixels and of one rule value, as
    // real layers have, so that the shortcuts for whole registers run too.
    // The runs start at the row's first pixel, whatever its offset, so that
    // they cover whole registers of the vector forms.
    const size_t run_end = n - 4;  // the largest offset is 3
    for (size_t at = 0; at + 4 <= run_end; at += 4 * 8) {
        const unsigned kind = rng() % 4;
        const uint8_t rule_value = interesting_byte(rng);
        const bool same_rule = rng() % 2 == 0;
        for (size_t p = at; p < at + 4 * 8 && p + 4 <= run_end; p += 4) {
            if (kind == 1)
                r.src[r.offset_s + p + 3] = 0;
            else if (kind == 2)
                r.src[r.offset_s + p + 3] = 255;
            if (same_rule)
                r.rule[r.offset_r + p] = rule_value;
        }
    }
    return r;
}

int random_opacity(std::mt19937& rng)
{
    static const int special[] = {0, 1, 2, 127, 128, 129, 254, 255, 256};
    return rng() % 3 == 0 ? special[rng() % 9] : int(rng() % 257);
}

std::array<int32_t, 256> random_weights(std::mt19937& rng)
{
    std::array<int32_t, 256> w;
    if (rng() % 8 == 0) {
        // Raw values, including some no table built here would hold.
        for (auto& v : w)
            v = int32_t(rng() % 700) - 400;
    } else {
        build_rule_weights(w.data(), int(rng() % 257), rng() % 4 == 0 ? 256 : int(rng() % 257), random_opacity(rng));
    }
    return w;
}

size_t random_pixels(std::mt19937& rng)
{
    switch (rng() % 4) {
    case 0: return rng() % 4;       // shorter than one register
    case 1: return rng() % 40;      // a few registers and a tail
    case 2: return 64 + rng() % 200;
    default: return 8 * (1 + rng() % 8);  // whole registers, no tail
    }
}

// Runs `call` with the scalar table and with `vector` on copies of the same
// rows and compares every byte of the destination, guards included.
using Call = std::function<void(const PixelOps&, uint8_t* dst, const uint8_t* src, const uint8_t* rule)>;

void compare(const PixelOps& vector, const Rows& rows, const Call& call, const std::string& what)
{
    auto run = [&](const PixelOps& ops) {
        Rows r = rows;
        call(ops, r.dst.data() + r.offset_d, r.src.data() + r.offset_s, r.rule.data() + r.offset_r);
        return r.dst;
    };
    const auto want = run(pixel_ops(Isa::Scalar));
    const auto got = run(vector);
    if (want != got) {
        size_t at = 0;
        while (want[at] == got[at])
            ++at;
        ADD_FAILURE() << what << ": " << rows.bytes / 4 << " pixels, offsets " << rows.offset_d << "/"
                      << rows.offset_s << ", first difference at byte " << int64_t(at) - int64_t(rows.offset_d)
                      << ": scalar " << int(want[at]) << ", vector " << int(got[at]);
    }
}

struct Named {
    const char* name;
    Call call;
};

std::vector<Named> primitives(int a, int k, int b, const int32_t* w, size_t bytes)
{
    const size_t pixels = bytes / 4;
    return {
        {"fill_zero", [=](const PixelOps& o, uint8_t* d, const uint8_t*, const uint8_t*) { o.fill_zero(d, bytes); }},
        {"fill_bytes", [=](const PixelOps& o, uint8_t* d, const uint8_t*, const uint8_t*) { o.fill_bytes(d, bytes, uint8_t(a)); }},
        {"fill_u32", [=](const PixelOps& o, uint8_t* d, const uint8_t*, const uint8_t*) { o.fill_u32(d, bytes, 0xff000000u + uint32_t(a)); }},
        {"copy_bytes", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.copy_bytes(d, s, bytes); }},
        {"blend_normal", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.blend_normal(d, s, a, bytes); }},
        {"blend_alpha", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.blend_alpha(d, s, bytes); }},
        {"blend_alpha_opacity", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.blend_alpha_opacity(d, s, a, bytes); }},
        {"blend_rule", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t* r) { o.blend_rule(d, s, r, w, bytes); }},
        {"mix_rows", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.mix_rows(d, s, s + bytes + 4, a, bytes); }},
        {"mix_rows in place", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.mix_rows(d, d, s, a, bytes); }},
        {"add_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.add_full(d, s, bytes); }},
        {"add_opacity", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.add_opacity(d, s, a, bytes); }},
        {"add_alpha", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.add_alpha(d, s, bytes); }},
        {"add_alpha_opacity", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.add_alpha_opacity(d, s, a, bytes); }},
        {"subtract_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.subtract_full(d, s, bytes); }},
        {"multiply_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.multiply_full(d, s, bytes); }},
        {"screen_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.screen_full(d, s, bytes); }},
        {"screen_opacity", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.screen_opacity(d, s, a, bytes); }},
        {"lighten_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.lighten_full(d, s, bytes); }},
        {"darken_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.darken_full(d, s, bytes); }},
        {"linear_burn_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.linear_burn_full(d, s, bytes); }},
        {"linear_light_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.linear_light_full(d, s, bytes); }},
        {"downscale_half", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.downscale_half(d, s, pixels + 1, pixels / 2); }},
        {"over_full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.over_full(d, s, bytes); }},
        {"over_opacity", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.over_opacity(d, s, a, bytes); }},
        {"over_faded_dst", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.over_faded_dst(d, s, k, bytes); }},
        {"over_weighted", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.over_weighted(d, s, k, b, bytes); }},
    };
}

std::vector<Named> dispatch(int mode, int a, const int32_t* w, size_t bytes)
{
    return {
        {"opaque full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.opaque[mode][1](d, s, 256, bytes); }},
        {"opaque partial", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.opaque[mode][0](d, s, a, bytes); }},
        {"alpha full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.alpha[mode][1](d, s, 256, bytes); }},
        {"alpha partial", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t*) { o.alpha[mode][0](d, s, a, bytes); }},
        {"rule full", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t* r) { o.rule[mode][1](d, s, r, w, bytes); }},
        {"rule partial", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t* r) { o.rule[mode][0](d, s, r, w, bytes); }},
        {"rule alpha", [=](const PixelOps& o, uint8_t* d, const uint8_t* s, const uint8_t* r) { o.rule_alpha[mode](d, s, r, w, bytes); }},
    };
}

void check_against_scalar(Isa isa, uint32_t seed)
{
    const PixelOps& vector = pixel_ops(isa);
    ASSERT_EQ(vector.isa, isa);
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        const Rows rows = random_rows(rng, random_pixels(rng));
        const int a = random_opacity(rng), k = random_opacity(rng), b = random_opacity(rng);
        const auto w = random_weights(rng);
        for (const auto& p : primitives(a, k, b, w.data(), rows.bytes))
            compare(vector, rows, p.call, std::string(p.name) + " a=" + std::to_string(a));
        for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode)
            for (const auto& p : dispatch(mode, a, w.data(), rows.bytes))
                compare(vector, rows, p.call, "mode " + std::to_string(mode) + " " + p.name + " a=" + std::to_string(a));
        if (testing::Test::HasFailure())
            return;
    }
}

// Every (source, destination) byte pair of every mode in one row, at full
// and partial opacity, opaque and with the source's alpha (here equal to
// its colour bytes): the closed forms of the division, overlay and soft
// light modes have edges (zero divisors, 128, 255, d up to 32) that random
// rows rarely meet.
void check_every_byte_pair(Isa isa)
{
    Rows rows;
    rows.offset_d = rows.offset_s = rows.offset_r = 0;
    rows.bytes = 65536;
    rows.src.resize(rows.bytes);
    rows.dst.resize(rows.bytes);
    rows.rule.assign(rows.bytes, 0);
    for (size_t i = 0; i < rows.bytes; ++i) {
        rows.src[i] = uint8_t(i >> 8);
        rows.dst[i] = uint8_t(i);
    }
    const PixelOps& vector = pixel_ops(isa);
    for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode)
        for (const auto& p : dispatch(mode, 131, nullptr, rows.bytes)) {
            if (std::string(p.name).rfind("rule", 0) == 0)
                continue;  // the rule forms have random rows of their own
            compare(vector, rows, p.call, "mode " + std::to_string(mode) + " every pair, " + p.name);
        }
}

}  // namespace

TEST(PixelSimd, EveryBytePairOfEveryModeEqualsScalar)
{
    for (Isa isa : {Isa::Sse2, Isa::Avx2})
        if (pixel_ops(isa).isa == isa)
            check_every_byte_pair(isa);
}

TEST(PixelSimd, Sse2FormsEqualScalar)
{
    if (pixel_ops(Isa::Sse2).isa != Isa::Sse2)
        GTEST_SKIP() << "this processor has no SSE2";
    check_against_scalar(Isa::Sse2, 101);
}

TEST(PixelSimd, Avx2FormsEqualScalar)
{
    if (pixel_ops(Isa::Avx2).isa != Isa::Avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    check_against_scalar(Isa::Avx2, 202);
}

TEST(PixelSimd, SettingsAndEnvironmentCapTheChoice)
{
    EXPECT_EQ(best_isa(false, false), Isa::Scalar);
    const Isa best = best_isa(true, true);
    EXPECT_EQ(best_isa(true, false), best);
    EXPECT_EQ(best_isa(false, true), best);
    EXPECT_EQ(pixel_ops(best).isa, best);
    // The debugging cap lowers the choice, never raises it.
    setenv("ZARVEN_PIXEL_ISA", "scalar", 1);
    EXPECT_EQ(best_isa(true, true), Isa::Scalar);
    setenv("ZARVEN_PIXEL_ISA", "sse2", 1);
    EXPECT_EQ(best_isa(true, true), best == Isa::Scalar ? Isa::Scalar : Isa::Sse2);
    unsetenv("ZARVEN_PIXEL_ISA");
    EXPECT_EQ(best_isa(true, true), best);
    // Asking for more than the processor has gives what it has.
    EXPECT_LE(uint8_t(pixel_ops(Isa::Avx2).isa), uint8_t(Isa::Avx2));
}
