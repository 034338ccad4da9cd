// Games shipped as archives: zvtool pack, list, verify, unpack and bundle
// with the real zarven, headless.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <fstream>

#include "common/murmur.h"
#include "e2e/run_zarven.h"
#include "support/json.h"
#include "zvwriter/pack_writer.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// A project whose variable 1000 starts at `value`, so a run shows which
// copy of "zvbin\zvv.zbn" the engine read.
w::Project project_with(int value)
{
    w::Project p = minimal_project();
    w::Declaration d;
    d.number = 1000;
    d.integer = value;
    p.declarations = {d};
    // Error texts long enough that "zve.zbn" spans several 1 KiB blocks.
    for (int i = 0; i < 40; ++i)
        p.error_texts.push_back({200000 + i, std::string(100, char('a' + i % 26))});
    return p;
}

// The project's files written to a folder of their own.
TempDir project_folder(const std::string& tag, int value)
{
    TempDir dir(tag);
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot appear in a function that returns a
    // value; a failed write is recorded and the folder is still returned.
    EXPECT_TRUE(w::write_project(dir, project_with(value)).ok());
    return dir;
}

// An archive of the project with `value`, written to `path` by zvtool pack.
void pack_project(const std::string& path, int value, std::vector<std::string> extra = {})
{
    TempDir src = project_folder("src", value);
    std::vector<std::string> args{"pack", src, "-o", path, "-q"};
    // Extra arguments such as --store or --version go after "-q", so each call packs the same way
    // apart from them.
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_zvtool(args);
    // An ASSERT in this void helper only leaves the helper; the calling test carries on with the
    // failure recorded.
    ASSERT_EQ(r.status, 0) << r.err;
}

// An archive holding only the declarations file of the project with `value`.
void pack_declarations(const std::string& path, int value)
{
    TempDir src("decl");
    ::mkdir((src / "zvbin").c_str(), 0755);
    w::Project p = project_with(value);
    // Only zvbin/zvv.zbn is written, so the archive holds a single entry whose name clashes with
    // the same entry in a full project archive.
    std::ofstream(src / "zvbin/zvv.zbn", std::ios::binary) << w::write_declarations(p.declarations);
    ASSERT_EQ(run_zvtool({"pack", src, "-o", path, "-q"}).status, 0);
}

// Result of one headless run: exit status, stderr, and variable 1000 as text.
struct Outcome {
    int status;
    std::string err;
    std::string value;  // variable 1000 as dumped, or "" when nothing was dumped
};

Outcome run_game(const std::string& game, const std::string& binary = "")
{
    RunOptions o = isolated(game);
    o.binary = binary;
    // The old dump is removed first, so a run that dumps nothing yields "" rather than a value
    // left by an earlier run.
    std::string dump = game + "/vars.json";
    ::unlink(dump.c_str());
    std::vector<std::string> args{"--headless", "--frames", "2", "--dump-vars", dump};
    // A bundled executable is started without --game; any other run is pointed at the folder.
    if (binary.empty())
        args.insert(args.begin(), {"--game", game});
    auto r = run_zarven(args, o);
    auto value = read_variable_dump(dump).integer(1000);
    // An absent dump or an absent variable 1000 gives "".
    return {r.status, r.err, value ? std::to_string(*value) : ""};
}

// Text up to the first newline; with no newline, find returns npos and substr returns the whole
// text, e.g. "" stays "".
std::string error_line(const std::string& err) { return err.substr(0, err.find('\n')); }

