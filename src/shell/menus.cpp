// The menu commands, the building of menus from the menu tree, and what the
// player does with an open menu bar or pop-up.
#include "shell/menus.h"

#include <algorithm>
#include <cstdio>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "shell/menu_layout.h"
#include "vm/vm.h"

namespace zv {

constexpr CommandArguments MENU_ITEM{"menu_item"};
constexpr CommandArguments POPUP{"popup_menu"};
constexpr CommandArguments DELETE_ITEM{"delete_menu_item"};
constexpr CommandArguments MENU_QUERY{"menu_query"};

namespace {

MenuRecord* record_of(const ObjectNode* node) { return node ? node->payload_as<MenuRecord>() : nullptr; }

// Cut at a character boundary so that a label never ends in half a character.
std::string limited_text(std::string_view s)
{
    return std::string(s.substr(0, sjis_prefix_bytes(s, MAX_MENU_TEXT)));
}

int64_t applied(const BoundArguments& a, int id, int64_t current) { return a.number_or(id, current); }

// The order key from the current one by the argument's operator (add,
// subtract, multiply, divide or set), never below 1.
int64_t order_key(int64_t current, uint8_t op, int64_t v)
{
    const __int128 wx = current, wv = v;
    __int128 r = v;
    switch (op) {
    case 1: r = wx + wv; break;
    case 2: r = wx - wv; break;
    case 3: r = wx * wv; break;
    case 4: r = v == 0 ? wx : wx / wv; break;
    default: return v;
    }
    if (op != 1 && r < 1)
        r = 1;
    return int64_t(std::clamp<__int128>(r, INT64_MIN, INT64_MAX));
}

// Fills the menu in slot menu_count of group g from the node's children.
// -1 when the group is full.
int build_menu_items(MenuGroup& g, const ObjectNode* node)
{
    const int s = g.menu_count++;
    if (g.menu_count >= MENU_GROUP_LIMIT)
        return -1;
    if (g.menus.size() <= size_t(s))
        g.menus.resize(size_t(s) + 1);
    for (int64_t k = 1; k <= node->child_count; ++k) {
        const ObjectNode* child = child_at(node, k);
        const MenuRecord* r = record_of(child);
        if (!r || r->item_shown == 0)
            continue;
        BuiltMenuItem item;
        item.id = uint32_t(uint64_t(r->command_id));
        item.enabled = r->item_enabled != 0;
        item.checked = r->item_checked == 1;
        item.separator = r->text.empty();
        item.text = r->text;
        if (item.separator)
            item.enabled = false;
        const bool submenu = !item.separator && child->is_group && child->child_count > 0;
        if (submenu)
            item.submenu = g.menu_count;
        g.menus[size_t(s)].items.push_back(item);
        if (submenu && build_menu_items(g, child) < 0)
            return -1;
    }
    return 0;
}

void destroy_group(MenuGroup& g)
{
    g.menus.clear();
    g.menu_count = 0;
}

// A pop-up group: the root holds one item whose submenu is the menu shown.
void build_popup_group(MenuGroup& g, const ObjectNode* node)
{
    destroy_group(g);
    g.menus.resize(2);
    g.menu_count = 1;
    BuiltMenuItem root;
    root.text = "MENUSET";
    root.id = POPUP_ROOT_ITEM;
    root.submenu = 1;
    g.menus[0].items.push_back(root);
    // A tree too large shows what was built before the limit.
    build_menu_items(g, node);
}

// Builds the pop-up or tray group from `node` and asks the frame's end to
// open it at the cursor; the request's kind is the group's index.
void request_popup(Engine& e, int group, const ObjectNode* node)
{
    int x = 0, y = 0;
    {
        std::lock_guard lock(e.input.window_lock);
        x = e.input.client_x;
        y = e.input.client_y;
    }
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    build_popup_group(m.groups[size_t(group)], node);
    m.popup_request = group;
    m.popup_x = x;
    m.popup_y = y;
}

void close_menus(MenuState& m)
{
    m.mode = MenuMode::None;
    m.chain.clear();
    m.highlight.clear();
    m.bar_keyboard = false;
}

void warn(const char* what) { std::fprintf(stderr, "zarven: warning: %s\n", what); }

// The chosen item's identifier reaches scripts as its low 16 bits.
void choose_item(MenuState& m, uint32_t id)
{
    close_menus(m);
    m.pending_command = int(id & 0xFFFF);
}

// Dismissing a pop-up tells scripts 0; leaving the menu bar tells nothing.
void dismiss_menus(MenuState& m)
{
    if (m.mode == MenuMode::Popup)
        m.pending_command = 0;
    close_menus(m);
}

const BuiltMenu* menu_at(const MenuState& m, int slot)
{
    const MenuGroup& g = m.groups[m.mode_group];
    return slot >= 0 && size_t(slot) < g.menus.size() ? &g.menus[size_t(slot)] : nullptr;
}

bool selectable(const BuiltMenuItem& item) { return !item.separator; }

// The next selectable item from `from` in direction `step`, wrapping.
int next_item(const BuiltMenu& menu, int from, int step)
{
    const int n = int(menu.items.size());
    if (n == 0)
        return -1;
    int i = from;
    for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (selectable(menu.items[size_t(i)]))
            return i;
    }
    return -1;
}

// Opens the submenu of the highlighted item of the last open menu.
bool open_submenu(MenuState& m)
{
    const BuiltMenu* menu = menu_at(m, m.chain.back());
    const int h = m.highlight.back();
    if (!menu || h < 0 || size_t(h) >= menu->items.size())
        return false;
    const BuiltMenuItem& item = menu->items[size_t(h)];
    if (item.submenu < 0)
        return false;
    m.chain.push_back(item.submenu);
    const BuiltMenu* sub = menu_at(m, item.submenu);
    m.highlight.push_back(sub ? next_item(*sub, -1, 1) : -1);
    return true;
}

// Return on the highlighted item: a submenu opens, an enabled item is chosen.
void activate(MenuState& m)
{
    if (m.chain.empty())
        return;
    const BuiltMenu* menu = menu_at(m, m.chain.back());
    const int h = m.highlight.back();
    if (!menu || h < 0 || size_t(h) >= menu->items.size())
        return;
    const BuiltMenuItem& item = menu->items[size_t(h)];
    if (item.submenu >= 0) {
        open_submenu(m);
        return;
    }
    if (item.enabled)
        choose_item(m, item.id);
}

// The lowest level of the chain that belongs to the mode: the bar itself
// for the menu bar, the pop-up's own menu for a pop-up.
size_t base_depth(const MenuState&) { return 1; }

void open_bar_menu(MenuState& m, int top_item)
{
    m.chain.resize(1);
    m.highlight.resize(1);
    m.highlight[0] = top_item;
    m.bar_keyboard = false;
    open_submenu(m);
}

// Left or right along the bar while a bar menu is open or highlighted.
void move_along_bar(MenuState& m, int step)
{
    const BuiltMenu* bar = menu_at(m, 0);
    if (!bar)
        return;
    const int next = next_item(*bar, m.highlight[0], step);
    if (next < 0)
        return;
    const bool dropped = m.chain.size() > 1;
    m.chain.resize(1);
    m.highlight.resize(1);
    m.highlight[0] = next;
    if (dropped)
        open_bar_menu(m, next);
}

bool menu_key(Engine& e, MenuState& m, int vk, bool down)
{
    constexpr int RETURN = 13, ESCAPE = 27, LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40, ALT = 18, F10 = 121;
    (void)e;
    if (!down)
        return false;
    const bool on_bar = m.mode == MenuMode::Bar && m.chain.size() == 1;
    switch (vk) {
    case ESCAPE:
        if (m.chain.size() > base_depth(m) && !(m.mode == MenuMode::Bar && m.chain.size() == 2)) {
            m.chain.pop_back();
            m.highlight.pop_back();
        } else if (m.mode == MenuMode::Bar && m.chain.size() == 2) {
            // Back to the highlighted bar item, as the keyboard left it.
            m.chain.pop_back();
            m.highlight.pop_back();
            m.bar_keyboard = true;
        } else {
            dismiss_menus(m);
        }
        return true;
    case ALT:
    case F10:
        if (m.mode == MenuMode::Bar)
            close_menus(m);
        return true;
    case RETURN:
        if (on_bar)
            open_bar_menu(m, m.highlight[0]);
        else
            activate(m);
        return true;
    case UP:
    case DOWN:
        if (on_bar) {
            open_bar_menu(m, m.highlight[0]);
        } else if (const BuiltMenu* menu = menu_at(m, m.chain.back())) {
            m.highlight.back() = next_item(*menu, m.highlight.back(), vk == DOWN ? 1 : -1);
        }
        return true;
    case LEFT:
        if (m.chain.size() > 2 || (m.mode == MenuMode::Popup && m.chain.size() > 1)) {
            m.chain.pop_back();
            m.highlight.pop_back();
        } else if (m.mode == MenuMode::Bar) {
            move_along_bar(m, -1);
        }
        return true;
    case RIGHT:
        if (!on_bar && open_submenu(m))
            return true;
        if (m.mode == MenuMode::Bar)
            move_along_bar(m, 1);
        return true;
    default:
        return true;
    }
}

// The group slot and item under a point of the window, searching the open
// menus from the innermost out; level -1 is nothing.
struct Hit {
    int level = -1;
    int item = -1;
};

Hit hit_test(Engine& e, const MenuState& m, int x, int y)
{
    const MenuLayout layout = layout_menus(e, m);
    for (int level = int(layout.menus.size()) - 1; level >= 0; --level) {
        const LaidOutMenu& lm = layout.menus[size_t(level)];
        for (size_t i = 0; i < lm.items.size(); ++i)
            if (lm.items[i].contains(x, y))
                return {level, int(i)};
        if (lm.frame.contains(x, y))
            return {level, -1};
    }
    return {};
}

}  // namespace

