// Command 8: a comma-separated text file read into a string array, or its
// cells counted. The splitting is a small state machine over the bytes;
// quotes only protect commas, and a line break always ends a line.
#include "archive/archive.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

constexpr CommandArguments TABLE{"read_table_file"};

namespace {

// Walks the bytes and calls `cell(begin, end)` for every cell, in order.
template <class OnCell>
void walk_cells(std::string_view b, OnCell&& cell)
{
    size_t i = 0, s = 0;
    bool double_quote = false, single_quote = false;
    bool started = false, after_comma = false, blank_line = true;
    while (i < b.size()) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c == ',' && !double_quote && !single_quote) {
            cell(s, i);
            i = s = i + 1;
            after_comma = true;
            started = false;
            blank_line = false;
        } else if (c == '\r' || c == '\n') {
            if (after_comma)
                cell(s, i);
            if (blank_line)
                cell(i, i);
            i += (c == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ? 2 : 1;
            s = i;
            started = false;
            after_comma = false;
            blank_line = true;
            // The single-quote flag survives the line: an apostrophe in one
            // line keeps protecting commas below it, as the games expect.
            double_quote = false;
        } else if (c == '"') {
            double_quote = !double_quote;
            ++i;
        } else if (c == '\'') {
            single_quote = !single_quote;
            ++i;
        } else if ((c == ' ' || c == '\t') && !started) {
            i = s = i + 1;
        } else {
            started = true;
            blank_line = false;
            // A trail byte may look like a comma, quote or line break; it is
            // never taken for one.
            i += (is_sjis_lead(c) && i + 1 < b.size()) ? 2 : 1;
        }
    }
}

// A cell longer than the 4095-byte cell buffer keeps its first 4095 bytes,
// without splitting a double-byte character.
std::string_view bounded_cell(std::string_view cell)
{
    if (cell.size() <= MAX_TABLE_CELL)
        return cell;
    size_t n = 0;
    while (n < MAX_TABLE_CELL) {
        size_t step = is_sjis_lead(static_cast<unsigned char>(cell[n])) ? 2 : 1;
        if (n + step > MAX_TABLE_CELL)
            break;
        n += step;
    }
    return cell.substr(0, n);
}

// Reads the file for one mode; false after a report.
bool load_table_file(Engine& e, const std::string& name, Bytes& out)
{
    FileHandle handle;
    if (e.files.read_named(handle, name) != 0)
        return false;
    out = std::move(handle.data);
    return true;
}

}  // namespace

std::vector<std::string> split_table_cells(std::string_view bytes)
{
    std::string text(bytes);
    text += "\r\n";
    std::vector<std::string> cells;
    walk_cells(text, [&](size_t begin, size_t end) {
        cells.emplace_back(bounded_cell(std::string_view(text).substr(begin, end - begin)));
    });
    return cells;
}

int64_t count_table_cells(std::string_view bytes)
{
    int64_t count = 1;
    walk_cells(bytes, [&](size_t, size_t) { ++count; });
    return count;
}

int cmd_read_table_file(Engine& e, const BoundArguments& a)
{
    // Without a name there is nothing to read.
    if (!a.has(TABLE["file"]))
        return 0;
    auto name = prepare_query_name(a.text(TABLE["file"]));
    if (!name) {
        report_error(e, ERROR_FILE_MISSING, true, {a.text(TABLE["file"])});
        return -1;
    }
    const ReferenceRegisters target = a.has(TABLE["result"]) ? bound_reference(e, TABLE["result"]) : ReferenceRegisters{};
    Bytes data;
    if (a.has(TABLE["read"])) {
        if (!load_table_file(e, *name, data))
            return -1;
        int64_t element = 0;
        for (const std::string& cell : split_table_cells(data)) {
            if (a.has(TABLE["result"]) && set_string_element(e, target.variable, element, cell) != 0)
                return -1;
            ++element;
        }
    }
    if (a.has(TABLE["count"])) {
        if (!load_table_file(e, *name, data))
            return -1;
        if (a.has(TABLE["result"]) && set_numeric_element(e, target.variable, target.element, count_table_cells(data)) != 0)
            return -1;
    }
    return 0;
}

}  // namespace zv
