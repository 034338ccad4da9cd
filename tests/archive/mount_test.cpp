// Mounting the archives of a game folder, the index, and reading entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "archive/archive_fixture.h"
#include "common/murmur.h"
#include "common/sjis.h"
#include "platform/files.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

// Each case writes archives that all hold "a.txt", and the highest update number wins whatever
// order the files are written in and whatever the case of their names. In the last case
// update4.zpf sits in both folders and the copy in the pac folder wins.
TEST(Mount, UpdateArchivesReplaceEntriesInNumberOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> archives;  // file, content of "a.txt"
        std::string want;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"ordinary only", {{"data.zpf", "ordinary"}}, "ordinary"},
             {"update1 over ordinary", {{"data.zpf", "ordinary"}, {"update1.zpf", "u1"}}, "u1"},
             {"update3 over update1", {{"data.zpf", "ordinary"}, {"update3.zpf", "u3"}, {"update1.zpf", "u1"}}, "u3"},
             {"any case", {{"data.zpf", "ordinary"}, {"Update2.ZPF", "u2"}, {"UPDATE1.zpf", "u1"}}, "u2"},
             {"pac folder", {{"pac/data.zpf", "ordinary"}, {"pac/update9.zpf", "u9"}}, "u9"},
             {"pac beats the game folder", {{"data.zpf", "o"}, {"update4.zpf", "top"}, {"pac/update4.zpf", "pac"}}, "pac"},
         }) {
        SCOPED_TRACE(c.what);
        LookupFixture f;
        f.mkdir("pac");
        for (const auto& [file, content] : c.archives)
            f.put_pack(file, {{"a.txt", content}, {file.substr(file.find('/') + 1) + ".only", "x"}});
        ASSERT_EQ(f.mount(), 0);
        // An update archive replacing an entry is not reported, unlike the duplicates in the tests
        // below.
        EXPECT_TRUE(f.reports.empty());
        EXPECT_EQ(f.read("a.txt"), c.want);
    }
}

// Only "update" followed by a single digit from 1 to 9 counts. "update10", "update0", a bare
// "update" and a prefixed "xupdate1" are ordinary archives, so "a.txt" is in two ordinary archives
// and mounting fails with one report naming the entry.
TEST(Mount, NumberedNamesOutsideOneToNineAreOrdinary)
{
    for (const char* name : {"update10.zpf", "update0.zpf", "update.zpf", "xupdate1.zpf"}) {
        SCOPED_TRACE(name);
        LookupFixture f;
        f.put_pack("data.zpf", {{"a.txt", "1"}});
        f.put_pack(name, {{"a.txt", "2"}});
        EXPECT_EQ(f.mount(), -1);
        ASSERT_EQ(f.codes(), std::vector<int>{104150});
        // This report does not stop the game, unlike the one for a vanished archive further down.
        EXPECT_FALSE(f.reports[0].stop);
        EXPECT_EQ(f.reports[0].args, std::vector<std::string>{"a.txt"});
    }
}

// A name repeated inside one archive is reported in an ordinary archive. In an update archive the
// later record wins, so "second" is read.
TEST(Mount, DuplicatesWithinOneArchive)
{
    struct Case { const char* file; int want; std::string content; };
    for (const auto& c : std::initializer_list<Case>{{"data.zpf", -1, ""}, {"update5.zpf", 0, "second"}}) {
        SCOPED_TRACE(c.file);
        LookupFixture f;
        f.put_pack(c.file, {{"a.txt", "first"}, {"b", "b"}, {"a.txt", "second"}});
        EXPECT_EQ(f.mount(), c.want);
        if (c.want == 0)
            EXPECT_EQ(f.read("a.txt"), c.content);
        else
            EXPECT_EQ(f.codes(), std::vector<int>{104150});
    }
}

