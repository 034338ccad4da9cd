// The program the desktop opens a file with, from its MIME associations.
#pragma once

#include <string>

namespace zv {

// Asks `xdg-mime` (no shell) for the file's type and then for the default
// application of that type. The answer is the desktop entry's name, such as
// "org.gnome.eog.desktop", or the empty string when the file has no type, the
// type has no association, or xdg-mime is not installed.
std::string associated_program(const std::string& native_path);

}  // namespace zv
