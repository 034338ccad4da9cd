// zvtool pack, list, verify, unpack and bundle: the archive tools.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/format.h"
#include "archive/pack.h"
#include "common/murmur.h"
#include "common/sjis.h"
#include "platform/files.h"
#include "zvwriter/pack_writer.h"

namespace {

using namespace zv;

// Progress lines appear only for at least 1000 items, at every 500th and at the last. For example,
// 1200 files print at 500, 1000 and 1200.
constexpr size_t PROGRESS_STEP = 500;

// The options every archive command shares.
struct Common {
    NameLengthTable name_lengths;
    bool quiet = false;
    std::vector<std::string> positional;
    std::string output;
};

// Exactly eight hexadecimal digits, in either letter case.
bool parse_script_key(const std::string& s)
{
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Parses the shared options; `extra` handles a command's own flags and
// returns true when it took the argument.
template <typename Extra>
bool parse_common(int argc, char** argv, Common& c, const char* command, Extra extra)
{
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value, so the loop's increment skips it. A flag in last place has no
        // value and fails.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zvtool %s: %s needs a value\n", command, a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-o") {
            if (!value(c.output))
                return false;
        } else if (a == "-q") {
            c.quiet = true;
        } else if (a == "--name-table") {
            std::vector<std::pair<int, int>> pairs;
            if (!value(v))
                return false;
            if (!parse_name_length_pairs(v, pairs)) {
                std::fprintf(stderr, "zvtool %s: --name-table: expected pairs A:B,C:D,... of distinct values 0..255\n",
                             command);
                return false;
            }
            // A later --name-table replaces an earlier one.
            c.name_lengths = NameLengthTable(pairs);
        } else if (a == "--script-key") {
            // Accepted like zarven's option so that one set of settings fits
            // every tool; archives store scripts as they are, so the key does
            // not change what these commands write or read.
            if (!value(v))
                return false;
            if (!parse_script_key(v)) {
                std::fprintf(stderr, "zvtool %s: --script-key: expected 8 hexadecimal digits\n", command);
                return false;
            }
        } else if (int taken = extra(a, i, argc, argv); taken != 0) {
            if (taken < 0)
                return false;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "zvtool %s: unknown option %s\n", command, a.c_str());
            return false;
        } else {
            c.positional.push_back(a);
        }
    }
    return true;
}

// For commands that take no options of their own.
auto no_extra = [](const std::string&, int&, int, char**) { return 0; };

// Entry names are Shift-JIS. The strict conversion is tried first and the lenient one only when it
// fails, so a damaged name still prints.
std::string utf8_name(std::string_view sjis)
{
    std::string out;
    return sjis_to_utf8_strict(sjis, out) ? out : sjis_to_utf8(sjis);
}

// An archive read for the tools: the whole table in memory, entries read
// one at a time.
struct OpenArchive {
    RandomAccessFile file;
    PackHeader header;
    Bytes table;
    std::vector<PackRecord> records;
};

// Each failed check prints its own message naming the command and returns nothing, so callers only
// need to exit with 1. The steps are: open the file, read the 16-byte header, require a pack at
// PACK_MIN_VERSION or later, bound the table, then parse it.
std::optional<OpenArchive> open_archive(const std::string& path, const NameLengthTable& lengths, const char* command)
{
    OpenArchive a;
    if (!a.file.open(path)) {
        std::fprintf(stderr, "zvtool %s: cannot open %s\n", command, path.c_str());
        return std::nullopt;
    }
    char head[16] = {};
    // read_at returns the count read, so a file shorter than 16 bytes passes a shorter view to
    // parse_pack_header.
    a.header = parse_pack_header(std::string_view(head, a.file.read_at(0, head, 16)));
    if (!a.header.is_pack) {
        std::fprintf(stderr, "zvtool %s: %s is not a pack archive\n", command, path.c_str());
        return std::nullopt;
    }
    if (a.header.version < PACK_MIN_VERSION) {
        std::fprintf(stderr, "zvtool %s: %s has version %u; zarven reads version %u and later\n", command,
                     path.c_str(), a.header.version, PACK_MIN_VERSION);
        return std::nullopt;
    }
    // The size test comes first so the subtraction cannot wrap. A 10-byte file fails there instead
    // of yielding a huge bound.
    if (a.file.size() < PACK_HEADER_SIZE || a.header.index_size > a.file.size() - PACK_HEADER_SIZE) {
        std::fprintf(stderr, "zvtool %s: %s: the entry table runs past the end of the file\n", command, path.c_str());
        return std::nullopt;
    }
    a.table.resize(a.header.index_size);
    a.file.read_at(PACK_HEADER_SIZE, a.table.data(), a.table.size());
    auto records = parse_entry_table(a.table, a.header.entry_count, lengths);
    if (!records.ok()) {
        std::fprintf(stderr, "zvtool %s: %s: damaged entry table (%s); is --name-table right?\n", command,
                     path.c_str(), records.error().message.c_str());
        return std::nullopt;
    }
    a.records = std::move(records).value();
    return a;
}

