// Paints the sample game's pictures and writes them as PNG files into the
// game folder, so the game carries no opaque binaries: a hillside by day and
// by night, Hanako with a soft transparent edge, a warm glow that the title
// screen lays over the night sky with the screen blend mode, and the rule
// picture of the wipe from day to night.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

double hill_line(int x, int w, int h) { return h * 0.70 + std::sin(x / double(w) * 6.2832) * h * 0.06; }

// Day: sky from deep blue at the top to pale near the horizon, two soft
// clouds, and a green hill whose outline is a gentle sine.
PixelImage day(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    auto cloud = [](double dx, double dy) { return std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy * 6.0)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double hill = hill_line(x, w, h);
            if (y < hill) {
                const double t = y / hill;
                const double c = std::max(cloud((x - 170) / 110.0, (y - 90) / 110.0),
                                          cloud((x - 470) / 140.0, (y - 150) / 140.0));
                const double k = std::min(1.0, c * 2.0);
                const double r = 40 + 150 * t, g = 70 + 140 * t, b = 160 + 80 * t;
                img.set_pixel(x, y, bgra(int(r + (255 - r) * k), int(g + (250 - g) * k), int(b + (255 - b) * k), 255));
            } else {
                const double t = (y - hill) / (h - hill + 1);
                img.set_pixel(x, y, bgra(int(60 - 30 * t), int(150 - 60 * t), int(70 - 30 * t), 255));
            }
        }
    return img;
}

// Night: a navy sky paling to violet at the horizon, stars placed by a
// fixed hash (the same sky at every build), a moon, and the hill dark.
PixelImage night(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double hill = hill_line(x, w, h);
            if (y < hill) {
                const double t = y / hill;
                int r = int(10 + 60 * t), g = int(14 + 30 * t), b = int(48 + 70 * t);
                uint32_t hash = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
                hash ^= hash >> 13;
                hash *= 0x5bd1e995u;
                hash ^= hash >> 15;
                if (hash % 400 == 0) {
                    const int star = 140 + int(hash >> 24) % 116;
                    r = g = b = star;
                }
                const double moon = std::hypot(x - 510.0, y - 90.0);
                if (moon < 34)
                    r = 250, g = 240, b = 200;
                else if (moon < 60)
                    r += int((60 - moon) * 2), g += int((60 - moon) * 2), b += int((60 - moon) * 1.5);
                img.set_pixel(x, y, bgra(r, g, b, 255));
            } else {
                const double t = (y - hill) / (h - hill + 1);
                img.set_pixel(x, y, bgra(int(16 - 8 * t), int(40 - 16 * t), int(34 - 10 * t), 255));
            }
        }
    return img;
}

// Hanako: head and body as two discs with a soft edge of alpha, dark hair
// over the top of the head, two eyes and a red dress.
PixelImage character(int w, int h)
{
    PixelImage img;
    img.allocate(w, h);
    img.has_alpha = true;
    auto disc = [](double dx, double dy, double r) { return r - std::sqrt(dx * dx + dy * dy); };
    const double cx = w / 2.0, head_y = h * 0.22, head_r = w * 0.22;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double head = disc(x - cx, y - head_y, head_r);
            const double hair = disc(x - cx, (y - head_y + head_r * 0.25) * 1.1, head_r * 1.12);
            const double body = disc((x - cx) * 0.8, y - h * 0.68, w * 0.36);
            const double inside = std::max({head, body, hair});
            const int alpha = int(std::clamp(inside * 64.0, 0.0, 255.0));
            const bool eye = std::hypot(std::abs(x - cx) - head_r * 0.38, y - head_y - head_r * 0.15) < head_r * 0.1;
            uint32_t colour;
            if (head >= body && head > 0 && (y > head_y - head_r * 0.35 || head > hair - 2))
                colour = eye ? bgra(40, 30, 60, alpha) : bgra(250, 214, 180, alpha);
            else if (hair >= body)
                colour = bgra(70, 40, 30, alpha);
            else
                colour = bgra(200, 60, 90, alpha);
            img.set_pixel(x, y, colour);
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

// The rule of the wipe from day to night: grey rising from the top left to
// the bottom right; the brightest rule pixels show first, so the wipe sweeps
// in diagonally from the bottom right.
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
    const bool ok = save(day(640, 480), dir + "/bg_day.png") && save(night(640, 480), dir + "/bg_night.png") &&
                    save(character(200, 300), dir + "/chara.png") && save(glow(320, 320), dir + "/glow.png") &&
                    save(rule(640, 480), dir + "/rule.png");
    return ok ? 0 : 1;
}
