// Internal to the graphics room: what the layer commands share, and the
// three rules that combine a stored value with a numeric argument by its
// operator (0 set, 1 add, 2 subtract, 3 multiply, 4 divide; dividing by 0
// keeps the value). Sums and products never overflow: the unclamped ones
// wrap in 64 bits, the clamped ones are computed wide and then limited.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

struct Engine;
struct BoundArguments;

int64_t apply_plain(int64_t current, uint8_t op, int64_t value);
// Set is not clamped; add is limited above, subtract below, multiply and
// divide on both sides.
int64_t apply_clamped(int64_t current, uint8_t op, int64_t value, int64_t lo, int64_t hi);
// Set and add are not clamped; subtract, multiply and divide never go
// below `lo`.
int64_t apply_floor(int64_t current, uint8_t op, int64_t value, int64_t lo);

// The layer a command names with its arguments `name_id` and `name_id + 1`
// (the name and the optional number suffix N, giving "name.N"),
// normalised against the layer tree's current path. -1 when refused
// (reported by the normaliser), 0 for a leaf, 1 for a layer set.
int layer_argument_path(Engine& e, const BoundArguments& a, int name_id, std::string& path);

}  // namespace zv