// An offset at or past the end gives an empty region. Otherwise the size is capped at the bytes
// left in the file, then trimmed to what read_at returned.
Bytes read_region(const OpenArchive& a, const PackRecord& r)
{
    Bytes region;
    if (r.data_offset >= a.file.size())
        return region;
    region.resize(size_t(std::min<uint64_t>(entry_region_size(r.stored_size), a.file.size() - r.data_offset)));
    region.resize(a.file.read_at(r.data_offset, region.data(), region.size()));
    return region;
}

// The four bytes after the stored data hold a nonzero word when a recovery record follows. A short
// read or a zero word means there is none.
bool has_recovery(const OpenArchive& a, const PackRecord& r)
{
    char word[4] = {};
    return a.file.read_at(r.data_offset + r.stored_size, word, 4) == 4 && get_u32(word) != 0;
}

EntryStatus read_entry(const OpenArchive& a, const PackRecord& r, Bytes& out)
{
    EntryData d{r.compression, r.size, r.stored_size, r.data_offset, r.data_hash};
    // decode_entry fills attempted, but nothing here reads it.
    bool attempted = false;
    return decode_entry(d, read_region(a, r), out, attempted, DecodeOptions{true});
}

void progress(const Common& c, const char* what, size_t done, size_t total)
{
    // -q suppresses every progress line.
    if (!c.quiet && total >= 2 * PROGRESS_STEP && (done % PROGRESS_STEP == 0 || done == total))
        std::fprintf(stderr, "%s %zu/%zu\n", what, done, total);
}

std::string json_string(std::string_view s) { return zv::json_quote(s); }

// Every regular file below `dir`, as paths relative to it ('/' separators).
void collect_files(const std::string& dir, const std::string& relative, std::vector<std::string>& out)
{
    // Names are sorted at every level, so the order handed to the writer does not depend on how
    // the system lists a folder.
    std::vector<std::string> names = list_directory(relative.empty() ? dir : dir + "/" + relative);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = dir + "/" + rel;
        // Anything that is neither a folder nor an existing file is skipped.
        if (is_directory(full))
            collect_files(dir, rel, out);
        else if (file_exists(full))
            out.push_back(rel);
    }
}

// Splits an entry name into the components of a path below the output
// folder; false (with the reason) for any name that could reach outside it.
bool safe_components(std::string_view name, std::vector<std::string>& parts, std::string& why)
{
    parts.clear();
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    // A leading letter and ':' is refused before splitting, as is a leading separator below.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        why = "drive letter";
        return false;
    }
    if (name[0] == '\\' || name[0] == '/') {
        why = "absolute path";
        return false;
    }
    std::string cur;
    auto finish = [&]() {
        if (cur.empty()) {
            why = "empty path component";
            return false;
        }
        if (cur == "." || cur == "..") {
            why = "\"" + cur + "\" component";
            return false;
        }
        parts.push_back(cur);
        cur.clear();
        return true;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // A lead byte takes its trail byte with it, so a trail byte equal to '\\' stays inside the
        // name instead of splitting it. A lead byte in last place falls through to the single-byte
        // checks.
        if (is_sjis_lead(c) && i + 1 < name.size()) {
            cur += name.substr(i, 2);
            ++i;
            continue;
        }
        if (c == 0) {
            why = "NUL byte";
            return false;
        }
        if (c == ':') {
            why = "':' in a name";
            return false;
        }
        // Each separator closes a component: "a//b" fails on the empty one and "a/../b" on "..".
        if (c == '\\' || c == '/') {
            if (!finish())
                return false;
            continue;
        }
        cur += char(c);
    }
    // The last component is closed too, so a trailing separator fails as an empty component.
    return finish();
}

