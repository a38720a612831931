#pragma once
// The second opinion on a JScript regular expression that the Qt JS engine
// answered with "no match": the engine gives up backtracking after a bound of
// its own and then reports no match, though one may exist. PCRE2 looks again
// without a step bound (the script's time-out and memory bound stop it).
#include <QtCore/QString>

#include <cstddef>
#include <vector>

namespace qumajs {

struct PatternResult {
    enum class Kind { Match, NoMatch, Unreadable, OutOfMemory, TooManySteps } kind =
        Kind::NoMatch;
    // Start and end of the match and of each group; -1 for a group that took
    // no part.
    std::vector<int> offsets;
};

// The first match of `source` (the pattern's text as the language writes
// it) with `flags` ("gimsuy") in `subject` at or after `from` (exactly at
// `from` with the flag y). A pattern PCRE2 cannot read gives Unreadable: the
// caller keeps the engine's answer then.
PatternResult matchPattern(const QString &source, const QString &flags, const QString &subject,
                           qsizetype from);

// The pattern as PCRE2 reads it: \uXXXX and \u{X...} as \x{...}, "." without
// the flag s as any character but the four line ends, \s and \S with the
// language's white space.
QString pcrePattern(const QString &source, bool dotAll);

} // namespace qumajs
