#pragma once
// The growth of this process's peak resident size, for the tests of a
// memory bound: made before the work, asked after it. The peak only grows,
// so an earlier test's larger peak can hide growth but never invent it. A
// sanitizer build has no figure (its allocator keeps freed memory aside and
// its shadow memory counts too): `measured` is false there, and a test
// asks nothing of kb().
#include <sys/resource.h>

namespace quma::test {

class PeakGrowth {
public:
#ifdef QUMA_SANITIZED
    static constexpr bool measured = false;
#else
    static constexpr bool measured = true;
#endif

    PeakGrowth() : before(peakKb()) {}
    // KiB the peak grew by since the object was made.
    long kb() const { return peakKb() - before; }

private:
    static long peakKb()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
    long before;
};

} // namespace quma::test
