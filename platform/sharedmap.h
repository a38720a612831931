#pragma once
// Named shared memory with the lifetime of a Windows file mapping: the map
// lives while some process holds it. The first holder (no other process or
// object holds the name) gets a new, zeroed map and isFirst() == true; every
// later holder opens the same memory. A map left behind by a crashed process
// is not reused: when nobody holds it any more, the next holder recreates it
// zeroed and is first again.
//
// Names are private to the user and the installation: the POSIX object is
// "/quma.<uid>.<instance>.<name>" (mode 0600), where <instance> is
// $QUMA_INSTANCE or a name derived from the program directory; characters
// other than letters, digits, '_', '-' and '.' become '_'. The holder
// bookkeeping uses lock files in the per-user runtime folder (mode 0700).
// A later holder that asks for more bytes than the map has grows it (zeroed).
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

class SharedMap {
public:
    // Opens or creates the map of at least `size` bytes. On failure valid()
    // is false and data() is nullptr.
    SharedMap(const std::string &name, size_t size);
    ~SharedMap();
    SharedMap(const SharedMap &) = delete;
    SharedMap &operator=(const SharedMap &) = delete;

    // Who keeps the map of that name: nullopt when no process holds it;
    // else the id of the process that created it, or 0 when that one has
    // ended and later holders remain. Tells a tool which program keeps the
    // installation.
    static std::optional<int> firstHolder(const std::string &name);

    bool valid() const { return mem != nullptr; }
    bool isFirst() const { return first; }
    void *data() const { return mem; }
    size_t size() const { return length; }
    const std::string &name() const { return mapName; }

private:
    std::string mapName;
    void *mem = nullptr;
    size_t length = 0;
    bool first = false;
    int holderFd = -1;
    std::string guardPath;
    std::string holderPath;
    std::string shmName;
    unsigned long shmDev = 0; // identity of the memory object we hold
    unsigned long shmIno = 0;
};

// The instance part of shared names ($QUMA_INSTANCE or derived from the
// program directory); also used by the message bus.
std::string instanceName();
// The per-user runtime folder (mode 0700, created when missing):
// $QUMA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quma, else /tmp/quma-<uid>; ""
// when it cannot be used (see runtimeDirProblem).
std::string runtimeDir();
// Why the runtime folder cannot be used (it cannot be created, or another
// user owns it); "" when it can. A program cannot run without it.
std::string runtimeDirProblem();

} // namespace platform
