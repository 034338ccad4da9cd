// Opening a script at a line in the author's editor, from the error dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

// The argument list that opens `file` at `line` with `editor` (a command as
// found in $VISUAL/$EDITOR or an associated program; it may carry its own
// arguments, split on blanks). Well-known editors get their line argument;
// any other program gets only the file.
std::vector<std::string> editor_command(std::string_view editor, const std::string& file, int line);

// The editor to use: $VISUAL, else $EDITOR, else empty.
std::string configured_editor();

// Starts the editor (or `xdg-open FILE` when none is configured) detached,
// never through a shell. False when nothing could be started.
bool open_in_editor(const std::string& file, int line);

}  // namespace zv
