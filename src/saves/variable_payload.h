// Variables to and from the payloads of save files. Internal to the saves
// room.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"

namespace zv {

struct Engine;
struct VariableRecord;

// Script variables start here; the numbers below are system variables,
// which have no storage to save.
constexpr uint32_t FIRST_SCRIPT_VARIABLE = 1000;

// The payload of the whole variable, or of the element at `element` (an
// element outside the variable is saved as 0 or the empty string).
Bytes variable_payload(const VariableRecord& r, bool whole, int64_t element);

// A payload checked against the variable it restores, ready to be applied.
// The views point into the payload, which must outlive it.
struct VariableRestore {
    uint32_t variable = 0;
    int64_t first = 0;                    // the first element written
    bool inside = false;                  // false: an element outside the variable, nothing is written
    std::string_view numbers;             // integers and reals: 8 bytes an element
    std::vector<std::string_view> texts;  // strings
};

// Checks a payload for variable `v`: the whole array, or the element at
// `element`. `source` names the file in the tamper notice. 0, or -1 after
// a report or notice; nothing is changed either way.
int check_variable_restore(Engine& e, uint32_t v, bool whole, int64_t element, std::string_view payload,
                           std::string_view source, VariableRestore& out);
// Writes a checked payload into its variable.
void apply_variable_restore(Engine& e, const VariableRestore& r);

}  // namespace zv
