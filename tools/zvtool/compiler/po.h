// gettext PO files: the template that `zvtool text extract` writes and the
// translations that `text apply` and `text check` read. A PO file comes
// from outside (any PO editor): the reader checks everything and reports
// the line of the first fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zv::compiler {

struct PoEntry {
    bool has_context = false;
    std::string context;               // msgctxt
    std::string id;                    // msgid
    bool has_plural = false;
    std::string plural;                // msgid_plural
    std::vector<std::string> strings;  // msgstr, or msgstr[0], msgstr[1] ...
    bool fuzzy = false;
    std::vector<std::string> comments;    // "#." lines
    std::vector<std::string> references;  // "#:" lines
    uint32_t line = 0;         // of the entry's first keyword
    uint32_t string_line = 0;  // of its msgstr
};

struct PoFile {
    std::vector<PoEntry> entries;  // without the header entry and obsolete ("#~") entries
    std::string header;            // the header entry's msgstr
};

// The largest PO file read (a translation of a long game is a few MiB).
constexpr size_t PO_SIZE_LIMIT = 64u << 20;

// Reads a PO file in UTF-8 (a header naming another charset is refused).
// Errors name the line: "LINE: message".
Result<PoFile> parse_po(std::string_view text);

// One entry in PO syntax, with a blank line after it.
std::string format_po_entry(const PoEntry& e);
// A PO string: "text" with the C escapes, split after each line feed.
std::string po_quoted(std::string_view text, std::string_view indent);

}  // namespace zv::compiler