// Versions below 234 are refused with a report naming the file, and the archive is not counted. A
// wrong magic or an empty file is skipped without any report and mount still returns 0.
TEST(Mount, HeaderChecks)
{
    struct Case { const char* what; std::string file; int want; std::vector<int> codes; size_t archives; };
    Bytes good = pack_of({{"a", "1"}});
    auto with_version = [&](uint32_t v) {
        Bytes b = good;
        // The header field at byte 4 is overwritten with the version under test.
        set_u32(b.data() + 4, v);
        return b;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"version 233", with_version(233), -1, {104120}, 0},
             {"version 234", with_version(234), 0, {}, 1},
             {"version 9999", with_version(9999), 0, {}, 1},
             {"not an archive", "ZPX" + good.substr(3), 0, {}, 0},
             {"empty file", "", 0, {}, 0},
         }) {
        SCOPED_TRACE(c.what);
        LookupFixture f;
        f.put("x.zpf", c.file);
        EXPECT_EQ(f.mount(), c.want);
        EXPECT_EQ(f.codes(), c.codes);
        if (!c.codes.empty()) {
            // Reports name the file in Windows form, prefixed by ".\\".
            EXPECT_EQ(f.reports[0].args, std::vector<std::string>{".\\x.zpf"});
        }
        EXPECT_EQ(f.files.mounts.archive_paths.size(), c.archives);
    }
}

// Non-archives, including an empty file and a bare three-byte prefix, produce warnings rather than
// reports. The warnings use the forward-slash path as written, while archive_paths keeps the
// Windows form.
TEST(Mount, AFileThatIsNotAnArchiveIsIgnoredWithOneLineForThePlayer)
{
    LookupFixture f;
    f.mkdir("pac");
    f.put("data.zpf", "<html>404 Not Found</html>");
    f.put("pac/Voice.zpf", "");
    f.put("update2.zpf", "ZPX");
    f.put_pack("good.zpf", {{"a.txt", "1"}});
    ASSERT_EQ(f.mount(), 0);
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.files.mounts.archive_paths, std::vector<std::string>{".\\good.zpf"});
    EXPECT_EQ(f.warnings, (std::vector<std::string>{"data.zpf is not a pack archive; ignored",
                                                    "pac/Voice.zpf is not a pack archive; ignored",
                                                    "update2.zpf is not a pack archive; ignored"}));
    EXPECT_EQ(f.read("a.txt"), "1");
}

// By the case names, byte 12 holds the index size and byte 8 the record count. All three damages
// fail the mount with the same single code.
TEST(Mount, DamagedEntryTablesReportThatTheArchiveCannotBeOpened)
{
    Bytes good = pack_of({{"a", "1"}, {"bb", "2"}});
    struct Case { const char* what; Bytes file; };
    Bytes big_index = good, more_entries = good, cut = good.substr(0, 40);
    set_u32(big_index.data() + 12, 0x7FFFFFF0);
    set_u32(more_entries.data() + 8, 5);
    for (const auto& c : std::initializer_list<Case>{{"index past the end", big_index},
                                                     {"more records than the table holds", more_entries},
                                                     {"cut table", cut}}) {
        SCOPED_TRACE(c.what);
        LookupFixture f;
        f.put("x.zpf", c.file);
        EXPECT_EQ(f.mount(), -1);
        EXPECT_EQ(f.codes(), std::vector<int>{901040});
    }
}

TEST(Mount, ArchiveAndEntryLimits)
{
    {
        LookupFixture f;
        // The skipped non-archive below does not count towards the limit, so 99 archives still
        // mount.
        for (int i = 0; i < 99; ++i)
            f.put_pack("a" + std::to_string(i) + ".zpf", {{"n" + std::to_string(i), "x"}});
        f.put("skipped.zpf", "not an archive at all");
        EXPECT_EQ(f.mount(), 0);
        EXPECT_EQ(f.files.mounts.archive_paths.size(), 99u);
        f.put_pack("zz.zpf", {{"last", "x"}});
        // This second mount rescans the folder, now finds a hundredth archive and reports the
        // limit as "100".
        EXPECT_EQ(f.mount(), -1);
        ASSERT_EQ(f.codes(), std::vector<int>{104130});
        EXPECT_EQ(f.reports[0].args, std::vector<std::string>{"100"});
    }
    // The big archive holds total − 1 entries and the small one adds one, so 99999 entries in all
    // mount, while 100000 fail with that number as the argument.
    for (uint32_t total : {99999u, 100000u}) {
        SCOPED_TRACE(total);
        LookupFixture f;
        std::vector<w::PackEntry> entries;
        for (uint32_t i = 0; i + 1 < total; ++i)
            entries.push_back({std::to_string(i), ""});
        w::PackOptions o;
        o.recovery = false;
        f.put_pack("big.zpf", entries, o);
        f.put_pack("small.zpf", {{"one more", "x"}}, o);
        EXPECT_EQ(f.mount(), total < 100000 ? 0 : -1);
        if (total < 100000) {
            // With total 99999 the loop writes names 0 to 99997, so "99997" is the last entry of
            // the big archive.
            EXPECT_EQ(f.read("99997"), "");
            EXPECT_EQ(f.read("one more"), "x");
        } else {
            ASSERT_EQ(f.codes(), std::vector<int>{104140});
            EXPECT_EQ(f.reports[0].args, std::vector<std::string>{"100000"});
        }
    }
}

