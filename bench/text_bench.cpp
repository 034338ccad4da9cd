// A full page of message text: 400 double-byte characters (20 lines of 20)
// drawn anti-aliased with a gradient over a cleared 440 x 440 layer through
// draw_character, with glyphs from the installed fonts. The baseline is the
// same page with the glyph cache switched off, so that every character is
// rendered by FreeType again; the cached page is measured against it.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>

#include "common/sjis.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "text/text.h"
#include "vm/vm.h"

using namespace zv;

namespace {

constexpr int COLUMNS = 20, ROWS = 20, SIZE = 22;

struct Page {
    std::unique_ptr<Platform> platform = create_headless_platform(false);
    Engine e{*platform};
    ObjectNode* layer = nullptr;
    std::vector<uint16_t> characters;

    Page()
    {
        e.displays[0].in_use = true;
        e.displays[0].width = 640;
        e.displays[0].height = 480;
        if (create_object_trees(e) != 0 || init_graphics(e) != 0)
            std::abort();
        init_text(e);
        layer = create_object(e, e.vm.trees.layers.root, "W0/page", false, 1);
        LayerRecord* r = attach_new_record(layer);
        if (!r || !r->image.allocate(COLUMNS * SIZE, ROWS * SIZE))
            std::abort();
        // A page of ordinary Japanese prose: kana and kanji, few repeats
        // within a line and many across the page, as dialogue has.
        const std::string text = utf8_to_sjis(
            "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
            "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで"
            "聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。この書生というのは時々我々を捕えて"
            "煮て食うという話である。しかしその当時は何という考もなかったから別段恐しいとも思わなかった。");
        for (size_t i = 0; i + 1 < text.size() && characters.size() < size_t(COLUMNS * ROWS); i += 2)
            characters.push_back(uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])));
        while (characters.size() < size_t(COLUMNS * ROWS))
            characters.push_back(characters[characters.size() % 97]);
    }

    // A page break clears the layer, then the page is drawn.
    void draw()
    {
        layer_pixels(layer)->clear();
        CharacterStyle s;
        s.size = s.height = SIZE;
        s.color_1 = 0xFFFFFF;
        s.color_2 = 0x80C0FF;
        s.gradient = 1;
        s.antialias = true;
        s.transparent = true;
        const int32_t family = e.text.message.style.family;
        for (int i = 0; i < COLUMNS * ROWS; ++i)
            draw_character(e, family, characters[size_t(i)], s, 0, (i % COLUMNS) * SIZE, (i / COLUMNS) * SIZE, layer);
    }
};

// Microseconds of processor time per character, the best of three rounds
// of `pages` pages (processor time, so that other work on a shared machine
// counts less).
double measure(Page& p, int pages)
{
    p.draw();  // warms the cache when it is on
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const std::clock_t start = std::clock();
        for (int k = 0; k < pages; ++k)
            p.draw();
        const double took = double(std::clock() - start) * 1e6 / CLOCKS_PER_SEC;
        best = std::min(best, took / (pages * COLUMNS * ROWS));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Page p;
    const FontFace& face = p.e.text.fonts.at(size_t(p.e.text.message.style.family));
    std::printf("text: a page of %d double-byte characters, %d px, anti-aliased, face \"%s\"\n", COLUMNS * ROWS, SIZE,
                sjis_to_utf8(face.name).c_str());
    p.e.text.cache.enabled = false;
    const double uncached = measure(p, std::max(1, pages / 5));
    p.e.text.cache.enabled = true;
    const double cached = measure(p, pages);
    std::printf("  uncached (baseline)  %8.2f us/char  %8.3f ms/page\n", uncached, uncached * COLUMNS * ROWS / 1000);
    std::printf("  cached               %8.2f us/char  %8.3f ms/page   %.1fx the baseline\n", cached,
                cached * COLUMNS * ROWS / 1000, uncached / cached);
    return 0;
}
