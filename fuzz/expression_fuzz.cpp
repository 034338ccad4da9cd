// Fuzzes the expression evaluator. The first byte picks the expression
// type, the result kind and the declaration or load mode; the rest is the
// expression code, run against an engine with a few variables.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/engine.h"
#include "vm/vm.h"

namespace {

struct Harness {
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::unique_ptr<zv::Platform> platform = zv::create_headless_platform(false, sink);
    zv::Engine e{*platform};

    void declare(uint32_t v, int type, std::initializer_list<uint32_t> dims)
    {
        zv::VariableRecord& r = e.vm.variables[v];
        r.dimension_count = uint8_t(dims.size());
        size_t k = 0;
        for (uint32_t d : dims)
            r.dimensions[k++] = d;
        if (type == zv::VARIABLE_INTEGER)
            zv::fill_integer_variable(e, v, 7);
        else if (type == zv::VARIABLE_REAL)
            zv::fill_real_variable(e, v, 2.5);
        else
            zv::fill_string_variable(e, v, "text");
    }

    Harness()
    {
        e.vm.variables.resize(1100);
        declare(1000, zv::VARIABLE_INTEGER, {});
        declare(1001, zv::VARIABLE_REAL, {4});
        declare(1002, zv::VARIABLE_STRING, {2, 3});
        declare(1003, zv::VARIABLE_INTEGER, {3, 4, 5});
        declare(12, zv::VARIABLE_STRING, {9});
        declare(50, zv::VARIABLE_INTEGER, {});
        declare(51, zv::VARIABLE_REAL, {});
        declare(70, zv::VARIABLE_INTEGER, {});
        // 1010 stays empty: declared by the compiler, never created.
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness h;
    if (size < 1)
        return 0;
    std::string_view code(reinterpret_cast<const char*>(data + 1), size - 1);
    int type = (data[0] & 7) % 5;  // 0 is not a valid type and must be refused
    zv::set_load_mode(h.e, (data[0] & 0x40) != 0);
    switch ((data[0] >> 3) & 7) {
    case 0:
        zv::evaluate_integer(h.e, type, code);
        break;
    case 1:
        zv::evaluate_real(h.e, type, code);
        break;
    case 2: {
        static char out[zv::EVALUATOR_STRING_SIZE];
        zv::evaluate_string(h.e, type, out, code);
        break;
    }
    case 3:
        zv::evaluate_for_declaration(h.e, type, code);
        (void)zv::dimension_list(h.e);
        break;
    default:
        zv::evaluate_string_view(h.e, type, code);
        break;
    }
    zv::set_load_mode(h.e, false);
    return 0;
}
