#include "programs/isotabel/apart.h"
#include "base/numtext.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace isotabel {

namespace {

// Exit codes of the child besides 0.
constexpr int kThrew = 3, kNotWritten = 4;

bool writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

[[noreturn]] void child(const std::function<std::string()> &work, int out)
{
    int code = 0;
    try {
        const std::string bytes = work();
        code = writeAll(out, bytes.data(), bytes.size()) ? 0 : kNotWritten;
    } catch (...) {
        code = kThrew;
    }
    ::close(out);
    ::_exit(code);
}

} // namespace

ApartResult runApart(const std::function<std::string()> &work, int limitMs, size_t maxBytes)
{
    ApartResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::string("no pipe for the reader: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.error = std::string("no process for the reader: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(work, fds[1]);
    }
    ::close(fds[1]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    bool late = false, tooMuch = false;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            late = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline is checked above
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child closed its end
        if (result.bytes.size() + size_t(n) > maxBytes) {
            tooMuch = true;
            break;
        }
        result.bytes.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (late || tooMuch)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (late) {
        char seconds[32];
        base::cSnprintf(seconds, sizeof seconds, "%.1f", limitMs / 1000.0);
        result.error = std::string("it did not end within ") + seconds + " s and was stopped";
    } else if (tooMuch) {
        result.error = "it gave more than " + std::to_string(maxBytes) + " bytes";
    } else if (WIFSIGNALED(status)) {
        result.error = "it ended with signal " + std::to_string(WTERMSIG(status)) + " (" +
                       ::strsignal(WTERMSIG(status)) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = "it failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        result.ok = true;
        return result;
    }
    result.bytes.clear();
    return result;
}

} // namespace isotabel
