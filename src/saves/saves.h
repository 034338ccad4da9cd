// The save-data commands: blocks of variables, layers and variable classes
// built one command at a time, written into a save file or a memory slot in
// one go, and read back one block at a time.
#pragma once

namespace zv {

struct Engine;
struct BoundArguments;

int cmd_save_data(Engine& e, const BoundArguments& a);
int cmd_load_data(Engine& e, const BoundArguments& a);
int cmd_discard_save_blocks(Engine& e, const BoundArguments& a);

}  // namespace zv
