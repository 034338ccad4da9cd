// The versions of the libraries behind the platform's backends, as loaded,
// for `zarven --version --verbose`.
#pragma once

#include <string>

namespace zv {

// The SDL library's version, "2.26.5" (platform/sdl; only zarven links it).
std::string sdl_library_version();

}  // namespace zv
