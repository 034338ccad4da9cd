// The variables zarven writes with --dump-vars, read back as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

namespace zv::test {

struct DumpedVariable {
    uint32_t number = 0;
    std::string type;  // "integer", "real" or "string"
    std::vector<uint32_t> dimensions;
    Json values;  // an array of one value per element
};

class VariableDump {
public:
    VariableDump() = default;
    // Reads the text of a dump; an empty text is a run that wrote none.
    explicit VariableDump(std::string text);

    // The dump as written ("" when none was).
    const std::string& text() const { return text_; }
    // Why the text is not a dump as zarven writes it; empty when it is.
    const std::string& error() const { return error_; }
    const std::vector<DumpedVariable>& variables() const { return variables_; }
    const DumpedVariable* find(uint32_t number) const;

    // The values of variable `number` as compact JSON, e.g. "[1,2,3]" or
    // "[\"text\"]"; "<missing>" when the dump lacks it, and the reason when
    // there is no readable dump.
    std::string values(uint32_t number) const;
    // The only value of integer variable `number`, when it has exactly one.
    std::optional<int64_t> integer(uint32_t number) const;

private:
    std::string text_;
    std::string error_;
    std::vector<DumpedVariable> variables_;
};

}  // namespace zv::test
