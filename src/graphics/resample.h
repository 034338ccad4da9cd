// Resampling and rotation of pictures, without layers: the five resize
// methods from a source rectangle in hundredths of a pixel and the
// rotation about the centre. Internal to the graphics room (resize_layer
// and rotate_layer put them to work on layers); its tests include it.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/graphics.h"

namespace zv {

// A picture read by a resampler: rows of width * 4 bytes. A picture
// without pixels has width and height 0, so every sample falls outside it.
struct SourceView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// A picture written by a resampler: width x height pixels, packed rows.
struct TargetView {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// The source rectangle's corners and the output size, in hundredths of a
// pixel. The output size in pixels is width_h / 100 by height_h / 100.
struct ResizeRect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t width_h = 0, height_h = 0;
};

void build_bicubic_tables(BicubicTables& t);

// Output rows first_row up to end_row of each method; the row ranges of
// one resize may run on different threads.
void resize_nearest_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                         int32_t end_row);
void resize_bilinear_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                          int32_t end_row);
// The plain forms of the bilinear methods, the references of their vector
// forms.
void resize_bilinear_rows_scalar(const SourceView& src, const TargetView& dst, const ResizeRect& rect,
                                 int32_t first_row, int32_t end_row);
void resize_supersampled_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect,
                              int32_t first_row, int32_t end_row);
void resize_supersampled_rows_scalar(const SourceView& src, const TargetView& dst, const ResizeRect& rect,
                                     int32_t first_row, int32_t end_row);
void resize_bicubic(const SourceView& src, const TargetView& dst, const ResizeRect& rect, const BicubicTables& t);
// Scales the whole source to the target's size. False when the temporary
// picture could not be allocated (the target is then untouched).
bool resize_lanczos(const SourceView& src, const TargetView& dst);

// Rotation by `degrees` about the centre into a target of the source's
// size (a target of another size sees no source pixel). Method 11 clears
// the pixels without a source, method 12 leaves them.
void rotate_picture(const SourceView& src, const TargetView& dst, int64_t degrees, int method);

}  // namespace zv
