#pragma once
// Values a library keeps for its whole life, and buffers kept from one call to
// the next.
#include <atomic>
#include <mutex>

namespace base {

// A value made on first use and owned by the library that defines it: it is
// freed when that library is unloaded (or the process ends), so loading and
// unloading a library again and again leaks nothing. Define it at namespace
// scope with constinit: its destructor is then registered when the library is
// loaded, so it runs after the destructors of the library's function-local
// statics, which may still use the value.
template <class T>
class LibraryValue {
public:
    constexpr LibraryValue() = default;
    LibraryValue(const LibraryValue &) = delete;
    LibraryValue &operator=(const LibraryValue &) = delete;
    ~LibraryValue() { delete value_; }

    T &get()
    {
        std::call_once(once_, [this] { value_ = new T; });
        return *value_;
    }

private:
    std::once_flag once_;
    T *value_ = nullptr;
};

// Buffers kept from one call to the next, so that a long save allocates (and
// faults in) nothing new. T is the caller's own struct of buffers; its kept
// value lives in a KeptBuffer<T>::Store the caller defines at namespace scope
// (constinit). A call that finds the kept value in use, by another thread or
// by a call further up its own thread (a save that waits for messages may
// start another), works in a value of its own.
template <class T>
class KeptBuffer {
public:
    struct Kept {
        std::atomic<bool> inUse{false};
        T value;
    };
    using Store = LibraryValue<Kept>;

    explicit KeptBuffer(Store &store)
        : kept_(store.get()), owns_(!kept_.inUse.exchange(true, std::memory_order_acquire))
    {
    }
    ~KeptBuffer()
    {
        if (owns_)
            kept_.inUse.store(false, std::memory_order_release);
    }
    KeptBuffer(const KeptBuffer &) = delete;
    KeptBuffer &operator=(const KeptBuffer &) = delete;

    T &get() { return owns_ ? kept_.value : own_; }

private:
    Kept &kept_;
    const bool owns_;
    T own_;
};

} // namespace base
