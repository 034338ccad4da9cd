// Variables to and from the payloads of save files. Internal to the saves
// room.
#pragma once

#include <cstdint>
#include <string_view>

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

// Restores variable `v` from a payload: the whole array, or the element at
// `element`. `source` names the file in the tamper notice. 0, or -1 after
// a report or notice.
int restore_variable(Engine& e, uint32_t v, bool whole, int64_t element, std::string_view payload,
                     std::string_view source);

}  // namespace zv
