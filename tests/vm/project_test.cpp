/*
 * Checks the parsers for the compiled project files. Each test writes a file with the writer
 * library, passes the bytes to the vm's parse or check function, and compares the returned status
 * code or the parsed fields. code_of folds a Status into one int, so each expectation is a single
 * integer comparison. config_result gives the tests a shared config round trip, and sample_project
 * gives them a small project with commands, error texts, a keymap, two scripts and three labels.
 * The last test cuts each project file it knows at every shorter length and expects each cut to be
 * refused with code 901040.
 */
#include <gtest/gtest.h>

#include "common/murmur.h"
#include "vm/vm.h"
#include "zvwriter/writer.h"

using namespace zv;
namespace w = zv::writer;

namespace {

// 0 for success, else the code a failure carries; a failure without one
// shows as -1, so that it can never pass for a success.
int code_of(const Status& status)
{
    if (status.ok())
        return 0;
    return status.error().code != 0 ? status.error().code : -1;
}

// Parses with a desktop size of 1920x1080. That is the size a config of width and height both zero
// resolves to, as FieldsDesktopSizeAndBlankTitle checks.
int config_result(w::Config c, ProjectConfig* out = nullptr)
{
    ProjectConfig parsed;
    int rc = code_of(parse_project_config(w::write_config(c), parsed, 1920, 1080));
    // out receives the parsed struct whether or not parsing succeeded, so callers check the
    // returned code before reading it.
    if (out)
        *out = parsed;
    return rc;
}

w::Project sample_project()
{
    w::Project p;
    // Arguments are given as name, evaluation kind and check kind, the same order default_commands
    // uses. The check kind 1 on "frames" is what CommandTableRoundTrip reads back.
    p.commands = {{"end", {}}, {"wait", {{"frames", 0, 1}, {"ms", 0, 0}}}};
    // Slots 0 and 36 are both filled, so the round trip covers a low and a high index.
    p.c_error_texts[0] = "no error";
    p.c_error_texts[36] = "last";
    p.keymap[5] = 77;
    // Each script is number, file name, list value and code. The list values 9 and 8 are read back
    // by ScriptListNumbersMustBeBelowTheCount.
    p.scripts = {{0, "main.zvs", 9, {}}, {1, "sub.zvs", 8, {}}};
    // Each label is name, instruction and script. "loop" and "Loop" differ only in case, which
    // lets the lookup test prove case sensitivity.
    p.labels = {{"SYSTEM_START", 0, 0}, {"loop", 3, 0}, {"Loop", 4, 1}};
    return p;
}

}  // namespace

// In the accepted range, 128x16 and 8192x8192 both pass, while one pixel beyond either bound, a
// zero in only one dimension, or thread mode 2 all give 901020. A 128-character title passes, and
// 129 characters gives 901000.
TEST(ProjectConfig, SizeAndTitleLimits)
{
    struct Case {
        uint32_t width, height;
        size_t title_length;
        uint32_t thread_mode;
        int want;
    };
    for (auto c : std::initializer_list<Case>{
             {640, 480, 5, 0, 0},
             {128, 16, 5, 1, 0},
             {8192, 8192, 128, 0, 0},
             {8193, 480, 5, 0, 901020},
             {640, 8193, 5, 0, 901020},
             {127, 480, 5, 0, 901020},
             {640, 15, 5, 0, 901020},
             {0, 480, 5, 0, 901020},  // only both zero mean the desktop
             {640, 480, 129, 0, 901000},
             {640, 480, 5, 2, 901020},
         }) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " title " << c.title_length);
        w::Config cfg;
        cfg.width = c.width;
        cfg.height = c.height;
        cfg.title = std::string(c.title_length, 'T');
        cfg.engine_thread_mode = c.thread_mode;
        EXPECT_EQ(config_result(cfg), c.want);
    }
}

