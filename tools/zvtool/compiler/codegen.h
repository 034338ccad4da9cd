// Instruction building blocks shared by the statement compiler and the
// driver.
#pragma once

#include "compiler/internal.h"

namespace zv::compiler {

constexpr uint8_t GLOBAL_SCOPE = 1;
constexpr uint8_t LOCAL_SCOPE = 2;
// System variables get a scope of their own so that resetting the author's
// variables never touches them.
constexpr uint8_t SYSTEM_VARIABLE_SCOPE = 4;
constexpr uint64_t MAX_ELEMENTS = 4000000;

writer::ArgumentRecord value_record(uint8_t id, const Expr& e, uint8_t op = 0);
writer::ArgumentRecord string_record(uint8_t id, std::string_view sjis);
// Command 54: record 0 the target (its operator byte the assignment
// operator), record 1 the value.
writer::Instruction assignment(const Expr& target, uint8_t op, const Expr& value, uint32_t line);
// Registers the system variables and their declarations.
void add_system_variables(Symbols& symbols, std::vector<writer::Declaration>& declarations);

}  // namespace zv::compiler
