// The four sources in their order, resource names by extension order, and
// the preload cache.
#include <gtest/gtest.h>

#include "archive/archive_fixture.h"
#include "engine/engine.h"
#include "support/engine_fixture.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// The engine's own lookup e.files is aimed at the fixture folder and shares its recording report
// callback, so the tests go through r.e.files rather than files.
struct ResourceEngine : LookupFixture, EngineFixture {
    ResourceEngine()
    {
        e.files.project_folder = folder;
        e.files.report = files.report;
        e.vm.config.image_extension_order = {1, 2, 3, 4, 5, 0, 0, 0};  // png, bmp, jpg, gif, psb
        e.vm.config.sound_extension_order = {1, 2, 0, 0};              // ogg, wav
    }
    int mount_engine() { return e.files.mount_folder(folder); }

    // "source:resolved name" or the result code.
    std::string resolve(std::string name, int mode)
    {
        FileHandle h;
        std::string resolved;
        // On failure resolved still holds the last name tried: "missing" in image mode ends as
        // "missing.psb", the last extension in the order.
        int r = resolve_resource(e, h, resolved, name, mode);
        if (r != 0)
            return "result " + std::to_string(r) + " " + resolved;
        // The cases expect 1 for a loose file and 2 for a packed entry.
        return std::to_string(int(h.source)) + ":" + resolved;
    }
    std::string load(const std::string& name)
    {
        FileHandle h;
        // locate returns a positive source when the name is found, and only then is the file
        // loaded.
        if (e.files.locate(h, name) <= 0 || e.files.load(h, name) != 0)
            return "<none>";
        return h.data;
    }
};

}  // namespace

