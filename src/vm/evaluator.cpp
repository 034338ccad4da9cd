// Expression evaluation.
#include "shell/engine.h"
#include "vm/vm.h"

namespace zv {

// FIXME: the full evaluator (all opcodes, variables, subscripts) arrives
// with the script machine; until then a string declaration's initial value
// is taken from string literal tokens ("M", delimiter, text, delimiter).
std::string evaluate_declaration_string(Engine& e, std::string_view code)
{
    (void)e;
    std::string out;
    size_t i = 0;
    while (i + 3 <= code.size()) {
        uint8_t op = uint8_t(code[i]);
        size_t n = uint8_t(code[i + 1]) | size_t(uint8_t(code[i + 2])) << 8;
        if (i + 3 + n > code.size())
            break;
        std::string_view operand = code.substr(i + 3, n);
        if (op == 'M' && operand.size() >= 2)
            out.append(operand.substr(1, operand.size() - 2));
        i += 3 + n;
    }
    return out;
}

}  // namespace zv