// ---- building ----

int build_menu_bar(Engine& e, std::string_view path, int command)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    if (m.mode == MenuMode::Bar)
        close_menus(m);
    MenuGroup& g = m.groups[MENU_BAR_GROUP];
    if (path.empty()) {
        destroy_group(g);
        m.bar_attached = false;
        return 0;
    }
    const ObjectNode* node = find_object(e, e.vm.trees.menus.root, path, FindMode::Any);
    if (!node) {
        report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, command), path});
        return -1;
    }
    destroy_group(g);
    m.generation += 1;
    g.menus.resize(1);
    // A tree too large for the group leaves the window without a bar.
    m.bar_attached = build_menu_items(g, node) == 0;
    e.display.repaint = true;
    return 0;
}

void open_tray_menu(Engine& e, std::string_view path)
{
    const ObjectNode* node = find_object(e, e.vm.trees.menus.root, path, FindMode::Any);
    if (!node)
        return;
    request_popup(e, TRAY_GROUP, node);
}

void destroy_menus(Engine& e)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    close_menus(m);
    for (MenuGroup& g : m.groups)
        destroy_group(g);
    m.bar_attached = false;
    m.popup_request = 0;
}

int menu_bar_height(Engine& e)
{
    std::lock_guard lock(e.desk.menus.lock);
    return e.desk.menus.bar_attached ? MENU_BAR_HEIGHT : 0;
}

