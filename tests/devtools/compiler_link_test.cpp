// The pieces of the compiler link: the block names, the folder field, the
// data-block records with their bounds, and the shared memory itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "common/byte_reader.h"
#include "devtools/compiler_link.h"
#include "platform/shared_memory.h"

using namespace zv;
namespace cl = zv::compiler_link;

namespace {

TEST(CompilerLink, NamesCarryTheEngineId)
{
    EXPECT_EQ(cl::control_name("42"), "/ZARVENCompilerFileMapObject-42");
    EXPECT_EQ(cl::data_name("42"), "/ZARVENCompilerFileMapObject2-42");
}

TEST(CompilerLink, DataBlockRoundTrip)
{
    std::vector<std::pair<std::string, Bytes>> files = {
        {"zvbin\\zvcfg.zbn", "cfg"}, {"ZVBIN\\ZVC.ZBN", std::string("a\0b", 3)}, {"zvbin\\empty", ""}};
    Bytes block = cl::build_data_block(files);
    auto parsed = cl::parse_data_block(block, 3);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0].name, "zvbin\\zvcfg.zbn");
    EXPECT_EQ((*parsed)[1].name, "zvbin\\zvc.zbn");  // plain form for the lookup
    EXPECT_EQ((*parsed)[1].data, std::string("a\0b", 3));
    EXPECT_EQ((*parsed)[2].data, "");
    // Fewer records than the block holds are fine; zero gives an empty list.
    EXPECT_EQ(cl::parse_data_block(block, 1)->size(), 1u);
    EXPECT_TRUE(cl::parse_data_block(Bytes(16, '\0'), 0)->empty());
}

TEST(CompilerLink, MalformedDataBlocksAreRefused)
{
    Bytes good = cl::build_data_block({{"zvbin\\a", "data"}});
    auto record = [](uint32_t name_length, const Bytes& name, uint32_t size, const Bytes& data) {
        Bytes b;
        put_u32(b, name_length);
        b += name;
        put_u32(b, size);
        b += data;
        return b;
    };
    struct Case {
        const char* what;
        Bytes block;
        uint32_t count;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"more records than bytes", good, 2},
             {"cut inside the data", good.substr(0, good.size() - 1), 1},
             {"name length past the end", record(0xFFFFFFF0u, "x", 0, ""), 1},
             {"data size past the end", record(2, std::string("x\0", 2), 0x7FFFFFFF, "abc"), 1},
             {"empty name", record(1, std::string("\0", 1), 1, "z"), 1},
             {"no room for the size", Bytes("\x02\0\0\0x", 5), 1},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(cl::parse_data_block(c.block, c.count));
    }
}

TEST(CompilerLink, FolderFieldIsBoundedAndTerminated)
{
    uint8_t control[cl::CONTROL_SIZE] = {};
    EXPECT_TRUE(cl::write_folder(control, "/games/demo/"));
    EXPECT_EQ(cl::read_folder(control), "/games/demo/");
    EXPECT_TRUE(cl::write_folder(control, std::string(cl::FOLDER_CAPACITY - 1, 'a')));
    EXPECT_EQ(cl::read_folder(control).size(), cl::FOLDER_CAPACITY - 1);
    EXPECT_FALSE(cl::write_folder(control, std::string(cl::FOLDER_CAPACITY, 'a')));
    // A compiler that fills the field without a terminator is read up to the block's end.
    std::memset(control + cl::FOLDER, 'b', cl::FOLDER_CAPACITY);
    EXPECT_EQ(cl::read_folder(control), std::string(cl::FOLDER_CAPACITY - 1, 'b'));
}

TEST(SharedMemory, CreatorAndOpenerShareBytesAndTheNameGoesWithTheCreator)
{
    std::string name = "/zarven-test-" + std::to_string(::getpid());
    {
        auto made = SharedMemory::create(name, 512);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->load_u32(128), 0u);  // created cleared
        made->store_u32(128, 481);
        auto opened = SharedMemory::open(name, 4096);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->size(), 512u);
        EXPECT_EQ(opened->load_u32(128), 481u);
        opened->store_u32(4, 1);
        EXPECT_EQ(made->data()[4], 1);
        // Objects larger than the opener accepts are not mapped.
        EXPECT_FALSE(SharedMemory::open(name, 256));
        // Fields outside the block read as 0 and are not written.
        EXPECT_EQ(made->load_u32(512), 0u);
        made->store_u32(510, 7);
    }
    EXPECT_FALSE(SharedMemory::open(name, 4096));
    EXPECT_FALSE(SharedMemory::create("no-slash", 16));
}
}  // namespace
