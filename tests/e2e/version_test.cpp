// zarven --version and zvtool version: the version, the git revision of the
// sources they were built from, the build type, and with --verbose the
// libraries in use.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "e2e/run_zarven.h"

namespace zv::test {
namespace {

// The revision of the source checkout as git names it, or "unknown" when
// git cannot say.
std::string checkout_revision()
{
    std::string command = "git -C '" ZV_SOURCE_DIR "' rev-parse --short=12 HEAD 2>/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return "unknown";
    char line[64] = {};
    bool got = std::fgets(line, sizeof line, p) != nullptr;
    int status = ::pclose(p);
    std::string r = got && status == 0 ? line : "unknown";
    if (!r.empty() && r.back() == '\n')
        r.pop_back();
    return r;
}

struct VersionCase {
    const char* program;
    std::vector<std::string> args;
    bool verbose;
};

TEST(Version, NamesTheRevisionTheBuildTypeAndWithVerboseTheLibraries)
{
    const std::string revision = checkout_revision();
    for (const VersionCase& c : std::initializer_list<VersionCase>{
             {"zarven", {"--version"}, false},
             {"zarven", {"--version", "--verbose"}, true},
             {"zarven", {"--headless", "--verbose", "--version"}, true},
             {"zvtool", {"version"}, false},
             {"zvtool", {"--version", "--verbose"}, true},
         }) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        RunResult r = std::string(c.program) == "zarven" ? run_zarven(c.args) : run_zvtool(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m,
                                      std::regex("^(\\w+) ([0-9.]+)\nrevision: ([0-9a-f]{12}(-modified)?|unknown)\n"
                                                 "build type: (\\w+)\n")))
            << r.out;
        EXPECT_EQ(m[1], c.program);
        EXPECT_EQ(m[2], ZARVEN_VERSION);
        // A build from a checkout names its commit; "-modified" follows
        // when files differed from it.
        EXPECT_EQ(m[3].str().substr(0, revision.size()), revision);
        EXPECT_EQ(m[5], ZV_BUILD_TYPE);
        const bool lists = r.out.find("\nlibraries:\n") != std::string::npos;
        EXPECT_EQ(lists, c.verbose) << r.out;
        if (c.verbose) {
            for (const char* library : {"FFmpeg ", "FreeType ", "libpng ", "libvorbis ", "zlib "})
                EXPECT_NE(r.out.find(std::string("\n  ") + library), std::string::npos) << library << "\n" << r.out;
            // Each with a version that starts with a digit.
            EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  zlib [0-9]"))) << r.out;
            EXPECT_EQ(r.out.find("\n  SDL2 ") != std::string::npos, std::string(c.program) == "zarven") << r.out;
        }
    }
}

TEST(Version, ZvtoolRefusesAnUnknownArgument)
{
    RunResult r = run_zvtool({"version", "--verbos"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--verbos"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zv::test
