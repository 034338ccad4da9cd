// Fuzzes the ZCG decoder: any bytes decode or fail cleanly, and inflating
// the two parts as two jobs gives the same result as inflating them in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zv::PixelImage one, two;
    zv::DecodeNotices notices_one, notices_two;
    zv::DecodeContext alone;
    alone.notices = &notices_one;
    const zv::Status status_one = zv::decode_zcg(bytes, one, alone);
    zv::DecodeContext jobs;
    jobs.notices = &notices_two;
    // The second job runs first, so an order dependence between the parts
    // would show.
    jobs.run_two = [](std::function<void()> a, std::function<void()> b) {
        b();
        a();
    };
    const zv::Status status_two = zv::decode_zcg(bytes, two, jobs);
    zv::fuzz::check_decode(status_one, one, notices_one);
    zv::fuzz::check_decode(status_two, two, notices_two);
    if (status_one.ok() != status_two.ok())
        std::abort();
    if (status_one.ok() && std::memcmp(one.pixels.data(), two.pixels.data(), one.pitch() * size_t(one.height)) != 0)
        std::abort();
    return 0;
}
