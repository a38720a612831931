// The built core library goes when its last user lets go of it, whatever
// threads loaded spectrum files through it and however long they live on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "spcfiles.h"

namespace unloadtest {

const std::string kCoreFile = std::string(QUMA_BIN_DIR) + "/libQumaint32.so";

bool coreStillLoaded()
{
    void *h = ::dlopen(kCoreFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

// A thread that runs the jobs it is given, one at a time, and lives until it
// is told to end.
class JobThread {
public:
    JobThread() : thread([this] { loop(); }) {}
    ~JobThread()
    {
        if (thread.joinable())
            end();
    }

    // Runs job on the thread and gives its result; a thread that does not
    // answer within 30 s ends the test process (nothing else would free it).
    int run(std::function<int()> job)
    {
        std::unique_lock lock(mutex);
        pending = std::move(job);
        result.reset();
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(30), [this] { return result.has_value(); }))
            giveUp("a job on the loading thread did not end within 30 s");
        return *result;
    }

    // Lets the thread end and waits for it (at most 30 s).
    void end()
    {
        std::unique_lock lock(mutex);
        quit = true;
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(30), [this] { return ended; }))
            giveUp("the loading thread did not end within 30 s");
        lock.unlock();
        thread.join();
    }

private:
    [[noreturn]] static void giveUp(const char *what)
    {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }

    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return quit || pending; });
            if (!pending)
                break;
            std::function<int()> job = std::move(pending);
            pending = nullptr;
            lock.unlock();
            const int r = job();
            lock.lock();
            result = r;
            changed.notify_all();
        }
        ended = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<int()> pending;
    std::optional<int> result;
    bool quit = false;
    bool ended = false;
    std::thread thread;
};

using LoadEntry = int32_t (*)(int32_t, const char *);

// A load of file into spectrum 1 through the library's entry.
std::function<int()> loadJob(LoadEntry load, const std::string &file)
{
    return [load, file] { return load(1, file.c_str()); };
}

// A load on a thread that lives on and one on a thread that ended: the
// library is unloaded all the same, the next load of the library starts
// afresh (the living thread loads through it too), and a thread that ends
// after the library went ends quietly.
TEST(CoreUnload, ThreadsThatLoadedFilesKeepNoLibraryMapped)
{
    const std::string file = spcfiles::dir() + "/unload.spc";
    spcfiles::writeFile(file, "SpectrumName          : Unload\r\n"
                              "Length                : 8\r\n"
                              "0,1,2,3,4,5,6,7\r\n");
    ASSERT_FALSE(coreStillLoaded()) << "an earlier test of this process kept the core library";
    JobThread living;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("load of the library number " + std::to_string(round));
        void *lib = ::dlopen(kCoreFile.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        const auto load = reinterpret_cast<LoadEntry>(::dlsym(lib, "LoadSpectrum"));
        const auto setLength = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(
            ::dlsym(lib, "SetSpectrumLength"));
        const auto setName =
            reinterpret_cast<void (*)(int32_t, const char *)>(::dlsym(lib, "SetSpectrumName"));
        const auto getName =
            reinterpret_cast<void (*)(int32_t, char *)>(::dlsym(lib, "GetSpectrumName"));
        ASSERT_TRUE(load && setLength && setName && getName);
        setLength(0, 1, 8);
        // Each load is seen in the spectrum's name.
        auto loadOn = [&](const char *where, const std::function<int(std::function<int()>)> &on) {
            setName(1, "Other");
            EXPECT_EQ(on(loadJob(load, file)), 0) << "load on " << where;
            char name[256] = {};
            getName(1, name);
            EXPECT_STREQ(name, "Unload") << "load on " << where;
        };
        loadOn("the living thread", [&](auto job) { return living.run(job); });
        loadOn("a thread that ends", [](auto job) { return JobThread().run(job); });
        loadOn("the test's own thread", [](auto job) { return job(); });
        ::dlclose(lib);
        EXPECT_FALSE(coreStillLoaded()) << "the core library outlived its release";
    }
    living.end();
}

} // namespace unloadtest
