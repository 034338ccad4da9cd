// Fuzzes opening an Ogg Vorbis source: any bytes prepare or fail with an
// error number; a prepared stream seeks and decodes a few reads cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zv::SoundSource s;
    s.kind = zv::SoundKind::Ogg;
    const zv::Status status = zv::load_source(s, 1, std::vector<uint8_t>(data, data + size));
    if (!status.ok()) {
        if (status.error().code <= 0)
            std::abort();
        return 0;
    }
    if (s.format.block_size == 0 || s.bytes_per_second == 0)
        std::abort();
    if (!zv::seek_source(s, s.length_ms / 3).ok())
        return 0;
    auto stream = zv::OggStream::open_for_fill(s);
    if (!stream.ok())
        return 0;
    uint8_t buffer[4096];
    for (int i = 0; i < 16; ++i) {
        auto got = zv::read_source(s, buffer, sizeof buffer, &*stream);
        if (!got.ok() || *got == 0)
            break;
        if (*got > sizeof buffer)
            std::abort();
    }
    stream->note_position(s);
    return 0;
}
