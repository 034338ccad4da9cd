// Compiled project files read back into the writer's descriptions (the
// inverse of zvwriter/writer.h), for the disassembler and the translation
// tools.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/result.h"
#include "zvwriter/writer.h"

namespace zv::compiler {

struct DecodedScript {
    writer::Script script;
    // False when writing `script` back cannot give the same bytes: a header
    // the writer would not write (signature, version, the spare word), bytes
    // after the regions, or argument code not laid out in record order.
    bool exact = true;
};

// A script file "zvbin\zvt%05d.zbn" unscrambled with `key`. Every argument
// record keeps its unused byte, and its length field when that is not the
// length of its code (branch targets).
Result<DecodedScript> decode_script(std::string_view file, const std::array<uint8_t, 4>& key);
// "zvv.zbn", "zvl.zbn", "zvcfg.zbn", and the names of "zvt_list.zbn" by
// script number.
Result<std::vector<writer::Declaration>> decode_declarations(std::string_view file);
Result<std::vector<writer::Label>> decode_labels(std::string_view file);
Result<writer::Config> decode_config(std::string_view file);
Result<std::vector<std::string>> decode_script_names(std::string_view file);

}  // namespace zv::compiler
