// zvtool: the companion tool for authors, translators and tests.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/version.h"

// Chooses a subcommand by the first argument and hands it the arguments that follow; each handler
// returns the process exit status. When started under the name ZVCom, in any letter case and with
// an optional .exe, it runs the compiler link at once. With no arguments the usage goes to stderr
// with status 2, while help or --help prints it to stdout with status 0. The version command is
// handled here. The archive commands are tried last, and a name no handler takes prints the usage
// with status 2.
int run_command_table(int argc, char** argv);  // command_table_cmd.cpp
int compile_command(int argc, char** argv);    // compile_cmd.cpp
int disasm_command(int argc, char** argv);     // disasm_cmd.cpp
int text_command(int argc, char** argv);       // text_cmds.cpp
// This handler takes the command name as well, since it serves several commands, and a negative
// result means it did not recognise the name.
int run_archive_command(const std::string& command, int argc, char** argv);  // archive_cmds.cpp
int compiler_link_command(int argc, char** argv);  // compiler_link_cmd.cpp
int frame_set_command(int argc, char** argv);      // frame_set_cmd.cpp
int save_dump_command(int argc, char** argv);      // save_dump_cmd.cpp
int settings_command(int argc, char** argv);       // settings_cmd.cpp
int registry_command(int argc, char** argv);       // registry_cmd.cpp
int errors_command(int argc, char** argv);         // errors_cmd.cpp

namespace {

// Prints the command summary to the given stream, so that help goes to stdout and usage errors go
// to stderr.
void usage(std::FILE* out)
{
    std::fputs("usage: zvtool COMMAND [arguments]\n"
               "\n"
               "commands:\n"
               "  version [--verbose]  print the version, revision and build type (--verbose: libraries too)\n"
               "  command-table -o FILE  write the default command table \"zvc.zbn\" (--markdown: reference)\n"
               "  compile SRC_DIR -o GAME_DIR  compile script sources into GAME_DIR/zvbin\n"
               "  disasm GAME_DIR [-o SRC_DIR]  compiled scripts as source that compiles back (--listing, --key HEX8)\n"
               "  text extract GAME_DIR [-o FILE.pot]  the texts a player reads, as a gettext template\n"
               "  text apply GAME_DIR LANG.po -o updateN.zpf  a translation as an update archive (--out-dir DIR,\n"
               "                               --closest)\n"
               "  text check GAME_DIR LANG.po  placeholders, control codes and lines that do not fit\n"
               "  pack DIR -o FILE.zpf         archive every file below DIR ([--store] [--no-recovery] [--version N] [-q])\n"
               "  list FILE.zpf [--json]       show an archive's entries\n"
               "  verify FILE.zpf              check every entry; exit 0 only when all read correctly\n"
               "  unpack FILE.zpf -o DIR       write the entries below DIR, names in UTF-8\n"
               "  bundle EXE ARCHIVE -o OUT    a single-file game: zarven with its archive ([--screen-saver])\n"
               "  frame-set -o OUT F.jpg[:MASK.jpg] ...  a frame set file from JPEG frames ([--values A,B,C])\n"
               "  save-dump FILE.sd [--json]   show a save file's blocks and their values\n"
               "  settings [--game DIR] [WORD=VALUE ...]  show or change zvcfg.dat and zvsfs.dat\n"
               "  registry import FILE.reg [-o FILE]  add a Windows registry export to zarven's registry file\n"
               "  errors [CODE] [--markdown]   every error code with its text (--markdown: docs/errors.md)\n"
               "  compiler-link --link-id ID  the compiler side of zarven's start-up link (run as ZVCom)\n"
               "  (archive commands take --name-table A:B,... and --script-key HEX8 like zarven)\n",
               out);
}

}  // namespace

int main(int argc, char** argv)
{
    // Copied or linked into a game's "system/ZVCom/", zvtool is the compiler
    // that zarven starts there.
    std::string self = std::filesystem::path(argv[0]).filename().string();
    // The name is lowercased so that ZVCom, zvcom and ZVCOM.EXE all match.
    for (char& c : self)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (self == "zvcom" || self == "zvcom.exe")
        return compiler_link_command(argc - 1, argv + 1);
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(argc < 2 ? stderr : stdout);
        // The exit status tells the two cases apart: 2 for a missing command and 0 when help is
        // asked for.
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "version" || command == "--version") {
        bool verbose = false;
        // Every argument after version must be --verbose. Repeats are allowed, and anything else
        // exits with status 2.
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--verbose") != 0) {
                std::fprintf(stderr, "zvtool version: unknown argument '%s'\n", argv[i]);
                return 2;
            }
            verbose = true;
        }
        // Library versions are gathered only for --verbose; otherwise the text gets an empty list.
        std::fputs(zv::version_text("zvtool", verbose ? zv::library_versions() : std::vector<std::string>{}).c_str(),
                   stdout);
        return 0;
    }
    if (command == "command-table")
        return run_command_table(argc - 2, argv + 2);
    if (command == "compile")
        return compile_command(argc - 2, argv + 2);
    if (command == "compiler-link")
        return compiler_link_command(argc - 2, argv + 2);
    if (command == "frame-set")
        return frame_set_command(argc - 2, argv + 2);
    if (command == "save-dump")
        return save_dump_command(argc - 2, argv + 2);
    if (command == "settings")
        return settings_command(argc - 2, argv + 2);
    if (command == "registry")
        return registry_command(argc - 2, argv + 2);
    if (command == "disasm")
        return disasm_command(argc - 2, argv + 2);
    if (command == "text")
        return text_command(argc - 2, argv + 2);
    if (command == "errors")
        return errors_command(argc - 2, argv + 2);
    // This is tried after every named command, so those names never reach the archive handler.
    if (int rc = run_archive_command(command, argc - 2, argv + 2); rc >= 0)
        return rc;
    std::fprintf(stderr, "zvtool: unknown command '%s'\n", command.c_str());
    usage(stderr);
    return 2;
}
