#include "base/keptbuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Counts the values alive, so a test sees when a value is made and freed.
struct Counted {
    static inline int alive = 0;
    int uses = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

TEST(LibraryValue, MadeOnceOnFirstUseAndFreedWithItsOwner)
{
    {
        base::LibraryValue<Counted> value;
        EXPECT_EQ(Counted::alive, 0); // nothing until first use

        std::vector<Counted *> seen(4);
        std::vector<std::thread> threads;
        for (Counted *&p : seen)
            threads.emplace_back([&value, &p] { p = &value.get(); });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(Counted::alive, 1);
        for (Counted *p : seen)
            EXPECT_EQ(p, &value.get());
    }
    // The owner's end (the library's unloading) frees the value.
    EXPECT_EQ(Counted::alive, 0);
}

struct Buffers {
    int uses = 0;
};

TEST(KeptBuffer, KeptFromOneCallToTheNextAndOwnWhileInUse)
{
    static constinit base::KeptBuffer<Buffers>::Store store;
    Buffers *kept = nullptr;
    {
        base::KeptBuffer<Buffers> first(store);
        kept = &first.get();
        kept->uses = 1;
        // Another thread's call meanwhile works in a value of its own.
        std::thread([&] {
            base::KeptBuffer<Buffers> second(store);
            EXPECT_NE(&second.get(), kept);
            EXPECT_EQ(second.get().uses, 0);
        }).join();
        // So does a call further up the same thread (a save that waits for
        // messages may start another).
        base::KeptBuffer<Buffers> nested(store);
        EXPECT_NE(&nested.get(), kept);
        EXPECT_EQ(nested.get().uses, 0);
    }
    base::KeptBuffer<Buffers> next(store);
    EXPECT_EQ(&next.get(), kept);
    EXPECT_EQ(next.get().uses, 1);
}

} // namespace