// Reads every file under DIR and names each in the plain form. Names over 255 bytes and duplicate
// names are refused, then the archive is built in one call. Usage errors return 2 and any other
// failure returns 1.
int run_pack(int argc, char** argv)
{
    Common c;
    writer::PackOptions options;
    bool ok = parse_common(argc, argv, c, "pack", [&](const std::string& a, int& i, int n, char** v) {
        if (a == "--store") {
            options.store = true;
            return 1;
        }
        if (a == "--no-recovery") {
            options.recovery = false;
            return 1;
        }
        if (a == "--version") {
            char* end = nullptr;
            // strtoul must consume the whole value, and values above UINT32_MAX are refused.
            unsigned long version = i + 1 < n ? std::strtoul(v[i + 1], &end, 10) : 0;
            if (i + 1 >= n || *end != '\0' || version > UINT32_MAX) {
                std::fprintf(stderr, "zvtool pack: --version needs a number\n");
                return -1;
            }
            options.version = uint32_t(version);
            // Steps past the consumed value.
            ++i;
            return 1;
        }
        return 0;
    });
    if (!ok || c.positional.size() != 1 || c.output.empty()) {
        std::fprintf(stderr, "usage: zvtool pack DIR -o FILE.zpf [--store] [--no-recovery] [--version N] [-q]\n");
        return 2;
    }
    // Only a warning; the archive is still written.
    if (options.version < PACK_MIN_VERSION)
        std::fprintf(stderr, "zvtool pack: warning: zarven refuses archives below version %u\n", PACK_MIN_VERSION);
    // The writer uses the same name-length table that --name-table set for reading.
    options.name_lengths = c.name_lengths;
    const std::string& dir = c.positional[0];
    if (!is_directory(dir)) {
        std::fprintf(stderr, "zvtool pack: %s is not a folder\n", dir.c_str());
        return 1;
    }
    std::vector<std::string> files;
    collect_files(dir, "", files);
    std::string output_abs = absolute_path(c.output);
    std::vector<writer::PackEntry> entries;
    std::vector<std::string> seen;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& rel = files[i];
        // Absolute paths are compared, so an output file inside DIR left by an earlier run is not
        // packed into itself.
        if (absolute_path(dir + "/" + rel) == output_abs)
            continue;  // the archive being written, from an earlier run
        writer::PackEntry e;
        e.name = writer::plain_entry_name(rel);
        if (e.name.size() > 255) {
            std::fprintf(stderr, "zvtool pack: %s: the name is longer than 255 bytes\n", rel.c_str());
            return 1;
        }
        auto data = read_whole_file(dir + "/" + rel);
        if (!data.ok()) {
            std::fprintf(stderr, "zvtool pack: cannot read %s\n", rel.c_str());
            return 1;
        }
        e.data = std::move(data).value();
        entries.push_back(std::move(e));
        seen.push_back(entries.back().name);
        progress(c, "reading", i + 1, files.size());
    }
    // Sorting a copy puts equal names side by side, and adjacent_find reports the first pair.
    std::vector<std::string> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    if (auto dup = std::adjacent_find(sorted.begin(), sorted.end()); dup != sorted.end()) {
        // Names that differ only in letter case meet in the plain form, and
        // zarven refuses an archive holding a name twice.
        std::fprintf(stderr, "zvtool pack: two files have the name %s in the archive\n", utf8_name(*dup).c_str());
        return 1;
    }
    if (!c.quiet && entries.size() >= 2 * PROGRESS_STEP)
        std::fprintf(stderr, "compressing %zu entries\n", entries.size());
    auto pack = writer::write_pack(entries, options);
    if (!pack.ok()) {
        std::fprintf(stderr, "zvtool pack: %s\n", pack.error().message.c_str());
        return 1;
    }
    // Nothing is written unless the whole archive was built.
    auto written = write_whole_file(c.output, pack.value());
    if (!written.ok()) {
        std::fprintf(stderr, "zvtool pack: %s\n", written.error().message.c_str());
        return 1;
    }
    if (!c.quiet)
        std::fprintf(stderr, "%s: %zu entries, %zu bytes\n", c.output.c_str(), entries.size(), pack.value().size());
    return 0;
}

