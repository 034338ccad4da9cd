// Fuzzes the splitting of table files into cells: any bytes, including cut
// double-byte characters and unbalanced quotes, split without reading past
// the end, every cell fits the cell buffer, and the count agrees with the
// cells the read mode stores.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto cells = zv::split_table_cells(bytes);
    for (const std::string& cell : cells)
        if (cell.size() > zv::MAX_TABLE_CELL)
            std::abort();
    if (zv::count_table_cells(std::string(bytes) + "\r\n") != int64_t(cells.size()) + 1)
        std::abort();
    return 0;
}
