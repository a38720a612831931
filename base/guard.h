#pragma once
// The one exception guard of every library's C entries: an exported function
// runs its body under it, so that no exception ever crosses an export.

namespace base {

// Runs f and answers its result; any exception gives fallback.
template <typename R, typename F>
R guarded(R fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// The same for an entry without a result: an exception ends the call.
template <typename F>
void guarded(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

} // namespace base
