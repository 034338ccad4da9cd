// Walks over the layer tree and the 64-bit arithmetic of positions, shared
// by the model, the commands and composition.
#pragma once

#include <cstdint>

#include "vm/vm.h"

namespace zv {

// Visits `first`, its following siblings and all their descendants, depth
// first in sibling order (a group before its children). A loop, so that no
// nesting depth can exhaust the stack.
template <typename F>
void walk_layers(ObjectNode* first, F&& visit)
{
    if (!first)
        return;
    ObjectNode* const top = first->parent;
    ObjectNode* n = first;
    while (n) {
        visit(n);
        if (n->first_child) {
            n = n->first_child;
            continue;
        }
        while (n && n != top && !n->next_sibling)
            n = n->parent;
        if (!n || n == top)
            return;
        n = n->next_sibling;
    }
}

// Visits `node` and everything below it.
template <typename F>
void walk_subtree(ObjectNode* node, F&& visit)
{
    if (!node)
        return;
    visit(node);
    walk_layers(node->first_child, visit);
}

// Positions follow 64-bit two's-complement arithmetic: a script can move a
// layer as far as it likes without undefined behaviour.
inline int64_t wrapping_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t wrapping_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t wrapping_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

}  // namespace zv
