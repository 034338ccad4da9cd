/*
 * Exercises the script loader end to end. Each Fixture writes a project with the writer library
 * into a temporary folder, points the engine at it and loads the compiled project. After that,
 * load_script reads one script's compiled file on demand, and loaded_script returns the parsed
 * record. The tests cover caching, load-time resolution of constant label arguments, a single
 * report for a missing file, and declarations owned by a script. They also cover parse_script_file
 * refusing damaged or truncated bytes with 901040. The project must be written and loaded before
 * any load_script call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"
#include "vm/evaluator.h"
#include "vm/script_loader.h"
#include "zvwriter/writer.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Builds one argument record from its id and expression bytes, with the third field left at 0. The
// type defaults to 3, which these tests pair with string literals; integer literals pass 1.
w::ArgumentRecord arg(uint8_t id, Bytes code, uint8_t type = 3)
{
    return {id, type, 0, std::move(code)};
}

// An engine with a project of three labels and the scripts given, written
// to a temporary game folder; reports are captured.
struct Fixture : EngineFixture {
    TempDir folder{"script"};

    // Labels are name, instruction index and script number. "first" is instruction 0 and "second"
    // instruction 1 of script 0, and "third" is instruction 0 of script 1, so their label indices
    // are 0, 1 and 2.
    explicit Fixture(const std::vector<w::Script>& scripts, std::vector<w::Declaration> declarations = {})
    {
        w::Project p;
        p.scripts = scripts;
        p.labels = {{"first", 0, 0}, {"second", 1, 0}, {"third", 0, 1}};
        p.declarations = std::move(declarations);
        p.variable_count = 1100;
        EXPECT_TRUE(w::write_project(folder, p).ok());
        e.files.project_folder = folder;
        EXPECT_EQ(load_compiled_project(e), 0);
    }
};

// The number also picks the compiled file: script 0 is read from zvbin/zvt00000.zbn and script 1
// from zvbin/zvt00001.zbn, as the unlink calls show.
w::Script script_with(uint32_t number, std::vector<w::Instruction> code)
{
    return {number, "s" + std::to_string(number) + ".zvs", 0, std::move(code)};
}

}  // namespace

TEST(ScriptLoader, LoadsRecordsOnceAndBindsHandlers)
{
    w::Instruction a{7, 0x1234, {arg(0, w::integer_literal(5), 1), arg(2, w::string_literal("x"))}, 10};
    w::Instruction b{14, 0, {}, 11};
    Fixture f({script_with(0, {a, b})});
    ASSERT_TRUE(load_script(f.e, 0));
    const LoadedScript* s = loaded_script(f.e, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->instruction_count, 2);
    EXPECT_EQ(s->command_words[0], 0x1234);
    EXPECT_EQ(s->argument_counts[0], 2);
    EXPECT_EQ(s->argument(0, 1).id(), 2);
    EXPECT_EQ(s->argument_code(s->argument(0, 1)), w::string_literal("x"));
    EXPECT_EQ(s->line(1), 11u);
    EXPECT_EQ(s->handlers[1], f.e.vm.handlers[14]);

    // A second load does not read the file again.
    ::unlink((f.folder / "zvbin/zvt00000.zbn").c_str());
    // The call succeeds despite the deleted file and returns the same pointer, so the record is
    // served from the cache.
    EXPECT_TRUE(load_script(f.e, 0));
    EXPECT_EQ(loaded_script(f.e, 0), s);
}

TEST(ScriptLoader, ConstantLabelsOfJumpsAndCallsResolveAtLoad)
{
    Bytes reads_variable = w::token('H', std::string("\0\xE8\x03", 3));  // variable 1000
    Fixture f({script_with(0, {
                                  {43, 0, {arg(0, w::string_literal("second"))}, 1},
                                  {43, 0, {arg(0, reads_variable)}, 2},
                                  {44, 0, {arg(1, w::integer_literal(1), 1), arg(0, w::string_literal("second"))}, 3},
                                  {44, 0, {arg(0, w::string_literal("first"))}, 4},   // label 0 stays unresolved
                                  {44, 0, {arg(0, w::string_literal("nothing"))}, 5},  // unknown: by name later
                                  {43, 0, {arg(0, w::string_literal("third"))}, 6},
                              })});
    ASSERT_TRUE(load_script(f.e, 0));
    const LoadedScript* s = loaded_script(f.e, 0);
    // A resolved jump keeps no code bytes. Its code length instead holds RESOLVED_JUMP_LABEL plus
    // the label index, and "second" is label 1.
    EXPECT_EQ(s->argument(0, 0).code_length(), RESOLVED_JUMP_LABEL + 1);
    EXPECT_EQ(s->argument_code(s->argument(0, 0)), "");
    // Reading a variable is not a constant, so this argument keeps its original expression bytes.
    EXPECT_EQ(s->argument(1, 0).code_length(), reads_variable.size());
    EXPECT_EQ(s->argument(2, 1).call_label(), 1);
    EXPECT_EQ(s->argument(2, 0).expression_type(), 1);  // other arguments untouched
    EXPECT_EQ(s->argument(3, 0).call_label(), 0);
    EXPECT_EQ(s->argument(4, 0).call_label(), 0);
    EXPECT_EQ(s->argument(5, 0).code_length(), RESOLVED_JUMP_LABEL + 2);
    EXPECT_EQ(f.reports(), "");
}

TEST(ScriptLoader, MissingScriptIsReportedOnceWithoutStoppingTheEngine)
{
    Fixture f({script_with(0, {}), script_with(1, {})});
    ::unlink((f.folder / "zvbin/zvt00001.zbn").c_str());
    EXPECT_FALSE(load_script(f.e, 1));
    // The repeated failure adds no second message: the report below appears once.
    EXPECT_FALSE(load_script(f.e, 1));
    EXPECT_FALSE(f.e.quit_requested());
    EXPECT_EQ(f.reports(), "[error 104060]\n[zvbin\\zvt00001.zbn]ファイルが\n存在しません。\n");
    EXPECT_FALSE(loaded_script(f.e, 1));
}

TEST(ScriptLoader, ScriptLocalDeclarationsApplyWhenTheirScriptLoads)
{
    w::Declaration d;
    d.kind = 2;
    // Owner 1 ties the declaration to script 1, so variable 1005 stays untyped when script 0 loads
    // and gets its one integer, 42, only when script 1 loads.
    d.owner = 1;
    d.number = 1005;
    d.integer = 42;
    Fixture f({script_with(0, {}), script_with(1, {})}, {d});
    EXPECT_EQ(f.e.vm.variables[1005].type, 0);
    ASSERT_TRUE(load_script(f.e, 0));
    EXPECT_EQ(f.e.vm.variables[1005].type, 0);
    ASSERT_TRUE(load_script(f.e, 1));
    EXPECT_EQ(f.e.vm.variables[1005].integers, std::vector<int64_t>{42});
}

TEST(ScriptLoader, DamagedFilesAreRefused)
{
    const uint8_t key[4] = {0x4A, 0x1C, 0x93, 0xE5};
    w::Script good = script_with(0, {{7, 0, {arg(0, w::integer_literal(300), 1)}, 1}, {14, 0, {}, 2}});
    // The file is scrambled with the same key that is passed to parse_script_file. The unaltered
    // file must parse with 0 first, so each case below fails only through its one change.
    Bytes file = w::write_script(good, {0x4A, 0x1C, 0x93, 0xE5});
    {
        LoadedScript s;
        ASSERT_EQ(parse_script_file(file, key, s), 0);
    }
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;  // written as u32 at offset (header) or XOR-scrambled byte (regions)
        bool header;
    };
    for (auto c : std::initializer_list<Case>{
             {"negative count", 8, 0xFFFFFFFF, true},
             {"count beyond the table", 8, 3, true},
             {"region beyond the file", 20, 0x7FFFFFFF, true},
             {"region sizes wrap", 12, 0xFFFFFFF0, true},
             {"command code beyond the table", 32, 200, false},
             {"argument count beyond region 2", 33, 9, false},
             {"code beyond region 3", 32 + 8 + 4, 0xF0, false},
         }) {
        SCOPED_TRACE(c.what);
        Bytes bad = file;
        // Region bytes are XOR-scrambled with the key repeating every four bytes from offset 32,
        // so the new value is scrambled before it is written. At offset 33 the byte written is 9 ^
        // key[1], which unscrambles to an argument count of 9.
        if (c.header)
            set_u32(bad.data() + c.offset, c.value);
        else
            bad[c.offset] = char(c.value ^ key[(c.offset - 32) % 4]);
        LoadedScript s;
        EXPECT_EQ(parse_script_file(bad, key, s), 901040);
    }
    // Every proper prefix of the good file, from zero bytes to one short of the whole, must be
    // refused with the same code.
    for (size_t len = 0; len < file.size(); ++len) {
        LoadedScript s;
        EXPECT_EQ(parse_script_file(file.substr(0, len), key, s), 901040) << "length " << len;
    }
}

TEST(ScriptLoader, BranchTargetsAreInstructionIndicesNotCodeSpans)
{
    const uint8_t key[4] = {0x4A, 0x1C, 0x93, 0xE5};
    auto target = [](uint8_t id, uint32_t index) {
        w::ArgumentRecord r{id, 1, 0, {}};
        r.target = index;
        return r;
    };
    // block_open with its two targets, far beyond the few bytes of code.
    std::vector<w::Instruction> code = {{45, 0, {arg(0, w::integer_literal(1), 1), target(1, 60), target(2, 61)}, 1}};
    // Sixty filler instructions fill indices 1 to 60. Targets 60 and 61 therefore name real
    // instructions, though the code region holds only a few bytes.
    for (int i = 0; i < 60; ++i)
        code.push_back({9, 0, {}, uint32_t(i + 2)});
    code.push_back({49, 0, {}, 70});
    w::Script s = script_with(0, code);
    LoadedScript loaded;
    ASSERT_EQ(parse_script_file(w::write_script(s, {0x4A, 0x1C, 0x93, 0xE5}), key, loaded), 0);
    EXPECT_EQ(loaded.argument(0, 2).code_length(), 61u);
    EXPECT_EQ(loaded.argument_code(loaded.argument(0, 2)), "");

    // A target past the end of the script is damage.
    s.code[0].arguments[2].target = 63;
    // The instructions sit at indices 0 to 61, so target 63 points past the end and the whole file
    // is refused.
    LoadedScript bad;
    EXPECT_EQ(parse_script_file(w::write_script(s, {0x4A, 0x1C, 0x93, 0xE5}), key, bad), 901040);
}