TEST(Lookup, ImageAndSoundNamesFollowTheExtensionOrder)
{
    ResourceEngine r;
    r.mkdir("cg");
    r.put("bg02.bmp", "loose bmp");
    r.put("bg03.bmp", "loose bmp");
    r.put("se.wav", "loose wav");
    r.put_pack("data.zpf", {{"bg01.png", "p"}, {"bg01.bmp", "b"}, {"bg03.png", "packed png"},
                            {"cg\\bg01.png", "c"}, {"face.zcg.bmp", "z"}, {"bgm.ogg", "o"}});
    ASSERT_EQ(r.mount_engine(), 0);
    struct Case { const char* name; int mode; std::string want; };
    // bg03 exists as loose bmp and packed png, and png comes first in the order; a name with an
    // extension keeps it, so "bgm.wav" never becomes bgm.ogg, and mode 9 adds none.
    for (const auto& c : std::initializer_list<Case>{
             {"bg01", 0, "2:bg01.png"},
             {"bg02", 0, "1:bg02.bmp"},
             {"bg03", 0, "2:bg03.png"},  // the extension order outranks loose-before-pack
             {"BG01.PNG", 0, "2:bg01.png"},
             {"cg/bg01.png", 0, "2:cg\\bg01.png"},
             {"cg/../bg01.bmp", 0, "2:bg01.bmp"},
             {"./cg\\bg01", 0, "2:cg\\bg01.png"},
             {"face.zcg", 0, "2:face.zcg.bmp"},
             {"missing", 0, "result 1 missing.psb"},
             {"se", 1, "1:se.wav"},
             {"bgm", 1, "2:bgm.ogg"},
             {"bgm.wav", 1, "result 1 bgm.wav"},
             {"bg01", 9, "result 1 bg01"},
             {"bg01.png", 9, "2:bg01.png"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.resolve(c.name, c.mode), c.want);
    }
}

TEST(Lookup, KindsComeFromTheArchiveOrTheExtension)
{
    ResourceEngine r;
    r.put("loose.png", "x");
    // The third field sets the kind stored in the archive for this entry.
    r.put_pack("data.zpf", {{"packed.png", "x", int(FileKind::Zcg)}});
    ASSERT_EQ(r.mount_engine(), 0);
    struct Case { const char* name; bool want_kind; FileKind kind; };
    // A loose file gets its kind from its extension only when want_kind is true; a packed entry
    // gets the archive's kind either way.
    for (auto [name, want_kind, kind] : std::initializer_list<Case>{{"loose.png", true, FileKind::Png},
                                                                    {"loose.png", false, FileKind::Other},
                                                                    {"packed.png", false, FileKind::Zcg}}) {
        FileHandle h;
        EXPECT_GT(r.e.files.locate(h, name, want_kind), 0);
        EXPECT_EQ(h.kind, kind) << name;
    }
}

TEST(Lookup, CacheAndMemoryFilesComeFirst)
{
    ResourceEngine r;
    r.put("a.png", "loose");
    r.put_pack("data.zpf", {{"a.png", "packed"}, {"b.png", "packed b"}});
    ASSERT_EQ(r.mount_engine(), 0);
    EXPECT_EQ(r.load("a.png"), "loose");
    // "A.png" matches a lookup of "a.png", so memory files are matched without regard to case and
    // are found before loose files.
    r.e.files.memory_files.push_back({"A.png", "memory"});
    EXPECT_EQ(r.load("a.png"), "memory");
    // Group 2 lands in preload[1]; overwriting the cached entry's name and data lets the next load
    // prove that the cache is searched before memory files.
    ASSERT_EQ(preload_file(r.e, 2, "b", 0), 0);
    r.e.files.preload[1][0].data = "cached";  // proves where the next load comes from
    r.e.files.preload[1][0].name = "a.png";
    EXPECT_EQ(r.load("a.png"), "cached");
    FileHandle h;
    EXPECT_EQ(r.e.files.locate(h, "a.png"), int(FileSource::Cache));
    // cache_group holds the zero-based index, 1 for group 2.
    EXPECT_EQ(h.cache_group, 1);
}

TEST(Lookup, EveryCallerGetsItsOwnBuffer)
{
    ResourceEngine r;
    r.put_pack("data.zpf", {{"p.png", "packed"}});
    ASSERT_EQ(r.mount_engine(), 0);
    r.e.files.memory_files.push_back({"m.bin", "memory"});
    ASSERT_EQ(preload_file(r.e, 1, "p", 0), 0);
    for (const char* name : {"p.png", "m.bin"}) {
        FileHandle h;
        ASSERT_GT(r.e.files.locate(h, name), 0);
        ASSERT_EQ(r.e.files.load(h, name), 0);
        // Overwriting the loaded bytes must not change what the next load returns, for a cached
        // entry and for a memory file alike.
        h.data.assign(h.data.size(), '#');
        EXPECT_NE(r.load(name), h.data) << name;
    }
}

TEST(Lookup, PreloadGroupsHoldFiveHundredTwelveEntries)
{
    ResourceEngine r;
    std::vector<w::PackEntry> entries;
    for (int i = 0; i < 514; ++i)
        entries.push_back({"i" + std::to_string(i) + ".png", std::to_string(i)});
    r.put_pack("data.zpf", entries);
    ASSERT_EQ(r.mount_engine(), 0);
    // Group 1 is preload[0].
    auto& group = r.e.files.preload[0];
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(preload_file(r.e, 1, "i" + std::to_string(i), 0), 0);
    EXPECT_EQ(group.size(), 512u);
    EXPECT_EQ(group.front().name, "i0.png");
    EXPECT_EQ(group.front().kind, FileKind::Png);

    // Already in the group: moved to the end, nothing dropped.
    ASSERT_EQ(preload_file(r.e, 1, "I0", 0), 0);
    EXPECT_EQ(group.size(), 512u);
    EXPECT_EQ(group.front().name, "i1.png");
    EXPECT_EQ(group.back().name, "i0.png");

    // The 513th drops the oldest.
    ASSERT_EQ(preload_file(r.e, 1, "i512", 0), 0);
    EXPECT_EQ(group.size(), 512u);
    EXPECT_EQ(group.front().name, "i2.png");
    EXPECT_EQ(group.back().data, "512");

    // Another group copies from the cache; a missing file is no failure.
    ASSERT_EQ(preload_file(r.e, 4, "i0", 0), 0);
    EXPECT_EQ(r.e.files.preload[3].back().data, "0");
    EXPECT_EQ(preload_file(r.e, 3, "nothing", 0), 0);
    EXPECT_TRUE(r.e.files.preload[2].empty());
    // Group numbers outside 1 to 4 return -1.
    for (int bad : {0, 5, -1})
        EXPECT_EQ(preload_file(r.e, bad, "i1", 0), -1);
}
