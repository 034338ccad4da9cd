// Fuzzes the task state string: whatever a script hands back is either
// refused whole or applied, and an applied state encodes to a string that
// reads back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vm/task_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<std::string> names{"main.zvs", "Other.zvs", "sub/\x83\x5C.zvs"};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zv::TaskStateImage image;
    zv::TaskStateParse p = zv::parse_task_state(text, names, image);
    if (p.error != 0)
        return 0;
    if (p.consumed > size)
        std::abort();

    zv::TaskRecord task;
    zv::apply_task_state(image, task);
    std::string again = zv::encode_task_state(zv::capture_task_state(task), names[image.script_number]);
    if (again.size() > zv::task_state_max_length(names[image.script_number].size()))
        std::abort();
    zv::TaskStateImage back;
    zv::TaskStateParse q = zv::parse_task_state(again, names, back);
    if (q.error != 0 || q.consumed != again.size() ||
        zv::encode_task_state(back, names[back.script_number]) != again)
        std::abort();
    return 0;
}
