// OstrovaSrv stand-in. Started plain it waits until it is ended (SIGTERM or
// SIGINT). Started with "-K" it first ends every other running OstrovaSrv of
// the same installation ($QUMA_INSTANCE), so that it takes over the service.
#include "platform/process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// The value of QUMA_INSTANCE in a process's environment ("" when unset).
std::string instanceOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "QUMA_INSTANCE=";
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

} // namespace

int main(int argc, char **argv)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    if (argc > 1 && std::strcmp(argv[1], "-K") == 0) {
        const char *own = std::getenv("QUMA_INSTANCE");
        const std::string instance = own ? own : "";
        for (const int pid : platform::findProcesses("OstrovaSrv"))
            if (pid != ::getpid() && instanceOf(pid) == instance)
                platform::terminateProcess(pid);
    }
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}
