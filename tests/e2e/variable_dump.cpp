/*
 * Turns the JSON text that zarven writes with --dump-vars into a checked list of variables. The
 * constructor parses the text, requires a root holding only the variables list, and reads each
 * entry through read_entry and fits_type. Entries must come in strictly rising number order. Any
 * fault clears the list and leaves its reason in error_. find, values and integer then read that
 * list.
 */
#include "e2e/variable_dump.h"

#include <utility>

namespace zv::test {

namespace {

// Whether one element value matches the declared type; any type name other than the three fails.
bool fits_type(const std::string& type, const Json& v)
{
    if (v.kind == Json::Kind::Null)  // an element without storage, or a real that is not finite
        return true;
    if (type == "integer")
        return v.kind == Json::Kind::Integer;
    if (type == "real")  // %.17g writes whole reals without a point
        return v.kind == Json::Kind::Real || v.kind == Json::Kind::Integer;
    return type == "string" && v.kind == Json::Kind::String;
}

// One entry of the list, checked against the shape zarven writes.
std::string read_entry(const Json& entry, DumpedVariable& out)
{
    const Json* number = entry.member("number");
    const Json* type = entry.member("type");
    const Json* dimensions = entry.member("dimensions");
    const Json* values = entry.member("values");
    // All four keys must be present and nothing else: a fifth member fails even when the four are
    // there.
    if (entry.kind != Json::Kind::Object || entry.members.size() != 4 || !number || !type || !dimensions || !values)
        return "an entry is not {number, type, dimensions, values}";
    // A variable number must fit uint32_t, from 0 through UINT32_MAX.
    if (number->kind != Json::Kind::Integer || number->integer < 0 || number->integer > UINT32_MAX)
        return "a variable number is not a number";
    out.number = uint32_t(number->integer);
    // Every later message names the variable, as in "unknown type (variable 1000)".
    const std::string at = " (variable " + std::to_string(out.number) + ")";
    if (type->kind != Json::Kind::String || (type->string != "integer" && type->string != "real" && type->string != "string"))
        return "unknown type" + at;
    out.type = type->string;
    if (dimensions->kind != Json::Kind::Array)
        return "dimensions are not a list" + at;
    // The element count is the product of the sizes: [3, 4] needs 12 values, and an empty
    // dimensions list leaves it at 1, a single value.
    uint64_t elements = 1;
    for (const Json& d : dimensions->items) {
        if (d.kind != Json::Kind::Integer || d.integer <= 0 || d.integer > UINT32_MAX)
            return "a dimension is not a size" + at;
        out.dimensions.push_back(uint32_t(d.integer));
        elements *= uint64_t(d.integer);
    }
    if (values->kind != Json::Kind::Array)
        return "values are not a list" + at;
    if (values->items.size() != elements)
        return std::to_string(values->items.size()) + " values for " + std::to_string(elements) + " elements" + at;
    for (const Json& v : values->items)
        if (!fits_type(out.type, v))
            return "a value is not of the variable's type" + at;
    out.values = *values;
    // An empty return means the entry is good; on failure out may be partly filled, but the
    // constructor discards it.
    return "";
}

}  // namespace

VariableDump::VariableDump(std::string text) : text_(std::move(text))
{
    if (text_.empty()) {
        error_ = "no variables were dumped";
        return;
    }
    // parse_json writes its own message into error_ when the text is not JSON.
    std::optional<Json> doc = parse_json(text_, error_);
    if (!doc)
        return;
    const Json* list = doc->member("variables");
    if (doc->members.size() != 1 || !list || list->kind != Json::Kind::Array) {
        error_ = "not {\"variables\": [...]}";
        return;
    }
    for (const Json& entry : list->items) {
        DumpedVariable v;
        error_ = read_entry(entry, v);
        // Numbers must rise strictly, so a repeated number fails too: 1000 after 1000 gives
        // "variable 1000 out of order".
        if (error_.empty() && !variables_.empty() && v.number <= variables_.back().number)
            error_ = "variable " + std::to_string(v.number) + " out of order";
        if (!error_.empty()) {
            // One bad entry also discards every earlier one, so the dump is either wholly read or
            // empty with a reason.
            variables_.clear();
            return;
        }
        variables_.push_back(std::move(v));
    }
}

const DumpedVariable* VariableDump::find(uint32_t number) const
{
    for (const DumpedVariable& v : variables_)
        if (v.number == number)
            return &v;
    return nullptr;
}

std::string VariableDump::values(uint32_t number) const
{
    // An unreadable dump answers every number with its reason in angle brackets, so a failing
    // expectation shows why.
    if (!error_.empty())
        return "<" + error_ + ">";
    const DumpedVariable* v = find(number);
    return v ? v->values.text() : "<missing>";
}

std::optional<int64_t> VariableDump::integer(uint32_t number) const
{
    const DumpedVariable* v = find(number);
    // Arrays, other types and a Null element all give nullopt; after a failed parse variables_ is
    // empty, so every lookup does.
    if (!v || v->type != "integer" || v->values.items.size() != 1 || v->values.items[0].kind != Json::Kind::Integer)
        return std::nullopt;
    return v->values.items[0].integer;
}

}  // namespace zv::test