// With both sizes zero, the parser substitutes the desktop size passed to it. An empty title comes
// back as a single space.
TEST(ProjectConfig, FieldsDesktopSizeAndBlankTitle)
{
    w::Config cfg;
    cfg.width = cfg.height = 0;
    cfg.title = "";
    cfg.debug_mode = 1;
    cfg.sound_mode = 2;
    cfg.show_mode = 0x101;
    // The last of the eight entries is read back to show that the whole list is carried.
    cfg.image_extension_order = {1, 2, 3, 4, 0, 0, 0, 9};
    ProjectConfig c;
    ASSERT_EQ(config_result(cfg, &c), 0);
    EXPECT_EQ(c.width, 1920u);
    EXPECT_EQ(c.height, 1080u);
    EXPECT_EQ(c.title, " ");
    EXPECT_EQ(c.debug_mode, 1);
    EXPECT_EQ(c.sound_mode, 2);
    EXPECT_EQ(c.show_mode, 1);  // the low byte
    EXPECT_EQ(c.image_extension_order[7], 9);
}

TEST(ProjectFiles, CommandTableRoundTrip)
{
    w::Project p = sample_project();
    CommandTable t;
    // The command table file also carries the error texts and the keymap, so all three are written
    // and read back together.
    ASSERT_EQ(code_of(parse_command_table(w::write_command_table(p.commands, p.c_error_texts, p.keymap), t)), 0);
    ASSERT_EQ(t.commands.size(), 2u);
    EXPECT_EQ(t.commands[1].name, "wait");
    ASSERT_EQ(t.commands[1].arguments.size(), 2u);
    EXPECT_EQ(t.commands[1].arguments[0].name, "frames");
    EXPECT_EQ(t.commands[1].arguments[0].check_kind, 1);
    EXPECT_EQ(t.c_error_texts[0], "no error");
    EXPECT_EQ(t.c_error_texts[36], "last");
    EXPECT_EQ(t.keymap[5], 77);
}

// The first writer argument is a version: 481 is accepted and 480 is refused with 105000. A count
// of 0xFFFFFFFF is refused with 100010 even at version 481.
TEST(ProjectFiles, VariableCountVersionAndBound)
{
    uint32_t n, value;
    EXPECT_EQ(code_of(parse_variable_count(w::write_variable_count(481, 1200, 7), n, value)), 0);
    EXPECT_EQ(n, 1200u);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(code_of(parse_variable_count(w::write_variable_count(480, 1200, 7), n, value)), 105000);
    EXPECT_EQ(code_of(parse_variable_count(w::write_variable_count(481, 0xFFFFFFFF, 7), n, value)), 100010);
}

TEST(ProjectFiles, ScriptListNumbersMustBeBelowTheCount)
{
    w::Project p = sample_project();
    ScriptList list;
    ASSERT_EQ(code_of(parse_script_list(w::write_script_list(p.scripts), list)), 0);
    EXPECT_EQ(list.names[1], "sub.zvs");
    EXPECT_EQ(list.list_values[0], 9u);
    // With two scripts, the numbers 0 and 1 are valid. Renumbering the second script to 2 is
    // refused with 901030.
    p.scripts[1].number = 2;
    EXPECT_EQ(code_of(parse_script_list(w::write_script_list(p.scripts), list)), 901030);
}

// The top byte of the label's murmur2 hash picks a bucket that holds the index where the search
// starts. Setting that start to labels.size() makes the search begin past the last label.
TEST(Labels, LookupIsCaseSensitiveAndUsesTheBuckets)
{
    w::Project p = sample_project();
    LabelTable t;
    ASSERT_EQ(code_of(parse_labels(w::write_labels(p.labels), t)), 0);
    EXPECT_EQ(find_label(t, "SYSTEM_START"), 0);
    EXPECT_EQ(find_label(t, "loop"), 1);
    EXPECT_EQ(find_label(t, "Loop"), 2);
    EXPECT_EQ(t.labels[2].script, 1);
    EXPECT_EQ(find_label(t, "LOOP"), -1);
    EXPECT_EQ(find_label(t, "loo"), -1);

    // A bucket that starts past the end finds nothing, even if the label exists.
    t.buckets[murmur2("loop") >> 24] = uint32_t(t.labels.size());
    if ((murmur2("loop") >> 24) != 0) {
        EXPECT_EQ(find_label(t, "loop"), -1);
    }
}

