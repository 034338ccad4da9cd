// Disassembly to source and back: compiling the disassembled source gives
// the same script files, labels and declarations, for compiled programs and
// for scripts made byte by byte.
#include "compiler/decode.h"
#include "compiler_fixture.h"

namespace zv::compiler::test {
namespace {

const std::array<uint8_t, 4> KEY = {0x4A, 0x1C, 0x93, 0xE5};

const Bytes* file_named(const ProjectFiles& files, const std::string& name)
{
    for (const auto& [n, data] : files)
        if (n == name)
            return &data;
    return nullptr;
}

// Disassembles `files`, compiles the source and checks that every script
// file, the labels and the declarations come out byte for byte.
void expect_round_trip(const ProjectFiles& files, std::vector<std::string>* notes_out = nullptr,
                       SourceSet* source_out = nullptr)
{
    SourceSet source;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(disassemble_to_source(files, KEY, source, notes, error)) << error;
    CompileResult again = compile(source, "game", default_commands());
    std::string listing;
    for (const auto& [name, text] : source)
        listing += "#### " + name + "\n" + text;
    ASSERT_TRUE(again.ok) << all_errors(again) << listing;
    ProjectFiles rebuilt = writer::project_files(again.project);
    for (const auto& [name, data] : files) {
        if (name.rfind("zvbin\\zvt0", 0) != 0 && name != "zvbin\\zvl.zbn" && name != "zvbin\\zvv.zbn")
            continue;
        SCOPED_TRACE(name);
        const Bytes* got = file_named(rebuilt, name);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(*got == data) << listing;
    }
    if (notes_out)
        *notes_out = notes;
    if (source_out)
        *source_out = source;
}

TEST(SourceRoundTrip, CompiledProgramsCompileBackByteForByte)
{
    auto r = compile_sources(
        {{"project.zvp", "title = \"試験 game\"\nwidth = 800\nheight = 600\ndebug = 1\n"},
         {"a.zvs",
          "global int n = 5, table[3][4]\nglobal real speed = -1.5\nglobal str s = \"日本\\n\\\"q\\\"\"\n"
          "local int mine = -9223372036854775808\n"
          "*SYSTEM_START\n"
          "loop n\n  n -= 1\n  if n == 2\n    continue\n  elif n > 3 && speed < 0.5\n    break\n  else\n"
          "    table[1][n % 4] = n * -3\n  end\nend\n"
          "while n < 10\n*inside\n  n += 1\n  if n == 7\n    break\n  end\nend\n"
          "call b_entry(n, 2.5, \"x\" + s) -> (n, speed, s)\n"
          "message_append_text \"こんにちは、\\t世界！\"\n"
          "layer_update name=\"bg\" x+=4 y=-(n + 1) opacity=sys_mouse_x\n"
          "jump (\"b_\" + \"entry\")\n"
          "jump SYSTEM_START\n"
          "end_program\n"},
         {"sub/b.zvs", "local str here = \"b\"\n\n\n*b_entry\ns = s + str(sys_param_int[1]) + here\n"
                       "return sys_param_int[1] * 2, 0.25, \"done\"\n"},
         {"sub/c.zvs", "include \"inc.zvi\"\n*c_entry\nwait 1\n"},
         {"sub/inc.zvi", "\n\n\nglobal int from_include\n*from_include_label\nwait frames=from_include\n"}});
    ASSERT_TRUE(r.ok) << all_errors(r);
    std::vector<std::string> notes;
    SourceSet source;
    expect_round_trip(writer::project_files(r.project), &notes, &source);
    EXPECT_TRUE(notes.empty());
    // Plain statements stay plain; branches become raw instructions.
    const std::string& a = source["a.zvs"];
    EXPECT_NE(a.find("message_append_text text=\"こんにちは、\\t世界！\"\n"), std::string::npos) << a;
    EXPECT_NE(a.find("raw count_loop_open line=6 "), std::string::npos) << a;
    EXPECT_NE(a.find("*SYSTEM_START\n"), std::string::npos) << a;
    EXPECT_NE(a.find("raw label \""), std::string::npos) << a;  // *inside, one block deep
    EXPECT_NE(source["project.zvp"].find("title = \"試験 game\"\n"), std::string::npos);
    EXPECT_TRUE(source.count("sub/b.zvs") && source.count("sub/c.zvs"));
}

// A script file laid out by hand, as the format describes it.
Bytes hand_made_script(const std::vector<std::array<uint8_t, 4>>& instructions,
                       const std::vector<std::array<uint32_t, 3>>& records,  // (id|unused<<8|type<<16|op<<24, length, offset)
                       const Bytes& data, const std::vector<uint32_t>& lines)
{
    Bytes regions[4];
    for (auto& i : instructions)
        regions[0].append(reinterpret_cast<const char*>(i.data()), 4);
    for (auto& r : records) {
        put_u32(regions[1], r[0]);
        put_u32(regions[1], r[1]);
        put_u32(regions[1], r[2]);
    }
    regions[2] = data;
    for (uint32_t l : lines)
        put_u32(regions[3], l);
    Bytes file = "ZVS_";
    put_u32(file, 481);
    put_u32(file, uint32_t(instructions.size()));
    for (auto& r : regions)
        put_u32(file, uint32_t(r.size()));
    put_u32(file, 0);
    for (auto& r : regions) {
        for (size_t j = 0; j < r.size(); ++j)
            r[j] = char(uint8_t(r[j]) ^ KEY[j % 4]);
        file += r;
    }
    return file;
}

TEST(SourceRoundTrip, ByteBuiltScriptsCompileBackByteForByte)
{
    writer::Project p = compile_sources({{"a.zvs", "*SYSTEM_START\nwait 1\n"}, {"b.zvs", "\n"}}).project;
    ProjectFiles files = writer::project_files(p);
    // Script 1 made by hand: an unknown command code with an argument id
    // past any table, an odd expression type, operator and unused byte;
    // expression code the compiler never writes (an unknown opcode, a
    // truncated token, a 'L' literal for a small number); a branch-like
    // length field on a plain command; lines 0, above any marker and going
    // backwards; a command word on a command that has none.
    Bytes code;
    code += writer::token('L', std::string("\x05\0\0\0\0\0\0\0", 8));  // 5 as a 64-bit literal
    code += writer::token('?', "zz");
    code += std::string("\x4d\x09", 2);  // truncated
    Bytes second = writer::string_literal("ok");
    uint32_t second_offset = uint32_t(code.size());
    code += second;
    Bytes third = writer::integer_literal(300);
    uint32_t third_offset = uint32_t(code.size());
    code += third;
    Bytes script = hand_made_script(
        {{200, 2, 0x34, 0x12}, {102, 1, 7, 0}, {79, 0, 0, 0}, {54, 0, 0, 0}},
        {{uint32_t(250 | 5 << 8 | 7 << 16 | 9 << 24), uint32_t(second_offset), 0},
         {uint32_t(0 | 0 << 8 | 3 << 16 | 0 << 24), 77, second_offset},
         {uint32_t(0 | 0 << 8 | 1 << 16 | 1 << 24), uint32_t(third.size()), third_offset}},
        code, {0, 4000000000u, 12, 3});
    for (auto& [name, data] : files)
        if (name == writer::script_file_name(1))
            data = script;
    // Labels out of script order, with flags, odd names, one at the end of
    // a script.
    std::vector<writer::Label> labels = {{"SYSTEM_START", 0, 0, 0, 0},
                                         {"after end", 4, 1, 0, 0},
                                         {std::string("\x82\xa0\x81\x40", 4), 1, 0, 3, 2},
                                         {"deep", 2, 1, 63, 1}};
    for (auto& [name, data] : files)
        if (name == "zvbin\\zvl.zbn")
            data = writer::write_labels(labels);
    auto decoded = decode_script(script, KEY);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(decoded->exact);
    SourceSet source;
    expect_round_trip(files, nullptr, &source);
    EXPECT_NE(source["b.zvs"].find("raw 200 line=0 word=4660 [250 7 9 \""), std::string::npos) << source["b.zvs"];
}

TEST(SourceRoundTrip, NamesThatAreNoFileNamesAreReplacedWithANote)
{
    writer::Project p = compile_sources({{"a.zvs", "*SYSTEM_START\nwait 1\n"}, {"b.zvs", "wait 2\n"}}).project;
    p.scripts[0].name = "zz.zvs";  // out of order
    p.scripts[1].name = "../b.zvs";
    std::vector<std::string> notes;
    SourceSet source;
    expect_round_trip(writer::project_files(p), &notes, &source);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(source.count("script00000.zvs") && source.count("script00001.zvs"));
}

TEST(SourceRoundTrip, RawFormsAreCheckedLikeStatements)
{
    struct Case {
        const char* line;
        const char* error;
    };
    for (auto [line, error] : std::initializer_list<Case>{
             {"raw wait [0 1 0 \"420a00\"]", "a raw instruction needs line=N"},
             {"raw nonsense line=1", "unknown command 'nonsense'"},
             {"raw 256 line=1", "a command code is 0 to 255"},
             {"raw wait line=1 [0 1 0 \"4\"]", "expected bytes as a string of hexadecimal digit pairs"},
             {"raw wait line=1 [0 1 300 \"\"]", "expected a byte (argument id, expression type, operator)"},
             {"raw wait line=1 [0 1 0 \"\" size=3]", "expected length=N or unused=N"},
             {"raw wait line=1 [0 1 0 \"\"", "expected ']'"},
             {"raw label \"41\" depth=3", "expected block=N, loop=N, script=N or instruction=N"}}) {
        SCOPED_TRACE(line);
        auto r = compile_main(line);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.errors.front().message, error);
    }
    // A line marker gives the following lines their numbers.
    auto r = compile_main("@40\nwait 1\nwait 2\n@7\nwait 3\n");
    ASSERT_TRUE(r.ok) << all_errors(r);
    const auto& code = r.project.scripts[0].code;
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(code[0].line, 40u);
    EXPECT_EQ(code[1].line, 41u);
    EXPECT_EQ(code[2].line, 7u);
}

}  // namespace
}  // namespace zv::compiler::test
