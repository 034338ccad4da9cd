// What the sound sources' files share inside the room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/source.h"

namespace zv::sound_detail {

// Steps shared by both seeks: a position past the end becomes 10 ms before
// it, a negative one queues that much silence (whole blocks) and starts at
// 0; decoded_bytes follows the requested position. Returns the position
// to seek the decoder to, never negative.
int64_t start_position(SoundSource& source, int64_t ms);

void seek_wav(SoundSource& source, int64_t ms);
Status seek_ogg(SoundSource& source, int64_t ms, OggStream* open);
Result<std::size_t> read_ogg(SoundSource& source, uint8_t* destination, std::size_t max_bytes, OggStream* open);

// The output takes 8-bit or 16-bit PCM in one or two channels.
bool output_accepts(const PcmFormat& format);

}  // namespace zv::sound_detail