// ---- the frame ----

bool menus_frame_start(Engine& e)
{
    std::optional<int> command;
    std::optional<DialogOutcome> outcome;
    bool open = false;
    {
        MenuState& m = e.desk.menus;
        std::lock_guard lock(m.lock);
        command = std::exchange(m.pending_command, std::nullopt);
        outcome = std::exchange(m.pending_dialog, std::nullopt);
        open = m.mode != MenuMode::None || m.dialog.kind != DialogKind::None;
    }
    if (command)
        display_menu_command(e, *command);
    if (outcome)
        finish_dialog(e, *outcome);
    return open;
}

void menus_frame_end(Engine& e)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    const int kind = std::exchange(m.popup_request, 0);
    if (kind == 0 || m.dialog.kind != DialogKind::None)
        return;
    const MenuGroup& g = m.groups[kind];
    if (g.menus.size() < 2)
        return;
    close_menus(m);
    m.mode = MenuMode::Popup;
    m.mode_group = kind;
    m.chain = {1};
    m.highlight = {-1};
    m.popup_x_open = m.popup_x;
    m.popup_y_open = m.popup_y;
    e.display.repaint = true;
}

void reveal_menu_bar(Engine& e)
{
    MenuState& m = e.desk.menus;
    const bool full_screen = e.display.full_screen;
    int32_t mouse_y = e.input.displays[0].mouse_y;
    std::lock_guard lock(m.lock);
    if (!full_screen) {
        m.bar_revealed = false;
        return;
    }
    // The bar stays while one of its menus is open.
    if (m.mode == MenuMode::Bar)
        return;
    const bool show = m.bar_attached && mouse_y < MENU_BAR_HEIGHT;
    if (show != m.bar_revealed) {
        m.bar_revealed = show;
        e.display.repaint = true;
    }
}

