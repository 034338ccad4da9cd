// Fuzzes the settings files' parser: any bytes, of any length, give
// settings inside the ranges the engine relies on, and a start value stays
// whenever a word does not list the value it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "persist/persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zv::PersistedSettings s;
    zv::apply_engine_settings_file(s, bytes);
    zv::apply_save_folder_file(s, bytes);
    if (s.movie_backend < 0 || s.movie_backend > 1 || (s.max_workers != 1 && s.max_workers != 4))
        std::abort();
    if (s.scaling_setting < 0 || s.scaling_setting > 3 || s.present_level < 0 || s.present_level > 3)
        std::abort();
    if ((s.texture_bits == 16) != (s.texture_format == 26) || (s.texture_bits != 16 && s.texture_bits != 32))
        std::abort();
    if (s.texture_limit_large != 512 || s.texture_limit_small != 256)
        std::abort();
    if (s.save_folder_choice < 0 || s.save_folder_choice > 3)
        std::abort();
    if (zv::save_folder_for(s.save_folder_choice, "a", "d").back() != '\\')
        std::abort();
    return 0;
}