// The pac folder is matched in any case, but a pac folder nested inside it, other folders and
// "pacx" are not searched. A folder named like an archive is not opened either. The mounted path
// is reported with a lower-case "pac".
TEST(Mount, OnlyTheGameFolderAndItsPacFolderAreScanned)
{
    LookupFixture f;
    for (const char* dir : {"PAC", "PAC/pac", "other", "pacx"})
        f.mkdir(dir);
    f.put_pack("PAC/found.zpf", {{"found", "1"}});
    f.put_pack("PAC/pac/deep.zpf", {{"deep", "1"}});
    f.put_pack("other/elsewhere.zpf", {{"elsewhere", "1"}});
    f.put_pack("pacx/near.zpf", {{"near", "1"}});
    f.mkdir("folder.zpf");
    ASSERT_EQ(f.mount(), 0);
    EXPECT_EQ(f.files.mounts.archive_paths, std::vector<std::string>{".\\pac\\found.zpf"});
    struct Case { const char* name; std::string want; };
    for (auto [name, want] : std::initializer_list<Case>{{"found", "1"}, {"deep", "<status 1>"},
                                                         {"elsewhere", "<status 1>"}, {"near", "<status 1>"}})
        EXPECT_EQ(f.read(name), want) << name;
}

// Only the name zvbin\zvcfg.zbn, in any case, marks the mount as a packed project.
TEST(Mount, PackedProjectIsSetByAnArchivedConfiguration)
{
    struct Case { const char* name; bool want; };
    for (auto [name, want] : std::initializer_list<Case>{{"zvbin\\zvcfg.zbn", true}, {"ZVBIN\\ZVCFG.ZBN", true},
                                                         {"zvbin\\zvc.zbn", false}}) {
        LookupFixture f;
        f.put_pack("data.zpf", {{name, "cfg"}});
        ASSERT_EQ(f.mount(), 0);
        EXPECT_EQ(f.files.mounts.packed_project, want) << name;
    }
}

// There are three archives of 400 entries each, plus one update that replaces "cg\\0_5.png". The
// replaced name's hash appears once in the index, so a replacement overwrites its slot rather than
// adding one.
TEST(Mount, IndexIsSortedAndFindsWhatALinearScanFinds)
{
    LookupFixture f;
    std::vector<std::string> names;
    for (int a = 0; a < 3; ++a) {
        std::vector<w::PackEntry> entries;
        for (int i = 0; i < 400; ++i) {
            names.push_back("cg\\" + std::to_string(a) + "_" + std::to_string(i) + ".png");
            entries.push_back({names.back(), std::to_string(a * 1000 + i)});
        }
        f.put_pack("p" + std::to_string(a) + ".zpf", entries);
    }
    f.put_pack("update1.zpf", {{"cg\\0_5.png", "replaced"}});
    ASSERT_EQ(f.mount(), 0);
    const MountTable& m = f.files.mounts;
    EXPECT_TRUE(std::is_sorted(m.hashes.begin(), m.hashes.end()));
    EXPECT_EQ(std::count(m.hashes.begin(), m.hashes.end(), murmur2("cg\\0_5.png")), 1);

    // The reference: every index element with an equal hash, in index order,
    // confirmed by the name stored in the archive.
    std::vector<Bytes> archives;
    // The reference reads each archive back whole, so any index slot can be checked against the
    // bytes stored on disk.
    for (const std::string& path : m.native_paths)
        archives.push_back(read_back(path));
    // hashes, archives and positions are parallel arrays. positions[i] points at the coded length
    // byte, and the complemented name bytes follow it.
    auto scan = [&](const std::string& name) -> int {
        for (size_t i = 0; i < m.hashes.size(); ++i) {
            if (m.hashes[i] != murmur2(name))
                continue;
            const Bytes& archive = archives[m.archives[i]];
            size_t n = f.files.name_lengths.decode(uint8_t(archive[m.positions[i]]));
            if (complement_name(std::string_view(archive).substr(m.positions[i] + 1, n)) == name)
                return int(i);
        }
        return -1;
    };
    // A name that is in no archive checks the not-found path.
    names.push_back("missing.png");
    for (const std::string& name : names) {
        FileHandle h;
        int r = f.files.find_pack_entry(h, name);
        int want = scan(name);
        // find_pack_entry returns 2 for a hit and 0 for a miss. On a hit, pack_index must be the
        // first slot that the linear scan confirms.
        EXPECT_EQ(r, want >= 0 ? 2 : 0) << name;
        if (want >= 0) {
            EXPECT_EQ(h.pack_index, want);
            EXPECT_EQ(h.kind, FileKind::Png);
        }
    }
    // Reading goes through the same index and returns the update's content.
    EXPECT_EQ(f.read("cg\\0_5.png"), "replaced");
    EXPECT_EQ(f.read("cg\\2_399.png"), "2399");
}

