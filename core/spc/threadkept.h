#pragma once
// An object each thread keeps from one call to the next (a buffer a load
// reuses), in a form that lets the library be unloaded.
//
// The loader unloads no library while a thread-local object of it with a
// destructor waits for its thread to end: a thread that touched one and lives
// on would keep the whole library, with all its state, loaded after its last
// user let go, and the next load of the library would bind that old one. So
// the thread's slot is a pthread key (nothing to destroy in the thread's own
// storage), whose destructor frees the thread's object when the thread ends;
// every object is also listed here, and whatever is still listed when the
// library is unloaded (or the process ends) is freed then, and the key
// deleted, so that a thread that outlives the library neither leaks its
// object nor calls into the unloaded library when it ends.
//
// Define one at namespace scope (or as a static member) with constinit: its
// destructor is then registered when the library is loaded.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace core::spc {

template <class T>
class ThreadKept {
public:
    constexpr ThreadKept() = default;
    ThreadKept(const ThreadKept &) = delete;
    ThreadKept &operator=(const ThreadKept &) = delete;

    ~ThreadKept()
    {
        Entry *list = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            if (keyMade.exchange(false, std::memory_order_acq_rel))
                ::pthread_key_delete(key);
            list = std::exchange(first, nullptr);
        }
        while (list)
            delete std::exchange(list, list->next);
    }

    // The calling thread's object, made on its first call; nullptr when none
    // can be kept (the library is being unloaded, or no key was to be had):
    // the caller then works in an object of its own.
    T *get()
    {
        if (keyMade.load(std::memory_order_acquire))
            if (void *mine = ::pthread_getspecific(key))
                return &static_cast<Entry *>(mine)->value;
        return adopt();
    }

private:
    struct Entry {
        ThreadKept *owner = nullptr;
        Entry *prev = nullptr;
        Entry *next = nullptr;
        T value{};
    };

    T *adopt()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return nullptr;
        if (!keyMade.load(std::memory_order_relaxed)) {
            if (::pthread_key_create(&key, &threadEnded) != 0)
                return nullptr;
            keyMade.store(true, std::memory_order_release);
        }
        auto *e = new Entry;
        if (::pthread_setspecific(key, e) != 0) {
            delete e;
            return nullptr;
        }
        e->owner = this;
        e->next = first;
        if (first)
            first->prev = e;
        first = e;
        return &e->value;
    }

    // The key's destructor: the thread that made entry ends.
    static void threadEnded(void *entry)
    {
        auto *e = static_cast<Entry *>(entry);
        ThreadKept &k = *e->owner;
        {
            const std::lock_guard<std::mutex> lock(k.mutex);
            if (k.closed)
                return; // freed with the library
            (e->prev ? e->prev->next : k.first) = e->next;
            if (e->next)
                e->next->prev = e->prev;
        }
        delete e;
    }

    std::mutex mutex;
    pthread_key_t key{};
    std::atomic<bool> keyMade{false};
    bool closed = false;
    Entry *first = nullptr; // every thread's entry
};

} // namespace core::spc
