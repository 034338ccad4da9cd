// What `zarven --version` and `zvtool version` print. Built into the two
// programs only (library zv_version), so that a new revision links nothing
// else again.
#pragma once

#include <string>
#include <vector>

namespace zv {

// The git revision the build comes from: 12 hexadecimal digits, with
// "-modified" when the checkout had uncommitted changes; "unknown" when the
// sources were not a git checkout.
const char* build_revision();
// The build type: Release, RelWithDebInfo, Debug, ...
const char* build_type();

// The libraries both programs link, "NAME VERSION" each, as loaded at run
// time where the library can say so, else as built against.
std::vector<std::string> library_versions();

// "PROGRAM VERSION", then "revision: ..." and "build type: ...", one a
// line; with `libraries` not empty, "libraries:" and one indented line each.
std::string version_text(const char* program, const std::vector<std::string>& libraries = {});

}  // namespace zv
