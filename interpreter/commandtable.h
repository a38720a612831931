#pragma once
// The procedure language's vocabulary: the command rows of every area (one
// table per area, at the end of the area's header), the one list of the
// areas, and the lookup of a command word. The rows are constant data; a
// line's command word is resolved to its row once, when the line is parsed.
#include <cstddef>
#include <span>
#include <string_view>

#include "interpreter/handler.h"

namespace kordel {

// Number of keywords of the procedure language.
inline constexpr std::size_t kCommandCount = 542;

// All rows, area by area.
std::span<const CommandRow> commandTable();

// The row whose keyword equals word, comparing byte by byte after mapping
// 'a'..'z' to 'A'..'Z' only (no other folding, no trimming, no prefixes):
// "goto" and "GOTO" find Goto, "Gotox", "Got" and "goto:" find nothing.
// Null when no keyword matches (including the empty word).
const CommandRow *findCommand(std::string_view word);

// The handler that runs a row: its own, unless a test put another in its place.
Handler handlerOf(const CommandRow &row);

// For tests: every keyword whose row has the same handler as `keyword` runs
// `replacement` from now on (lines are resolved when they are parsed). A
// later substitution for the same keyword replaces the earlier one.
void substituteHandler(std::string_view keyword, Handler replacement);

} // namespace kordel
