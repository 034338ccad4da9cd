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
    zv::ImageFailure failure_one, failure_two;
    const bool ok_one = zv::decode_zcg(bytes, one, failure_one);
    zv::DecodeContext jobs;
    // The second job runs first, so an order dependence between the parts
    // would show.
    jobs.run_two = [](std::function<void()> a, std::function<void()> b) {
        b();
        a();
    };
    const bool ok_two = zv::decode_zcg(bytes, two, failure_two, jobs);
    zv::fuzz::check_decode(ok_one, one, failure_one);
    zv::fuzz::check_decode(ok_two, two, failure_two);
    if (ok_one != ok_two)
        std::abort();
    if (ok_one && std::memcmp(one.pixels.data(), two.pixels.data(), one.pitch() * size_t(one.height)) != 0)
        std::abort();
    return 0;
}
