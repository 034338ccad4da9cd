// zvtool frame-set: builds a frame set file from JPEG frames and masks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/frame_set.h"
#include "platform/files.h"

namespace {

// Builds a frame set file from JPEG frames named on the command line, each optionally paired with
// a mask after a colon, plus three numbers from --values that default to zero. Each file is read
// whole into a FrameSource, and the list goes to build_frame_set, whose bytes are written to the
// -o path. Usage errors give status 2, and read or write errors give 1.
bool parse_values(const char* text, std::array<uint32_t, 3>& values)
{
    unsigned long a, b, c;
    char tail;
    // The trailing %c catches anything after the third number: "1,2,3" gives 3 conversions and
    // passes, while "1,2,3x" gives 4 and fails.
    if (std::sscanf(text, "%lu,%lu,%lu%c", &a, &b, &c, &tail) != 3)
        return false;
    values = {uint32_t(a), uint32_t(b), uint32_t(c)};
    return true;
}

bool read_part(const std::string& path, zv::Bytes& out)
{
    auto data = zv::read_whole_file(path);
    if (!data.ok()) {
        std::fprintf(stderr, "zvtool frame-set: cannot read %s\n", path.c_str());
        return false;
    }
    out = std::move(data.value());
    return true;
}

}  // namespace

// frame-set -o OUT FRAME.jpg[:MASK.jpg] ... [--values A,B,C]
int frame_set_command(int argc, char** argv)
{
    std::string output;
    std::array<uint32_t, 3> values{};
    std::vector<zv::FrameSource> frames;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--values" && i + 1 < argc) {
            if (!parse_values(argv[++i], values)) {
                std::fprintf(stderr, "zvtool frame-set: --values wants three numbers A,B,C\n");
                return 2;
            }
        } else {
            zv::FrameSource f;
            // With no colon, substr(0, npos) takes the whole argument as the frame, and no mask is
            // read.
            const auto colon = arg.find(':');
            if (!read_part(arg.substr(0, colon), f.colour))
                return 1;
            if (colon != std::string::npos && !read_part(arg.substr(colon + 1), f.mask))
                return 1;
            frames.push_back(std::move(f));
        }
    }
    if (output.empty() || frames.empty()) {
        std::fprintf(stderr, "usage: zvtool frame-set -o OUT FRAME.jpg[:MASK.jpg] ... [--values A,B,C]\n");
        return 2;
    }
    auto written = zv::write_whole_file(output, zv::build_frame_set(frames, values));
    if (!written.ok()) {
        std::fprintf(stderr, "zvtool frame-set: %s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}
