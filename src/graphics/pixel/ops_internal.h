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

// The bilinear scaler's scalar form (scale_bilinear_rows uses SSE2 where
// the processor has it), kept for comparing the two.
void scale_bilinear_rows_scalar(const ScaleJob& job, int32_t first_row, int32_t end_row);

// The scalar table, which the vector forms call for the ends of rows.
const PixelOps& scalar_table();

}  // namespace zv::pixel
