// Path normalisation, lookup and the ordered child lists of the four named
// object trees.
#include "vm/object_tree.h"

#include <array>
#include <new>
#include <utility>
#include <vector>

#include "common/murmur.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Also given for names too long for the path buffers: like a space, that
// makes a name that can never be used.

// The bytes that make a name more than a plain name.
constexpr std::array<bool, 256> PATH_SPECIAL = [] {
    std::array<bool, 256> t{};
    t['.'] = t['/'] = t[':'] = true;
    return t;
}();

// Script strings may carry a NUL; names end there, as they always have.
std::string_view until_nul(std::string_view s)
{
    size_t n = s.find('\0');
    return n == std::string_view::npos ? s : s.substr(0, n);
}

// The next character start: a lead byte takes its second byte with it, so a
// second byte is never read as a separator or a space.
size_t next_char(std::string_view s, size_t i)
{
    return is_sjis_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? i + 2 : i + 1;
}

size_t find_separator(std::string_view s, size_t from)
{
    for (size_t i = from; i < s.size(); i = next_char(s, i))
        if (s[i] == '/')
            return i;
    return std::string_view::npos;
}

bool is_simple_name(std::string_view name)
{
    for (size_t i = 0; i < name.size(); i = next_char(name, i))
        if (PATH_SPECIAL[static_cast<unsigned char>(name[i])])
            return false;
    return true;
}

void report_unusable(Engine& e, std::string_view path)
{
    report_script_error(e, ERROR_UNUSABLE_NAME, false, {path.substr(0, MAX_OBJECT_PATH)});
}

// Walks every component but the last, which it hands back in `last`.
ObjectNode* walk_to_parent(Engine& e, std::string_view path, ObjectNode* root, std::string_view& last)
{
    path = until_nul(path);
    ObjectNode* group = root;
    size_t start = 0;
    for (size_t sep = find_separator(path, 0); sep != std::string_view::npos; sep = find_separator(path, start)) {
        std::string_view component = path.substr(start, sep - start);
        group = find_group_child(group, component);
        if (!group) {
            report_script_error(e, ERROR_MISSING_GROUP, false, {component.substr(0, MAX_OBJECT_PATH)});
            return nullptr;
        }
        start = sep + 1;
    }
    last = path.substr(start);
    return group;
}

bool matches_kind(uint32_t node_hash, uint32_t hash, FindMode mode)
{
    switch (mode) {
    case FindMode::Leaf:
        return node_hash == hash;
    case FindMode::Group:
        return node_hash == (hash | OBJECT_GROUP_BIT);
    default:
        return (node_hash & ~OBJECT_GROUP_BIT) == hash;
    }
}

void make_root(ObjectTree& tree, std::string_view current_path)
{
    free_object_subtree(tree.root);
    tree.root = new ObjectNode;
    tree.root->is_group = 1;
    tree.root->name_hash = object_name_hash("") | OBJECT_GROUP_BIT;
    tree.current_path = current_path;
}

}  // namespace

ObjectTree::ObjectTree(ObjectTree&& other) noexcept
    : root(std::exchange(other.root, nullptr)), current_path(std::move(other.current_path))
{
}

ObjectTree& ObjectTree::operator=(ObjectTree&& other) noexcept
{
    if (this != &other) {
        free_object_subtree(root);
        root = std::exchange(other.root, nullptr);
        current_path = std::move(other.current_path);
    }
    return *this;
}

ObjectTree::~ObjectTree()
{
    free_object_subtree(root);
}

uint32_t object_name_hash(std::string_view name)
{
    return murmur2(name) & ~OBJECT_GROUP_BIT;
}

