// Coded error reports and notices, which every room makes: the texts come
// from the project's "zve.zbn" or the built-in table, the codes from
// engine/error_codes.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/format.h"
#include "engine/error_codes.h"

namespace zv {

struct Engine;

// A coded error with the location header of the running script.
void report_script_error(Engine& e, int code, bool stop, std::initializer_list<FormatArg> args = {});
// A coded error without the location header.
void report_error(Engine& e, int code, bool stop, std::initializer_list<FormatArg> args = {});
// The Shift-JIS text for a code: built-in texts first, then the project's.
std::string error_text(const Engine& e, int code);
// A system-modal box with the given caption (Shift-JIS, may be empty).
void show_notice(Engine& e, std::string_view caption, std::string_view text);

}  // namespace zv
