#pragma once
// The memory a script's strings and arrays may take together. Each thread
// has its own account (a script's values never leave its thread); the host
// sets its limit before a script runs. Beyond the limit an operation raises
// "Out of memory" (7) before it allocates, which On Error can handle.
#include <cstddef>
#include <cstdint>

namespace vb {

struct MemoryBudget {
    int64_t used = 0; // bytes of the strings and arrays alive
    int64_t limit = INT64_MAX;
};

// The calling thread's account.
MemoryBudget &memoryBudget();

// Raises "Out of memory" when `bytes` more would pass the limit.
void needMemory(size_t bytes);

// Counts `bytes` against the budget (raising as needMemory does) or, when
// negative, gives them back.
void chargeMemory(int64_t bytes);

// Sets the calling thread's limit for as long as it lives; the limit before
// comes back at its end.
class MemoryLimit {
public:
    explicit MemoryLimit(int64_t bytes);
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit &) = delete;
    MemoryLimit &operator=(const MemoryLimit &) = delete;

private:
    int64_t previous;
};

} // namespace vb
