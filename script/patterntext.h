#pragma once
// The regular expressions of both script languages as PCRE2 reads them.
//
// Both languages write their patterns the ECMAScript way (with its legacy
// forms: \c, octal escapes, a { that starts no quantifier, an escaped letter
// that means itself). PCRE2 reads the same text differently in many places
// (\Z, \A, \h, \R, \K, \G, \e, \p{..}, \x{..}, [[:alpha:]], \v, \s), so a
// pattern is never handed to it as written: it is read here and written out
// again with every character, set, anchor and boundary spelled explicitly
// (\x{hhhh}, sets of ranges, look-arounds), so that the meaning is the
// language's whatever PCRE2 would make of the original.
//
// JScript matches differently from PCRE2 in two more places, which decide
// whether the translation is faithful:
// - an iteration of a repeat past its minimum that matches the empty text
//   fails (PCRE2 ends the loop with it): with `emptyChecks` a callout at the
//   end of such an iteration fails it (emptyIterationFails);
// - each iteration of a repeat forgets the groups inside it (PCRE2 keeps a
//   group from an earlier iteration): the matches are the same, only the
//   groups may differ (Fidelity::SameMatches).
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scriptregex {

enum class Dialect {
    JScript,  // \s is the language's white space and line ends; . leaves out four line ends
    VBScript, // \s is [ \t\n\v\f\r]; . leaves out \n; ^ and $ of Multiline at \n; ] first in a set is one of its characters
};

struct PatternOptions {
    Dialect dialect = Dialect::JScript;
    bool ignoreCase = false;
    bool multiline = false;
    bool unicode = false;     // JScript's flag u: code points, \u{...}
    bool dotAll = false;      // JScript's flag s
    bool emptyChecks = false; // an iteration past the minimum may not match the empty text
};

struct PatternText {
    enum class Fidelity {
        Exact,       // matches and groups as the language gives them
        SameMatches, // the same matches; a group inside a repeat may differ
        None,        // no faithful translation (see `reason`)
    };
    Fidelity fidelity = Fidelity::Exact;
    std::u16string reason; // why not faithful, or why the pattern cannot be read
    bool readable = true;  // false: the language would refuse the pattern
    std::u16string text;   // for pcre2_compile
    uint32_t options = 0;  // PCRE2 compile options the text needs
    // A group is repeated more than once: the only kind of pattern on which
    // the JScript engine can give up backtracking.
    bool repeatsGroup = false;
    int groups = 0;           // the pattern's own capturing groups
    std::vector<int> groupOf; // [n]: PCRE2's number of the pattern's group n (n >= 1)
    struct EmptyCheck {
        int iteration = 0; // PCRE2 group that marks where the iteration started
        int loop = 0;      // one that marks where the repeat started (0: none)
    };
    std::vector<EmptyCheck> checks; // by callout number - 1
};

PatternText translatePattern(std::u16string_view pattern, const PatternOptions &options);

// For a callout of a translation with checks: whether the iteration that
// ends at `position` matched the empty text past the repeat's minimum (the
// callout then answers non-zero, which fails it).
bool emptyIterationFails(const PatternText &t, const pcre2_callout_block &block);

} // namespace scriptregex
