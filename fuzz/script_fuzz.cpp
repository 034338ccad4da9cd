// Fuzzes script loading: the header and region checks, then every argument
// record's code span as the scheduler will use it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/script_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t key[4] = {0x4A, 0x1C, 0x93, 0xE5};
    zv::LoadedScript s;
    if (zv::parse_script_file(std::string(reinterpret_cast<const char*>(data), size), key, s) != 0)
        return 0;
    size_t sum = 0;
    for (int32_t i = 0; i < s.instruction_count; ++i) {
        sum += s.line(i);
        for (int k = 0; k < s.argument_counts[size_t(i)]; ++k) {
            std::string_view code = s.argument_code(s.argument(i, k));
            for (char c : code)
                sum += uint8_t(c);
        }
    }
    return sum == 1 ? 0 : 0;
}
