/*
 * Opens a file in the user's editor at a given line. configured_editor takes the command from
 * VISUAL or EDITOR; editor_command splits it on blanks and, when the program's base name is in
 * KNOWN_EDITORS, appends the file and line in that editor's argument shape, while other editors
 * get the file alone. open_in_editor starts the result detached, or passes the file to xdg-open,
 * without a line, when no editor is set.
 */
#include "platform/editor.h"

#include <cstdlib>

#include "common/sjis.h"
#include "platform/process.h"

namespace zv {

namespace {

// In the comments P is the file and L the line; the "one argument" shapes join both into a single
// argv entry.
enum class Shape {
    PlusLineFile,      // +L P
    DashGFileColon,    // -g P:L
    FileColonLine,     // P:L
    DashLLineFile,     // -l L P
    SlashJLineFile,    // /jL P
    FileSlashLLine,    // P /l L
    FileSlashRLine,    // P /rL
    FileSlashLineJoin, // P/L (one argument)
    FileSlashJLine,    // P /jL
    FilePlusLineJoin,  // P+L (one argument)
    DashJLineFile,     // -JL P
    SlashJlEqLineFile, // /jl=L P
    FileDashYLine,     // P -Y=L
};

struct KnownEditor {
    const char* name;  // base name, compared without case
    Shape shape;
};

// Editors of this platform first, then the Windows editors whose command
// lines the engine has always known (they may run through a wrapper).
constexpr KnownEditor KNOWN_EDITORS[] = {
    {"vi", Shape::PlusLineFile},          {"vim", Shape::PlusLineFile},
    {"gvim", Shape::PlusLineFile},        {"nvim", Shape::PlusLineFile},
    {"view", Shape::PlusLineFile},        {"nano", Shape::PlusLineFile},
    {"pico", Shape::PlusLineFile},        {"emacs", Shape::PlusLineFile},
    {"emacsclient", Shape::PlusLineFile}, {"micro", Shape::PlusLineFile},
    {"gedit", Shape::PlusLineFile},       {"gnome-text-editor", Shape::PlusLineFile},
    {"mousepad", Shape::PlusLineFile},    {"pluma", Shape::PlusLineFile},
    {"xed", Shape::PlusLineFile},         {"geany", Shape::PlusLineFile},
    {"kak", Shape::PlusLineFile},         {"joe", Shape::PlusLineFile},
    {"jed", Shape::PlusLineFile},         {"mg", Shape::PlusLineFile},
    {"ne", Shape::PlusLineFile},          {"code", Shape::DashGFileColon},
    {"code-insiders", Shape::DashGFileColon}, {"codium", Shape::DashGFileColon},
    {"subl", Shape::FileColonLine},       {"sublime_text", Shape::FileColonLine},
    {"hx", Shape::FileColonLine},         {"helix", Shape::FileColonLine},
    {"zed", Shape::FileColonLine},        {"kate", Shape::DashLLineFile},
    {"kwrite", Shape::DashLLineFile},

    {"apsaly.exe", Shape::SlashJLineFile},   {"EmEditor.exe", Shape::FileSlashLLine},
    {"Ginnie.exe", Shape::FileSlashRLine},   {"GinnieFE.exe", Shape::FileSlashRLine},
    {"Jcref.exe", Shape::FileSlashRLine},    {"JmEdit2.exe", Shape::FileSlashLineJoin},
    {"K2Editor.exe", Shape::FileSlashJLine}, {"MIW.exe", Shape::FilePlusLineJoin},
    {"oseditor2.exe", Shape::SlashJLineFile}, {"otbedit.exe", Shape::FileSlashRLine},
    {"QXW32.exe", Shape::DashJLineFile},     {"tepa.exe", Shape::SlashJLineFile},
    {"TeraPad.exe", Shape::SlashJlEqLineFile}, {"whinny.exe", Shape::FileSlashLineJoin},
    {"WZEDITOR.exe", Shape::FileSlashJLine}, {"sakura.exe", Shape::FileDashYLine},
    {"hidemaru.exe", Shape::SlashJLineFile},
};

// Splits on spaces and tabs only, with no quoting: "code --wait" gives two arguments, but a
// program path containing a space is split apart. Runs of blanks make no empty arguments, and a
// blank string gives an empty vector.
std::vector<std::string> split_blanks(std::string_view s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty())
                out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        out.push_back(std::move(cur));
    return out;
}

}  // namespace

std::vector<std::string> editor_command(std::string_view editor, const std::string& file, int line)
{
    std::vector<std::string> argv = split_blanks(editor);
    // An empty or all-blank editor setting yields an empty command.
    if (argv.empty())
        return argv;
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole word is kept.
    std::string base = argv[0].substr(argv[0].find_last_of('/') + 1);
    std::string lower = sjis_ascii_lower(base);
    std::string L = std::to_string(line);
    for (const KnownEditor& k : KNOWN_EDITORS) {
        std::string name = sjis_ascii_lower(k.name);
        // Both names go through sjis_ascii_lower; the second test lets "sakura" match the entry
        // "sakura.exe". The first matching entry wins.
        if (lower != name && lower + ".exe" != name)
            continue;
        switch (k.shape) {
        case Shape::PlusLineFile: argv.insert(argv.end(), {"+" + L, file}); break;
        // "code" gives code -g a.txt:12, line attached to the file.
        case Shape::DashGFileColon: argv.insert(argv.end(), {"-g", file + ":" + L}); break;
        case Shape::FileColonLine: argv.push_back(file + ":" + L); break;
        case Shape::DashLLineFile: argv.insert(argv.end(), {"-l", L, file}); break;
        case Shape::SlashJLineFile: argv.insert(argv.end(), {"/j" + L, file}); break;
        case Shape::FileSlashLLine: argv.insert(argv.end(), {file, "/l", L}); break;
        case Shape::FileSlashRLine: argv.insert(argv.end(), {file, "/r" + L}); break;
        case Shape::FileSlashLineJoin: argv.push_back(file + "/" + L); break;
        case Shape::FileSlashJLine: argv.insert(argv.end(), {file, "/j" + L}); break;
        case Shape::FilePlusLineJoin: argv.push_back(file + "+" + L); break;
        case Shape::DashJLineFile: argv.insert(argv.end(), {"-J" + L, file}); break;
        case Shape::SlashJlEqLineFile: argv.insert(argv.end(), {"/jl=" + L, file}); break;
        case Shape::FileDashYLine: argv.insert(argv.end(), {file, "-Y=" + L}); break;
        }
        return argv;
    }
    // An editor outside the table, such as "nedit", gets nedit a.txt and the line is dropped.
    argv.push_back(file);
    return argv;
}

std::string configured_editor()
{
    // VISUAL is tried before EDITOR, and a variable that is set but empty is skipped.
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return {};
}

bool open_in_editor(const std::string& file, int line)
{
    std::string editor = configured_editor();
    if (editor.empty())
        return start_detached({"xdg-open", file});
    return start_detached(editor_command(editor, file, line));
}

}  // namespace zv
