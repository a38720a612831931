#pragma once
// A directory search that a task keeps open: FindFirst starts it, FindNext
// continues it, and it is released when the task ends or starts another.
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/task.h"

namespace kordel {

// True when a file name matches a pattern of '*' (any run of characters) and
// '?' (one character), without regard to case. A pattern that ends in ".*"
// also matches the name without any extension ("DATA.*" matches "DATA").
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Starts a search of directory for pattern on the task (its running search
// is closed first) and returns the first match, in name order without regard
// to case; "." and ".." are not listed. Nothing when no entry matches, and
// then no search stays open (SearchActive false).
std::optional<std::string> startDirectorySearch(KordelTask &task, const std::string &directory,
                                                const std::string &pattern);
// The next match of the task's running search; nothing when it is used up
// (the search is then closed) or none runs.
std::optional<std::string> continueDirectorySearch(KordelTask &task);

} // namespace kordel
