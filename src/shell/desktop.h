// The desktop furniture scripts use besides the window: the clipboard,
// message boxes, the registry read and the system call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "persist/registry.h"
#include "shell/menus.h"

namespace zv {

struct Engine;
struct BoundArguments;

// The most a registry read delivers, as the game's buffer holds it: longer
// values are cut at a character boundary.
constexpr size_t MAX_REGISTRY_VALUE = 1023;
// The clipboard read examines at most this many bytes.
constexpr size_t MAX_CLIPBOARD_READ = 1024;
// The version number system call 1 reports.
constexpr int64_t SYSTEM_CALL_VERSION = 502;

struct DesktopState {
    std::string comment_text;  // Shift-JIS, the comment last confirmed
    uint8_t comment_result = 0;  // 1 after OK, 0 after Cancel
    // The per-user registry file merged with the game folder's, read at the
    // first registry read of the run.
    std::optional<Registry> registry;
    // The menu bar, pop-ups and the engine's dialogs.
    MenuState menus;
};

// The registry file of the user ($XDG_CONFIG_HOME/zarven/registry.ini).
std::string user_registry_file();

// Commands: clipboard (5, 6), message box (10), registry read (76) and the
// system call (114).
int cmd_clipboard_put(Engine& e, const BoundArguments& a);
int cmd_clipboard_get(Engine& e, const BoundArguments& a);
int cmd_message_dialog(Engine& e, const BoundArguments& a);
int cmd_registry_read(Engine& e, const BoundArguments& a);
int cmd_system_call(Engine& e, const BoundArguments& a);

}  // namespace zv
