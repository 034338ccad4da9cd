// The compiler link: at start-up of an unpacked project the engine starts
// the script compiler found in the game folder, and the two exchange the
// compiled files through two named shared-memory blocks, so nothing needs
// to be written to disk. The engine side is link_compiler; the layout and
// the data-block records are shared with the compiler side in zvtool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace zv {

struct Engine;

namespace compiler_link {

// The control block and its fields (32-bit little-endian).
constexpr size_t CONTROL_SIZE = 512;
constexpr size_t FILES_READY = 0;     // compiler: 1 when the compiled files can be sent
constexpr size_t DATA_BLOCK_OPEN = 4; // engine: 1 when the data block may be filled
constexpr size_t RESULT = 12;         // compiler: 1 success
constexpr size_t FILE_COUNT = 16;     // compiler
constexpr size_t DATA_SIZE = 20;      // compiler: bytes of the data block, 0 meaning 16
constexpr size_t VERSION = 128;       // engine: format version of the compiled files
constexpr size_t FOLDER = 132;        // engine: its game folder; compiler: the project folder
constexpr size_t FOLDER_CAPACITY = CONTROL_SIZE - FOLDER;  // with the terminating NUL
constexpr uint32_t PROJECT_VERSION = 481;
constexpr uint32_t EMPTY_DATA_SIZE = 16;
// A compiled project is a few megabytes; a compiler asking for more than
// this is not believed, and nothing of that size is mapped or copied.
constexpr uint32_t MAX_DATA_SIZE = 256u << 20;
constexpr int POLL_MS = 10;

// The names of the two blocks for one engine process. POSIX shared memory
// is one namespace for the whole machine, so the engine's process id is
// added: two games (or two copies of one) starting together never meet.
// The compiler is told the id on its command line ("--link-id ID").
std::string control_name(std::string_view link_id);
std::string data_name(std::string_view link_id);

// The folder text of the control block: NUL-terminated, cut at the block's end.
std::string read_folder(const uint8_t* control);
// False when the text does not fit the block with its terminator.
bool write_folder(uint8_t* control, std::string_view folder);

// The data block's records: name length, name (NUL-terminated within),
// data size, data; one after the other.
Bytes build_data_block(const std::vector<std::pair<std::string, Bytes>>& files);
// Walks `count` records of a copy of the data block. Every length is
// checked against what is left; nothing when a record does not fit. Names
// are stored in the lookup's plain form.
std::optional<std::vector<MemoryFile>> parse_data_block(std::string_view block, uint32_t count);

}  // namespace compiler_link

// 0 linked (project folder set, memory files in the lookup), 1 the engine
// must not start (messages shown), -1 the shared memory failed (message
// shown).
int link_compiler(Engine& e);

}  // namespace zv