namespace {

int normalize_into(Engine& e, std::string& out, std::string_view name, std::string_view current_path,
                   bool allow_spaces)
{
    name = until_nul(name);
    current_path = until_nul(current_path);
    out.clear();

    // A plain name is joined without any check, spaces included.
    if (is_simple_name(name)) {
        std::string joined(current_path);
        if (!current_path.empty())
            joined += '/';
        joined += name;
        if (joined.size() > MAX_OBJECT_PATH) {
            report_unusable(e, joined);
            return -1;
        }
        out = std::move(joined);
        return 0;
    }

    // Only ':' makes a path absolute; a leading '/' is dropped and the path
    // still starts at the current one.
    std::string combined;
    if (name[0] == ':') {
        name.remove_prefix(1);
        if (!name.empty() && name[0] == '/')
            name.remove_prefix(1);
    } else {
        combined = current_path;
        if (!current_path.empty())
            combined += '/';
        if (!name.empty() && name[0] == '/')
            name.remove_prefix(1);
    }
    combined += name;
    if (combined.size() > MAX_OBJECT_PATH) {
        report_unusable(e, combined);
        return -1;
    }

    // Where each component kept in `out` begins, for "../". Doubled
    // separators are copied as they are: they name an empty component.
    std::vector<size_t> starts;
    bool ends_with_separator = false;
    size_t i = 0;
    while (i < combined.size()) {
        if (combined[i] == '/') {
            out += '/';
            ends_with_separator = true;
            ++i;
            continue;
        }
        size_t start = i;
        bool closed = false;
        while (i < combined.size()) {
            char c = combined[i];
            if (c == '/') {
                ++i;
                closed = true;
                break;
            }
            if (c == ' ' && !allow_spaces) {
                report_script_error(e, ERROR_UNUSABLE_NAME, false, {combined});
                return -1;
            }
            i = next_char(combined, i);
        }
        std::string_view component(combined.data() + start, i - start);
        if (component == "./")
            continue;
        if (component == "../") {
            // Whatever stays ends after a separator (or is empty): only the
            // last component of a path can lack its '/'.
            if (starts.empty()) {
                out.clear();
                ends_with_separator = false;
            } else {
                out.resize(starts.back());
                starts.pop_back();
                ends_with_separator = !out.empty();
            }
            continue;
        }
        starts.push_back(out.size());
        out += component;
        ends_with_separator = closed;
    }

    if (out.empty() || !ends_with_separator)
        return 0;
    out.pop_back();
    return 1;
}

}  // namespace

// Built in a local string and `out` left alone on failure: callers may pass
// the tree's current path as the output too (changing the current path by a
// relative name), and a rejected name must not wipe it.
int normalize_object_path(Engine& e, std::string& out, std::string_view name, std::string_view current_path,
                          bool allow_spaces)
{
    std::string result;
    int kind = normalize_into(e, result, name, current_path, allow_spaces);
    if (kind >= 0)
        out = std::move(result);
    return kind;
}

ObjectNode* find_parent_group(Engine& e, std::string_view path, ObjectNode* root)
{
    std::string_view last;
    return walk_to_parent(e, path, root, last);
}

ObjectNode* find_group_child(const ObjectNode* parent, std::string_view component)
{
    if (!parent)
        return nullptr;
    uint32_t hash = object_name_hash(component) | OBJECT_GROUP_BIT;
    for (ObjectNode* c = parent->first_child; c; c = c->next_sibling)
        if (c->name_hash == hash && c->name == component)
            return c;
    return nullptr;
}

ObjectNode* find_object(Engine& e, ObjectNode* root, std::string_view path, FindMode mode)
{
    std::string_view last;
    ObjectNode* parent = walk_to_parent(e, path, root, last);
    if (!parent)
        return nullptr;
    uint32_t hash = object_name_hash(last);
    for (ObjectNode* c = parent->first_child; c; c = c->next_sibling)
        if (matches_kind(c->name_hash, hash, mode) && c->name == last)
            return c;
    return nullptr;
}

ObjectNode* create_object(Engine& e, ObjectNode* root, std::string_view path, bool group, int64_t order_key)
{
    if (path.data() == nullptr) {
        report_error(e, ERROR_NO_OBJECT_PATH, true);
        return nullptr;
    }
    std::string_view last;
    ObjectNode* parent = walk_to_parent(e, path, root, last);
    if (!parent)
        return nullptr;
    try {
        auto node = std::make_unique<ObjectNode>();
        node->name = last;
        node->name_length = int32_t(last.size());
        node->name_hash = object_name_hash(last) | (group ? OBJECT_GROUP_BIT : 0);
        node->is_group = group ? 1 : 0;
        insert_child(parent, node.get(), order_key);
        return node.release();
    } catch (const std::bad_alloc&) {
        report_script_error(e, ERROR_NO_MEMORY, false);
        return nullptr;
    }
}

