#pragma once
// Starting the bus peer program (tests/helpers/buspeer.cpp) from a test and
// waiting for it while serving this thread's bus messages.
#include "platform/bus.h"
#include "platform/process.h"

#include <chrono>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bustest {

// Message numbers the peer understands.
constexpr uint32_t kEcho = 0x7000;
constexpr uint32_t kSlow = 0x7001;
constexpr uint32_t kQuit = 0x7002;
constexpr uint32_t kOrdered = 0x7003;

inline std::string peerPath() { return std::string(QUMA_BIN_DIR) + "/platform_buspeer"; }

inline int startPeer(const std::vector<std::string> &args)
{
    return platform::startProcess(peerPath(), args);
}

// Waits for the peer's exit code while serving messages; nullopt after timeoutMs.
inline std::optional<int> waitPeer(int pid, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto rc = platform::waitProcess(pid, 0))
            return rc;
        platform::bus().processMessages(10);
    }
    platform::terminateProcess(pid);
    platform::waitProcess(pid, 1000);
    return std::nullopt;
}

// Runs the peer to its end and returns what it printed; nullopt when it failed.
inline std::optional<std::string> runPeerOutput(const std::vector<std::string> &args)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string path = peerPath();
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// Looks up a target until it appears (the peer needs a moment to start).
inline platform::TargetId waitForTarget(std::string_view cls, std::string_view title,
                                        int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::TargetId t = platform::bus().findWindow(cls, title))
            return t;
        platform::bus().processMessages(10);
    }
    return 0;
}

} // namespace bustest
