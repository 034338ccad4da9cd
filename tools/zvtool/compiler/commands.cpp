// Command names: lookup by name, close-match hints, and the layout of the
// call and return parameters.
#include <algorithm>

#include "compiler/internal.h"

namespace zv::compiler {

// Entries with no name are not indexed. For a repeated name, emplace keeps the first index.
CommandIndex::CommandIndex(const std::vector<writer::Command>& t) : table(t)
{
    for (size_t i = 0; i < t.size(); ++i)
        if (!t[i].name.empty())
            by_name.emplace(t[i].name, int(i));
}

// Returns the table position of the named command, or -1 when the name is unknown.
int CommandIndex::find(std::string_view name) const
{
    auto it = by_name.find(std::string(name));
    return it == by_name.end() ? -1 : it->second;
}

// `command` must be a valid table index, because it is used without a check. The result is the
// argument's position in the command's argument list, or -1 when no argument has that name.
int CommandIndex::argument(int command, std::string_view name) const
{
    const auto& args = table[size_t(command)].arguments;
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i].name == name)
            return int(i);
    return -1;
}

namespace {

// Levenshtein distance kept in one row. `diagonal` holds the previous row's value at j-1 before it
// is overwritten; for example, "kitten" and "sitting" give 3.
size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string close_matches(std::string_view name, const std::vector<std::string>& known)
{
    std::vector<std::pair<size_t, std::string>> scored;
    // The allowed distance grows with the name: up to 8 characters it is 2, and 9 characters give
    // 3.
    size_t limit = std::max<size_t>(2, name.size() / 3);
    for (const std::string& k : known) {
        size_t d = edit_distance(name, k);
        // A name of three or more characters that appears inside a known name is kept however far
        // away it is, and its score is capped at the limit so that it ranks with the close
        // matches.
        bool contains = name.size() >= 3 && k.find(name) != std::string::npos;
        if (d <= limit || contains)
            scored.push_back({contains ? std::min(d, limit) : d, k});
    }
    // Sorting orders the matches by score and then alphabetically; at most four are shown, and the
    // result is empty when nothing matched.
    std::sort(scored.begin(), scored.end());
    std::string out;
    for (size_t i = 0; i < scored.size() && i < 4; ++i)
        out += (i ? ", " : "") + scored[i].second;
    return out.empty() ? out : " (did you mean: " + out + "?)";
}

namespace {

std::string range_text(uint8_t kind, const CheckRange& r)
{
    if (kind == CHECK_NON_NEGATIVE || kind == CHECK_POSITIVE)
        return "at least " + std::to_string(r.minimum);
    if (kind == CHECK_COLOR_OR_MINUS_ONE)
        return "a colour 0..0xFFFFFF or -1";
    if (kind == CHECK_COLOR)
        return "a colour 0..0xFFFFFF";
    return "in " + std::to_string(r.minimum) + ".." + std::to_string(r.maximum);
}

}  // namespace

// Only arguments that have a check range and values that fold to an integer constant are checked
// here; a value known only when the script runs passes silently.
void check_constant_argument(Diagnostics& diag, const writer::Command& command, const writer::Argument& argument,
                             const std::string& label, const Expr& value)
{
    CheckRange range;
    if (!check_range(argument.check_kind, range))
        return;
    auto v = fold_integer(value);
    if (!v || in_check_range(*v, range))
        return;
    diag.error(value.at, label + " of '" + command.name + "' must be " + range_text(argument.check_kind, range) +
                             ", not " + std::to_string(*v));
}

}  // namespace zv::compiler
