// zvtool text extract | apply | check: translations of a compiled game
// through gettext PO files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/translation.h"
#include "zvwriter/pack_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace zv::compiler;

// Printed to stderr whenever the arguments do not fit a subcommand, and each such exit returns 2.
// Failures after the arguments were accepted return 1 instead.
constexpr const char* USAGE =
    "usage: zvtool text extract GAME_DIR [-o FILE.pot]\n"
    "       zvtool text apply GAME_DIR LANG.po (-o updateN.zpf | --out-dir DIR) [--closest]\n"
    "       zvtool text check GAME_DIR LANG.po\n"
    "       (each takes --key HEX8 for another script key)\n";

// Holds everything parse collects. parse accepts any mix of these fields, and each subcommand
// rejects the ones it does not use. key holds the four script key bytes passed to load_game_text,
// and --key replaces all four at once.
struct Options {
    std::string game, po, output, out_dir;
    bool closest = false;
    std::array<uint8_t, 4> key = {0x4A, 0x1C, 0x93, 0xE5};
};

// argv here starts after the subcommand name. The first bare argument becomes game, the second
// becomes po, and a third fails. A flag given as the last argument, with its value missing, falls
// through to the leading-dash branch and fails. The result is false when no game directory was
// given.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            o.output = argv[++i];
        } else if (a == "--out-dir" && i + 1 < argc) {
            o.out_dir = argv[++i];
        } else if (a == "--closest") {
            o.closest = true;
        } else if (a == "--key" && i + 1 < argc) {
            std::string hex = argv[++i];
            char* end = nullptr;
            unsigned long k = std::strtoul(hex.c_str(), &end, 16);
            // Only exactly eight characters that strtoul reads to the end pass this check. For
            // example, "0A0B0C0D" becomes the bytes 0x0A, 0x0B, 0x0C, 0x0D, with the most
            // significant byte first.
            if (hex.size() != 8 || *end != '\0')
                return false;
            o.key = {uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o.game.empty()) {
            o.game = a;
        } else if (o.po.empty()) {
            o.po = a;
        } else {
            return false;
        }
    }
    return !o.game.empty();
}

// Reads the whole file in binary mode and returns false only when it cannot be opened.
bool read_whole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Creates the parent directories first. Their error code is not checked here: if they are missing,
// the open fails and the flush reports false.
bool write_whole(const fs::path& path, std::string_view data)
{
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out.flush());
}

// Loads the game text. When po is non-null, it also reads, size-checks and parses that PO file,
// and assigns *po only on success. A parse error is printed as the PO path followed directly by
// the parser's message.
bool load(const Options& o, GameText& game, PoFile* po, const char* command)
{
    std::string error;
    if (!load_game_text(o.game, o.key, game, error)) {
        std::fprintf(stderr, "zvtool text %s: %s\n", command, error.c_str());
        return false;
    }
    if (!po)
        return true;
    std::string text;
    if (!read_whole(o.po, text)) {
        std::fprintf(stderr, "zvtool text %s: cannot read %s\n", command, o.po.c_str());
        return false;
    }
    // The check runs on the text already read. The limit is shown in MiB by shifting it right by
    // 20.
    if (text.size() > PO_SIZE_LIMIT) {
        std::fprintf(stderr, "zvtool text %s: %s is larger than %zu MiB\n", command, o.po.c_str(), PO_SIZE_LIMIT >> 20);
        return false;
    }
    auto parsed = parse_po(text);
    if (!parsed) {
        std::fprintf(stderr, "%s:%s\n", o.po.c_str(), parsed.error().message.c_str());
        return false;
    }
    *po = std::move(*parsed);
    return true;
}

// A trailing separator leaves an empty filename after normalising, so the parent's name is used
// instead. For example, "games/castle/" gives "castle".
std::string folder_name(const std::string& game)
{
    fs::path p = fs::absolute(game).lexically_normal();
    std::string name = p.filename().string();
    return name.empty() ? p.parent_path().filename().string() : name;
}

int extract(const Options& o)
{
    GameText game;
    // extract takes no PO file, --out-dir or --closest. Its output goes to stdout when -o is
    // absent or "-".
    if (!o.po.empty() || !o.out_dir.empty() || o.closest) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!load(o, game, nullptr, "extract"))
        return 1;
    std::string pot = extract_template(game, folder_name(o.game));
    if (o.output.empty() || o.output == "-") {
        std::fwrite(pot.data(), 1, pot.size(), stdout);
        return 0;
    }
    if (!write_whole(o.output, pot)) {
        std::fprintf(stderr, "zvtool text extract: cannot write %s\n", o.output.c_str());
        return 1;
    }
    return 0;
}

