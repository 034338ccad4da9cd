// Compile, read the output back with the engine's own readers, disassemble.
#include <algorithm>

#include "compiler_fixture.h"
#include "vm/script_loader.h"
#include "vm/vm.h"

namespace zv::compiler::test {
namespace {

// Looks up a generated file by name. A missing one records a failure and returns empty bytes, so
// the reader that gets it fails rather than crashes.
Bytes file_of(const writer::Project& p, const std::string& name)
{
    for (auto& [n, data] : writer::project_files(p))
        if (n == name)
            return data;
    ADD_FAILURE() << "no file " << name;
    return {};
}

// The key 11223344 in project.zvp must match the key bytes later passed to the script reader.
TEST(CompilerRoundTrip, EngineReadersAcceptTheOutput)
{
    auto r = compile_sources({{"project.zvp", "script_key = 11223344\n"},
                              {"a.zvs", "global int n = 5\nglobal str s = \"日本\"\n*SYSTEM_START\n"
                                        "loop n\nn -= 1\nend\ncall b_entry(n)\nend_program\n"},
                              {"b.zvs", "*b_entry\ns = s + str(sys_param_int[1])\nreturn\n"}});
    ASSERT_TRUE(r.ok) << all_errors(r);
    const writer::Project& p = r.project;

    ProjectConfig config;
    EXPECT_TRUE(parse_project_config(file_of(p, "zvbin\\zvcfg.zbn"), config, 1920, 1080).ok());
    CommandTable commands;
    ASSERT_TRUE(parse_command_table(file_of(p, "zvbin\\zvc.zbn"), commands).ok());
    // The default table has 119 commands, and index 102 is wait, the code the other tests expect
    // for wait.
    EXPECT_EQ(commands.commands.size(), 119u);
    EXPECT_EQ(commands.commands[102].name, "wait");
    uint32_t count = 0, value = 0;
    EXPECT_TRUE(parse_variable_count(file_of(p, "zvbin\\zvt.zbn"), count, value).ok());
    ScriptList list;
    ASSERT_TRUE(parse_script_list(file_of(p, "zvbin\\zvt_list.zbn"), list).ok());
    EXPECT_EQ(list.names, (std::vector<std::string>{"a.zvs", "b.zvs"}));
    LabelTable labels;
    ASSERT_TRUE(parse_labels(file_of(p, "zvbin\\zvl.zbn"), labels).ok());
    // b_entry is label 1 and points into script 1, b.zvs.
    EXPECT_EQ(find_label(labels, "b_entry"), 1);
    EXPECT_EQ(labels.labels[1].script, 1);
    EXPECT_TRUE(check_variable_declarations(file_of(p, "zvbin\\zvv.zbn"), count).ok());

    const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    LoadedScript a;
    // Scripts are read with the 4-byte key; 0 means the read succeeded.
    ASSERT_EQ(parse_script_file(file_of(p, writer::script_file_name(0)), key, a), 0);
    ASSERT_EQ(a.instruction_count, 5);
    // loop, the "-=" assignment, loop end, call and end_program.
    EXPECT_EQ(a.command_codes, (std::vector<uint8_t>{56, 54, 59, 44, 14}));
    // Argument 1 of the loop holds the end target index 2.
    EXPECT_EQ(a.argument(0, 1).code_length(), 2u);  // the loop's end target
    EXPECT_EQ(a.line(3), 7u);

    std::string text, error;
    // Passing the label file and script index 1 adds the label header line. For script 0 below, an
    // empty label file leaves it out.
    ASSERT_TRUE(disassemble_script(file_of(p, "zvbin\\zvc.zbn"), file_of(p, "zvbin\\zvl.zbn"), 1,
                                   file_of(p, writer::script_file_name(1)), key, text, error))
        << error;
    EXPECT_EQ(text,
              "*b_entry    (block depth 0, loop depth 0)\n"
              "     0  line 2     assign  target=var1001  value=var1001 + str(sys_param_int[1]) {type 3}\n"
              "     1  line 3     return [0 int, 0 real, 0 str]\n");

    std::string main_text;
    ASSERT_TRUE(disassemble_script(file_of(p, "zvbin\\zvc.zbn"), "", 0, file_of(p, writer::script_file_name(0)), key,
                                   main_text, error));
    EXPECT_NE(main_text.find("count_loop_open  count=var1000  end=@2\n"), std::string::npos) << main_text;
    EXPECT_NE(main_text.find("call [1 int, 0 real, 0 str]  label=\"b_entry\" {type 3}  int_1=var1000\n"),
              std::string::npos)
        << main_text;
}

}  // namespace
}  // namespace zv::compiler::test