void insert_child(ObjectNode* parent, ObjectNode* node, int64_t order_key)
{
    if (!parent || !node)
        return;
    if (node->linked)
        unlink_object(node);
    node->parent = parent;
    node->order_key = order_key;
    ObjectNode* before = parent->first_child;
    while (before && before->order_key <= order_key)
        before = before->next_sibling;
    if (before) {
        node->next_sibling = before;
        node->prev_sibling = before->prev_sibling;
        if (before->prev_sibling)
            before->prev_sibling->next_sibling = node;
        else
            parent->first_child = node;
        before->prev_sibling = node;
    } else {
        node->next_sibling = nullptr;
        node->prev_sibling = parent->last_child;
        if (parent->last_child)
            parent->last_child->next_sibling = node;
        else
            parent->first_child = node;
        parent->last_child = node;
    }
    ++parent->child_count;
    node->linked = true;
}

void unlink_object(ObjectNode* node)
{
    if (!node || !node->linked || !node->parent)
        return;
    ObjectNode* parent = node->parent;
    if (parent->child_count == 1) {
        parent->first_child = nullptr;
        parent->last_child = nullptr;
    } else {
        if (parent->first_child == node)
            parent->first_child = node->next_sibling;
        if (parent->last_child == node)
            parent->last_child = node->prev_sibling;
        if (node->prev_sibling)
            node->prev_sibling->next_sibling = node->next_sibling;
        if (node->next_sibling)
            node->next_sibling->prev_sibling = node->prev_sibling;
    }
    --parent->child_count;
    node->linked = false;
}

int reorder_object(ObjectNode* node, int64_t order_key)
{
    if (!node || !node->parent)
        return 0;
    unlink_object(node);
    insert_child(node->parent, node, order_key);
    return 1;
}

void swap_object_identities(ObjectNode* a, ObjectNode* b)
{
    if (!a || !b || a == b)
        return;
    std::swap(a->name, b->name);
    std::swap(a->name_length, b->name_length);
    // The group bit stays with the node: it describes the children the node
    // keeps, and a group answering as a leaf (or a leaf as a group) would
    // let a path walk into a leaf.
    uint32_t a_hash = a->name_hash, b_hash = b->name_hash;
    a->name_hash = (b_hash & ~OBJECT_GROUP_BIT) | (a_hash & OBJECT_GROUP_BIT);
    b->name_hash = (a_hash & ~OBJECT_GROUP_BIT) | (b_hash & OBJECT_GROUP_BIT);
    int64_t a_key = a->order_key, b_key = b->order_key;
    if (!reorder_object(a, b_key))
        a->order_key = b_key;
    if (!reorder_object(b, a_key))
        b->order_key = a_key;
}

ObjectNode* child_at(const ObjectNode* parent, int64_t index)
{
    if (!parent)
        return nullptr;
    ObjectNode* c = parent->first_child;
    for (int64_t i = 1; i < index && c; ++i)
        c = c->next_sibling;
    return c;
}

void free_object_subtree(ObjectNode* node)
{
    if (!node)
        return;
    unlink_object(node);
    // Children before their group, siblings in order; a loop rather than
    // recursion so that no depth of nesting can exhaust the stack.
    ObjectNode* current = node;
    for (;;) {
        while (current->first_child)
            current = current->first_child;
        if (current == node)
            break;
        ObjectNode* parent = current->parent;
        unlink_object(current);
        delete current;
        current = parent;
    }
    delete node;
}

bool set_current_path(ObjectTree& tree, std::string_view path)
{
    if (path.size() > MAX_OBJECT_PATH)
        return false;
    tree.current_path = path;
    return true;
}

int create_object_trees(Engine& e)
{
    ObjectTrees& t = e.vm.trees;
    make_root(t.layers, "W0");
    make_root(t.tasks, "");
    make_root(t.sounds, "S0");
    make_root(t.menus, "M0");
    // The empty-named group holds the script's tasks; "SYSTEM" beside it is
    // the system task.
    if (!create_object(e, t.layers.root, "W0", true, 1) || !create_object(e, t.tasks.root, "", true, 100) ||
        !create_object(e, t.tasks.root, "SYSTEM", false, 100) || !create_object(e, t.sounds.root, "S0", true, 1) ||
        !create_object(e, t.menus.root, "M0", true, 0))
        return -1;
    return 0;
}

}  // namespace zv
