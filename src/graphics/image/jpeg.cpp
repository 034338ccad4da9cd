// JPEG reading and writing through libjpeg(-turbo). Decoding asks the
// library for blue, green, red, alpha rows directly (greyscale included),
// so no conversion pass runs afterwards. Library errors longjmp back to the
// function that started the work; those functions keep only plain values
// alive between setjmp and the library calls.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/image/decoder_common.h"

namespace zv {

using namespace image_detail;

namespace {

// Memory the library may use for one image. The largest pictures need their
// output rows only, but a progressive file keeps all its coefficients; this
// bound keeps a hostile header from asking for gigabytes.
constexpr long MAX_LIBRARY_MEMORY = long(MAX_IMAGE_SIDE) * MAX_IMAGE_SIDE * 4 + (64L << 20);
// Real progressive files have a dozen scans; each scan of a hostile file
// walks the whole coefficient array again.
constexpr int MAX_SCANS = 1000;

struct ErrorHandler {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo)
{
    auto* handler = reinterpret_cast<ErrorHandler*>(cinfo->err);
    cinfo->err->format_message(cinfo, handler->message);
    std::longjmp(handler->jump, 1);
}

void no_output(j_common_ptr) {}

void init_error_handler(ErrorHandler& handler)
{
    jpeg_std_error(&handler.manager);
    handler.manager.error_exit = on_error;
    handler.manager.output_message = no_output;
    handler.message[0] = 0;
}

// The whole file is handed over at once: asking for more data, or skipping
// past the end, means the file is cut short.
void source_init(j_decompress_ptr) {}
boolean source_fill(j_decompress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}
void source_skip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    if (size_t(count) > cinfo->src->bytes_in_buffer)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    cinfo->src->next_input_byte += count;
    cinfo->src->bytes_in_buffer -= size_t(count);
}
void source_term(j_decompress_ptr) {}

enum class DecodeStatus { Ok, LibraryError, TooLarge, Components, NoMemory, TooManyScans };

void limit_scans(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > MAX_SCANS) {
        *static_cast<DecodeStatus*>(cinfo->client_data) = DecodeStatus::TooManyScans;
        ERREXIT(cinfo, JERR_NOT_COMPILED);  // ends the decode; the status says why
    }
}

struct DecodeJob {
    jpeg_decompress_struct cinfo;
    ErrorHandler error;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    PixelImage* out = nullptr;
    JDIMENSION width = 0, height = 0;
    DecodeStatus error_status = DecodeStatus::LibraryError;
};

DecodeStatus run_decode(DecodeJob& job, const uint8_t* data, size_t size)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    if (setjmp(job.error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return job.error_status;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &job.error_status;
    cinfo.mem->max_memory_to_use = MAX_LIBRARY_MEMORY;
    job.source.init_source = source_init;
    job.source.fill_input_buffer = source_fill;
    job.source.skip_input_data = source_skip;
    job.source.resync_to_restart = jpeg_resync_to_restart;
    job.source.term_source = source_term;
    job.source.next_input_byte = data;
    job.source.bytes_in_buffer = size;
    cinfo.src = &job.source;
    job.progress.progress_monitor = limit_scans;
    cinfo.progress = &job.progress;

    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.out_color_space != JCS_RGB && cinfo.out_color_space != JCS_GRAYSCALE) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Components;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(&cinfo);
    job.width = cinfo.output_width;
    job.height = cinfo.output_height;
    if (!side_ok(job.width) || !side_ok(job.height)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::TooLarge;
    }
    if (!job.out->allocate(int32_t(job.width), int32_t(job.height))) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::NoMemory;
    }
    job.out->has_alpha = false;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = job.out->row(int32_t(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return DecodeStatus::Ok;
}

struct EncodeJob {
    jpeg_compress_struct cinfo;
    ErrorHandler error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const PixelImage* image = nullptr;
    JSAMPROW rgb_row = nullptr;
};

bool run_encode(EncodeJob& job, int quality)
{
    jpeg_compress_struct& cinfo = job.cinfo;
    if (setjmp(job.error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.buffer, &job.size);
    cinfo.image_width = JDIMENSION(job.image->width);
    cinfo.image_height = JDIMENSION(job.image->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = job.image->row(int32_t(cinfo.next_scanline));
        uint8_t* dst = job.rgb_row;
        for (int32_t x = 0; x < job.image->width; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        jpeg_write_scanlines(&cinfo, &job.rgb_row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

Status decode_jpeg(std::string_view data, PixelImage& out)
{
    auto job = std::make_unique<DecodeJob>();
    std::memset(&job->cinfo, 0, sizeof job->cinfo);
    init_error_handler(job->error);
    job->cinfo.err = &job->error.manager;
    job->out = &out;
    switch (run_decode(*job, reinterpret_cast<const uint8_t*>(data.data()), data.size())) {
    case DecodeStatus::Ok:
        return Ok{};
    case DecodeStatus::TooLarge:
        return check_size(job->width, job->height);
    case DecodeStatus::NoMemory:
        return Error::coded(ERROR_NO_MEMORY_FOR_FILE, "no memory for the pixels");
    case DecodeStatus::Components:
        return Error::coded(ERROR_JPEG_DECODE, "JPEG colour space other than YCbCr, RGB or greyscale");
    case DecodeStatus::TooManyScans:
        return Error::coded(ERROR_JPEG_DECODE, "JPEG with more than " + std::to_string(MAX_SCANS) + " scans");
    case DecodeStatus::LibraryError:
        break;
    }
    return Error::coded(ERROR_JPEG_DECODE, std::string("JPEG rejected: ") + job->error.message);
}

bool encode_jpeg(const PixelImage& image, int quality, Bytes& out)
{
    if (!image.pixels || image.width < 1 || image.height < 1)
        return false;
    std::vector<uint8_t> rgb(size_t(image.width) * 3);
    auto job = std::make_unique<EncodeJob>();
    std::memset(&job->cinfo, 0, sizeof job->cinfo);
    init_error_handler(job->error);
    job->cinfo.err = &job->error.manager;
    job->image = &image;
    job->rgb_row = rgb.data();
    const bool ok = run_encode(*job, quality);
    if (ok)
        out.assign(reinterpret_cast<const char*>(job->buffer), job->size);
    std::free(job->buffer);
    return ok;
}

}  // namespace zv
