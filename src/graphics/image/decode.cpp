// Picks the decoder by the file's kind (never by its name: packed images
// keep their name but may carry ZCG content), and writes 24-bit bitmaps.
#include "graphics/image/decoder_common.h"

namespace zv {

using namespace image_detail;

namespace {

uint32_t get_u32_be(const char* p)
{
    const auto* q = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
}

// PSD files are recognised and refused; their size goes into the detail.
Error refuse_psd(std::string_view data)
{
    std::string detail = "PSD images are not supported";
    if (data.size() >= 22)
        detail += " (" + std::to_string(get_u32_be(data.data() + 18)) + "x" +
                  std::to_string(get_u32_be(data.data() + 14)) + ")";
    return Error::coded(ERROR_PSD_UNSUPPORTED, detail);
}

}  // namespace

Status decode_image(FileKind kind, std::string_view data, PixelImage& out, const DecodeContext& context)
{
    if (context.notices)
        *context.notices = DecodeNotices();
    out.has_alpha = false;
    switch (kind) {
    case FileKind::Bmp:
        return decode_bmp(data, out);
    case FileKind::Png:
        return decode_png(data, out, context);
    case FileKind::Jpeg:
        return decode_jpeg(data, out);
    case FileKind::Gif:
        return decode_gif(data, out);
    case FileKind::Zcg:
        return decode_zcg(data, out, context);
    case FileKind::Psd:
        return refuse_psd(data);
    default:
        // Sound files, PSB (which the E-mote host loads before it gets here)
        // and unknown kinds: the caller reports the script and file names.
        return Error::coded(ERROR_UNKNOWN_FILE_KIND, std::string("no image decoder for kind ") + kind_name(kind));
    }
}

bool encode_bmp(const PixelImage& image, Bytes& out)
{
    if (!image.pixels || image.width < 1 || image.height < 1)
        return false;
    const size_t stride = (size_t(image.width) * 3 + 3) / 4 * 4;
    const size_t data_size = stride * size_t(image.height);
    if (data_size > UINT32_MAX - 54)
        return false;
    out.clear();
    out.reserve(54 + data_size);
    out += "BM";
    put_u32(out, uint32_t(data_size + 54));
    put_u32(out, 0);
    put_u32(out, 54);
    put_u32(out, 40);
    put_u32(out, uint32_t(image.width));
    put_u32(out, uint32_t(image.height));
    put_u16(out, 1);
    put_u16(out, 24);
    for (int i = 0; i < 6; ++i)
        put_u32(out, 0);
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* src = image.row(y);
        const size_t row_start = out.size();
        for (int32_t x = 0; x < image.width; ++x, src += 4)
            out.append(reinterpret_cast<const char*>(src), 3);
        out.append(stride - (out.size() - row_start), '\0');
    }
    return true;
}

}  // namespace zv