// Prints one row per entry or, with --json, one object holding the version and an array of
// entries.
int run_list(int argc, char** argv)
{
    Common c;
    bool json = false;
    bool ok = parse_common(argc, argv, c, "list", [&](const std::string& a, int&, int, char**) {
        return a == "--json" ? (json = true, 1) : 0;
    });
    if (!ok || c.positional.size() != 1) {
        std::fprintf(stderr, "usage: zvtool list FILE.zpf [--json]\n");
        return 2;
    }
    auto a = open_archive(c.positional[0], c.name_lengths, "list");
    if (!a)
        return 1;
    if (json)
        std::printf("{\"version\":%u,\"entries\":[", a->header.version);
    else
        std::printf("%-40s %-6s %-7s %10s %10s %-8s %s\n", "name", "kind", "stored", "size", "packed", "hash",
                    "recovery");
    for (size_t i = 0; i < a->records.size(); ++i) {
        const PackRecord& r = a->records[i];
        std::string name = utf8_name(r.name());
        const char* kind = kind_name(FileKind(r.kind));
        // Compression 0 prints as stored, 1 as zlib, and any other value as unknown.
        const char* compression = r.compression == 0 ? "stored" : r.compression == 1 ? "zlib" : "unknown";
        bool recovery = has_recovery(*a, r);
        // Each entry after the first is preceded by a comma, and every entry starts on its own
        // line.
        if (json)
            std::printf("%s\n{\"name\":%s,\"kind\":\"%s\",\"compression\":\"%s\",\"size\":%u,\"stored_size\":%u,"
                        "\"data_offset\":%llu,\"data_hash\":\"%08x\",\"name_hash\":\"%08x\",\"recovery\":%s}",
                        i ? "," : "", json_string(name).c_str(), kind, compression, r.size, r.stored_size,
                        static_cast<unsigned long long>(r.data_offset), r.data_hash, r.name_hash,
                        recovery ? "true" : "false");
        else
            std::printf("%-40s %-6s %-7s %10u %10u %08x %s\n", name.c_str(), kind, compression, r.size, r.stored_size,
                        r.data_hash, recovery ? "yes" : "no");
    }
    if (json)
        std::printf("\n]}\n");
    return 0;
}

// Decodes every entry and counts intact, repaired and damaged ones; exits 1 when any entry is
// damaged.
int run_verify(int argc, char** argv)
{
    Common c;
    if (!parse_common(argc, argv, c, "verify", no_extra) || c.positional.size() != 1) {
        std::fprintf(stderr, "usage: zvtool verify FILE.zpf\n");
        return 2;
    }
    auto a = open_archive(c.positional[0], c.name_lengths, "verify");
    if (!a)
        return 1;
    size_t intact = 0, repaired = 0, damaged = 0;
    for (size_t i = 0; i < a->records.size(); ++i) {
        const PackRecord& r = a->records[i];
        std::string name = utf8_name(r.name());
        Bytes out;
        EntryStatus s = read_entry(*a, r, out);
        // The name hash is checked first. An entry whose data decodes still counts as damaged when
        // its name does not hash to the stored value.
        if (murmur2(r.name()) != r.name_hash) {
            std::printf("damaged: %s (the name hash does not match; zarven cannot find it)\n", name.c_str());
            ++damaged;
        } else if (s == EntryStatus::Ok) {
            ++intact;
        } else if (s == EntryStatus::Repaired) {
            std::printf("repaired: %s (one damaged block mended from the recovery record)\n", name.c_str());
            ++repaired;
        } else {
            // Each known failing status gets its own reason; any other status is reported as could
            // not be inflated.
            const char* why = s == EntryStatus::Damaged          ? "damaged beyond repair"
                              : s == EntryStatus::OutputTooSmall ? "inflates to more than its declared size"
                              : s == EntryStatus::BadCompression ? "unknown compression"
                                                                 : "could not be inflated";
            std::printf("damaged: %s (%s)\n", name.c_str(), why);
            ++damaged;
        }
        progress(c, "verifying", i + 1, a->records.size());
    }
    std::printf("%zu entries: %zu intact, %zu repaired, %zu damaged\n", a->records.size(), intact, repaired, damaged);
    return damaged == 0 ? 0 : 1;
}

