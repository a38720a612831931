// OstrovaSrv stand-in. Started plain it waits until it is ended (SIGTERM or
// SIGINT). Started with "-K" it first ends every other running OstrovaSrv of
// the same installation ($QUMA_INSTANCE), so that it takes over the service.
#include "platform/process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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
            if (pid != ::getpid() && platform::processEnvironment(pid, "QUMA_INSTANCE") == instance)
                platform::terminateProcess(pid);
    }
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}
