// Fuzzes opening and playing a movie from damaged bytes: the container is
// read through the decoder's own I/O over the bytes with bounded probing,
// and every picture and piece of sound it gives is decoded and converted.
// Nothing may crash or hang; the kind test of the first bytes is one of
// its three answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "media/media.h"
#include "media/movie_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int kind = zv::mpeg_kind(std::string_view(reinterpret_cast<const char*>(data), size));
    if (kind != 1 && kind != 2 && kind != 255) {
        std::fprintf(stderr, "MPEG kind %d\n", kind);
        std::abort();
    }
    std::string why;
    auto decoder = zv::MovieDecoder::open(zv::memory_movie_source(data, size), why);
    if (!decoder)
        return 0;
    constexpr int W = 32, H = 24;
    if (!decoder->set_output(W, H))
        std::abort();
    std::vector<uint8_t> frame(size_t(W) * H * 4);
    std::vector<int16_t> pcm;
    double last = -1;
    // Bounded: a tiny input cannot hold more pieces than this.
    for (int i = 0; i < 4096; ++i) {
        double seconds = 0;
        const auto item = decoder->next(frame.data(), size_t(W) * 4, pcm, seconds, i % 3 != 2);
        if (item == zv::MovieDecoder::Item::End || item == zv::MovieDecoder::Item::Error)
            break;
        if (item == zv::MovieDecoder::Item::Video) {
            if (seconds < last) {
                std::fprintf(stderr, "frame times ran backwards: %f after %f\n", seconds, last);
                std::abort();
            }
            last = seconds;
        }
        if (pcm.size() % 2 != 0)
            std::abort();
        pcm.clear();
    }
    return 0;
}
