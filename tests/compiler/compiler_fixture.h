// Helpers for compiler tests: compile in-memory sources and pick out
// instructions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.h"
#include "zvwriter/writer.h"

namespace zv::compiler::test {

inline CompileResult compile_sources(SourceSet sources)
{
    return compile(sources, "game", default_commands());
}

// Compiles one script "main.zvs" that starts with *SYSTEM_START.
inline CompileResult compile_main(const std::string& body, const std::string& declarations = "")
{
    return compile_sources({{"main.zvs", declarations + "\n*SYSTEM_START\n" + body + "\n"}});
}

inline std::string all_errors(const CompileResult& r)
{
    std::string out;
    for (const Diagnostic& d : r.errors)
        out += format_diagnostic(d) + "\n";
    return out;
}

// Postfix code of a variable token.
inline Bytes variable_token(char opcode, uint16_t number, uint8_t prefix = 0)
{
    Bytes operand;
    operand.push_back(char(prefix));
    put_u16(operand, number);
    return writer::token(opcode, operand);
}

}  // namespace zv::compiler::test