// Entries with unsafe names or undecodable data are reported and skipped while the rest are still
// written. status becomes 1 when any entry was skipped or failed to write.
int run_unpack(int argc, char** argv)
{
    Common c;
    if (!parse_common(argc, argv, c, "unpack", no_extra) || c.positional.size() != 1 || c.output.empty()) {
        std::fprintf(stderr, "usage: zvtool unpack FILE.zpf -o DIR\n");
        return 2;
    }
    auto a = open_archive(c.positional[0], c.name_lengths, "unpack");
    if (!a)
        return 1;
    ::mkdir(c.output.c_str(), 0755);
    // mkdir's result is ignored, so an existing folder is accepted; this check decides.
    if (!is_directory(c.output)) {
        std::fprintf(stderr, "zvtool unpack: cannot create %s\n", c.output.c_str());
        return 1;
    }
    int status = 0;
    for (size_t i = 0; i < a->records.size(); ++i) {
        const PackRecord& r = a->records[i];
        std::string plain = r.name();
        std::vector<std::string> parts;
        std::string why;
        if (!safe_components(plain, parts, why)) {
            std::fprintf(stderr, "zvtool unpack: refused %s: %s\n", json_string(utf8_name(plain)).c_str(),
                         why.c_str());
            status = 1;
            continue;
        }
        Bytes out;
        EntryStatus s = read_entry(*a, r, out);
        // A repaired entry is written like an intact one.
        if (s != EntryStatus::Ok && s != EntryStatus::Repaired) {
            std::fprintf(stderr, "zvtool unpack: %s is damaged and was not written\n", utf8_name(plain).c_str());
            status = 1;
            continue;
        }
        std::string path = c.output;
        // Each component is converted to UTF-8 separately. The folders leading to the file are
        // created on the way, and a folder that already exists is fine.
        for (size_t k = 0; k < parts.size(); ++k) {
            path += "/" + utf8_name(parts[k]);
            if (k + 1 < parts.size())
                ::mkdir(path.c_str(), 0755);
        }
        auto written = write_whole_file(path, out);
        if (!written.ok()) {
            std::fprintf(stderr, "zvtool unpack: %s\n", written.error().message.c_str());
            status = 1;
        }
        progress(c, "unpacking", i + 1, a->records.size());
    }
    return status;
}

// Writes the program and then a 12-byte block: "ZVER", the word 12 and the screen-saver flag. The
// archive, an 8-byte marker and the block's offset follow. A 1000-byte program puts the block at
// 1000 and the archive at 1012, and the final word is 1000.
int run_bundle(int argc, char** argv)
{
    Common c;
    bool saver = false;
    bool ok = parse_common(argc, argv, c, "bundle", [&](const std::string& a, int&, int, char**) {
        return a == "--screen-saver" ? (saver = true, 1) : 0;
    });
    if (!ok || c.positional.size() != 2 || c.output.empty()) {
        std::fprintf(stderr, "usage: zvtool bundle EXE ARCHIVE -o OUT [--screen-saver]\n");
        return 2;
    }
    auto exe = read_whole_file(c.positional[0]);
    auto archive = read_whole_file(c.positional[1]);
    if (!exe.ok() || !archive.ok()) {
        std::fprintf(stderr, "zvtool bundle: cannot read %s\n", (!exe.ok() ? c.positional[0] : c.positional[1]).c_str());
        return 1;
    }
    const Bytes& program = exe.value();
    // The last 12 bytes of a bundled program are the marker and offset written below, so a match
    // means the input already carries a game.
    if (program.size() >= 12 && program.compare(program.size() - 12, 8, std::string_view("ZV_RES\0\0", 8)) == 0) {
        std::fprintf(stderr, "zvtool bundle: %s already carries a game; bundle the plain zarven\n",
                     c.positional[0].c_str());
        return 1;
    }
    if (!parse_pack_header(archive.value()).is_pack) {
        std::fprintf(stderr, "zvtool bundle: %s is not a pack archive\n", c.positional[1].c_str());
        return 1;
    }
    // R is the block's offset; 0 and 4 mean "nothing appended" to zarven.
    if (program.size() <= 4 || program.size() > UINT32_MAX - 12) {
        std::fprintf(stderr, "zvtool bundle: %s cannot carry a game (size)\n", c.positional[0].c_str());
        return 1;
    }
    // Taken before anything is appended, so r is the position of "ZVER".
    const uint32_t r = uint32_t(program.size());
    Bytes out = program;
    out.append("ZVER", 4);
    put_u32(out, 12);  // the archive follows the block
    put_u32(out, saver ? 1 : 0);
    out += archive.value();
    out.append("ZV_RES\0\0", 8);
    put_u32(out, r);
    auto written = write_whole_file(c.output, out);
    if (!written.ok()) {
        std::fprintf(stderr, "zvtool bundle: %s\n", written.error().message.c_str());
        return 1;
    }
    ::chmod(c.output.c_str(), 0755);
    return 0;
}

}  // namespace

// Dispatches by command name. -1 marks a name that is not an archive command, apart from the 0, 1
// and 2 the commands return.
int run_archive_command(const std::string& command, int argc, char** argv)
{
    if (command == "pack")
        return run_pack(argc, argv);
    if (command == "list")
        return run_list(argc, argv);
    if (command == "verify")
        return run_verify(argc, argv);
    if (command == "unpack")
        return run_unpack(argc, argv);
    if (command == "bundle")
        return run_bundle(argc, argv);
    return -1;
}
