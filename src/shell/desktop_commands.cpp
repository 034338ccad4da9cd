// The clipboard, message-box, registry and system-call commands.
#include <cstdio>

#include "common/sjis.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "shell/desktop.h"
#include "vm/vm.h"

namespace zv {

constexpr CommandArguments CLIPBOARD_PUT{"clipboard_put"};
constexpr CommandArguments CLIPBOARD_GET{"clipboard_get"};
constexpr CommandArguments DIALOG{"message_dialog"};
constexpr CommandArguments REGISTRY_READ{"registry_read"};
constexpr CommandArguments SYSTEM_CALL{"system_call"};

namespace {

struct Target {
    bool given = false;
    uint32_t variable = 0;
    int64_t element = 0;
};

Target target_of(Engine& e, const BoundArguments& a, int id)
{
    if (!a.has(id))
        return {};
    const ReferenceRegisters ref = bound_reference(e, id);
    return {true, ref.variable, ref.element};
}

bool is_string_variable(const Engine& e, const Target& t)
{
    return t.given && t.variable < e.vm.variables.size() && e.vm.variables[t.variable].type == VARIABLE_STRING;
}

// The empty value of the variable's kind: 0, 0.0 or the empty text.
int write_empty(Engine& e, const Target& t)
{
    if (!t.given)
        return 0;
    if (is_string_variable(e, t))
        return set_string_element(e, t.variable, t.element, "");
    return set_numeric_element(e, t.variable, t.element, int64_t{0});
}

int write_number(Engine& e, const Target& t, int64_t v)
{
    return t.given ? set_numeric_element(e, t.variable, t.element, v) : 0;
}

std::string_view element_text(const Engine& e, const Target& t)
{
    if (!t.given)
        return {};
    const std::string* s = get_string_element(e, t.variable, t.element);
    return s ? std::string_view(*s) : std::string_view();
}

// Text cut to at most `limit` bytes without splitting a two-byte character.
std::string_view cut_at_character(std::string_view s, size_t limit)
{
    if (s.size() <= limit)
        return s;
    size_t n = 0;
    while (n < limit) {
        const size_t step = is_sjis_lead(static_cast<unsigned char>(s[n])) && n + 1 < s.size() ? 2 : 1;
        if (n + step > limit)
            break;
        n += step;
    }
    return s.substr(0, n);
}

Registry read_registry_file(const std::string& path)
{
    if (!file_exists(path))
        return {};
    auto bytes = read_whole_file(path);
    if (!bytes) {
        std::fprintf(stderr, "zarven: %s: %s\n", path.c_str(), bytes.error().message.c_str());
        return {};
    }
    auto r = parse_registry_ini(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!r) {
        // A damaged file must not stop the game: it reads as empty.
        std::fprintf(stderr, "zarven: %s: %s (the file is ignored)\n", path.c_str(), r.error().message.c_str());
        return {};
    }
    return std::move(r.value());
}

const Registry& registry(Engine& e)
{
    if (!e.desk.registry) {
        Registry r = read_registry_file(user_registry_file());
        const std::string folder = e.proc.game_folder.empty() ? std::string(".") : e.proc.game_folder;
        if (auto game_file = resolve_game_path(folder, REGISTRY_FILE))
            r.merge(read_registry_file(*game_file));
        e.desk.registry = std::move(r);
    }
    return *e.desk.registry;
}

}  // namespace

std::string user_registry_file() { return config_folder() + "/zarven/" + std::string(REGISTRY_FILE); }

int cmd_clipboard_put(Engine& e, const BoundArguments& a)
{
    if (!a.has(CLIPBOARD_PUT["put"]) || !a.has(CLIPBOARD_PUT["text"]))
        return 0;
    e.platform.set_clipboard_text(a.text(CLIPBOARD_PUT["text"]));
    return 0;
}

// Control bytes (line breaks among them) are dropped; a two-byte character
// is taken whole, so the text may reach one byte past the examined part.
int cmd_clipboard_get(Engine& e, const BoundArguments& a)
{
    if (!a.has(CLIPBOARD_GET["get"]))
        return 0;
    const std::optional<std::string> text = e.platform.clipboard_text();
    if (!text)
        return -1;
    std::string out;
    const size_t n = std::min(text->size(), MAX_CLIPBOARD_READ);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>((*text)[i]);
        if (c < 32)
            continue;
        out += char(c);
        if (is_sjis_lead(c) && i + 1 < text->size())
            out += (*text)[++i];
    }
    const Target t = target_of(e, a, CLIPBOARD_GET["result"]);
    return t.given && set_string_element(e, t.variable, t.element, out) < 0 ? -1 : 0;
}

