#pragma once
// The procedure language's vocabulary: every command keyword with the
// handler that carries it out, the mode number a shared handler receives and
// the selector of the DDE topic group. The table is constant data; the
// dispatcher resolves a command word to its entry with findCommand.
#include <cstdint>
#include <span>
#include <string_view>

namespace kordel {

struct CommandEntry {
    // 3 to 36 characters: letters, digits and '_'. Unique ignoring the case
    // of 'a'..'z'.
    const char *keyword;
    // Name under which the handler is registered. A keyword with a handler of
    // its own carries its own name ("Eval"); keywords that share a handler
    // carry the group's name ("DoPrintGroup").
    const char *handler;
    // Mode number passed to a shared handler; -1 where the entry has none.
    int16_t mode;
    // 0 (primary conversation) or 1 (auxiliary, the DDEAux keywords) for the
    // DDE topic group; -1 for every other entry.
    int8_t selector;
};

// Number of keywords of the procedure language.
inline constexpr std::size_t kCommandCount = 542;

// All entries, grouped by area.
std::span<const CommandEntry> commandTable();

// The entry whose keyword equals word, comparing byte by byte after mapping
// 'a'..'z' to 'A'..'Z' only (no other folding, no trimming, no prefixes):
// "goto" and "GOTO" find Goto, "Gotox", "Got" and "goto:" find nothing.
// Null when no keyword matches (including the empty word).
const CommandEntry *findCommand(std::string_view word);

} // namespace kordel
