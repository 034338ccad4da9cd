// Lookup tables of the row operations, built once on first use and shared
// read-only by every thread afterwards.
#pragma once

#include <cstdint>

#include "graphics/pixel/pixel_ops.h"

namespace zv::pixel {

struct Tables {
    // trunc(i * (j - 255) / 256) and trunc(i * (j - 255) / 255), i 0..256, j 0..511.
    int16_t p256[257][512];
    int16_t p255[257][512];
    // trunc(i * j / 255).
    uint8_t product[256][256];
    // trunc(k * 256 / c) for c 1..255; row 0 is all 0.
    uint16_t reciprocal[256][256];
    // min(n, 255) and max(n - 255, 0), n 0..510.
    uint8_t saturating_sum[511];
    uint8_t excess[511];
    // f(s, d) of every blend mode, indexed [mode][s][d]. Modes 0 to 2 are
    // kept too so that the generic operations treat every mode alike.
    uint8_t mode[BLEND_MODE_COUNT][256][256];
    // The sharpened bilinear fraction: clamp(trunc((f - 128) * 1.25 + 128), 0, 255).
    uint8_t sharpened[256];
};

const Tables& tables();

// The mode function computed directly (the tables are filled from it).
int mode_function(int mode, int s, int d);

// Soft light's weight 16384 - sqrt(256 - d) * (768 - 8d), truncated, for a
// destination byte d of at most 32 under a source byte of 128 or more.
int soft_light_near_weight(int d);

}  // namespace zv::pixel