// "update1.zpf" ... "update9.zpf", any letter case: the names the engine
// mounts last, a higher number over a lower one.
bool update_archive_name(const std::string& path)
{
    // The name is lowercased first, so "Update3.ZPF" passes. Only eleven characters can match, so
    // "update10.zpf" fails.
    std::string name = fs::path(path).filename().string();
    for (char& c : name)
        c = char(std::tolower(uint8_t(c)));
    return name.size() == 11 && name.compare(0, 6, "update") == 0 && name[6] >= '1' && name[6] <= '9' &&
           name.compare(7, 4, ".zpf") == 0;
}

int apply(const Options& o)
{
    // Exactly one destination is required: the comparison is true when -o and --out-dir are both
    // given or both absent. The archive name is checked before anything is loaded.
    if (o.po.empty() || o.output.empty() == o.out_dir.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!o.output.empty() && !update_archive_name(o.output)) {
        std::fprintf(stderr,
                     "zvtool text apply: %s: an update archive must be named update1.zpf ... update9.zpf (a "
                     "higher number wins over a lower one)\n",
                     o.output.c_str());
        return 2;
    }
    GameText game;
    PoFile po;
    if (!load(o, game, &po, "apply"))
        return 1;
    ApplyOptions options;
    options.closest = o.closest;
    ApplyResult r;
    // Fills r. Any error blocks writing, while warnings are printed and writing continues.
    apply_translation(game, po, options, r);
    for (const std::string& w : r.warnings)
        std::fprintf(stderr, "%s:%s (warning)\n", o.po.c_str(), w.c_str());
    for (const std::string& e : r.errors)
        std::fprintf(stderr, "%s:%s\n", o.po.c_str(), e.c_str());
    if (!r.errors.empty()) {
        std::fprintf(stderr, "zvtool text apply: %zu error(s); nothing written%s\n", r.errors.size(),
                     o.closest ? "" : " (--closest writes the closest Shift-JIS forms instead)");
        return 1;
    }
    if (r.changed.empty()) {
        std::fprintf(stderr, "zvtool text apply: %s has no translated entry for this game; nothing written\n",
                     o.po.c_str());
        return 1;
    }
    // True when at least one changed file is among the game's loose files. That rules out -o below
    // and changes the --out-dir message.
    bool loose = std::any_of(r.changed.begin(), r.changed.end(), [&](auto& f) { return game.loose.count(f.first); });
    if (!o.output.empty() && loose) {
        std::fprintf(stderr,
                     "zvtool text apply: %s keeps its compiled files loose in zvbin/, which zarven reads before "
                     "any archive, so an update archive would not be seen; use --out-dir DIR instead\n",
                     o.game.c_str());
        return 1;
    }
    if (!o.out_dir.empty()) {
        for (const auto& [name, data] : r.changed) {
            std::string relative = name;
            // Backslashes become slashes, so a nested entry name creates subdirectories under
            // out_dir.
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (!write_whole(fs::path(o.out_dir) / relative, data)) {
                std::fprintf(stderr, "zvtool text apply: cannot write %s/%s\n", o.out_dir.c_str(), relative.c_str());
                return 1;
            }
        }
        std::fprintf(stderr,
                     "zvtool text apply: %zu text(s) in %zu file(s) written below %s/zvbin; %s: copy that zvbin "
                     "folder over the game's (keep the original files to go back)\n",
                     r.translated, r.changed.size(), o.out_dir.c_str(),
                     loose ? "the game keeps its compiled files loose in zvbin/, which zarven reads before any "
                             "archive, so the translation comes as loose files"
                           : "loose files take the place of the archives' entries");
        return 0;
    }
    std::vector<zv::writer::PackEntry> entries;
    for (const auto& [name, data] : r.changed)
        entries.push_back({name, data, -1});
    auto pack = zv::writer::write_pack(entries, zv::writer::PackOptions{});
    // A failed pack build and a failed file write give the same message.
    if (!pack || !write_whole(o.output, *pack)) {
        std::fprintf(stderr, "zvtool text apply: cannot write %s\n", o.output.c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "zvtool text apply: %zu text(s) in %zu file(s) written to %s; put it beside the game's archives\n",
                 r.translated, r.changed.size(), o.output.c_str());
    return 0;
}

int check(const Options& o)
{
    if (o.po.empty() || !o.output.empty() || !o.out_dir.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    GameText game;
    PoFile po;
    if (!load(o, game, &po, "check"))
        return 1;
    // Problems are printed to stdout, one per line with the PO path in front. The exit code is 1
    // if there are any.
    auto problems = check_translation(game, po);
    for (const std::string& p : problems)
        std::printf("%s:%s\n", o.po.c_str(), p.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace

// argv[0] names the subcommand and the rest goes to parse. Parsing happens before the name is
// checked, so bad arguments and an unknown subcommand both print the usage and return 2.
int text_command(int argc, char** argv)
{
    Options o;
    std::string what = argc > 0 ? argv[0] : "";
    if (argc < 1 || !parse(argc - 1, argv + 1, o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (what == "extract")
        return extract(o);
    if (what == "apply")
        return apply(o);
    if (what == "check")
        return check(o);
    std::fputs(USAGE, stderr);
    return 2;
}
