// How the per-instruction-set operation tables are filled. The scalar table
// is complete; the vector forms replace the entries they speed up and call
// the scalar form for the pixels at the end of a row.
#pragma once

#include "graphics/pixel/pixel_ops.h"

namespace zv::pixel {

void fill_scalar_ops(PixelOps& ops);
// These start from a copy of the scalar table.
void fill_sse2_ops(PixelOps& ops);
void fill_avx2_ops(PixelOps& ops);

bool cpu_has_avx2();

// The scalar table, which the vector forms call for the ends of rows.
const PixelOps& scalar_table();

}  // namespace zv::pixel
