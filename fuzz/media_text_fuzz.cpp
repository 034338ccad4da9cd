// Fuzzes the media room's readers of outside bytes: the MPEG kind test of a
// file's first bytes and the E-mote variable list text, applied to a player
// of the stand-in driver and read back. Nothing may crash, the kind is one
// of the three answers, and the list read back stays within its buffer
// and names only the variables it came from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int kind = zv::mpeg_kind(bytes);
    if (kind != 1 && kind != 2 && kind != 255) {
        std::fprintf(stderr, "MPEG kind %d\n", kind);
        std::abort();
    }
    auto driver = zv::create_stand_in_emote_driver();
    const zv::EmotePlayerHandle player = driver->open_player("psb");
    zv::apply_emote_variable_list(*driver, player, bytes);
    const std::string list = zv::emote_variable_list(*driver, player);
    if (list.size() > 4095) {
        std::fprintf(stderr, "variable list of %zu bytes\n", list.size());
        std::abort();
    }
    // Read back, the list names only variables the player already has.
    const int count = driver->variable_count(player);
    zv::apply_emote_variable_list(*driver, player, list);
    if (driver->variable_count(player) != count) {
        std::fprintf(stderr, "the list read back named new variables\n");
        std::abort();
    }
    return 0;
}
