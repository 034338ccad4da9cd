// Paints the demo game's pictures and writes them as PNG files into the
// game folder, so the demo carries no opaque binaries: a sky-and-hill
// background, a character with a soft transparent edge, and a glow that the
// demo lays over the scene with the screen blend mode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/image/image.h"
#include "platform/files.h"

namespace {

using zv::PixelImage;

uint32_t bgra(int r, int g, int b, int a)
{
    auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return c(b) | c(g) << 8 | c(r) << 16 | c(a) << 24;
}

PixelImage background(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sky from deep blue at the top to pale near the horizon; a hill
            // whose outline is a gentle sine.
            const double hill = h * 0.70 + std::sin(x / double(w) * 6.2832) * h * 0.06;
            if (y < hill) {
                const double t = y / hill;
                img.set_pixel(x, y, bgra(int(40 + 150 * t), int(70 + 140 * t), int(160 + 80 * t), 255));
            } else {
                const double t = (y - hill) / (h - hill + 1);
                img.set_pixel(x, y, bgra(int(60 - 30 * t), int(150 - 60 * t), int(70 - 30 * t), 255));
            }
        }
    return img;
}

// A round figure: head and body as two discs with a soft edge of alpha.
PixelImage character(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    img.has_alpha = true;
    auto disc = [](double dx, double dy, double r) { return r - std::sqrt(dx * dx + dy * dy); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double head = disc(x - w / 2.0, y - h * 0.22, w * 0.22);
            const double body = disc((x - w / 2.0) * 0.8, y - h * 0.68, w * 0.36);
            const double inside = std::max(head, body);
            const int alpha = int(std::clamp(inside * 64.0, 0.0, 255.0));
            if (head >= body)
                img.set_pixel(x, y, bgra(250, 214, 180, alpha));
            else
                img.set_pixel(x, y, bgra(200, 60, 90, alpha));
        }
    return img;
}

// A warm radial glow on black: with the screen blend mode black changes
// nothing and the centre brightens what lies beneath.
PixelImage glow(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
            const double t = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy));
            img.set_pixel(x, y, bgra(int(255 * t), int(190 * t), int(90 * t), 255));
        }
    return img;
}

// The rule of the wipe into the flashback: grey rising from the top left
// to the bottom right; the brightest rule pixels show first, so the wipe
// sweeps in diagonally from the bottom right.
PixelImage rule(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = (x + y) * 255 / (w + h - 2);
            img.set_pixel(x, y, bgra(v, v, v, 255));
        }
    return img;
}

bool save(PixelImage img, const std::string& path)
{
    zv::Bytes png;
    if (!zv::encode_png(img, 6, png))
        return false;
    auto written = zv::write_whole_file(path, png);
    if (!written.ok())
        std::fprintf(stderr, "make_art: %s\n", written.error().message.c_str());
    return written.ok();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_art GAME_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = save(background(640, 480), dir + "/bg.png") && save(character(200, 300), dir + "/chara.png") &&
                    save(glow(320, 320), dir + "/glow.png") && save(rule(640, 480), dir + "/rule.png");
    return ok ? 0 : 1;
}
