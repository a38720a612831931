#include "testsupport/children.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quma::test {

namespace {

// The parent of a process, from /proc/<pid>/stat (the field after the state,
// which follows the parenthesised name); -1 when it is gone.
pid_t parentOf(const char *pid)
{
    // Room for any entry name of /proc (up to 255 bytes), not only a number.
    char path[sizeof "/proc//stat" + 256];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    const char *close = std::strrchr(buf, ')');
    if (!close)
        return -1;
    char state = 0;
    int ppid = -1;
    if (std::sscanf(close + 1, " %c %d", &state, &ppid) != 2)
        return -1;
    return pid_t(ppid);
}

// The processes whose parent is this process (any of its threads).
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return found;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        if (parentOf(e->d_name) == self)
            found.push_back(pid_t(std::atoi(e->d_name)));
    }
    ::closedir(dir);
    return found;
}

// Reaps `pid` once SIGKILL has ended it; gives up after two seconds (a
// process in an uninterruptible wait), leaving it to the next round.
void reap(pid_t pid)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(2);
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        if (steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

} // namespace

ChildProcesses::ChildProcesses()
{
    // Orphaned descendants (a grandchild whose parent ended) come to this
    // process instead of init, so that endAll finds them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

ChildProcesses::~ChildProcesses() { endAll(); }

int ChildProcesses::endAll()
{
    // Killing a child hands its own children to this process (the
    // subreaper), so the search goes on until a round finds none.
    int ended = 0;
    for (int round = 0; round < 50; ++round) {
        const std::vector<pid_t> found = children();
        if (found.empty())
            break;
        for (const pid_t pid : found)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : found)
            reap(pid);
        ended += int(found.size());
    }
    return ended;
}

} // namespace quma::test