// ---- events ----

// Alt and F10 alone never enter the menu bar: games use them as keys, so
// they reach the key slots like any other; the bar opens with the mouse.
bool menus_key(Engine& e, int vk, bool down)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    if (!m.boxes.empty())
        return box_key(e, m, vk, down);
    if (m.dialog.kind != DialogKind::None)
        return dialog_key(e, m, vk, down);
    if (m.mode != MenuMode::None)
        return menu_key(e, m, vk, down);
    return false;
}

bool menus_mouse_move(Engine& e, int x, int y)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    y += top_inset(e, m);
    if (!m.boxes.empty())
        return box_mouse_move(e, m, x, y);
    if (m.dialog.kind != DialogKind::None)
        return true;
    if (m.mode == MenuMode::None)
        return false;
    const Hit hit = hit_test(e, m, x, y);
    if (hit.level < 0 || hit.item < 0)
        return true;
    const size_t level = size_t(hit.level);
    const BuiltMenu* menu = menu_at(m, m.chain[level]);
    if (!menu)
        return true;
    const BuiltMenuItem& item = menu->items[size_t(hit.item)];
    // Hovering highlights; over a bar item or an item with a submenu the
    // menu below opens.
    m.chain.resize(level + 1);
    m.highlight.resize(level + 1);
    m.highlight[level] = selectable(item) ? hit.item : -1;
    if (m.mode == MenuMode::Bar && level == 0) {
        if (!m.bar_keyboard)
            open_bar_menu(m, hit.item);
    } else if (item.submenu >= 0) {
        open_submenu(m);
    }
    return true;
}

bool menus_mouse_button(Engine& e, int button, bool down, int x, int y)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    y += top_inset(e, m);
    if (!m.boxes.empty())
        return box_mouse_button(e, m, button, down, x, y);
    if (m.dialog.kind != DialogKind::None)
        return dialog_mouse(e, m, button, down, x, y);
    const bool on_bar = m.bar_attached && (!e.display.full_screen || m.bar_revealed) && y >= 0 &&
                        y < MENU_BAR_HEIGHT;
    if (m.mode == MenuMode::None) {
        if (!on_bar)
            return false;
        if (button != 1 || !down)
            return down;
        m.mode = MenuMode::Bar;
        m.mode_group = MENU_BAR_GROUP;
        m.chain = {0};
        m.highlight = {-1};
        const Hit hit = hit_test(e, m, x, y);
        if (hit.level == 0 && hit.item >= 0)
            open_bar_menu(m, hit.item);
        else
            close_menus(m);
        return true;
    }
    const Hit hit = hit_test(e, m, x, y);
    if (hit.level < 0) {
        // A press outside every open menu closes them.
        if (down)
            dismiss_menus(m);
        return true;
    }
    if (hit.item < 0)
        return true;
    const size_t level = size_t(hit.level);
    const BuiltMenu* menu = menu_at(m, m.chain[level]);
    if (!menu)
        return true;
    const BuiltMenuItem& item = menu->items[size_t(hit.item)];
    if (m.mode == MenuMode::Bar && level == 0) {
        if (down) {
            if (m.chain.size() > 1 && m.highlight[0] == hit.item)
                close_menus(m);
            else
                open_bar_menu(m, hit.item);
        }
        return true;
    }
    // An item is chosen when the button goes up over it.
    if (!down && item.submenu < 0 && item.enabled && !item.separator)
        choose_item(m, item.id);
    return down;
}

