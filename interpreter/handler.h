#pragma once
// The interface every command handler uses. A handler has one signature; the
// commands of an area live in one file whose header ends with the area's
// table of command rows: keyword, handler, and the mode of a handler that
// serves several keywords (see README.md).
//
// Handler contract: set `handled` first; read the arguments with an
// ArgumentReader, which raises error 21 itself for a missing or unreadable
// one; raise other errors with setTaskError() and then do nothing more on the
// task (or with raiseError() from anywhere below the handler); finish with
// nextLine() (most reset ErrorCode to 0 first). A handler that neither
// advances nor raises an error runs again at the next tick; waiting commands
// use the wait helpers below.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "interpreter/procerror.h"
#include "interpreter/task.h"

namespace kordel {

// The one signature of every command handler. `mode` is the keyword's mode
// in its group's enum (-1 for a handler of its own), `selector` the DDE
// conversation of the DDE topic group (-1 elsewhere).
using HandlerFunction = void(KordelTask &task, const std::string &args, bool &handled, int mode,
                             int selector);
using Handler = HandlerFunction *;

template <typename T>
concept ModeEnum = std::is_enum_v<T>;

// One keyword of the procedure language and the handler that carries it out.
// A handler that serves several keywords gets the keyword's mode, a value of
// the group's enum.
struct CommandRow {
    // 3 to 36 characters: letters, digits and '_'. Unique ignoring the case
    // of 'a'..'z' over all areas.
    const char *keyword = nullptr;
    Handler handler = nullptr;
    int16_t mode = -1;
    int8_t selector = -1;

    constexpr CommandRow() = default;
    constexpr CommandRow(const char *k, Handler h) : keyword(k), handler(h) {}
    template <ModeEnum Mode>
    constexpr CommandRow(const char *k, Handler h, Mode m)
        : keyword(k), handler(h), mode(static_cast<int16_t>(m))
    {
    }
    template <ModeEnum Mode, ModeEnum Selector>
    constexpr CommandRow(const char *k, Handler h, Mode m, Selector s)
        : keyword(k), handler(h), mode(static_cast<int16_t>(m)), selector(static_cast<int8_t>(s))
    {
    }
};

// --- Procedure errors -------------------------------------------------------------

// Raises procedure error n with a detail text: jumps to the armed Except line
// (unless the error is a cancel, 4 or 48, or the task is already in its
// Except part), or sets ErrorCode and ErrorText so that the task ends at the
// end of the tick. Nothing happens while all tasks are being terminated.
void setTaskError(KordelTask &task, int n, std::string_view detail);

// Raises procedure error n with a detail text by throwing a ProcError: the
// line executor catches it around the handler and calls setTaskError, so the
// handler ends there. Only for code that runs below a handler.
[[noreturn]] void raiseError(int n, std::string_view detail);

// Runs a command's handler with the row's mode and selector; a ProcError the
// handler throws becomes the task's error here.
void runHandler(Handler handler, KordelTask &task, const std::string &args, int mode, int selector);

// The text of error n (with its leading blank), a blank and the detail; empty for 48.
// A file name in the detail may be the file system's (UTF-8): the text is in
// the messages' code page 1252 either way.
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

// Reads a command's arguments in order, one word for each value, by the rules
// of scanArguments; each read names the value's kind, as the format code did.
// A required value (check...) that is missing or does not convert raises
// error 21 (" Wrong parameter(s):") with the whole argument text
// (raiseError), so the handler ends at its first wrong argument. An optional
// value (opt...) that is missing gives its fallback; the first word that does
// not convert ends the reading, so that value and every value after it give
// their fallbacks (and a later required one raises 21).
class ArgumentReader {
public:
    explicit ArgumentReader(std::string_view text) : rest(text), whole(text) {}

    // %d: a 32-bit integer, decimal or hexadecimal after '$'.
    int32_t checkInteger();
    int32_t optInteger(int32_t fallback = 0);
    // %lf: a double-precision number with '.' as separator.
    double checkNumber();
    double optNumber(double fallback = 0);
    // %f: a number within the single-precision range.
    float checkFloat();
    float optFloat(float fallback = 0);
    // %s: a word (in double quotes it may hold blanks), cut to 255 characters.
    std::string checkString();
    std::string optString(std::string fallback = {});
    // %c: the first character of a word ('\0' for an empty quoted word).
    char checkChar();
    char optChar(char fallback = '\0');

    // How many values were read so far (scanArguments' count).
    int given() const { return count; }
    // Raises error 21 unless at least `needed` values were read: for a
    // command whose required arguments depend on its mode.
    void require(int needed) const;
    // The whole argument text, the detail of error 21.
    std::string_view text() const { return whole; }

private:
    bool next(char code, ScanTarget target);
    [[noreturn]] void fail() const;
    template <typename T>
    T check(char code);
    template <typename T>
    T opt(char code, T fallback);

    std::string_view rest;
    std::string_view whole;
    int count = 0;
    bool stopped = false;
};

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
