// Writes the seed corpora of the fuzz targets from the writer library, so no
// opaque binary seeds need to live in the repository.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "zvwriter/writer.h"

namespace w = zv::writer;

namespace {

void seed(const std::string& dir, const std::string& name, char selector, const std::string& body)
{
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary) << selector << body;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_ROOT\n");
        return 2;
    }
    std::string root = argv[1];
    ::mkdir(root.c_str(), 0755);
    std::string dir = root + "/project_files";
    w::Project p;
    p.commands = {{"end", {}}, {"wait", {{"frames", 0, 1}}}};
    p.error_texts = {{105000, "version"}};
    p.scripts = {{0, "a.zvs", 0, {}}, {1, "b.zvs", 1, {}}};
    p.labels = {{"SYSTEM_START", 0, 0}, {"x", 1, 1}};
    w::Declaration d;
    d.type = 3;
    d.dimensions = {2, 2};
    d.string_code = w::string_literal("s");
    p.declarations = {d};
    seed(dir, "config", 0, w::write_config(p.config));
    seed(dir, "errors", 1, w::write_error_texts(p.error_texts));
    seed(dir, "commands", 2, w::write_command_table(p.commands, p.c_error_texts, p.keymap));
    seed(dir, "count", 3, w::write_variable_count(481, 1200, 0));
    seed(dir, "scripts", 4, w::write_script_list(p.scripts));
    seed(dir, "declarations", 5, w::write_declarations(p.declarations));
    seed(dir, "labels", 6, w::write_labels(p.labels));
    return 0;
}
