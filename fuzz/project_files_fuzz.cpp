// Fuzzes the readers of the compiled project files. The first byte picks
// the file; the rest is its contents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no selector byte, so returning here keeps data + 1 and size - 1 in range.
    if (size < 1)
        return 0;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    // Taking the selector modulo 7 sends every byte value to one of the seven readers; for
    // example, 9 picks case 2.
    switch (data[0] % 7) {
    case 0: {
        zv::ProjectConfig c;
        (void)zv::parse_project_config(body, c, 1920, 1080);
        break;
    }
    case 1: {
        zv::ErrorTextTable t;
        (void)zv::parse_error_texts(body, t);
        break;
    }
    case 2: {
        zv::CommandTable t;
        (void)zv::parse_command_table(body, t);
        break;
    }
    case 3: {
        uint32_t n, v;
        (void)zv::parse_variable_count(body, n, v);
        break;
    }
    case 4: {
        zv::ScriptList s;
        (void)zv::parse_script_list(body, s);
        break;
    }
    case 5:
        (void)zv::check_variable_declarations(body, 5000);
        break;
    case 6: {
        zv::LabelTable t;
        // find_label runs only after a successful parse that gave at least one label, and looks up
        // the last label's own name, so a name known to exist is searched for.
        if (zv::parse_labels(body, t).ok() && !t.labels.empty())
            zv::find_label(t, t.labels.back().name);
        break;
    }
    }
    return 0;
}
