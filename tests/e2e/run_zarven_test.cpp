// The shared end-to-end tools: the variable dump read back value by value,
// its damage refused, and a game's folder gone once the test is done.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e/run_zarven.h"

using namespace zv::test;

// The text has the shape zarven writes: one entry per variable, in rising number order, with its
// type, its dimensions and its values as one flat array.
TEST(VariableDump, ValuesOfEveryTypeAsZarvenWritesThem)
{
    VariableDump d("{\"variables\":[\n"
                   "{\"number\":1000,\"type\":\"integer\",\"dimensions\":[2,2],\"values\":[1,-2,9223372036854775807,0]},\n"
                   "{\"number\":1001,\"type\":\"real\",\"dimensions\":[],\"values\":[2.8999999999999999]},\n"
                   "{\"number\":1002,\"type\":\"real\",\"dimensions\":[3],\"values\":[3,null,-0.5]},\n"
                   "{\"number\":1003,\"type\":\"string\",\"dimensions\":[2],\"values\":[\"\\u0001a\\\"b\\\\\",\"\xe3\x81\x82\\n\"]},\n"
                   "{\"number\":1010,\"type\":\"integer\",\"dimensions\":[],\"values\":[42]}\n"
                   "]}\n");
    EXPECT_EQ(d.error(), "");
    ASSERT_EQ(d.variables().size(), 5u);
    // values() gives the array's JSON text as written, so 2.8999999999999999 keeps its digits.
    EXPECT_EQ(d.values(1000), "[1,-2,9223372036854775807,0]");
    EXPECT_EQ(d.values(1001), "[2.8999999999999999]");
    EXPECT_EQ(d.values(1002), "[3,null,-0.5]");
    EXPECT_EQ(d.values(1003), "[\"\\u0001a\\\"b\\\\\",\"\xe3\x81\x82\\n\"]");
    // A number with no entry gives "<missing>" rather than an error.
    EXPECT_EQ(d.values(1004), "<missing>");
    ASSERT_NE(d.find(1003), nullptr);
    EXPECT_EQ(d.find(1003)->values.items[0].string, "\x01" "a\"b\\");
    EXPECT_EQ(d.find(1000)->dimensions, (std::vector<uint32_t>{2, 2}));
    // The seventeen-digit text parses to the same double as 2.9.
    EXPECT_EQ(d.find(1001)->values.items[0].real, 2.9);
    EXPECT_EQ(d.integer(1010), 42);
    // integer() gives a value only for an integer variable holding a single value.
    EXPECT_EQ(d.integer(1000), std::nullopt);  // four values
    EXPECT_EQ(d.integer(1001), std::nullopt);  // a real
    EXPECT_EQ(d.integer(1004), std::nullopt);
}

TEST(VariableDump, ADumpUnlikeZarvensIsRefused)
{
    auto entry = [](const std::string& body) { return "{\"variables\":[" + body + "]}"; };
    struct Case {
        std::string text;
        const char* why;
    };
    // Each case pairs a dump text with the exact message error() must give.
    for (const auto& [text, why] : std::initializer_list<Case>{
             {"", "no variables were dumped"},
             {"{\"variables\":[", "expected a value at byte 14"},
             {"[]", "not {\"variables\": [...]}"},
             {"{\"variables\":{}}", "not {\"variables\": [...]}"},
             {entry("{\"number\":1000,\"type\":\"integer\",\"dimensions\":[]}"),
              "an entry is not {number, type, dimensions, values}"},
             {entry("{\"number\":\"1000\",\"type\":\"integer\",\"dimensions\":[],\"values\":[1]}"),
              "a variable number is not a number"},
             {entry("{\"number\":1000,\"type\":\"bool\",\"dimensions\":[],\"values\":[1]}"),
              "unknown type (variable 1000)"},
             {entry("{\"number\":1000,\"type\":\"integer\",\"dimensions\":[0],\"values\":[]}"),
              "a dimension is not a size (variable 1000)"},
             {entry("{\"number\":1000,\"type\":\"integer\",\"dimensions\":[3],\"values\":[1,2]}"),
              "2 values for 3 elements (variable 1000)"},
             {entry("{\"number\":1000,\"type\":\"integer\",\"dimensions\":[],\"values\":[1.5]}"),
              "a value is not of the variable's type (variable 1000)"},
             {entry("{\"number\":1000,\"type\":\"string\",\"dimensions\":[],\"values\":[1]}"),
              "a value is not of the variable's type (variable 1000)"},
             {entry("{\"number\":1001,\"type\":\"integer\",\"dimensions\":[],\"values\":[1]},"
                    "{\"number\":1000,\"type\":\"integer\",\"dimensions\":[],\"values\":[1]}"),
              "variable 1000 out of order"},
         }) {
        SCOPED_TRACE(text);
        VariableDump d(text);
        EXPECT_EQ(d.error(), why);
        // A refused dump keeps no variables at all, not even the entries read before the fault.
        EXPECT_TRUE(d.variables().empty());
        // After a refusal, values() of any number gives the error in angle brackets.
        EXPECT_EQ(d.values(1000), "<" + std::string(why) + ">");
    }
}

TEST(ScriptGame, CompilesRunsAndLeavesNothingBehind)
{
    std::string root;
    {
        // a is the only global, so 6 * 7 = 42 lands in variable 1000.
        ScriptGame g = compile_and_run("tools", {{"main.zvs", "global int a\n*SYSTEM_START\na = 6 * 7\nend_program\n"}}, 60);
        root = g.root.path();
        ASSERT_EQ(g.compile.status, 0) << g.compile.err;
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.vars.values(1000), "[42]");
        struct stat st {};
        // The zvbin folder in game shows that zvtool wrote its output where the run looked for it.
        EXPECT_EQ(::stat((g.game + "/zvbin").c_str(), &st), 0);
    }
    struct stat st {};
    // Once the ScriptGame is gone, its TempDir folder no longer exists.
    EXPECT_NE(::stat(root.c_str(), &st), 0) << root;
}
