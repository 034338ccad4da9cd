// Fuzzes what the translator's tools read from outside: PO files, and the
// compiled project files they and the disassembler decode. The first byte
// picks the reader; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/decode.h"
#include "compiler/po.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0: {
        auto po = zv::compiler::parse_po(body);
        if (po)
            for (const auto& e : po->entries)
                (void)zv::compiler::format_po_entry(e);
        break;
    }
    case 1: {
        auto s = zv::compiler::decode_script(body, {0x4A, 0x1C, 0x93, 0xE5});
        if (s)
            (void)zv::writer::write_script(s->script, {0x4A, 0x1C, 0x93, 0xE5});
        break;
    }
    case 2: (void)zv::compiler::decode_declarations(body); break;
    case 3: (void)zv::compiler::decode_labels(body); break;
    case 4: (void)zv::compiler::decode_config(body); break;
    case 5: (void)zv::compiler::decode_script_names(body); break;
    }
    return 0;
}
