// The whole compilation: settings, declarations of every script, then the
// code of every script, labels and the project files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/sjis.h"
#include "compiler/codegen.h"
#include "engine/error_catalog.h"

namespace zv::compiler {

namespace {

// Compiles a map of source paths to text into a writer project, in passes that each cover every
// script: project settings, lexing, declaration collection, code generation, then checks of labels
// and variable counts. ProgramState and Diagnostics carry shared state across passes, so
// declarations of all scripts are collected before any script's code is compiled. Label uses are
// checked only after every script has defined its labels. Errors from all passes are gathered
// instead of stopping the run, sorted by position and returned with the project;
// read_source_folder builds the map the compiler takes.
bool is_script(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".zvs") == 0;
}

}  // namespace

CompileResult compile(const SourceSet& sources, const std::string& folder_name,
                      const std::vector<writer::Command>& commands)
{
    CompileResult result;
    writer::Project& p = result.project;
    Diagnostics diag;
    p.config.title.clear();
    p.variable_count = 0;  // stays 0 unless project.zvp sets it
    // Settings are read even without project.zvp, from empty text, so that the same defaults and
    // checks apply.
    if (auto it = sources.find("project.zvp"); it != sources.end())
        read_project_settings(it->second, diag.file_index("project.zvp"), folder_name, p, diag);
    else
        read_project_settings("", diag.file_index("project.zvp"), folder_name, p, diag);

    std::vector<std::string> scripts;
    for (const auto& [name, text] : sources)
        if (is_script(name))
            scripts.push_back(name);  // std::map keeps them sorted by path
    if (scripts.empty())
        diag.error({0, 1, 1}, "no .zvs scripts in the source folder");
    if (scripts.size() > 65535)
        diag.error({0, 1, 1}, "more than 65535 scripts");

    std::vector<std::vector<Token>> tokens(scripts.size());
    for (size_t s = 0; s < scripts.size(); ++s) {
        std::vector<std::string> stack;
        // Every script is lexed before any is parsed, each with an empty stack of its own.
        lex_file(sources, scripts[s], diag, tokens[s], stack, {diag.file_index(scripts[s]), 1, 1});
    }

    CommandIndex index(commands);
    Symbols symbols;
    ProgramState st{index, symbols, diag, {}, {}, {}};
    // System variables enter the symbols first, then the declarations of every script, so each
    // script's code is compiled with all declarations already known.
    add_system_variables(symbols, st.declarations);
    for (size_t s = 0; s < scripts.size(); ++s)
        collect_declarations(tokens[s], uint32_t(s), st);

    for (size_t s = 0; s < scripts.size(); ++s) {
        writer::Script script;
        script.number = uint32_t(s);
        std::string sjis;
        Position at{diag.file_index(scripts[s]), 1, 1};
        // A name with no Shift-JIS form is reported, and the script's name is not set.
        if (to_sjis(scripts[s], at, diag, sjis))
            script.name = sjis;
        compile_script(tokens[s], uint32_t(s), st, script);
        p.scripts.push_back(std::move(script));
    }

    // Label uses are checked only now because a label may be used before, or in a different script
    // from, where it is defined.
    for (const LabelUse& use : st.label_uses) {
        bool found = std::any_of(st.labels.begin(), st.labels.end(),
                                 [&](const LabelDefinition& d) { return d.name == use.name; });
        if (!found) {
            std::vector<std::string> known;
            for (const LabelDefinition& d : st.labels)
                known.push_back(d.name);
            diag.error(use.at, "unknown label '" + use.name + "'" + close_matches(use.name, known));
        }
    }
    bool has_start = std::any_of(st.labels.begin(), st.labels.end(),
                                 [](const LabelDefinition& d) { return d.name == "SYSTEM_START"; });
    if (!has_start && !scripts.empty())
        diag.error({diag.file_index(scripts[0]), 1, 1}, "no label *SYSTEM_START: the game has nowhere to start");
    for (const LabelDefinition& d : st.labels)
        p.labels.push_back({d.name, d.instruction, uint16_t(d.script), d.block_depth, d.loop_depth});

    uint32_t highest = symbols.next_number - 1;
    bool count_given = p.variable_count != 0;
    if (highest > 65535)
        diag.error({0, 1, 1}, "more than 64536 script variables");
    else if (count_given && p.variable_count < highest)
        diag.error({0, 1, 1}, "the project declares variables up to number " + std::to_string(highest) +
                                  " but 'variables' is " + std::to_string(p.variable_count));
    else if (!count_given)
        p.variable_count = std::max<uint32_t>(1000, highest);
    if (st.declarations.size() > 65535)
        diag.error({0, 1, 1}, "more than 65535 declarations");

    p.declarations = std::move(st.declarations);
    p.commands = commands;
    // A text for every code the engine reports, so that no real error of
    // the game shows the fall-back text.
    for (const ErrorCatalogEntry& entry : error_catalog())
        if (*entry.text)
            p.error_texts.emplace_back(int32_t(entry.code), utf8_to_sjis(entry.text));
    // In the order of the sources, as a compiler lists them, whichever pass
    // found them.
    std::stable_sort(diag.errors.begin(), diag.errors.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return std::tie(a.file, a.line, a.column) < std::tie(b.file, b.line, b.column);
    });
    result.errors = std::move(diag.errors);
    result.ok = result.errors.empty();
    return result;
}

bool read_source_folder(const std::string& source_folder, SourceSet& out, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root(source_folder);
    if (!fs::is_directory(root, ec)) {
        error = "not a folder: " + source_folder;
        return false;
    }
    // increment(ec) ends the loop on an error instead of throwing, and that error is reported
    // after the loop.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        // Keys are paths relative to the folder with '/' separators, such as scripts/main.zvs.
        std::string name = it->path().lexically_relative(root).generic_string();
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            error = "cannot read " + it->path().string();
            return false;
        }
        out[name] = text.str();
    }
    if (ec) {
        error = "cannot read " + source_folder + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace zv::compiler