// Lookup ignores ASCII case and treats '/' as '\'. The Shift-JIS name contains 表, whose trail byte
// is 0x5C, so lowering and the separator change must step over two-byte characters.
TEST(Mount, NamesRequestedInAnyCaseAreFound)
{
    LookupFixture f;
    f.put_pack("data.zpf", {{"zvbin\\zvc.zbn", "commands"}, {utf8_to_sjis("画像\\表.png"), "sjis"}});
    ASSERT_EQ(f.mount(), 0);
    struct Case { std::string name; std::string want; };
    for (const auto& [name, want] : std::initializer_list<Case>{{"zvbin\\zvc.zbn", "commands"},
                                                                {"ZVBIN\\ZVC.ZBN", "commands"},
                                                                {"zvbin/Zvc.zbn", "commands"},
                                                                {utf8_to_sjis("画像\\表.PNG"), "sjis"}})
        EXPECT_EQ(f.read(name), want) << name;
}

TEST(Mount, LooseFilesComeBeforeArchivesExceptInASingleFileGame)
{
    // folder_not_file puts a directory where the loose file would be; embedded mounts an archive
    // appended to an executable instead of data.zpf.
    struct Case { const char* what; bool embedded; bool folder_not_file; std::string want; };
    for (const auto& c : std::initializer_list<Case>{{"loose wins", false, false, "loose"},
                                                     {"a folder is not a file", false, true, "packed"},
                                                     {"single-file game", true, false, "packed"}}) {
        SCOPED_TRACE(c.what);
        LookupFixture f;
        f.mkdir("zvbin");
        if (c.folder_not_file)
            f.mkdir("zvbin/zvc.zbn");
        else
            f.put("zvbin/zvc.zbn", "loose");
        Bytes pack = pack_of({{"zvbin\\zvc.zbn", "packed"}});
        if (c.embedded) {
            Bytes exe = "#!fake executable" + pack;
            f.put("game", exe);
            // 17 is the length of "#!fake executable", so the archive starts right after it.
            ASSERT_EQ(f.files.mount_embedded(f.path("game"), 17), 0);
        } else {
            f.put("data.zpf", pack);
            ASSERT_EQ(f.mount(), 0);
        }
        EXPECT_EQ(f.read("zvbin\\zvc.zbn"), c.want);
    }
}