bool menus_choose(Engine& e, int64_t id)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    const bool popup = m.mode == MenuMode::Popup;
    if (!popup && !m.bar_attached) {
        warn("menu: no menu is open");
        return false;
    }
    const MenuGroup& g = m.groups[popup ? m.mode_group : MENU_BAR_GROUP];
    // The items reachable from the menu shown: a pop-up shows slot 1 and
    // what hangs below it, the bar slot 0 and what hangs below it.
    std::vector<int> todo{popup ? 1 : 0};
    std::vector<bool> seen(g.menus.size(), false);
    while (!todo.empty()) {
        const int slot = todo.back();
        todo.pop_back();
        if (slot < 0 || size_t(slot) >= g.menus.size() || seen[size_t(slot)])
            continue;
        seen[size_t(slot)] = true;
        for (const BuiltMenuItem& item : g.menus[size_t(slot)].items) {
            if (item.submenu >= 0) {
                todo.push_back(item.submenu);
                continue;
            }
            if (!item.separator && item.enabled && item.id == uint32_t(uint64_t(id))) {
                choose_item(m, item.id);
                return true;
            }
        }
    }
    std::fprintf(stderr, "zarven: warning: menu: the open menu has no item %lld that can be chosen\n",
                 static_cast<long long>(id));
    return false;
}

bool menus_dismiss(Engine& e)
{
    MenuState& m = e.desk.menus;
    std::lock_guard lock(m.lock);
    if (!m.boxes.empty()) {
        box_dismiss(m);
        return true;
    }
    if (m.dialog.kind != DialogKind::None) {
        close_dialog(m, false);
        return true;
    }
    if (m.mode == MenuMode::Popup || m.mode == MenuMode::Bar) {
        dismiss_menus(m);
        return true;
    }
    warn("dismiss: no pop-up menu or dialog is open");
    return false;
}

// ---- commands ----

namespace {

// The node a menu command's path names: a group for a group path, an item
// otherwise, either with `any`. False when the path was refused (it has
// been reported); `node` is null when nothing is there.
bool find_menu_node(Engine& e, std::string_view text, bool any, std::string& path, int& kind, ObjectNode*& node)
{
    ObjectTree& tree = e.vm.trees.menus;
    kind = normalize_object_path(e, path, text, tree.current_path, false);
    if (kind < 0)
        return false;
    node = find_object(e, tree.root, path, any ? FindMode::Any : kind == 1 ? FindMode::Group : FindMode::Leaf);
    return true;
}

}  // namespace

