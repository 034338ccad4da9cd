// Every coded error the engine can report, with its text. One table serves
// three readers: the engine (its built-in texts), zvtool compile (the texts
// it writes into "zve.zbn", so that no real error of a game shows the
// fall-back text) and zvtool errors (the author's reference, docs/errors.md).
#pragma once

#include <span>

#include "engine/error_codes.h"

namespace zv {

struct ErrorCatalogEntry {
    ErrorCode code;
    // The Japanese text (UTF-8 here, Shift-JIS in a game) with its
    // placeholders: %s a text, %d a number, filled in order from the
    // arguments the engine passes. Empty for a text composed at run time.
    const char* text;
    // True for the texts the engine always uses, whatever "zve.zbn" holds.
    bool built_in;
    const char* parameters;  // what fills the placeholders, in order ("" for none)
    const char* english;     // the text in English
    const char* when;        // when the engine reports it
    const char* remedy;      // what the game's author does about it
};

// The whole table, in the order of the codes.
std::span<const ErrorCatalogEntry> error_catalog();
// The entry of `code`, or null.
const ErrorCatalogEntry* find_error_entry(int code);

}  // namespace zv
