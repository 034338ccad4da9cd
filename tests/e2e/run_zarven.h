// Runs the real zarven binary and captures what a user would see.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zvwriter/writer.h"

namespace zv::test {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed or timed out
    std::string out;
    std::string err;
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to (or, with empty value, removed from) the environment
    int timeout_ms = 30000;
    std::string binary;  // default: the zarven under test
};

RunResult run_zarven(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh folder below the test's temporary folder.
std::string temp_folder(const std::string& tag);

// A minimal project that loads: one empty script and the start label.
writer::Project minimal_project();

std::string read_file(const std::string& path);

}  // namespace zv::test