int cmd_menu_item(Engine& e, const BoundArguments& a)
{
    ObjectTree& tree = e.vm.trees.menus;
    if (!tree.root)
        return -1;
    std::string path;
    int kind = 0;
    ObjectNode* node = nullptr;
    if (!find_menu_node(e, a.text(MENU_ITEM["path"]), false, path, kind, node))
        return -1;
    const bool group = kind == 1;
    int64_t key = -1;
    if (const BoundSlot* s = a.slot(MENU_ITEM["order"])) {
        key = order_key(node ? node->order_key : 1, s->op, s->value);
        if (node)
            reorder_object(node, key);
    }
    if (!node) {
        const std::string_view name = command_name(e, command_code("menu_item"));
        if (!a.has(MENU_ITEM["text"])) {
            report_script_error(e, ERROR_NEW_MENU_WITHOUT_TEXT, true, {name, path});
            return -1;
        }
        if (key == -1) {
            report_script_error(e, ERROR_NO_ORDER, true, {name});
            return -1;
        }
        node = create_object(e, tree.root, path, group, key);
        if (!node)
            return -1;
        node->payload = std::make_unique<MenuRecord>();
    }
    MenuRecord* r = record_of(node);
    if (!r)
        return 0;
    if (a.has(MENU_ITEM["text"]))
        r->text = limited_text(a.text(MENU_ITEM["text"]));
    r->item_shown = uint8_t(applied(a, MENU_ITEM["shown"], r->item_shown));
    r->item_enabled = int16_t(uint16_t(applied(a, MENU_ITEM["enabled"], r->item_enabled)));
    r->item_checked = uint8_t(applied(a, MENU_ITEM["checked"], r->item_checked));
    r->command_id = applied(a, MENU_ITEM["command_id"], r->command_id);
    return 0;
}

int cmd_popup_menu(Engine& e, const BoundArguments& a)
{
    ObjectTree& tree = e.vm.trees.menus;
    if (!tree.root)
        return -1;
    std::string path;
    int kind = 0;
    ObjectNode* node = nullptr;
    if (!find_menu_node(e, a.text(POPUP["path"]), true, path, kind, node))
        return -1;
    if (!node || a.number_or(POPUP["show"], 0) != 1)
        return 0;
    request_popup(e, POPUP_GROUP, node);
    return 0;
}

int cmd_delete_menu_item(Engine& e, const BoundArguments& a)
{
    ObjectTree& tree = e.vm.trees.menus;
    if (!tree.root)
        return -1;
    std::string path;
    int kind = 0;
    ObjectNode* node = nullptr;
    if (!find_menu_node(e, a.text(DELETE_ITEM["path"]), false, path, kind, node))
        return -1;
    // The root is the tree's own and stays.
    if (!node || node == tree.root)
        return 0;
    free_object_subtree(node);
    return 0;
}

int cmd_menu_query(Engine& e, const BoundArguments& a)
{
    ObjectTree& tree = e.vm.trees.menus;
    if (!tree.root)
        return -1;
    if (!a.has(MENU_QUERY["result"]))
        return 0;
    const ReferenceRegisters ref = bound_reference(e, MENU_QUERY["result"]);
    std::string path;
    int kind = 0;
    ObjectNode* node = nullptr;
    if (!find_menu_node(e, a.text(MENU_QUERY["path"]), false, path, kind, node))
        return -1;
    const bool string_variable =
        ref.variable < e.vm.variables.size() && e.vm.variables[ref.variable].type == VARIABLE_STRING;
    const MenuRecord* r = record_of(node);
    if (!node || !r) {
        const int rc = string_variable ? set_string_element(e, ref.variable, ref.element, "")
                                       : set_numeric_element(e, ref.variable, ref.element, int64_t{0});
        return rc < 0 ? -1 : 0;
    }
    std::optional<int64_t> number;
    if (a.has(MENU_QUERY["exists"]))
        number = 1;
    else if (a.has(MENU_QUERY["shown"]))
        number = r->item_shown;
    else if (a.has(MENU_QUERY["enabled"]))
        number = r->item_enabled;
    else if (a.has(MENU_QUERY["order"]))
        number = node->order_key;
    else if (a.has(MENU_QUERY["checked"]))
        number = r->item_checked;
    else if (a.has(MENU_QUERY["command_id"]))
        number = r->command_id;
    if (number) {
        // set_numeric_element reports 101140 for a string variable.
        return set_numeric_element(e, ref.variable, ref.element, *number) < 0 ? -1 : 0;
    }
    if (a.has(MENU_QUERY["text"]) && string_variable)
        return set_string_element(e, ref.variable, ref.element, r->text) < 0 ? -1 : 0;
    return 0;
}

}  // namespace zv
