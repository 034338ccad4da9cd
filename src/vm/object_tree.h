// The four named object trees: every layer, task, sound object and menu a
// script creates lives as a node here and is found again by its path. The
// trees hold only names, order and structure; what an object is lives in its
// payload, which the owning subsystem defines and attaches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

struct Engine;

// Base of every payload a subsystem attaches to a node (layer, task, sound
// object and menu records). The node owns it; the destructor is the
// release rule of its tree (a shared layer record, for instance, keeps a
// reference-counted pointer inside its payload and lets go of it here).
struct ObjectPayload {
    virtual ~ObjectPayload() = default;
};

constexpr uint32_t OBJECT_GROUP_BIT = 0x80000000u;
// Longest path, current path or normalised name, in bytes.
constexpr size_t MAX_OBJECT_PATH = 255;

struct ObjectNode {
    ObjectNode* first_child = nullptr;
    ObjectNode* last_child = nullptr;
    ObjectNode* prev_sibling = nullptr;
    ObjectNode* next_sibling = nullptr;
    // Kept when the node is unlinked, so that reordering can put it back.
    ObjectNode* parent = nullptr;
    std::string name;  // the last path component only, Shift-JIS
    int32_t name_length = 0;
    // Bits 0-30: object_name_hash of the name; bit 31 set for a group.
    uint32_t name_hash = 0;
    int32_t child_count = 0;
    int64_t order_key = 0;
    uint8_t is_group = 0;
    std::unique_ptr<ObjectPayload> payload;
    // Whether the node is in its parent's child list; guards against a
    // second unlink corrupting the parent's list.
    bool linked = false;

    template <typename T>
    T* payload_as() const
    {
        return dynamic_cast<T*>(payload.get());
    }
};

enum class FindMode : uint8_t { Leaf = 0, Group = 1, Any = 2 };

struct ObjectTree {
    ObjectTree() = default;
    ObjectTree(const ObjectTree&) = delete;
    ObjectTree& operator=(const ObjectTree&) = delete;
    ObjectTree(ObjectTree&& other) noexcept;
    ObjectTree& operator=(ObjectTree&& other) noexcept;
    ~ObjectTree();

    // Unnamed, never looked up by name; none until the trees are created.
    ObjectNode* root = nullptr;
    // Relative object names are resolved against it; at most MAX_OBJECT_PATH bytes.
    std::string current_path;
};

struct ObjectTrees {
    ObjectTree layers;
    ObjectTree tasks;
    ObjectTree sounds;
    ObjectTree menus;
};

// MurmurHash2 of the name, masked to 31 bits.
uint32_t object_name_hash(std::string_view name);

// -1: rejected (reported, `out` unchanged); 0: a leaf path; 1: the name
// ended with '/', so it names a group (the '/' is not in `out`). `out` may
// be the string that `current_path` views.
int normalize_object_path(Engine& e, std::string& out, std::string_view name, std::string_view current_path,
                          bool allow_spaces);

// The group holding the path's last component, or none (100230 reported).
ObjectNode* find_parent_group(Engine& e, std::string_view path, ObjectNode* root);
// The first group child with that name, or none; reports nothing.
ObjectNode* find_group_child(const ObjectNode* parent, std::string_view component);
// None without a report when only the last component is missing.
ObjectNode* find_object(Engine& e, ObjectNode* root, std::string_view path, FindMode mode);
// A new node without payload, or none (reported). Never looks for an
// existing node of the same name: callers look up first. A path with no
// data at all (a default std::string_view) is the 900020 fault; an empty
// path is a valid empty name.
ObjectNode* create_object(Engine& e, ObjectNode* root, std::string_view path, bool group, int64_t order_key);

// Puts the node after every sibling whose key is not greater than its own.
void insert_child(ObjectNode* parent, ObjectNode* node, int64_t order_key);
// The node leaves its parent's list, keeping `parent`, `prev_sibling` and
// `next_sibling`; it belongs to the caller until inserted again or freed.
void unlink_object(ObjectNode* node);
// 1 when done, 0 when the node or its parent is missing.
int reorder_object(ObjectNode* node, int64_t order_key);
// Exchanges names and stacking places; payloads and children stay.
void swap_object_identities(ObjectNode* a, ObjectNode* b);
// 1-based; 0 (or less) gives the first child as 1 does; none past the end.
ObjectNode* child_at(const ObjectNode* parent, int64_t index);
// Unlinks the node and releases it with all its descendants, children
// before their group, in sibling order.
void free_object_subtree(ObjectNode* node);

// Rejects (false) a path longer than MAX_OBJECT_PATH, keeping the old one.
bool set_current_path(ObjectTree& tree, std::string_view path);

// Builds the four trees with their top nodes: layers "W0", tasks "" and
// "SYSTEM", sounds "S0", menus "M0". Payloads are attached by the owning
// subsystems. 0, or -1 after a reported failure.
int create_object_trees(Engine& e);

}  // namespace zv
