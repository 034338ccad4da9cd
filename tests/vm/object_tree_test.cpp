/*
 * Tests the object trees the VM keeps for layers, tasks, sounds and menus, whose nodes sit in
 * doubly linked child lists sorted by order_key. Script names are first normalised against a
 * tree's current path into a path plus a kind, leaf 0 or group 1, then looked up with find_object
 * or added with create_object, which reports a missing parent group. children_checked re-verifies
 * list links, counts, key order and group bits after changes, and RecordingPayload logs
 * destruction so tests can see when and in what order nodes are released.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "vm/object_tree.h"
#include "vm/vm.h"

using namespace zv;
using namespace zv::test;

namespace {

// An engine whose error reports are captured; `reports()` gives what was
// reported since the last call and lets the next report show again.
struct TreeEngine : EngineFixture {
    // The parameter texts carry %s so each report shows the argument passed; create_object_trees
    // must succeed before any test touches e.vm.trees.
    TreeEngine()
    {
        // Parameters show in the texts, so tests can see what was passed.
        e.vm.error_texts.entries = {{100230, "group [%s]"}, {100242, "name [%s]"}, {900020, "no path"}};
        EXPECT_EQ(create_object_trees(e), 0);
    }
    std::string reports()
    {
        allow_next_report();
        return new_output();
    }

    ObjectNode* layer_root() { return e.vm.trees.layers.root; }
    // W0 is the layer tree's single top group, where most tests create their nodes.
    ObjectNode* w0() { return find_object(e, layer_root(), "W0", FindMode::Group); }
};

// Checks the links of a child list in both directions, the count and the
// key order, and gives the names from first to last.
std::vector<std::string> children_checked(const ObjectNode* parent)
{
    std::vector<std::string> names;
    const ObjectNode* prev = nullptr;
    // Walks first_child through next_sibling, checking each backward link and parent pointer on
    // the way.
    for (const ObjectNode* c = parent->first_child; c; c = c->next_sibling) {
        EXPECT_EQ(c->prev_sibling, prev);
        EXPECT_EQ(c->parent, parent);
        if (prev) {
            EXPECT_LE(prev->order_key, c->order_key);
        }
        // The group flag is duplicated in the hash's OBJECT_GROUP_BIT, and the two must agree.
        EXPECT_EQ(c->is_group != 0, (c->name_hash & OBJECT_GROUP_BIT) != 0);
        EXPECT_EQ(size_t(c->name_length), c->name.size());
        names.push_back(c->name);
        prev = c;
    }
    // After the walk prev is the last node, or nullptr for an empty list, and last_child must
    // equal it; child_count must equal the nodes found.
    EXPECT_EQ(parent->last_child, prev);
    EXPECT_EQ(size_t(parent->child_count), names.size());
    return names;
}

using Names = std::vector<std::string>;

// Records the order in which payloads are released.
struct RecordingPayload : ObjectPayload {
    // Not owned; the vector must outlive every payload that logs into it.
    std::vector<std::string>* log;
    std::string name;
    RecordingPayload(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    ~RecordingPayload() override { log->push_back(name); }
};

}  // namespace

// normalize_object_path joins a relative name to current with '/', returns 1 when the name ends in
// '/' and 0 otherwise (an empty result also gives 0), and resolves "." and ".." only when a '/'
// follows; ".." past the top stops there. A leading ':' makes the name absolute, a leading '/'
// does not, empty components from "//" are kept, and a NUL byte ends the name. For example
// "a//b/../c" under W0 drops b but keeps the empty component, giving "W0/a//c".
TEST(ObjectTree, NormalisesPaths)
{
    struct Case {
        std::string name;
        const char* current;
        bool allow_spaces;
        const char* want;
        int result;
    };
    for (const auto& [name, current, allow_spaces, want, result] : std::initializer_list<Case>{
             {"bg", "W0", false, "W0/bg", 0},
             {"sys/", "W0", false, "W0/sys", 1},
             {"sys/./a", "W0", false, "W0/sys/a", 0},
             {"sys/../a", "W0", false, "W0/a", 0},
             {"../a", "W0", false, "a", 0},
             {":a/b", "W0", false, "a/b", 0},
             {":/a", "W0", false, "a", 0},
             {"bg", "", false, "bg", 0},
             {"/a", "W0", false, "W0/a", 0},  // a leading '/' is not absolute
             {"a//b", "W0", false, "W0/a//b", 0},
             {"a/..", "W0", false, "W0/a/..", 0},
             {"a/../", "W0", false, "W0", 1},
             {"a//b/../c", "W0", false, "W0/a//c", 0},
             {"../../../x", "W0", false, "x", 0},
             {"../../", "W0/a", false, "", 0},
             {"../a", "", false, "a", 0},
             {"./", "W0", false, "W0", 1},
             {".", "W0", false, "W0/.", 0},
             {".x/..x", "W0", false, "W0/.x/..x", 0},
             {"a:b", "W0", false, "W0/a:b", 0},
             {":", "W0", false, "", 0},
             {":../", "W0", false, "", 0},
             {"a//", "W0", false, "W0/a/", 1},
             {"my layer", "W0", false, "W0/my layer", 0},  // a simple name is never checked
             {"dir/my file.txt", "", true, "dir/my file.txt", 0},
             {std::string("a\0/b", 4), "W0", false, "W0/a", 0},
             // Second bytes of Shift-JIS pairs are never separators, dots or spaces.
             {"\x81/x/", "W0", false, "W0/\x81/x", 1},
             {"\x81:", "W0", false, "W0/\x81:", 0},
             {"a/\x81 ", "W0", false, "W0/a/\x81 ", 0},
             {"\x82\xa0/\x82\xa2", "M0", false, "M0/\x82\xa0/\x82\xa2", 0},
         }) {
        SCOPED_TRACE(name);
        TreeEngine t;
        // Preset to "stale" so each case shows the output is overwritten rather than appended to.
        std::string out = "stale";
        EXPECT_EQ(normalize_object_path(t.e, out, name, current, allow_spaces), result);
        EXPECT_EQ(out, want);
        EXPECT_EQ(t.reports(), "");
    }
}

// Without allow_spaces, a space is refused once the name contains a '/', giving -1 and report
// 100242 with the joined path; length is checked even when spaces are allowed.
TEST(ObjectTree, RejectsSpacesAndOverlongPaths)
{
    struct Case {
        std::string name;
        const char* current;
        const char* report;
    };
    // "W0/" + 253 bytes is 256 and "W0/a/" + 254 bytes is 259, both over the limit.
    std::string long_simple(253, 'x');  // "W0/" + 253 bytes is one too many
    std::string long_path = "a/" + std::string(254, 'y');
    for (const auto& [name, current, report] : std::initializer_list<Case>{
             {"my layer/", "W0", "[error 100242]\nname [W0/my layer/]\n"},
             {"a/b c", "W0", "[error 100242]\nname [W0/a/b c]\n"},
             {":x y/", "W0", "[error 100242]\nname [x y/]\n"},
             {"./ ", "W0", "[error 100242]\nname [W0/./ ]\n"},
         }) {
        SCOPED_TRACE(name);
        TreeEngine t;
        std::string out;
        EXPECT_EQ(normalize_object_path(t.e, out, name, current, false), -1);
        EXPECT_EQ(t.reports(), report);
    }
    for (const std::string& name : {long_simple, long_path}) {
        TreeEngine t;
        std::string out;
        EXPECT_EQ(normalize_object_path(t.e, out, name, "W0", true), -1);
        EXPECT_TRUE(t.reported(100242)) << t.reports();
    }
    // The longest path that fits the buffers is accepted.
    TreeEngine t;
    std::string out;
    // "W0/" + 252 bytes is 255, which is MAX_OBJECT_PATH exactly.
    EXPECT_EQ(normalize_object_path(t.e, out, std::string(252, 'z'), "W0", false), 0);
    EXPECT_EQ(out.size(), MAX_OBJECT_PATH);
}

// create_object_trees gives each tree one root whose top children and current path are listed
// here; the task tree's top level holds an empty-named group and a SYSTEM leaf.
TEST(ObjectTree, StartsWithTheFourTrees)
{
    TreeEngine t;
    const ObjectTrees& trees = t.e.vm.trees;
    struct Case {
        const ObjectTree* tree;
        const char* current;
        Names top;
    };
    for (const auto& [tree, current, top] : std::initializer_list<Case>{
             {&trees.layers, "W0", {"W0"}},
             {&trees.tasks, "", {"", "SYSTEM"}},
             {&trees.sounds, "S0", {"S0"}},
             {&trees.menus, "M0", {"M0"}},
         }) {
        SCOPED_TRACE(current);
        ASSERT_NE(tree->root, nullptr);
        EXPECT_EQ(tree->current_path, current);
        EXPECT_EQ(children_checked(tree->root), top);
    }
    struct Node {
        ObjectNode* root;
        const char* path;
        FindMode mode;
        int64_t key;
    };
    // The initial keys differ per tree: 1 for W0 and S0, 100 for both task nodes, 0 for M0.
    for (auto [root, path, mode, key] : std::initializer_list<Node>{
             {trees.layers.root, "W0", FindMode::Group, 1},
             {trees.tasks.root, "", FindMode::Group, 100},
             {trees.tasks.root, "SYSTEM", FindMode::Leaf, 100},
             {trees.sounds.root, "S0", FindMode::Group, 1},
             {trees.menus.root, "M0", FindMode::Group, 0},
         }) {
        SCOPED_TRACE(path);
        ObjectNode* n = find_object(t.e, root, path, mode);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->order_key, key);
    }
    // SYSTEM is a leaf, so a group lookup misses it, and without a report.
    EXPECT_EQ(find_object(t.e, trees.tasks.root, "SYSTEM", FindMode::Group), nullptr);
    EXPECT_EQ(t.reports(), "");
}

// A leaf's name_hash is object_name_hash of its name, whose top bit is clear here; a group's is
// the same value with OBJECT_GROUP_BIT set, 0x12685f5e becoming 0x92685f5e. An empty name hashes
// to 0.
TEST(ObjectTree, NameHashIsMurmurWithTheGroupBit)
{
    TreeEngine t;
    EXPECT_EQ(object_name_hash("a"), 0x12685f5eu);  // MurmurHash2 "a" = 0x92685f5e
    EXPECT_EQ(object_name_hash(""), 0u);
    ObjectNode* g = create_object(t.e, t.layer_root(), "W0/a", true, 0);
    ObjectNode* l = create_object(t.e, t.layer_root(), "W0/a", false, 0);
    ASSERT_TRUE(g && l);
    EXPECT_EQ(g->name_hash, 0x92685f5eu);
    EXPECT_EQ(l->name_hash, 0x12685f5eu);
    EXPECT_EQ(g->is_group, 1);
    EXPECT_EQ(l->is_group, 0);
}

// A leaf and a group may share a name. Leaf and Group modes pick their kind, while Any and an
// unknown mode such as 7 take the first match in sibling order: the leaf with key 1 before the
// group with key 2, until reordering the leaf to 3 puts the group first.
TEST(ObjectTree, GroupAndLeafOfOneNameAreFoundByMode)
{
    TreeEngine t;
    ObjectNode* leaf = create_object(t.e, t.layer_root(), "W0/x", false, 1);
    ObjectNode* group = create_object(t.e, t.layer_root(), "W0/x", true, 2);
    ASSERT_TRUE(leaf && group);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/x", FindMode::Leaf), leaf);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/x", FindMode::Group), group);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/x", FindMode::Any), leaf);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/x", FindMode(7)), leaf);
    reorder_object(leaf, 3);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/x", FindMode::Any), group);
    // Only the group can hold children.
    EXPECT_NE(create_object(t.e, t.layer_root(), "W0/x/child", false, 0), nullptr);
    EXPECT_EQ(group->child_count, 1);
    EXPECT_EQ(leaf->child_count, 0);
    // Names are compared byte for byte.
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/X", FindMode::Any), nullptr);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "w0/x", FindMode::Any), nullptr);
    // Only the lowercase "w0" component is reported, as a missing group; the missing leaf "X"
    // under an existing W0 is not.
    EXPECT_EQ(t.reports(), "[error 100230]\ngroup [w0]\n");
}

// A missing final leaf returns nullptr silently, while a missing intermediate group is reported by
// its component name, including the empty component of "//" and a leaf named where a group is
// needed. Each case builds a fresh engine with group a and leaf leaf under W0.
TEST(ObjectTree, MissingGroupsAreReportedMissingLeavesAreNot)
{
    struct Case {
        const char* path;
        const char* report;
    };
    for (auto [path, report] : std::initializer_list<Case>{
             {"W0/absent", ""},
             {"W0/nope/x", "[error 100230]\ngroup [nope]\n"},
             {"W0/a//b", "[error 100230]\ngroup []\n"},
             {"W0/leaf/x", "[error 100230]\ngroup [leaf]\n"},  // a leaf is not a group
         }) {
        SCOPED_TRACE(path);
        TreeEngine t;
        ASSERT_NE(create_object(t.e, t.layer_root(), "W0/a", true, 0), nullptr);
        ASSERT_NE(create_object(t.e, t.layer_root(), "W0/leaf", false, 0), nullptr);
        EXPECT_EQ(find_object(t.e, t.layer_root(), path, FindMode::Any), nullptr);
        EXPECT_EQ(t.reports(), report);
    }
    // An overlong component is cut to 255 bytes in the report.
    TreeEngine t;
    // The 300-byte first component names no group, and the report shows only its first 255 bytes.
    std::string path = std::string(300, 'q') + "/x";
    EXPECT_EQ(find_parent_group(t.e, path, t.layer_root()), nullptr);
    EXPECT_EQ(t.reports(), "[error 100230]\ngroup [" + std::string(255, 'q') + "]\n");
}

// The task tree's empty-named group is reached by a path starting with '/', the empty component
// before it. Normalising "/main" against the empty current path yields "main", but create_object
// and find_object are given "/main"; "main" alone looks for a top-level leaf and misses without a
// report.
TEST(ObjectTree, EmptyNamedGroupOfTheTaskTreeTakesDoubledSeparators)
{
    TreeEngine t;
    ObjectNode* tasks = t.e.vm.trees.tasks.root;
    std::string path;
    // A task named relative to the empty current path, through the empty group.
    EXPECT_EQ(normalize_object_path(t.e, path, "/main", t.e.vm.trees.tasks.current_path, false), 0);
    EXPECT_EQ(path, "main");
    ObjectNode* main = create_object(t.e, tasks, "/main", false, 50);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->parent, find_object(t.e, tasks, "", FindMode::Group));
    EXPECT_EQ(find_object(t.e, tasks, "/main", FindMode::Leaf), main);
    EXPECT_EQ(find_object(t.e, tasks, "main", FindMode::Leaf), nullptr);
    EXPECT_EQ(t.reports(), "");
}

// A failed creation adds nothing. An empty path reports 900020 and ends the engine; a missing
// group reports 100230 and leaves W0 empty.
TEST(ObjectTree, CreationFailuresLeaveTheTreeUnchanged)
{
    TreeEngine t;
    ObjectNode* w0 = t.w0();
    EXPECT_EQ(create_object(t.e, t.layer_root(), std::string_view{}, false, 0), nullptr);
    EXPECT_EQ(t.reports(), "[error 900020]\nno path\n");
    EXPECT_TRUE(t.e.quit_requested()) << "900020 ends the engine";
    t.allow_next_report();
    EXPECT_EQ(create_object(t.e, t.layer_root(), "W0/none/x", false, 0), nullptr);
    EXPECT_EQ(t.reports(), "[error 100230]\ngroup [none]\n");
    EXPECT_EQ(w0->child_count, 0);
    EXPECT_EQ(children_checked(t.layer_root()), Names{"W0"});
    // Creation does not look for an existing node: callers look up first.
    EXPECT_NE(create_object(t.e, t.layer_root(), "W0/a", false, 0), nullptr);
    // create_object does not look for an existing node, so the second call adds a duplicate and W0
    // ends with two children named a.
    EXPECT_NE(create_object(t.e, t.layer_root(), "W0/a", false, 0), nullptr);
    EXPECT_EQ(w0->child_count, 2);
}

// Insertion keeps siblings sorted by key, each new node placed after those with an equal key, so
// the three nodes with key 5 keep their insertion order e5, f5, g5, and the int64 extremes sort at
// both ends.
TEST(ObjectTree, SiblingsAreSortedByKeyAndEqualKeysKeepInsertionOrder)
{
    TreeEngine t;
    ObjectNode* w0 = t.w0();
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    struct Insert {
        const char* name;
        int64_t key;
    };
    for (auto [name, key] : std::initializer_list<Insert>{
             {"e5", 5}, {"a1", 1}, {"f5", 5}, {"c3", 3}, {"neg", -2}, {"max", MAX}, {"min", MIN}, {"g5", 5}}) {
        ASSERT_NE(create_object(t.e, t.layer_root(), std::string("W0/") + name, false, key), nullptr);
    }
    EXPECT_EQ(children_checked(w0), (Names{"min", "neg", "a1", "c3", "e5", "f5", "g5", "max"}));

    // Reordering to the same key moves the node behind its equals.
    ObjectNode* e5 = find_object(t.e, t.layer_root(), "W0/e5", FindMode::Leaf);
    // Even the unchanged key 5 moves e5 behind f5 and g5, since the node is placed after its
    // equals again; success returns 1.
    EXPECT_EQ(reorder_object(e5, 5), 1);
    EXPECT_EQ(children_checked(w0), (Names{"min", "neg", "a1", "c3", "f5", "g5", "e5", "max"}));
    EXPECT_EQ(reorder_object(e5, MIN), 1);
    EXPECT_EQ(children_checked(w0), (Names{"min", "e5", "neg", "a1", "c3", "f5", "g5", "max"}));
    EXPECT_EQ(reorder_object(e5, MAX), 1);
    EXPECT_EQ(children_checked(w0), (Names{"min", "neg", "a1", "c3", "f5", "g5", "max", "e5"}));
    EXPECT_EQ(e5->order_key, MAX);
    // A null node or one without a parent, such as the root, is not moved and returns 0.
    EXPECT_EQ(reorder_object(nullptr, 1), 0);
    EXPECT_EQ(reorder_object(t.layer_root(), 1), 0);
}

// child_at counts from 1 in list order; an index of 0 or below gives the first child, an index
// past the last gives nullptr, and so does index 1 on an empty group.
TEST(ObjectTree, ChildAtCountsFromOne)
{
    TreeEngine t;
    ObjectNode* w0 = t.w0();
    EXPECT_EQ(child_at(w0, 1), nullptr);
    for (const char* name : {"W0/a", "W0/b", "W0/c"})
        ASSERT_NE(create_object(t.e, t.layer_root(), name, false, 0), nullptr);
    struct Case {
        int64_t index;
        const char* want;  // none past the end
    };
    for (auto [index, want] : std::initializer_list<Case>{
             {0, "a"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, nullptr}, {-5, "a"}}) {
        SCOPED_TRACE(index);
        ObjectNode* c = child_at(w0, index);
        if (!want) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, want);
    }
}

// unlink_object removes a node from its parent's list but keeps its parent pointer, so a repeated
// unlink must leave the list alone, and reorder_object links it back under the same parent,
// restoring the count to 3.
TEST(ObjectTree, UnlinkKeepsTheParentAndFixesTheList)
{
    struct Case {
        const char* unlink;
        Names left;
    };
    for (const auto& [unlink, left] : std::initializer_list<Case>{
             {"a", {"b", "c"}}, {"b", {"a", "c"}}, {"c", {"a", "b"}}}) {
        SCOPED_TRACE(unlink);
        TreeEngine t;
        for (auto [name, key] : std::initializer_list<std::pair<const char*, int>>{{"a", 1}, {"b", 2}, {"c", 3}})
            ASSERT_NE(create_object(t.e, t.layer_root(), std::string("W0/") + name, false, key), nullptr);
        ObjectNode* n = find_object(t.e, t.layer_root(), std::string("W0/") + unlink, FindMode::Leaf);
        unlink_object(n);
        EXPECT_EQ(n->parent, t.w0());
        EXPECT_EQ(children_checked(t.w0()), left);
        // A second unlink must not touch the parent's list.
        unlink_object(n);
        EXPECT_EQ(children_checked(t.w0()), left);
        // Reordering puts it back under the kept parent.
        EXPECT_EQ(reorder_object(n, 2), 1);
        EXPECT_EQ(t.w0()->child_count, 3);
    }

    // Unlinking the only child clears both ends of the list; freeing the unlinked node afterwards
    // leaves the parent untouched, and the group accepts a new first child with no stale
    // prev_sibling.
    TreeEngine t;
    ObjectNode* only = create_object(t.e, t.layer_root(), "W0/only", false, 0);
    unlink_object(only);
    EXPECT_EQ(t.w0()->first_child, nullptr);
    EXPECT_EQ(t.w0()->last_child, nullptr);
    EXPECT_EQ(t.w0()->child_count, 0);
    free_object_subtree(only);
    EXPECT_EQ(t.w0()->child_count, 0);
    // The group can hold children again.
    ObjectNode* next = create_object(t.e, t.layer_root(), "W0/next", false, 0);
    EXPECT_EQ(children_checked(t.w0()), Names{"next"});
    EXPECT_EQ(next->prev_sibling, nullptr);
}

// free_object_subtree releases depth first in sibling order, each group's children before the
// group itself: a (key 1) precedes b (key 2), sub's children precede sub, and g comes last. It
// also unlinks g from W0, leaving keep, and later lookups through g report a missing group.
TEST(ObjectTree, FreeingReleasesChildrenBeforeTheirGroupInSiblingOrder)
{
    std::vector<std::string> released;
    TreeEngine t;
    struct Make {
        const char* path;
        bool group;
        int64_t key;
    };
    for (auto [path, group, key] : std::initializer_list<Make>{{"W0/g", true, 1},
                                                                {"W0/g/b", false, 2},
                                                                {"W0/g/a", false, 1},
                                                                {"W0/g/sub", true, 3},
                                                                {"W0/g/sub/x", false, 0},
                                                                {"W0/g/sub/y", false, 0},
                                                                {"W0/g/z", false, 9},
                                                                {"W0/keep", false, 2}}) {
        ObjectNode* n = create_object(t.e, t.layer_root(), path, group, key);
        ASSERT_NE(n, nullptr);
        // Each payload is named by its creation path so the release log identifies the node.
        n->payload = std::make_unique<RecordingPayload>(&released, path);
    }
    ObjectNode* g = find_object(t.e, t.layer_root(), "W0/g", FindMode::Group);
    ASSERT_NE(g->payload_as<RecordingPayload>(), nullptr);
    free_object_subtree(g);
    EXPECT_EQ(released, (Names{"W0/g/a", "W0/g/b", "W0/g/sub/x", "W0/g/sub/y", "W0/g/sub", "W0/g/z", "W0/g"}));
    EXPECT_EQ(children_checked(t.w0()), Names{"keep"});
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/g/a", FindMode::Leaf), nullptr);
    EXPECT_EQ(t.reports(), "[error 100230]\ngroup [g]\n");
}

// Payloads still in a tree are released when the engine is destroyed at the end of the block, not
// before.
TEST(ObjectTree, TheEngineReleasesWhatIsLeftAtTheEnd)
{
    std::vector<std::string> released;
    {
        TreeEngine t;
        ObjectNode* n = create_object(t.e, t.e.vm.trees.sounds.root, "S0/bgm", false, 0);
        n->payload = std::make_unique<RecordingPayload>(&released, "bgm");
        EXPECT_TRUE(released.empty());
    }
    EXPECT_EQ(released, Names{"bgm"});
}

// swap_object_identities exchanges name, order_key and list position while each node keeps its
// payload and its kind. With a, c, b at keys 1, 2, 3, node a becomes b with key 3 at the end and
// node b becomes a with key 1 at the front, so the names still read a, c, b; a second swap
// restores both.
TEST(ObjectTree, SwappingIdentitiesExchangesNamesAndPlaces)
{
    TreeEngine t;
    std::vector<std::string> unused;
    ObjectNode* a = create_object(t.e, t.layer_root(), "W0/a", false, 1);
    ObjectNode* c = create_object(t.e, t.layer_root(), "W0/c", false, 2);
    ObjectNode* b = create_object(t.e, t.layer_root(), "W0/b", false, 3);
    ASSERT_TRUE(a && b && c);
    a->payload = std::make_unique<RecordingPayload>(&unused, "picture of a");

    swap_object_identities(a, b);
    EXPECT_EQ(children_checked(t.w0()), (Names{"a", "c", "b"}));
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/b", FindMode::Leaf), a);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/a", FindMode::Leaf), b);
    EXPECT_EQ(a->order_key, 3);
    EXPECT_EQ(b->order_key, 1);
    EXPECT_EQ(a->payload_as<RecordingPayload>()->name, "picture of a");

    swap_object_identities(a, b);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/a", FindMode::Leaf), a);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/b", FindMode::Leaf), b);
    EXPECT_EQ(children_checked(t.w0()), (Names{"a", "c", "b"}));
    EXPECT_EQ(a->order_key, 1);

    // A group keeps being a group, so no path can walk into the leaf.
    ObjectNode* g = create_object(t.e, t.layer_root(), "W0/g", true, 5);
    ASSERT_NE(create_object(t.e, t.layer_root(), "W0/g/inner", false, 0), nullptr);
    // Group g (key 5) and leaf c (key 2) swap: g is now named c with key 2 and still holds inner,
    // so W0/c/inner reaches it, while the leaf, now named g, is last and has nothing inside.
    swap_object_identities(g, c);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/c/inner", FindMode::Leaf), g->first_child);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/g", FindMode::Leaf), c);
    EXPECT_EQ(find_object(t.e, t.layer_root(), "W0/g/inner", FindMode::Leaf), nullptr);
    EXPECT_EQ(children_checked(t.w0()), (Names{"a", "c", "b", "g"}));
    EXPECT_EQ(g->order_key, 2);
}

TEST(ObjectTree, ScriptCallingPatternCreatesAndFindsByKind)
{
    TreeEngine t;
    ObjectTree& layers = t.e.vm.trees.layers;
    // resolve is the pattern script calls follow: normalise to a kind, look up with that kind as
    // the FindMode, and create only if asked, as a group when the kind is 1. Because "sys" without
    // '/' asks for a leaf, it misses the group sys.
    auto resolve = [&](std::string_view name, bool create) -> ObjectNode* {
        std::string path;
        int kind = normalize_object_path(t.e, path, name, layers.current_path, false);
        if (kind < 0)
            return nullptr;
        if (ObjectNode* n = find_object(t.e, layers.root, path, FindMode(kind)))
            return n;
        return create ? create_object(t.e, layers.root, path, kind == 1, 10) : nullptr;
    };
    ObjectNode* sys = resolve("sys/", true);
    ObjectNode* bg = resolve("sys/bg", true);
    ASSERT_TRUE(sys && bg);
    EXPECT_EQ(sys->is_group, 1);
    EXPECT_EQ(bg->parent, sys);
    EXPECT_EQ(resolve("sys/bg", false), bg);
    EXPECT_EQ(resolve("sys/./x/../bg", false), bg);
    EXPECT_EQ(resolve("sys", false), nullptr);  // without '/', a leaf is asked for

    // set_current_path accepts up to 255 bytes; a 256-byte path returns false and keeps the
    // previous path.
    EXPECT_TRUE(set_current_path(layers, "W0/sys"));
    EXPECT_EQ(resolve("bg", false), bg);
    EXPECT_EQ(resolve(":W0/sys/", false), sys);
    EXPECT_FALSE(set_current_path(layers, std::string(256, 'p')));
    EXPECT_EQ(layers.current_path, "W0/sys");
    EXPECT_TRUE(set_current_path(layers, std::string(255, 'p')));
    EXPECT_EQ(t.reports(), "");

    // The current path may be both the base and the output; a rejected
    // name leaves it as it was.
    ASSERT_TRUE(set_current_path(layers, "W0/sys"));
    // The current path serves as both base and output; a refused name leaves it intact, while
    // "../menu/" rewrites it in place to "W0/menu" and returns 1 for a group.
    EXPECT_EQ(normalize_object_path(t.e, layers.current_path, "a b/", layers.current_path, false), -1);
    EXPECT_EQ(layers.current_path, "W0/sys");
    EXPECT_EQ(t.reports(), "[error 100242]\nname [W0/sys/a b/]\n");
    EXPECT_EQ(normalize_object_path(t.e, layers.current_path, "../menu/", layers.current_path, false), 1);
    EXPECT_EQ(layers.current_path, "W0/menu");
}
