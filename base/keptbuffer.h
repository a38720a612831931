#pragma once
// Buffers kept from one call to the next, so that a long save allocates (and
// faults in) nothing new. The kept value is never destroyed: a library using
// it may be unloaded before the process ends. A call that finds it in use by
// another thread works in a value of its own.
#include <mutex>

namespace base {

// T is the caller's own struct of buffers; each T has one kept value.
template <class T>
class KeptBuffer {
public:
    KeptBuffer() : lock_(kept().mu, std::try_to_lock) {}
    T &get() { return lock_.owns_lock() ? kept().value : own_; }

private:
    struct Kept {
        std::mutex mu;
        T value;
    };
    static Kept &kept()
    {
        static Kept &k = *new Kept;
        return k;
    }
    std::unique_lock<std::mutex> lock_;
    T own_;
};

} // namespace base
