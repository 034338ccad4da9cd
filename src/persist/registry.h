// The registry as games read it on Linux: values in a plain text file
// instead of a system database. Keys are paths under a root key
// ("HKEY_CURRENT_USER\Software\Maker\Game"), in either slash form; each key
// holds named text values, the empty name being the key's default value.
// Key paths and value names match without regard to ASCII case, as the
// Windows registry's do. Texts here are UTF-8.
//
// The file ("registry.ini", UTF-8):
//   ; comment
//   [HKEY_CURRENT_USER\Software\Maker\Game]
//   InstallDir = C:\Games\Game
//   @ = the default value
// A value runs literally to the end of its line (no quotes, no escapes);
// spaces around '=' are trimmed. A later line for the same value wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zv {

inline constexpr std::string_view REGISTRY_FILE = "registry.ini";

class Registry {
public:
    struct Value {
        std::string name;  // empty: the key's default value
        std::string data;
    };
    struct Key {
        std::string path;  // as first written, backslash form
        std::vector<Value> values;
    };

    // Sets a value, replacing one of the same key and name.
    void set(std::string_view key_path, std::string_view name, std::string_view data);
    // The value, or null.
    const std::string* find(std::string_view key_path, std::string_view name) const;
    // Every value of `over` replaces or joins this one's.
    void merge(const Registry& over);
    const std::vector<Key>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }

private:
    std::vector<Key> keys_;
};

// The backslash form with no trailing separator.
std::string registry_key_path(std::string_view path);

Result<Registry> parse_registry_ini(std::string_view text);
// Whether the registry file can hold a value of this key and name: no line
// breaks, no spaces at either end, and a name that reads as a name (not
// "@", no '=', not starting like a key or comment line).
bool registry_ini_can_hold(std::string_view key_path, std::string_view name);
// The registry file's text of `r`: one section per key, leaving out the
// values the file cannot hold. Line breaks inside a value become spaces,
// and spaces at its start are lost.
std::string registry_ini_text(const Registry& r);

// A Windows ".reg" export: "REGEDIT4" (text in code page 932) or
// "Windows Registry Editor Version 5.00" (UTF-16 little-endian with its
// byte-order mark, or UTF-8). String values undo the "\\" and "\""
// escapes; dword values become decimal text; other kinds (binary,
// expandable and multi-strings, qwords) and deletions are left out.
Result<Registry> parse_reg_file(std::string_view bytes);

}  // namespace zv
