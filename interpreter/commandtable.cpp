// The command table: the one list of the command areas, the check that
// their keywords are sound and unique (at compile time), and the lookup of a
// command word. Lookups fold only 'a'..'z' to upper case.
#include "interpreter/commandtable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "interpreter/cmd_arl.h"
#include "interpreter/cmd_calibration.h"
#include "interpreter/cmd_control.h"
#include "interpreter/cmd_counters.h"
#include "interpreter/cmd_dialogs.h"
#include "interpreter/cmd_expression.h"
#include "interpreter/cmd_files.h"
#include "interpreter/cmd_fits.h"
#include "interpreter/cmd_general.h"
#include "interpreter/cmd_getters.h"
#include "interpreter/cmd_links.h"
#include "interpreter/cmd_measure.h"
#include "interpreter/cmd_print.h"
#include "interpreter/cmd_results.h"
#include "interpreter/cmd_serial.h"
#include "interpreter/cmd_setters.h"
#include "interpreter/cmd_sound.h"
#include "interpreter/cmd_strings.h"
#include "interpreter/cmd_text.h"
#include "interpreter/cmd_time.h"
#include "interpreter/cmd_user.h"
#include "interpreter/cmd_worksheet.h"
#include "interpreter/flow.h"
#include "interpreter/messages.h"
#include "interpreter/pelkaro.h"
#include "interpreter/sockets.h"

namespace kordel {
namespace {

// The command areas, each a table at the end of its header.
constexpr std::span<const CommandRow> kAreas[] = {
    flow::kCommands,    messages::kCommands, expression::kCommands,  text::kCommands,
    results::kCommands, time::kCommands,     counters::kCommands,    files::kCommands,
    user::kCommands,    print::kCommands,    calibration::kCommands, getters::kCommands,
    control::kCommands, measure::kCommands,  general::kCommands,     serial::kCommands,
    arl::kCommands,     strings::kCommands,  setters::kCommands,     pelkaro::kCommands,
    fits::kCommands,    sockets::kCommands,  worksheet::kCommands,   links::kCommands,
    dialogs::kCommands, sound::kCommands,
};

constexpr std::size_t rowCount()
{
    std::size_t n = 0;
    for (std::span<const CommandRow> area : kAreas)
        n += area.size();
    return n;
}

static_assert(rowCount() == kCommandCount, "every keyword of the language has one row");

using Rows = std::array<CommandRow, kCommandCount>;

constexpr Rows allRows()
{
    Rows rows{};
    std::size_t i = 0;
    for (std::span<const CommandRow> area : kAreas)
        for (const CommandRow &r : area)
            rows[i++] = r;
    return rows;
}

constexpr Rows kRows = allRows();

constexpr char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Orders two words by their upper-cased bytes (unsigned), shorter first on a
// common prefix; 0 when they are equal ignoring the case of 'a'..'z'.
constexpr int compareFolded(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(upperAscii(a[i]));
        const auto cb = static_cast<unsigned char>(upperAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The keywords as views, and the first eight of their folded letters as one
// number: most comparisons of the sort below end on that number, which
// keeps the compile-time sort within every compiler's evaluation budget.
constexpr std::array<std::string_view, kCommandCount> keywordViews()
{
    std::array<std::string_view, kCommandCount> views{};
    for (std::size_t i = 0; i < views.size(); ++i)
        views[i] = kRows[i].keyword;
    return views;
}

constexpr std::array<std::string_view, kCommandCount> kWords = keywordViews();

constexpr uint64_t foldedPrefix(std::string_view word)
{
    uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < word.size() ? static_cast<unsigned char>(upperAscii(word[i])) : 0);
    return key;
}

// Indices of the rows sorted by folded keyword: the lookup's index.
constexpr std::array<uint16_t, kCommandCount> sortedIndex()
{
    std::array<uint64_t, kCommandCount> prefix{};
    std::array<uint16_t, kCommandCount> idx{};
    for (std::size_t i = 0; i < idx.size(); ++i) {
        idx[i] = uint16_t(i);
        prefix[i] = foldedPrefix(kWords[i]);
    }
    std::sort(idx.begin(), idx.end(), [&prefix](uint16_t a, uint16_t b) {
        if (prefix[a] != prefix[b])
            return prefix[a] < prefix[b];
        return compareFolded(kWords[a], kWords[b]) < 0;
    });
    return idx;
}

constexpr std::array<uint16_t, kCommandCount> kSorted = sortedIndex();

constexpr std::size_t kMaxKeyword = 36;

// Every keyword is well formed, every row has a handler, and no two keywords
// are equal ignoring case, so at most one row can match a command word.
// GCC cannot compare a function's address with null at compile time when it
// keeps null-pointer checks, as its undefined-behaviour sanitizer makes it do:
// sanitizer builds check the keywords only, every other build the handlers too.
constexpr bool tableIsSound()
{
    for (const CommandRow &r : kRows) {
#if !defined(QUMA_SANITIZED)
        if (!r.handler)
            return false;
#endif
        const std::string_view k = r.keyword;
        if (k.size() < 3 || k.size() > kMaxKeyword)
            return false;
        for (char c : k) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_';
            if (!ok)
                return false;
        }
    }
    for (std::size_t i = 1; i < kSorted.size(); ++i)
        if (compareFolded(kWords[kSorted[i - 1]], kWords[kSorted[i]]) == 0)
            return false;
    return true;
}

static_assert(tableIsSound(), "command keywords must be unique ignoring case");

// Handlers put in place of others by tests: (original, replacement).
std::vector<std::pair<Handler, Handler>> &substitutes()
{
    static std::vector<std::pair<Handler, Handler>> list;
    return list;
}

} // namespace

std::span<const CommandRow> commandTable() { return kRows; }

const CommandRow *findCommand(std::string_view word)
{
    if (word.size() < 3 || word.size() > kMaxKeyword)
        return nullptr;
    const auto it =
        std::lower_bound(kSorted.begin(), kSorted.end(), word, [](uint16_t e, std::string_view w) {
            return compareFolded(kWords[e], w) < 0;
        });
    if (it == kSorted.end() || compareFolded(kWords[*it], word) != 0)
        return nullptr;
    return &kRows[*it];
}

Handler handlerOf(const CommandRow &row)
{
    for (const auto &[original, replacement] : substitutes())
        if (original == row.handler)
            return replacement;
    return row.handler;
}

void substituteHandler(std::string_view keyword, Handler replacement)
{
    const CommandRow *row = findCommand(keyword);
    if (!row || !replacement)
        return;
    auto &list = substitutes();
    for (auto &[original, r] : list)
        if (original == row->handler) {
            r = replacement;
            return;
        }
    list.emplace_back(row->handler, replacement);
}

} // namespace kordel