// data_offset and stored_size of an entry, from zvtool list --json.
std::pair<uint64_t, uint64_t> entry_place(const std::string& archive, const std::string& name)
{
    // Walks the "entries" array for the entry whose name matches and that has both fields; if it
    // is not found, the test fails and {0, 0} is returned.
    auto r = run_zvtool({"list", archive, "--json"});
    std::string error;
    auto listing = parse_json(r.out, error);
    EXPECT_TRUE(listing) << error << "\n" << r.out;
    const Json* entries = listing ? listing->member("entries") : nullptr;
    // When the listing did not parse, an empty vector is walked, so the loop is skipped.
    for (const Json& entry : entries ? entries->items : std::vector<Json>{}) {
        const Json* n = entry.member("name");
        const Json* offset = entry.member("data_offset");
        const Json* size = entry.member("stored_size");
        if (n && n->string == name && offset && size)
            return {uint64_t(offset->integer), uint64_t(size->integer)};
    }
    ADD_FAILURE() << name << " is not listed:\n" << r.out;
    return {0, 0};
}

void flip_byte(const std::string& path, uint64_t at)
{
    // Opened for both reading and writing, so the file is not truncated and only the one byte
    // changes.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(std::streamoff(at));
    char c = 0;
    f.read(&c, 1);
    // XOR with a nonzero constant always changes the byte.
    c = char(c ^ 0x5A);
    f.seekp(std::streamoff(at));
    f.write(&c, 1);
}

}  // namespace

TEST(Archives, AGameRunsFromArchivesAlone)
{
    // The archive at the folder's root, in "PAC", and with an upper-case name in lower-case "pac";
    // each must yield value 11.
    for (const char* where : {"data.zpf", "PAC/data.zpf", "pac/Game.ZPF"}) {
        SCOPED_TRACE(where);
        TempDir game("packed");
        ::mkdir((game / "PAC").c_str(), 0755);
        ::mkdir((game / "pac").c_str(), 0755);
        pack_project(game / where, 11);
        Outcome o = run_game(game);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.value, "11");
    }
}

TEST(Archives, LooseFilesOverrideArchivesAndUpdatesOverrideInNumberOrder)
{
    struct Case {
        const char* what;
        bool loose;                 // the project with value 1 lies loose in the folder
        std::vector<int> updates;   // update archive numbers, each declaring its own number * 10
        std::string want;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"archive alone", false, {}, "2"},
             {"loose over archive", true, {}, "1"},
             {"update1 over ordinary", false, {1}, "10"},
             {"update3 over update1", false, {1, 3}, "30"},
             {"loose over updates", true, {3}, "1"},
         }) {
        SCOPED_TRACE(c.what);
        TempDir game = c.loose ? project_folder("game", 1) : TempDir("game");
        if (c.loose)  // only the declarations lie loose; the rest comes from the archive
            for (const char* f : {"zvcfg.zbn", "zve.zbn", "zvc.zbn", "zvt.zbn", "zvt_list.zbn", "zvl.zbn"})
                ::unlink((game / "zvbin/" + f).c_str());
        // The ordinary archive always declares 2, so "2" means no loose file or update was read.
        pack_project(game / "data.zpf", 2);
        for (int n : c.updates)
            pack_declarations(game / "update" + std::to_string(n) + ".zpf", n * 10);
        Outcome o = run_game(game);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.value, c.want);
    }
}

TEST(Archives, AFileThatIsNotAnArchiveIsIgnoredWithOneLineOnStderr)
{
    // A damaged download: the game's archive begins with a web page. The
    // loose project runs, and the player reads why the archive is unused.
    TempDir game = project_folder("game", 5);
    // The archive's bytes are replaced with HTML text, while the loose project with value 5 stays
    // in place.
    std::ofstream(game / "data.zpf", std::ios::binary) << "<html>502 Bad Gateway</html>";
    Outcome o = run_game(game);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.value, "5");
    const std::string line = "zarven: data.zpf is not a pack archive; ignored\n";
    const size_t at = o.err.find(line);
    ASSERT_NE(at, std::string::npos) << o.err;
    // A second search from just after the first hit must fail, so the line is printed exactly
    // once.
    EXPECT_EQ(o.err.find(line, at + 1), std::string::npos) << o.err;
}

