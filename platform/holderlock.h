#pragma once
// A lock one process holds at a time, with its holder's id written in the
// lock file so that others can name the holder. The lock ends with the
// holding object, and with its process also on a crash; the file stays.
//
// Two locks of the installation use it:
//  - the instruments lock (in the runtime folder): held by the process that
//    drives the instruments. The first process of an installation takes it;
//    a later one takes it once its holder has ended.
//  - the main program's lock inside the installation: one main program per
//    installation also when two starts use different runtime folders or
//    reach the installation through different mounts.
#include <optional>
#include <string>

namespace platform {

class HolderLock {
public:
    // Tries once to take the lock of `file` (created 0600 when missing),
    // without waiting. Where the file cannot be opened for writing (a
    // folder the user may not write), the folder `fallbackFolder` itself is
    // locked when given: the lock then holds, but the holder is not named.
    explicit HolderLock(std::string file, std::string fallbackFolder = {});
    ~HolderLock();
    HolderLock(const HolderLock &) = delete;
    HolderLock &operator=(const HolderLock &) = delete;

    bool held() const { return fd >= 0; }
    // True when the file could be neither opened nor, as a fall-back, the
    // folder locked: nothing tells whether another process holds it.
    bool unusable() const { return failed; }
    const std::string &path() const { return file; }

    // Who holds the lock of `file`, without taking it (a taker is never
    // disturbed): nullopt when nobody holds it; else the holder's process
    // id, or 0 when the holder is not known (it holds the folder, or has just
    // taken the lock and not written its id yet).
    static std::optional<int> holder(const std::string &file);

private:
    int fd = -1;
    bool failed = false;
    std::string file;
};

// The instruments lock of this user's installation, in the runtime folder
// beside the shared maps' lock files ("" without a usable runtime folder).
std::string instrumentsLockFile();

// "name (pid N)" of the process that drives this installation's
// instruments; "another program" when it is not known; "" when no process
// drives them.
std::string instrumentsHolderText();

// The same when that program is another process than this one; "" when
// this process drives the instruments or none does. A start of a port here
// would leave it idle: callers refuse it with this reason.
std::string instrumentsDrivenElsewhere();

} // namespace platform
