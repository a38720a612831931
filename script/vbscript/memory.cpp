#include "script/vbscript/memory.h"

#include "script/vbscript/ast.h"
#include "script/vbscript/errors.h"

namespace vb {

MemoryBudget &memoryBudget()
{
    thread_local MemoryBudget budget;
    return budget;
}

void needMemory(size_t bytes)
{
    const MemoryBudget &b = memoryBudget();
    if (bytes > size_t(INT64_MAX) || int64_t(bytes) > b.limit - b.used)
        raise(err::OutOfMemory);
}

void chargeMemory(int64_t bytes)
{
    MemoryBudget &b = memoryBudget();
    if (bytes > 0 && bytes > b.limit - b.used)
        raise(err::OutOfMemory);
    b.used += bytes;
}

MemoryLimit::MemoryLimit(int64_t bytes) : previous(memoryBudget().limit)
{
    memoryBudget().limit = bytes;
}

MemoryLimit::~MemoryLimit() { memoryBudget().limit = previous; }

void *Counted::operator new(size_t bytes)
{
    needMemory(bytes);
    void *p = ::operator new(bytes);
    memoryBudget().used += int64_t(bytes);
    return p;
}

void Counted::operator delete(void *p, size_t bytes) noexcept
{
    memoryBudget().used -= int64_t(bytes);
    ::operator delete(p);
}

} // namespace vb
