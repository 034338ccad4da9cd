// zvtool disasm GAME_DIR [SCRIPT] [--key HEX8]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"

int disasm_command(int argc, char** argv)
{
    std::string folder, script;
    uint8_t key[4] = {0x4A, 0x1C, 0x93, 0xE5};
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--key" && i + 1 < argc) {
            std::string hex = argv[++i];
            char* end = nullptr;
            unsigned long k = std::strtoul(hex.c_str(), &end, 16);
            if (hex.size() != 8 || *end != '\0') {
                std::fputs("zvtool disasm: --key needs 8 hexadecimal digits\n", stderr);
                return 2;
            }
            key[0] = uint8_t(k >> 24), key[1] = uint8_t(k >> 16), key[2] = uint8_t(k >> 8), key[3] = uint8_t(k);
        } else if (folder.empty()) {
            folder = a;
        } else if (script.empty()) {
            script = a;
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fputs("usage: zvtool disasm GAME_DIR [SCRIPT] [--key HEX8]\n", stderr);
        return 2;
    }
    std::string text, error;
    if (!zv::compiler::disassemble_folder(folder, script, key, text, error)) {
        std::fprintf(stderr, "zvtool disasm: %s\n", error.c_str());
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}
