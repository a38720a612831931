#pragma once
// The second look at a JScript regular expression where the Qt JS engine may
// have given up: the engine stops backtracking after a bound of its own and
// then answers "no match", though a match may exist. It can do so only on a
// pattern that repeats a group; on such a pattern a "no match" is looked at
// again by PCRE2, on the pattern written out with the language's meaning
// (script/patterntext.h), without a step bound (the script's time-out and
// memory bound stop it).
#include <QtCore/QString>

#include <cstddef>
#include <vector>

namespace qumajs {

struct PatternResult {
    enum class Kind { Match, NoMatch, Unfaithful, OutOfMemory, TooManySteps } kind =
        Kind::NoMatch;
    // Start and end of the match and of each of the pattern's groups; -1 for
    // a group that took no part.
    std::vector<int> offsets;
    // The groups are the language's (not only the match: a group inside a
    // repeat may differ where `exactGroups` is false).
    bool exactGroups = true;
};

// Whether the engine's "no match" may be wrong for the pattern (`source` as
// the language writes it, `flags` of "gimsuy"): it repeats a group (the
// engine may give up), or it has the flag u.
bool mayGiveUp(const QString &source, const QString &flags);

// The first match of the pattern in `subject` at or after `from` (exactly at
// `from` with the flag y). Unfaithful: the pattern cannot be matched with
// the language's meaning here (a look-behind, a repeat of at least two whose
// iterations may match the empty text with groups inside, ...).
PatternResult matchPattern(const QString &source, const QString &flags, const QString &subject,
                           qsizetype from);

} // namespace qumajs