TEST(Archives, MountingErrorsEndTheStart)
{
    struct Case { const char* what; void (*make)(const std::string& game); const char* want; };
    for (const auto& c : std::initializer_list<Case>{
             {"duplicate",
              [](const std::string& g) {
                  pack_project(g + "/a.zpf", 1);
                  // a.zpf and b.zpf both hold zvbin\zvv.zbn.
                  pack_declarations(g + "/b.zpf", 2);
              },
              "[error 104150]"},
             {"version 233", [](const std::string& g) { pack_project(g + "/a.zpf", 1, {"--version", "233"}); },
              "[error 104120]"},
         }) {
        SCOPED_TRACE(c.what);
        TempDir game("bad");
        c.make(game);
        Outcome o = run_game(game);
        EXPECT_EQ(o.status, 1);
        // The error code must be the whole first line of stderr, not merely appear somewhere in
        // it.
        EXPECT_EQ(error_line(o.err), c.want) << o.err;
    }
}

TEST(Archives, OneDamagedBlockIsRepairedTwoAreReported)
{
    struct Case { const char* what; std::vector<uint64_t> at; int status; const char* err; const char* verify; };
    for (const auto& c : std::initializer_list<Case>{
             {"intact", {}, 0, "", " intact, 0 repaired, 0 damaged"},
             {"one block", {100}, 0, "", "repaired: zvbin\\zve.zbn"},
             {"two blocks", {100, 1124}, 1, "[error 104100]", "damaged: zvbin\\zve.zbn (damaged beyond repair)"},
         }) {
        SCOPED_TRACE(c.what);
        TempDir game("damage");
        std::string archive = game / "data.zpf";
        pack_project(archive, 5, {"--store"});
        auto [offset, size] = entry_place(archive, "zvbin\\zve.zbn");
        // More than 2048 bytes means at least three 1 KiB blocks, so both flipped offsets fall
        // inside the entry's stored data.
        ASSERT_GT(size, 2048u);
        for (uint64_t at : c.at)
            flip_byte(archive, offset + at);
        Outcome o = run_game(game);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(error_line(o.err), c.err) << o.err;
        auto v = run_zvtool({"verify", archive});
        // zvtool verify must agree with the engine: it exits 0 when the damage is repaired and 1
        // when it cannot be repaired.
        EXPECT_EQ(v.status, c.status);
        EXPECT_NE(v.out.find(c.verify), std::string::npos) << v.out;
    }
}

TEST(Archives, UpperCaseNamesOnDiskAreArchivedInThePlainForm)
{
    TempDir src = project_folder("upper", 4);
    // The folder and one file are renamed to upper and mixed case; the listing must still show
    // "zvbin\zvcfg.zbn", and the run must read value 4.
    ASSERT_EQ(::rename((src / "zvbin").c_str(), (src / "ZVBIN").c_str()), 0);
    ASSERT_EQ(::rename((src / "ZVBIN/zvcfg.zbn").c_str(), (src / "ZVBIN/ZvCfg.ZBN").c_str()), 0);
    TempDir game("upper-game");
    ASSERT_EQ(run_zvtool({"pack", src, "-o", game / "data.zpf", "-q"}).status, 0);
    EXPECT_NE(run_zvtool({"list", game / "data.zpf"}).out.find("zvbin\\zvcfg.zbn"), std::string::npos);
    Outcome o = run_game(game);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.value, "4");
}