// One damaged block is mended from the recovery record and the entry reads back whole. Two blocks,
// or one without a record, are reported with the archive and entry names, and the read fails.
TEST(Mount, DamagedEntriesAreRepairedOnceAndReportedOtherwise)
{
    struct Case {
        const char* what;
        bool store;
        bool recovery;
        std::vector<size_t> blocks;
        std::vector<int> codes;
    };
    Bytes text = sample_text(6000);
    for (const auto& c : std::initializer_list<Case>{
             {"stored, one block", true, true, {2}, {}},
             {"deflated, one block", false, true, {0}, {}},
             {"stored, two blocks", true, true, {0, 3}, {104100}},
             {"deflated, two blocks", false, true, {0, 1}, {104100}},
             {"stored, no recovery record", true, false, {1}, {104100}},
         }) {
        SCOPED_TRACE(c.what);
        LookupFixture f;
        w::PackOptions o;
        o.store = c.store;
        o.recovery = c.recovery;
        std::vector<w::PackedEntry> layout;
        Bytes pack = pack_of({{"a.txt", text}}, o, &layout);
        for (size_t b : c.blocks)
            pack[layout[0].data_offset + b * RECOVERY_BLOCK + 9] ^= 0x33;
        f.put("data.zpf", pack);
        std::vector<std::string> traces;
        f.files.trace = [&](std::string_view t) { traces.emplace_back(t); };
        ASSERT_EQ(f.mount(), 0);
        EXPECT_EQ(f.read("a.txt"), c.codes.empty() ? text : "<status 4>");
        EXPECT_EQ(f.codes(), c.codes);
        // A repair leaves two trace lines and a failure one.
        EXPECT_EQ(traces.size(), c.codes.empty() ? 2u : 1u);
        if (!c.codes.empty()) {
            EXPECT_EQ(f.reports[0].args, (std::vector<std::string>{".\\data.zpf", "a.txt"}));
        }
        // The archive itself is never written.
        EXPECT_EQ(read_back(f.path("data.zpf")), pack);
    }
}

// These damages pass mounting and only fail when the entry is read. Each gives its own code.
TEST(Mount, ReadFailuresOfEntries)
{
    struct Case { const char* what; void (*change)(Bytes&, const w::PackedEntry&); std::vector<int> codes; };
    for (const auto& c : std::initializer_list<Case>{
             {"compression 7", [](Bytes& p, const w::PackedEntry&) { p[PACK_HEADER_SIZE + 4 + 1 + 5 + 1] = 7; },
              {901040}},
             {"data cut off", [](Bytes& p, const w::PackedEntry& e) { p.resize(e.data_offset + 10); }, {104100}},
             {"size too small",
              [](Bytes& p, const w::PackedEntry&) { set_u32(p.data() + PACK_HEADER_SIZE + 4 + 1 + 5 + 2, 10); },
              {900040}},
         }) {
        SCOPED_TRACE(c.what);
        LookupFixture f;
        std::vector<w::PackedEntry> layout;
        Bytes pack = pack_of({{"a.txt", sample_text(3000)}}, {}, &layout);
        // The cases assume the sample text was deflated, which is compression 1.
        ASSERT_EQ(layout[0].compression, 1);
        c.change(pack, layout[0]);
        f.put("data.zpf", pack);
        ASSERT_EQ(f.mount(), 0);
        EXPECT_EQ(f.read("a.txt"), "<status 4>");
        EXPECT_EQ(f.codes(), c.codes);
    }
}

// Names are confirmed from the index kept at mounting; an archive that
// vanished since is found out, and reported with its path, when the entry
// is read.
TEST(Mount, AnArchiveThatVanishedIsReportedWhenItsEntryIsRead)
{
    LookupFixture f;
    f.put_pack("data.zpf", {{"a.txt", "1"}});
    ASSERT_EQ(f.mount(), 0);
    ::unlink(f.path("data.zpf").c_str());
    EXPECT_EQ(f.read("a.txt"), "<status 4>");  // Reported by the archive reader
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].code, 901040);
    // Unlike the duplicate report, this one stops the game.
    EXPECT_TRUE(f.reports[0].stop);
    ASSERT_EQ(f.reports[0].args.size(), 1u);
    EXPECT_EQ(f.reports[0].args[0], ".\\data.zpf");
}

// Writer and reader are given the same pairs, which change how lengths 5 and 1 are coded. Both
// names read back only because the two tables agree.
TEST(Mount, TheNameLengthTableMustMatchTheWriters)
{
    std::vector<std::pair<int, int>> pairs{{5, 9}, {1, 2}};
    LookupFixture f;
    w::PackOptions o;
    o.name_lengths = NameLengthTable(pairs);
    f.put_pack("data.zpf", {{"abcde", "five"}, {"x", "one"}}, o);
    f.files.name_lengths = NameLengthTable(pairs);
    ASSERT_EQ(f.mount(), 0);
    EXPECT_EQ(f.read("abcde"), "five");
    EXPECT_EQ(f.read("x"), "one");
}
