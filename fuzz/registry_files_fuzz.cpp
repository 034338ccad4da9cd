// Fuzzes the registry readers: a ".reg" export and the registry file. Any
// bytes give a registry or an error; every value read survives being
// written as a registry file and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persist/registry.h"

namespace {

void check_round_trip(const zv::Registry& r)
{
    const auto again = zv::parse_registry_ini(zv::registry_ini_text(r));
    if (!again.ok())
        std::abort();
    for (const auto& key : r.keys())
        for (const auto& value : key.values) {
            if (!zv::registry_ini_can_hold(key.path, value.name))
                continue;
            // Line breaks become spaces, and leading spaces go with the '='.
            std::string expected = value.data;
            for (char& c : expected)
                if (c == '\r' || c == '\n')
                    c = ' ';
            expected.erase(0, expected.find_first_not_of(" \t") == std::string::npos
                                  ? expected.size()
                                  : expected.find_first_not_of(" \t"));
            const std::string* back = again.value().find(key.path, value.name);
            if (!back || *back != expected)
                std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto reg = zv::parse_reg_file(bytes); reg.ok())
        check_round_trip(reg.value());
    if (auto ini = zv::parse_registry_ini(bytes); ini.ok())
        check_round_trip(ini.value());
    return 0;
}
