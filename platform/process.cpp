#include "platform/process.h"

#include "base/strings.h"
#include "platform/bus.h"
#include "platform/internal.h"
#include "platform/sharedmap.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

std::string baseName(std::string s)
{
    const auto slash = s.find_last_of('/');
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    constexpr std::string_view deleted = " (deleted)";
    if (s.size() > deleted.size() &&
        s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
        s.resize(s.size() - deleted.size());
    if (s.size() > 4 && base::equalsNoCase(std::string_view(s).substr(s.size() - 4), ".exe"))
        s.resize(s.size() - 4);
    return s;
}

// State letter from /proc/<pid>/stat (after the parenthesised name).
char processState(const std::string &pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

} // namespace

int startProcess(const std::string &path, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return int(pid);
}

std::string processName(int pid)
{
    if (pid <= 0)
        return {};
    const std::string folder = "/proc/" + std::to_string(pid);
    char text[4096];
    const ssize_t n = ::readlink((folder + "/exe").c_str(), text, sizeof text - 1);
    if (n > 0)
        return baseName(std::string(text, size_t(n)));
    std::ifstream in(folder + "/comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

std::vector<int> findProcesses(const std::string &programName)
{
    std::vector<int> pids;
    const std::string wanted = baseName(programName);
    if (wanted.empty())
        return pids;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return pids;
    // The names are compared first (a link read and one small read of the
    // command line, without streams); only a process whose name matches has
    // its state read, to leave out processes that have ended.
    while (const dirent *e = ::readdir(dir)) {
        const std::string pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string folder = "/proc/" + pid;
        bool match = false;
        char text[4096];
        const ssize_t n = ::readlink((folder + "/exe").c_str(), text, sizeof text - 1);
        if (n > 0)
            match = base::equalsNoCase(baseName(std::string(text, size_t(n))), wanted);
        if (!match) {
            const int fd = ::open((folder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t got = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            if (got <= 0)
                continue;
            text[got] = 0; // the first field ends at its NUL
            match = base::equalsNoCase(baseName(std::string(text)), wanted);
        }
        if (!match)
            continue;
        const char state = processState(pid);
        if (state == 'Z' || state == 'X' || state == '?')
            continue;
        pids.push_back(std::stoi(pid));
    }
    ::closedir(dir);
    return pids;
}

bool terminateProcess(int pid)
{
    // 0 and negative numbers would address process groups.
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

std::optional<int> waitProcess(int pid, int timeoutMs)
{
    if (pid <= 0)
        return std::nullopt;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    auto pause = milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
        } else if (r < 0 && errno == ECHILD) {
            // Not our child: it has ended once it cannot be signalled.
            if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                return -1;
        } else if (r < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (timeoutMs >= 0 && steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(10));
    }
}

namespace {

// The whole of a /proc file (they show size 0, so read to the end); false
// when it cannot be opened (gone, or not ours to read).
bool readProcFile(const std::string &path, std::string &text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text = detail::readAll(fd);
    ::close(fd);
    return true;
}

// A process between its start and the end of its exec reads with an empty
// environment: the kernel lays out the new program's stack and publishes the
// environment's bounds in steps, and for a moment after they are published
// the environment still reads as empty. No field tells that moment apart from
// a process started with an empty environment, so a young process (started
// less than about two seconds ago, field 22 of /proc/<pid>/stat against the time
// since boot) whose environment is empty counts as still starting. Zombies and
// kernel threads have no environment either and are not starting.
bool environmentPending(const std::string &pid)
{
    char exe[16];
    if (::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe) < 0)
        return false;
    std::string stat;
    if (!readProcFile("/proc/" + pid + "/stat", stat))
        return false;
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Fields 3 (the state) to 22 (the start time in clock ticks since boot).
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return false;
        if (i == 3 && (field == "Z" || field == "X"))
            return false;
    }
    std::string uptime;
    if (!readProcFile("/proc/uptime", uptime))
        return false;
    // Whole seconds only: the fraction of /proc/uptime would need the locale's
    // decimal point.
    const long long ticks = ::sysconf(_SC_CLK_TCK);
    const long long age = std::strtoll(uptime.c_str(), nullptr, 10) -
                          std::strtoll(field.c_str(), nullptr, 10) / (ticks > 0 ? ticks : 100);
    return age < 3;
}

} // namespace

std::string processEnvironment(int pid, const std::string &name)
{
    if (pid <= 0)
        return {};
    // A process found right after its start may still be in its exec, with
    // an environment that reads as empty: it is read again until the exec
    // has set it up (a moment, even under load; at most two seconds).
    using namespace std::chrono;
    const std::string id = std::to_string(pid);
    const auto deadline = steady_clock::now() + seconds(2);
    std::string env;
    for (;;) {
        // Whether the exec is still setting up is asked before the read: a
        // read after an answer of "no" sees the environment.
        const bool pending = environmentPending(id);
        if (!readProcFile("/proc/" + id + "/environ", env))
            return {};
        if (!env.empty() || !pending || steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(milliseconds(1));
    }
    const std::string key = name + "=";
    for (size_t pos = 0; pos < env.size();) {
        const size_t end = env.find('\0', pos);
        const std::string entry = env.substr(pos, end == std::string::npos ? end : end - pos);
        if (entry.rfind(key, 0) == 0)
            return entry.substr(key.size());
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return {};
}

InstanceLock::InstanceLock(const std::string &name)
{
    Bus &b = bus();
    file = b.runtimeDir() + "/" + b.instanceName() + "." + name + ".lock";
    const int f = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0)
        return;
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        ::close(f);
        return;
    }
    fd = f;
}

InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close(fd);
}

RunningCopy::RunningCopy(const std::string &program)
    : folder(runtimeDir()), prefix(instanceName() + "." + program + ".copy.")
{
    if (folder.empty())
        return;
    // The pid, and a number for each mark of the process (a test makes
    // several).
    static std::atomic<unsigned> made{0};
    file = folder + "/" + prefix + std::to_string(::getpid()) + "-" + std::to_string(made++);
    // A count in another copy may take the new mark for a killed copy's
    // before it is locked, and remove it: the mark is made again then.
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        const int f = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (f < 0)
            return;
        // Shared: the count's look at this copy's mark (an exclusive lock
        // tried through a descriptor of its own) finds it held.
        struct stat held {}, named {};
        if (::flock(f, LOCK_SH | LOCK_NB) == 0 && ::fstat(f, &held) == 0 &&
            ::stat(file.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            fd = f;
        } else {
            ::close(f);
        }
    }
}

RunningCopy::~RunningCopy()
{
    if (fd >= 0) {
        ::unlink(file.c_str());
        ::close(fd);
    }
}

int RunningCopy::count() const
{
    int copies = 0;
    DIR *dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return fd >= 0 ? 1 : 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string mark = folder + "/" + name;
        const int f = ::open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (f < 0)
            continue;
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            ++copies; // held by a running copy
        } else {
            ::unlink(mark.c_str()); // left by a copy that was killed
        }
        ::close(f);
    }
    ::closedir(dir);
    return copies;
}

} // namespace platform
