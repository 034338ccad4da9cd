/*
 * Checks that editor_command turns an editor setting, a file path and a line number into an
 * argument list. The setting is split on spaces, the program's base name picks the style of line
 * argument, and a program the table does not know gets only the file.
 */
#include <gtest/gtest.h>

#include "platform/editor.h"

using zv::editor_command;
using Args = std::vector<std::string>;

TEST(Editor, LineArgumentsOfKnownEditors)
{
    const std::string f = "/g/main.zvs";
    struct Case {
        const char* editor;
        Args want;
    };
    for (const auto& [editor, want] : std::initializer_list<Case>{
             {"vim", {"vim", "+12", f}},
             {"/usr/bin/nano", {"/usr/bin/nano", "+12", f}},
             {"emacsclient -n", {"emacsclient", "-n", "+12", f}},
             {"code --wait", {"code", "--wait", "-g", f + ":12"}},
             {"subl", {"subl", f + ":12"}},
             {"kate", {"kate", "-l", "12", f}},
             {"sakura.exe", {"sakura.exe", f, "-Y=12"}},
             {"SAKURA", {"SAKURA", f, "-Y=12"}},  // base name without case, ".exe" optional
             {"wine TeraPad.exe", {"wine", "TeraPad.exe", f}},  // only the program's own name counts
             {"MIW.exe", {"MIW.exe", f + "+12"}},
             {"hidemaru.exe", {"hidemaru.exe", "/j12", f}},
             {"QXW32.exe", {"QXW32.exe", "-J12", f}},
             {"EmEditor.exe", {"EmEditor.exe", f, "/l", "12"}},
             {"someeditor", {"someeditor", f}},  // unknown: only the file
         }) {
        SCOPED_TRACE(editor);
        EXPECT_EQ(editor_command(editor, f, 12), want);
    }
    // An empty setting yields an empty list, leaving no program to run.
    EXPECT_TRUE(editor_command("", f, 1).empty());
}