// The variable number is checked against the count even for a kind the loader skips. Number 1201
// is refused with 900070 when the count is 1200 and accepted when it is 1201. Nine dimensions give
// 901040, the code the truncation test expects.
TEST(Declarations, EveryRecordIsCheckedAppliedOrNot)
{
    w::Declaration d;
    d.kind = 2;  // script-local: skipped at project load
    d.owner = 5;
    d.number = 1201;
    EXPECT_EQ(code_of(check_variable_declarations(w::write_declarations({d}), 1200)), 900070);
    EXPECT_EQ(code_of(check_variable_declarations(w::write_declarations({d}), 1201)), 0);
    d.dimensions = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // more than 8 dimensions
    EXPECT_EQ(code_of(check_variable_declarations(w::write_declarations({d}), 1201)), 901040);
}

// 300 entries keep all of them, the last included.
TEST(ProjectFiles, ErrorTextsKeepEveryEntry)
{
    std::vector<std::pair<int32_t, std::string>> texts;
    for (int i = 0; i < 300; ++i)
        texts.emplace_back(100000 + i, "text " + std::to_string(i));
    ErrorTextTable t;
    ASSERT_EQ(code_of(parse_error_texts(w::write_error_texts(texts), t)), 0);
    ASSERT_EQ(t.entries.size(), 300u);
    EXPECT_EQ(t.entries[299].second, "text 299");
}

// Every proper prefix of a valid file is damaged, never a crash or a
// success with half the data.
TEST(ProjectFiles, TruncatedFilesAreDamaged)
{
    w::Project p = sample_project();
    w::Declaration d;
    // A type 3 declaration with a string literal gives the zvv file string bytes for the cuts to
    // run through.
    d.type = 3;
    d.string_code = w::string_literal("abc");
    p.declarations = {d};
    for (const auto& [name, data] : w::project_files(p)) {
        SCOPED_TRACE(name);
        // len stops one short of the full size, so only proper prefixes are tried, starting with
        // the empty one.
        for (size_t len = 0; len < data.size(); ++len) {
            std::string cut = data.substr(0, len);
            int rc = 0;
            if (name == "zvbin\\zvcfg.zbn") {
                ProjectConfig c;
                rc = code_of(parse_project_config(cut, c, 800, 600));
            } else if (name == "zvbin\\zve.zbn") {
                ErrorTextTable t;
                rc = code_of(parse_error_texts(cut, t));
                // sample_project has no error texts, so from length 16 on the cut is parsed but
                // not checked. Shorter cuts must still be refused.
                if (len >= 16 && p.error_texts.empty())
                    continue;  // an empty table is complete after its header
            } else if (name == "zvbin\\zvc.zbn") {
                CommandTable t;
                rc = code_of(parse_command_table(cut, t));
            } else if (name == "zvbin\\zvt.zbn") {
                uint32_t n, v;
                rc = code_of(parse_variable_count(cut, n, v));
            } else if (name == "zvbin\\zvt_list.zbn") {
                ScriptList s;
                rc = code_of(parse_script_list(cut, s));
            } else if (name == "zvbin\\zvv.zbn") {
                rc = code_of(check_variable_declarations(cut, 2000));
            } else if (name == "zvbin\\zvl.zbn") {
                LabelTable t;
                rc = code_of(parse_labels(cut, t));
            } else {
                continue;
            }
            EXPECT_EQ(rc, 901040) << "length " << len;
        }
    }
}
