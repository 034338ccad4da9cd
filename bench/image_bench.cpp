// Image decode speed on a full-screen 1920 x 1080 picture, against a plain
// use of the same libraries in this process:
//   PNG:  our decoder against libpng's simplified API reading BGRA;
//   JPEG: our decoder (the library writes BGRA directly) against libjpeg
//         writing RGB rows followed by a conversion loop to BGRA.
// Prints the best time of several runs for each and the ratio ours/baseline.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "graphics/image/image.h"

using namespace zv;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int WIDTH = 1920, HEIGHT = 1080;

// Smooth gradients with a little noise, like a background picture.
PixelImage sample_picture()
{
    PixelImage image;
    image.allocate(WIDTH, HEIGHT);
    image.has_alpha = false;
    uint32_t noise = 1;
    for (int32_t y = 0; y < HEIGHT; ++y)
        for (int32_t x = 0; x < WIDTH; ++x) {
            noise = noise * 1103515245u + 12345u;
            const uint32_t n = noise >> 28;
            const uint32_t r = (x * 255 / WIDTH + n) & 0xFF, g = (y * 255 / HEIGHT + n) & 0xFF,
                           b = ((x + y) * 255 / (WIDTH + HEIGHT)) & 0xFF;
            image.set_pixel(x, y, 0xFF000000u | r << 16 | g << 8 | b);
        }
    return image;
}

double best_ms(int runs, const std::function<void()>& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

void baseline_png(const Bytes& file, std::vector<uint8_t>& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        std::abort();
    image.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        std::abort();
}

void baseline_jpeg(const Bytes& file, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    out.resize(size_t(c.output_width) * c.output_height * 4);
    std::vector<uint8_t> rgb(size_t(c.output_width) * 3);
    while (c.output_scanline < c.output_height) {
        uint8_t* dst = out.data() + size_t(c.output_scanline) * c.output_width * 4;
        JSAMPROW row = rgb.data();
        jpeg_read_scanlines(&c, &row, 1);
        for (size_t x = 0; x < c.output_width; ++x) {
            dst[x * 4 + 0] = rgb[x * 3 + 2];
            dst[x * 4 + 1] = rgb[x * 3 + 1];
            dst[x * 4 + 2] = rgb[x * 3 + 0];
            dst[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

void report(const char* what, double ours, double baseline, const char* baseline_name)
{
    std::printf("%-5s decode 1920x1080: ours %8.2f ms, %-34s %8.2f ms, ratio ours/baseline %.2f\n", what, ours,
                baseline_name, baseline, ours / baseline);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    PixelImage picture = sample_picture();
    Bytes png, jpeg;
    if (!encode_png(picture, 5, png) || !encode_jpeg(picture, 90, jpeg))
        return 1;

    PixelImage decoded;
    std::vector<uint8_t> plain;
    // Warm up both paths once (page faults of the first buffers).
    if (!decode_png(png, decoded).ok() || !decode_jpeg(jpeg, decoded).ok())
        return 1;
    baseline_png(png, plain);
    baseline_jpeg(jpeg, plain);

    const double png_ours = best_ms(runs, [&] { (void)decode_png(png, decoded); });
    const double png_base = best_ms(runs, [&] { baseline_png(png, plain); });
    report("PNG", png_ours, png_base, "libpng simplified API (BGRA)");
    const double jpeg_ours = best_ms(runs, [&] { (void)decode_jpeg(jpeg, decoded); });
    const double jpeg_base = best_ms(runs, [&] { baseline_jpeg(jpeg, plain); });
    report("JPEG", jpeg_ours, jpeg_base, "libjpeg RGB + conversion loop");
    return 0;
}
