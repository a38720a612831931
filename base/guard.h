#pragma once
// The one exception guard of every library's C entries: an exported function
// runs its body under it, so that no exception ever crosses an export.
//
// A caught exception is not lost: its text goes once, as one line, to the
// guard's reporter, so that an entry that answered its failure value because
// of a fault (a bare 0 or -1 to its caller) can be found. The platform library
// installs the debug trace as the reporter when it is loaded; without a
// reporter the exception is dropped as before.
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace base {

// Where a guard stands: the function that called it. The standard library's
// source location where it has one (its function name is the signature, which
// the report shortens to the name); otherwise, as with clang 14 on libstdc++ 12,
// whose header lacks the type, the compiler's own builtin, which gives the
// function's name alone. Both are taken where the guard is called.
#if defined(__cpp_lib_source_location)
using GuardSite = std::source_location;
#else
class GuardSite {
public:
    static constexpr GuardSite current(const char *function = __builtin_FUNCTION()) noexcept
    {
        return GuardSite(function);
    }
    constexpr const char *function_name() const noexcept { return function_; }

private:
    constexpr explicit GuardSite(const char *function) noexcept : function_(function) {}
    const char *function_;
};
#endif

// Receives the line of each exception a guard caught; must not throw.
using GuardReporter = void (*)(std::string_view line);

// Installs the reporter (nullptr: none) and answers the one it replaces.
GuardReporter setGuardReporter(GuardReporter reporter) noexcept;

// The line reported for the exception being handled, caught in the function
// `where` (its signature as the compiler writes it): "Exception in StartPort:
// <text>", where the text is what() of a standard exception and "unknown
// exception" for anything else (or outside a catch handler).
std::string guardedExceptionLine(std::string_view where);

namespace detail {
// Hands the line of the exception being handled to the reporter. Called only
// inside a catch handler; never throws.
void reportGuardedException(const char *where) noexcept;
} // namespace detail

// Runs f and answers its result; any exception is reported and gives fallback.
template <typename R, typename F>
R guarded(R fallback, F &&f, GuardSite where = GuardSite::current()) noexcept
{
    try {
        return f();
    } catch (...) {
        detail::reportGuardedException(where.function_name());
        return fallback;
    }
}

// The same for an entry without a result: an exception ends the call.
template <typename F>
void guarded(F &&f, GuardSite where = GuardSite::current()) noexcept
{
    try {
        f();
    } catch (...) {
        detail::reportGuardedException(where.function_name());
    }
}

} // namespace base
