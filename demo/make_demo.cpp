// Writes the demo game's compiled project. Built and run at build time, so
// the demo always matches the engine it ships with.
#include <cstdio>

#include "common/sjis.h"
#include "zvwriter/writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo GAME_FOLDER\n");
        return 2;
    }
    zv::writer::Project p;
    p.config.width = 800;
    p.config.height = 600;
    p.config.title = zv::utf8_to_sjis("zarven デモ");
    p.commands = {{"end", {}}};
    p.scripts = {{0, "demo.zvs", 0, {}}};
    p.labels = {{"SYSTEM_START", 0, 0}};
    auto written = zv::writer::write_project(argv[1], p);
    if (!written.ok()) {
        std::fprintf(stderr, "make_demo: %s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}
