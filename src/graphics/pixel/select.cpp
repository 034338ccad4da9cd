// Choosing the instruction set: the operation tables of each set are built
// once, on first use, and never change afterwards.
#include <cstdlib>
#include <cstring>

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/tables.h"

namespace zv::pixel {

bool cpu_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

namespace {

bool cpu_has_sse2()
{
#if defined(__x86_64__)
    return true;
#elif defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

// The best set this processor runs, without looking at any setting.
Isa supported_isa()
{
    if (cpu_has_avx2())
        return Isa::Avx2;
    if (cpu_has_sse2())
        return Isa::Sse2;
    return Isa::Scalar;
}

// ZARVEN_PIXEL_ISA=scalar|sse2|avx2 caps the choice, for debugging and for
// measuring one form against another.
Isa environment_cap()
{
    const char* v = std::getenv("ZARVEN_PIXEL_ISA");
    if (!v)
        return Isa::Avx2;
    if (std::strcmp(v, "scalar") == 0)
        return Isa::Scalar;
    if (std::strcmp(v, "sse2") == 0)
        return Isa::Sse2;
    return Isa::Avx2;
}

Isa lower(Isa a, Isa b) { return uint8_t(a) < uint8_t(b) ? a : b; }

PixelOps build_ops(Isa isa)
{
    PixelOps ops{};
    fill_scalar_ops(ops);
#if ZV_PIXEL_VECTOR_FORMS
    if (isa == Isa::Sse2 || isa == Isa::Avx2)
        fill_sse2_ops(ops);
    if (isa == Isa::Avx2)
        fill_avx2_ops(ops);
#else
    (void)isa;
#endif
    return ops;
}

}  // namespace

const PixelOps& scalar_table()
{
    static const PixelOps ops = build_ops(Isa::Scalar);
    return ops;
}

namespace {

const PixelOps& sse2_table()
{
    static const PixelOps ops = build_ops(Isa::Sse2);
    return ops;
}

const PixelOps& avx2_table()
{
    static const PixelOps ops = build_ops(Isa::Avx2);
    return ops;
}

}  // namespace

const PixelOps& pixel_ops(Isa isa)
{
    // A set the processor lacks is never handed out: asking for it gives the
    // best one below it, and `isa` of the result tells which.
    static const Isa supported = supported_isa();
    switch (lower(isa, supported)) {
    case Isa::Avx2: return avx2_table();
    case Isa::Sse2: return sse2_table();
    default: return scalar_table();
    }
}

Isa best_isa(bool allow_sse, bool allow_sse2)
{
    if (!allow_sse && !allow_sse2)
        return Isa::Scalar;
    return lower(supported_isa(), environment_cap());
}

}  // namespace zv::pixel
