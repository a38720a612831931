#pragma once
// The interface every command handler uses. A handler has one signature; the
// commands of an area live in one file that ends with one table of
// {handler name, function} and a registration function (see README.md).
//
// Handler contract: set `handled` first; read the arguments with
// scanArguments(); raise errors with setTaskError() and then do nothing more
// on the task; finish with nextLine() (most reset ErrorCode to 0 first). A
// handler that neither advances nor raises an error runs again at the next
// tick; waiting commands use the wait helpers below.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "interpreter/task.h"

namespace kordel {

using Handler = void (*)(KordelTask &task, const std::string &args, bool &handled, int mode,
                         int selector);

// One row of an area's table.
struct HandlerRow {
    const char *name; // the handler name of the command table
    Handler function;
};

// Registers a handler under its name in the command table. A later
// registration of the same name replaces the earlier one.
void registerHandler(const char *handlerName, Handler h);
void registerHandlers(std::span<const HandlerRow> rows);
// True when a handler of that name is registered.
bool handlerRegistered(std::string_view handlerName);

// --- Procedure errors -------------------------------------------------------------

// Raises procedure error n with a detail text: jumps to the armed Except line
// (unless the error is a cancel, 4 or 48, or the task is already in its
// Except part), or sets ErrorCode and ErrorText so that the task ends at the
// end of the tick. Nothing happens while all tasks are being terminated.
void setTaskError(KordelTask &task, int n, std::string_view detail);

// The text of error n (with its leading blank), a blank and the detail; empty for 48.
std::string errorText(int n, std::string_view detail);

// For a shared handler whose mode is not built yet: error 5 with the command
// word, as for a word that is no keyword (never a silent success).
void raiseNotBuilt(KordelTask &task);

// --- Advancing and waiting ---------------------------------------------------------

// Advances the task to its next line; suspends it (S) when the line ended with '&'.
void nextLine(KordelTask &task);

// First run of a waiting command: SavedFlags := Flags, sets W (or M with
// message = true) and the deadline `seconds` from now (no deadline when
// seconds < 0).
void beginWait(KordelTask &task, double seconds, bool message = false);
// True when the deadline set by beginWait has passed.
bool waitExpired(const KordelTask &task);
// Seconds left until the deadline (0 when passed or none).
double waitSecondsLeft(const KordelTask &task);
// End of a wait: Flags := SavedFlags, ErrorCode := 0, WaitUntil := 0, next line.
void endWait(KordelTask &task);
// Marks the task as inside a blocking call (P) for the lifetime of the guard.
class BlockingCall {
public:
    explicit BlockingCall(KordelTask &task);
    ~BlockingCall();
    BlockingCall(const BlockingCall &) = delete;
    BlockingCall &operator=(const BlockingCall &) = delete;

private:
    KordelTask &task;
    uint32_t saved;
};

// --- Arguments ----------------------------------------------------------------------

// Destination of one converted argument. The format code chooses how the
// word is read; the destination's type how it is stored.
using ScanTarget = std::variant<int32_t *, int64_t *, float *, double *, std::string *, char *>;

// Splits `text` into words (getNextToken) and converts word i by code i of
// `format` ("%d %s %lf": %D/%LD int32 (decimal, or hex after '$'), %ED int64,
// %F float, %LF double, %S and %CS text, %C first character). A position
// without word is passed over; an unknown code repeats the one before it.
// Returns the number of values stored; the scan stops at the first word that
// does not convert.
int scanArguments(std::string_view text, std::string_view format,
                  std::span<const ScanTarget> targets);
inline int scanArguments(std::string_view text, std::string_view format,
                         std::initializer_list<ScanTarget> targets)
{
    return scanArguments(text, format,
                         std::span<const ScanTarget>(targets.begin(), targets.size()));
}

// Takes the next word off the front of text: a word in double quotes runs to
// the quote that ends the text or is followed by a blank (quotes dropped),
// else to the first blank; leading blanks of the rest are removed. False on
// an empty text.
bool getNextToken(std::string &text, std::string &word);

// "$" + name (a result variable is named without its '$').
std::string insertDollar(std::string_view name);

// --- Variables ----------------------------------------------------------------------

// Value kinds of variable records.
enum VariableKind : int32_t {
    KindOther = 1,
    KindFloat = 2,
    KindInteger = 3,
    KindString = 4,
    KindChar = 5,
    KindBool = 6,
    KindNotFound = -10,
};

// Reads the value of a variable of the task (name with its '$'; "$$X" is an
// indirect reference). Returns the kind (negative when the record holds no
// value) or KindNotFound.
int32_t searchAndReadValue(const KordelTask &task, std::string_view name, std::string &value);
// Writes an existing variable (direct commands: to their sink). Returns the
// line number (or 1), -10 when the variable does not exist, the value does
// not fit a record or the write failed.
int32_t searchAndWriteValue(KordelTask &task, std::string_view value, std::string_view name);
// Same, creating the variable (format chosen from the value when empty).
int32_t addSearchAndWriteValue(KordelTask &task, std::string_view value, std::string_view format,
                               std::string_view name);

// Writes a result: the variable insertDollar(name) gets value. On failure
// raises error 2 (variable missing) or 31 (value too long for a record) and
// returns false.
bool writeResult(KordelTask &task, std::string_view name, std::string_view value);

} // namespace kordel