int cmd_message_dialog(Engine& e, const BoundArguments& a)
{
    if (a.has(DIALOG["skip"]))
        return 0;
    show_cursor_now(e);
    const Target result = target_of(e, a, DIALOG["result"]);
    if (a.has(DIALOG["input_dialog"])) {
        // The dialog is drawn in the main window; the task's turn ends here
        // and the game waits until the player confirms it, when the results
        // are written.
        const Target input = target_of(e, a, DIALOG["input"]);
        const int64_t max_length = a.number_or(DIALOG["max_length"], 0);
        open_input_dialog(e, a.text(DIALOG["caption"]), a.text(DIALOG["text"]), a.text(DIALOG["initial_text"]),
                          max_length > 0 ? size_t(max_length) : 0, {input.given, input.variable, input.element},
                          {result.given, result.variable, result.element});
        return 1;
    }
    MessageBoxRequest box;
    box.caption = a.text(DIALOG["caption"]);
    box.text = a.text(DIALOG["text"]);
    box.buttons = a.has(DIALOG["yes_no_cancel"]) ? MessageButtons::YesNoCancel
                  : a.has(DIALOG["yes_no"])      ? MessageButtons::YesNo
                  : a.has(DIALOG["ok_cancel"])   ? MessageButtons::OkCancel
                                                 : MessageButtons::Ok;
    const int64_t default_button = a.number_or(DIALOG["default_button"], 1);
    box.default_button = default_button == 2 || default_button == 3 ? int(default_button) : 1;
    switch (a.number_or(DIALOG["icon"], 0)) {
    case 1: box.icon = MessageIcon::Information; break;
    case 2: box.icon = MessageIcon::Question; break;
    case 3: box.icon = MessageIcon::Warning; break;
    case 4: box.icon = MessageIcon::Error; break;
    default: box.icon = MessageIcon::None; break;
    }
    const int pressed = e.platform.show_message_box(box);
    return write_number(e, result, pressed) < 0 ? -1 : 0;
}

// The key path's root must be one of the registry's root keys; any other
// start reads nothing and writes nothing.
int cmd_registry_read(Engine& e, const BoundArguments& a)
{
    const Target t = target_of(e, a, REGISTRY_READ["result"]);
    if (!t.given)
        return 0;
    // Converted first: a second byte 0x5C of a two-byte character is no
    // separator.
    std::string key = registry_key_path(sjis_to_utf8(a.text(REGISTRY_READ["key"])));
    key += '\\';
    static constexpr std::string_view ROOTS[] = {
        "HKEY_CLASSES_ROOT\\", "HKEY_CURRENT_USER\\",     "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
        "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\"};
    bool rooted = false;
    for (std::string_view root : ROOTS)
        rooted = rooted || key.starts_with(root);
    if (!rooted)
        return 0;
    const std::string* value =
        registry(e).find(key, sjis_to_utf8(a.text(REGISTRY_READ["value_name"])));
    if (!value)
        return write_empty(e, t) < 0 ? -1 : 0;
    // Only a string variable takes a found value; numbers stay as they are.
    if (!is_string_variable(e, t))
        return 0;
    const std::string text = utf8_to_sjis(*value);
    return set_string_element(e, t.variable, t.element, cut_at_character(text, MAX_REGISTRY_VALUE)) < 0 ? -1 : 0;
}

// 1 reports the version, 10201 opens the comment dialog, 10205 reads the
// comment last confirmed. 1001 and 1002 call a Windows plug-in that has no
// counterpart here, so they do nothing, like every other number.
int cmd_system_call(Engine& e, const BoundArguments& a)
{
    const Target result = target_of(e, a, SYSTEM_CALL["result"]);
    switch (a.number_or(SYSTEM_CALL["function"], 0)) {
    case 1:
        return write_number(e, result, SYSTEM_CALL_VERSION) < 0 ? -1 : 0;
    case 10201: {
        // Like the input dialog: the game waits until OK or Cancel, then
        // the comment and the result are stored.
        const Target start = target_of(e, a, SYSTEM_CALL["comment"]);
        open_comment_dialog(e, element_text(e, start), {result.given, result.variable, result.element});
        return 1;
    }
    case 10205:
        return result.given && set_string_element(e, result.variable, result.element, e.desk.comment_text) < 0 ? -1
                                                                                                               : 0;
    default:
        return 0;
    }
}

}  // namespace zv
