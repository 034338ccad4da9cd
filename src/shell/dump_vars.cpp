// --dump-vars: every created script variable as JSON.
#include <cmath>
#include <cstdio>

#include "common/format.h"
#include "common/sjis.h"
#include "shell/shell.h"

namespace zv {

namespace {

void append_json_string(std::string& out, std::string_view utf8) { out += json_quote(utf8); }

void append_real(std::string& out, double v)
{
    // NaN also fails this test and is written as null.
    if (!std::isfinite(v)) {
        out += "null";  // JSON has no infinities
        return;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

}  // namespace

// Builds one JSON object from the variable table, starting at number 1000 and skipping any record
// whose type is not 1 (integer), 2 (real) or 3 (string), so the output stays valid JSON even when
// nothing qualifies.
std::string variables_json(const Engine& e)
{
    static constexpr const char* TYPE_NAMES[] = {"", "integer", "real", "string"};
    std::string out = "{\"variables\":[";
    bool first = true;
    for (size_t n = 1000; n < e.vm.variables.size(); ++n) {
        const VariableRecord& v = e.vm.variables[n];
        if (v.type < 1 || v.type > 3)
            continue;
        // The first entry is preceded only by a newline and each later one by a comma, so no
        // trailing comma appears.
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"number\":" + std::to_string(n) + ",\"type\":\"" + TYPE_NAMES[v.type] + "\",\"dimensions\":[";
        for (int d = 0; d < v.dimension_count; ++d)
            out += (d ? "," : "") + std::to_string(v.dimensions[size_t(d)]);
        out += "],\"values\":[";
        for (uint64_t i = 0; i < v.element_count; ++i) {
            if (i)
                out += ",";
            // An index past the stored values of its type prints as null, so each values array has
            // exactly element_count entries; strings go from Shift-JIS to UTF-8 before quoting.
            if (v.type == VARIABLE_INTEGER && i < v.integers.size())
                out += std::to_string(v.integers[i]);
            else if (v.type == VARIABLE_REAL && i < v.reals.size())
                append_real(out, v.reals[i]);
            else if (v.type == VARIABLE_STRING && i < v.strings.size())
                append_json_string(out, sjis_to_utf8(v.strings[i]));
            else
                out += "null";
        }
        out += "]}";
    }
    // With no entries, the result is {"variables":[ then a newline, then ]}.
    out += "\n]}\n";
    return out;
}

}  // namespace zv
