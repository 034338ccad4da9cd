// Compiled by the tests, never linked: argument ids and command codes are
// looked up by name while compiling, so a handler that names an argument
// the definitions do not have (renamed, or a typo) does not compile.
#include "vm/command_table.h"

namespace {

constexpr zv::CommandArguments LAYER_UPDATE{"layer_update"};
#ifdef ZV_NAME_AN_UNKNOWN_ARGUMENT
constexpr int ID = LAYER_UPDATE["visibility"];
#else
constexpr int ID = LAYER_UPDATE["visible"];
#endif
static_assert(ID >= 0);

}  // namespace
