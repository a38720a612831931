#pragma once
// Ends a test's child processes however the test ends. A test that starts
// processes (programs, helpers, servers, itself as a child) makes one guard
// before the first start; when the guard goes (the test returned, an ASSERT
// returned early, an exception left it), every child of this process that is
// still there is killed and reaped, and so are the processes that become
// children meanwhile: the guard makes this process the reaper of its orphaned
// descendants, so a grandchild whose parent was killed is ended too. A
// failing test then ends in seconds instead of leaving a server that holds
// ctest's output pipe until the time-out.
namespace quma::test {

class ChildProcesses {
public:
    ChildProcesses();
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;

    // Kills and reaps every child and orphaned descendant now; how many were
    // ended (the destructor does the same).
    static int endAll();
};

} // namespace quma::test
