#include "base/guard.h"

#include <atomic>
#include <exception>

namespace base {
namespace {

std::atomic<GuardReporter> reporter{nullptr};

// "int32_t StartPort(int32_t)" gives "StartPort": the entry's name without its
// result type and arguments.
std::string_view bareName(std::string_view signature)
{
    std::string_view name = signature.substr(0, signature.find('('));
    const auto blank = name.rfind(' ');
    if (blank != std::string_view::npos)
        name.remove_prefix(blank + 1);
    return name.empty() ? signature : name;
}

} // namespace

GuardReporter setGuardReporter(GuardReporter r) noexcept { return reporter.exchange(r); }

std::string guardedExceptionLine(std::string_view where)
{
    std::string line = "Exception in ";
    line += bareName(where);
    line += ": ";
    const std::exception_ptr current = std::current_exception();
    try {
        if (current)
            std::rethrow_exception(current);
        line += "unknown exception";
    } catch (const std::exception &e) {
        line += e.what();
    } catch (...) {
        line += "unknown exception";
    }
    return line;
}

namespace detail {

void reportGuardedException(const char *where) noexcept
{
    const GuardReporter r = reporter.load();
    if (!r)
        return;
    try {
        r(guardedExceptionLine(where ? where : ""));
    } catch (...) {
        // Out of memory for the line, or a reporter that broke its word: the
        // entry still answers its failure value.
    }
}

} // namespace detail
} // namespace base