TEST(Archives, ASingleFileGameServesItsOwnArchiveFirst)
{
    TempDir work("bundle");
    pack_project(work / "game.zpf", 8);
    TempDir game("single");
    std::string exe = game / "mygame";
    // The archive with value 8 is bundled into a copy of zarven.
    auto b = run_zvtool({"bundle", ZARVEN_BIN, work / "game.zpf", "-o", exe});
    ASSERT_EQ(b.status, 0) << b.err;
    // Loose files and an update archive beside it are not the game's.
    ASSERT_TRUE(w::write_project(game, project_with(1)).ok());
    // The loose project declares 1 and update1.zpf declares 10; only "8" shows that the bundled
    // archive won.
    pack_declarations(game / "update1.zpf", 10);
    Outcome o = run_game(game, exe);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.value, "8");

    // An executable that already carries a game is refused as the source for a second bundle.
    auto again = run_zvtool({"bundle", exe, work / "game.zpf", "-o", game / "twice"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already carries a game"), std::string::npos);
}

TEST(Archives, UnpackNeverWritesOutsideItsFolder)
{
    TempDir work("unpack");
    w::PackOptions o;
    // Each name breaks one path rule: "..", a drive letter, a leading backslash, or an empty
    // component; only ok\fine.txt is valid.
    auto pack = w::write_pack({{"..\\evil.txt", "x"},
                               {"a\\..\\..\\evil2.txt", "x"},
                               {"c:\\evil3.txt", "x"},
                               {"\\evil4.txt", "x"},
                               {"a\\\\b.txt", "x"},
                               {"ok\\fine.txt", "fine"}},
                              o);
    ASSERT_TRUE(pack.ok());
    std::ofstream(work / "x.zpf", std::ios::binary) << pack.value();
    ::mkdir((work / "out").c_str(), 0755);
    auto r = run_zvtool({"unpack", work / "x.zpf", "-o", work / "out/dir"});
    // The run fails as a whole, yet the valid entry is still written.
    EXPECT_EQ(r.status, 1);
    for (const char* why : {"\"..\" component", "drive letter", "absolute path", "empty path component"})
        EXPECT_NE(r.err.find(why), std::string::npos) << why << "\n" << r.err;
    EXPECT_EQ(read_file(work / "out/dir/ok/fine.txt"), "fine");
    // The places a rejected name would reach if it were followed.
    for (const char* outside : {"/out/evil.txt", "/evil2.txt", "/out/evil2.txt", "/out/dir/evil3.txt"})
        EXPECT_FALSE(std::ifstream(work.path() + outside).good()) << outside;
}

// An archive made here byte by byte from the format's description, without
// the project's writer: zvtool reads, verifies and unpacks it.
TEST(Archives, AnIndependentlyWrittenArchiveVerifiesAndUnpacks)
{
    // Little-endian: 300 (0x12C) is written as 0x2C, 0x01, 0, 0.
    auto u32 = [](Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
    std::string text(3000, 'q');
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = char('a' + i % 26);
    // compressBound is zlib's worst case; the buffer is shrunk to the real length once compress
    // succeeds.
    uLongf packed_len = compressBound(uLong(text.size()));
    Bytes packed(packed_len, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_len,
                       reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    packed.resize(packed_len);
    struct E { std::string name; Bytes stored; uint8_t compression; uint32_t size; bool recovery; };
    // a.txt is stored as-is (compression 0) without recovery data; dir\b.bin is zlib data
    // (compression 1) with recovery blocks.
    std::vector<E> entries{{"a.txt", "plain", 0, 5, false}, {"dir\\b.bin", packed, 1, uint32_t(text.size()), true}};
    // The default name-length table swaps 2<->5 and 7<->14 ...: stored as 255 - table[n].
    auto coded = [](size_t n) {
        static const int swaps[][2] = {{2, 5}, {7, 14}, {20, 33}, {40, 61}, {70, 96}};
        int t = int(n);
        for (auto& s : swaps)
            t = t == s[0] ? s[1] : t == s[1] ? s[0] : t;
        return char(255 - t);
    };
    // The table size must be known in advance, because every data offset counts it; per entry, 27
    // bytes = hash 4 + length 1 + terminator 1 + compression 1 + sizes 8 + offset 8 + hash 4, plus
    // the name.
    size_t table_size = 0;
    for (auto& e : entries)
        table_size += 27 + e.name.size();
    Bytes table, data;
    for (auto& e : entries) {
        u32(table, murmur2(e.name));
        table += coded(e.name.size());
        // Name bytes are stored bitwise inverted, followed by a zero byte.
        for (char ch : e.name)
            table += char(~ch);
        table += char(0);
        table += char(e.compression);
        u32(table, e.size);
        u32(table, uint32_t(e.stored.size()));
        // 32 is the header: magic, three u32 fields and 16 zero bytes; the 64-bit offset is
        // written as two u32 values, low half first.
        uint64_t offset = 32 + table_size + data.size();
        u32(table, uint32_t(offset));
        u32(table, uint32_t(offset >> 32));
        u32(table, murmur2(e.stored));
        data += e.stored;
        if (!e.recovery) {
            // An entry without recovery is followed by a zero block count.
            u32(data, 0);
            continue;
        }
        // Rounded up: 1500 stored bytes would give 2 blocks.
        uint32_t blocks = uint32_t((e.stored.size() + 1023) / 1024);
        u32(data, 1024);
        u32(data, blocks);
        std::string parity(1024, '\0');
        for (uint32_t j = 0; j < blocks; ++j) {
            std::string_view block = std::string_view(e.stored).substr(j * 1024, 1024);
            uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size())));
            // Only the low two bytes of each block's CRC-32 are kept.
            data += char(crc & 0xFF);
            data += char((crc >> 8) & 0xFF);
            for (size_t k = 0; k < block.size(); ++k)
                parity[k] = char(parity[k] ^ block[k]);
        }
        data += parity;
    }
    // Header: magic with its zero byte, the value 300, entry count, table size, then 16 zero
    // bytes.
    Bytes archive("ZPF\0", 4);
    u32(archive, 300);
    u32(archive, uint32_t(entries.size()));
    u32(archive, uint32_t(table.size()));
    archive += std::string(16, '\0') + table + data;
    TempDir work("independent");
    std::ofstream(work / "i.zpf", std::ios::binary) << archive;

    auto v = run_zvtool({"verify", work / "i.zpf"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.out.find("2 entries: 2 intact"), std::string::npos) << v.out;
    auto u = run_zvtool({"unpack", work / "i.zpf", "-o", work / "out"});
    EXPECT_EQ(u.status, 0) << u.err;
    EXPECT_EQ(read_file(work / "out/a.txt"), "plain");
    // Unpack turns dir\b.bin into dir/b.bin and inflates it back to the 3000-byte text.
    EXPECT_EQ(read_file(work / "out/dir/b.bin"), text);
}

// A script asks for files in upper case; the archive holds them in the
// plain (lower-case) form, and the loose copies are gone.
TEST(Archives, UpperCaseRequestsFromAScriptFindArchiveEntries)
{
    TempDir root("upper");
    std::string src = root / "src", content = root / "content", game = root / "game";
    ::mkdir(src.c_str(), 0755);
    ::mkdir(game.c_str(), 0755);
    // One path that exists in the archive, asked in upper case with backslashes, and one that does
    // not exist anywhere; the results go to q[0] and q[1].
    std::ofstream(src + "/main.zvs") << "global int q[2]\n"
                                        "*SYSTEM_START\n"
                                        "file_query file=\"PICS\\\\BG.PNG\", exists=1, result=&q[0]\n"
                                        "file_query file=\"Pics/None.png\", exists=1, result=&q[1]\n"
                                        "end_program\n";
    auto compiled = run_zvtool({"compile", src, "-o", content});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    ::mkdir((content + "/pics").c_str(), 0755);
    std::ofstream(content + "/pics/bg.png") << "twelve bytes";
    ASSERT_EQ(run_zvtool({"pack", content, "-o", game + "/data.zpf", "-q"}).status, 0);

    RunOptions o = isolated(root);
    auto r = run_zarven({"--game", game, "--headless", "--frames", "5", "--dump-vars", root / "vars.json"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // "[1,0]": the upper-case request found the archive entry, and the missing file was reported
    // absent.
    EXPECT_EQ(read_variable_dump(root / "vars.json").values(1000), "[1,0]");
}
