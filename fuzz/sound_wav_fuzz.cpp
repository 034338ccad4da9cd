// Fuzzes the WAV source: any bytes prepare or fail with an error number;
// a prepared source's PCM lies inside its data, and seeking and reading
// it anywhere stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zv::SoundSource s;
    s.kind = zv::SoundKind::Wav;
    const zv::Status status = zv::load_source(s, 1, std::vector<uint8_t>(data, data + size));
    if (!status.ok()) {
        if (status.error().code <= 0)
            std::abort();
        return 0;
    }
    const uint8_t* begin = s.file_data.data();
    if (s.pcm_data < begin || s.pcm_data + s.pcm_size > begin + s.file_data.size() || s.format.block_size == 0 ||
        s.pcm_size % s.format.block_size != 0)
        std::abort();
    uint8_t buffer[4096];
    for (int64_t ms : {int64_t{-30}, int64_t{0}, s.length_ms / 2, s.length_ms, s.length_ms + 5}) {
        if (!zv::seek_source(s, ms).ok() || s.source_pos < 0 || s.source_pos > s.pcm_size)
            std::abort();
        for (int i = 0; i < 4; ++i) {
            auto got = zv::read_source(s, buffer, sizeof buffer);
            if (!got.ok() || *got > sizeof buffer)
                std::abort();
        }
    }
    return 0;
}
