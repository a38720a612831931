#pragma once
// Starting, finding and ending processes. Programs start from an argument
// array (no shell); they inherit the environment.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts `path` with `args` (argv[1..]); the pid, or -1 when it could not start.
int startProcess(const std::string &path, const std::vector<std::string> &args);
// Running processes (zombies excepted) whose program name is `programName`:
// compared without case and without a ".exe" ending, against the file name
// of the executable and of argv[0].
std::vector<int> findProcesses(const std::string &programName);
// Ends the process at once (SIGKILL); false when it does not exist or may not
// be signalled.
bool terminateProcess(int pid);
// Waits for a child started by startProcess to end; its exit code (128 + n
// for a signal n), or nullopt when it was still running after timeoutMs
// (-1 waits without limit).
std::optional<int> waitProcess(int pid, int timeoutMs);
// The value of the variable `name` in a running process's environment ("" when
// unset or not readable). A process still in the exec of its start (whose
// environment is not set up yet) is waited for, at most two seconds.
std::string processEnvironment(int pid, const std::string &name);

// The program name of a running process (the file name of its executable,
// else its command name); "" when there is no such process.
std::string processName(int pid);

// A lock that one process of this user's installation holds for the life of
// the object (the stand-in of a program's named start mutex): a later process
// asking for the same name finds it held.
class InstanceLock {
public:
    explicit InstanceLock(const std::string &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    // This object holds the lock (no other process did when it was made).
    bool held() const { return fd >= 0; }
    const std::string &path() const { return file; }

private:
    int fd = -1;
    std::string file;
};

// Marks this process as one running copy of a program in this user's
// installation for the life of the object: a file of its own in the user's
// runtime folder, named after the installation, the program and the pid,
// which the process holds locked. count() is how many copies of the program
// run in this user's installation now (this one included): programs of
// other users and installations are never counted, and the mark a killed
// copy left (no longer held) is removed instead.
class RunningCopy {
public:
    explicit RunningCopy(const std::string &program);
    ~RunningCopy();
    RunningCopy(const RunningCopy &) = delete;
    RunningCopy &operator=(const RunningCopy &) = delete;
    int count() const;

private:
    std::string folder, prefix, file;
    int fd = -1;
};

} // namespace platform
