// PNG reading and writing through libpng. The library reports errors by
// longjmp, so every call that can fail runs inside a small function whose
// only locals between setjmp and the calls are plain values: no C++ object
// with a destructor is skipped by the jump.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/image/decoder_common.h"

namespace zv {

using namespace image_detail;

namespace {

constexpr double SCREEN_GAMMA = 2.2;

// What the error and read callbacks share with the decoder.
struct PngIo {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    Bytes* output = nullptr;
    char message[200] = {};
};

void on_error(png_structp png, png_const_charp message)
{
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep dest, size_t length)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (length > io->size - io->position)
        png_error(png, "file ends inside the image");
    std::memcpy(dest, io->data + io->position, length);
    io->position += length;
}

void write_to_memory(png_structp png, png_bytep src, size_t length)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    io->output->append(reinterpret_cast<const char*>(src), length);
}

void flush_nothing(png_structp) {}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colour_type = 0;
};

// Reads the header and sets up the transformations that give 8-bit BGRA
// rows. False after a library error (the message is in io).
bool read_header_and_transform(png_structp png, png_infop info, PngHeader& header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    int bit_depth = 0, interlace = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &bit_depth, &header.colour_type, &interlace, nullptr,
                 nullptr);
    if (header.width > png_uint_32(MAX_IMAGE_SIDE) || header.height > png_uint_32(MAX_IMAGE_SIDE))
        return true;  // the caller refuses the size before anything is read

    // Palette, grey below 8 bits and tRNS become full channels; 16-bit
    // channels lose their low byte; grey becomes RGB; B and R swap places.
    png_set_expand(png);
    png_set_strip_16(png);
    const int type = header.colour_type;
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    double file_gamma = 0;
    if (png_get_gAMA(png, info, &file_gamma))
        png_set_gamma(png, SCREEN_GAMMA, file_gamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

size_t transformed_row_bytes(png_structp png, png_infop info) { return png_get_rowbytes(png, info); }

bool read_rows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

bool write_image(png_structp png, png_infop info, const PixelImage& image, int level, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_gAMA(png, info, 1.0 / SCREEN_GAMMA);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

Status decode_png(std::string_view data, PixelImage& out, const DecodeContext& context)
{
    PngIo io;
    io.data = reinterpret_cast<const uint8_t*>(data.data());
    io.size = data.size();
    ReadStructs s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        return Error::coded(ERROR_PNG_DECODE, "the PNG library could not be set up");
    png_set_read_fn(s.png, &io, read_from_memory);
    // The library's own size limits would turn an oversized image into a
    // generic error; the decoder refuses it with its own report instead.
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

    PngHeader header;
    if (!read_header_and_transform(s.png, s.info, header))
        return Error::coded(ERROR_PNG_DECODE, std::string("PNG header rejected: ") + io.message);
    ZV_TRY(check_size(header.width, header.height));
    if (transformed_row_bytes(s.png, s.info) != size_t(header.width) * 4)
        return Error::coded(ERROR_PNG_DECODE, "unexpected row layout after the transformations");
    ZV_TRY(allocate_image(out, int32_t(header.width), int32_t(header.height)));
    out.has_alpha =
        header.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || header.colour_type == PNG_COLOR_TYPE_RGB_ALPHA;

    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = out.row(int32_t(y));
    if (!read_rows(s.png, s.info, rows.data()))
        return Error::coded(ERROR_PNG_DECODE, std::string("PNG data rejected: ") + io.message);
    if (context.quit && context.quit->load(std::memory_order_relaxed))
        return unreported("the engine is shutting down");
    return Ok{};
}

bool encode_png(PixelImage& image, int level, Bytes& out)
{
    if (!image.pixels || image.width < 1 || image.height < 1)
        return false;
    if (!image.has_alpha) {
        uint8_t* p = image.pixels.data();
        for (size_t i = 0, n = size_t(image.width) * size_t(image.height); i < n; ++i)
            p[i * 4 + 3] = 255;
    }
    PngIo io;
    io.output = &out;
    out.clear();
    WriteStructs s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        return false;
    png_set_write_fn(s.png, &io, write_to_memory, flush_nothing);
    std::vector<png_bytep> rows(size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        rows[size_t(y)] = image.row(y);
    return write_image(s.png, s.info, image, level, rows.data());
}

}  // namespace zv
