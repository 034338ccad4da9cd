// zvtool: the companion tool for authors, translators and tests.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE* out)
{
    std::fputs("usage: zvtool COMMAND [arguments]\n"
               "\n"
               "commands:\n"
               "  version              print the version\n",
               out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "version" || command == "--version") {
        std::printf("zvtool %s\n", ZARVEN_VERSION);
        return 0;
    }
    std::fprintf(stderr, "zvtool: unknown command '%s'\n", command.c_str());
    usage(stderr);
    return 2;
}
