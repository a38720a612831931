#pragma once
// Values a library keeps for its whole life, and buffers kept from one call to
// the next.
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
// (constinit). A call that finds the kept value in use by another thread
// works in a value of its own.
template <class T>
class KeptBuffer {
public:
    struct Kept {
        std::mutex mu;
        T value;
    };
    using Store = LibraryValue<Kept>;

    explicit KeptBuffer(Store &store) : kept_(store.get()), lock_(kept_.mu, std::try_to_lock) {}
    T &get() { return lock_.owns_lock() ? kept_.value : own_; }

private:
    Kept &kept_;
    std::unique_lock<std::mutex> lock_;
    T own_;
};

} // namespace base
