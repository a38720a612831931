#include "app/shell/kordel.h"

#include "base/shortstring.h"
#include "include/Korddll32.h"

namespace shell::kordel {

void appendCommandLine(const std::string &line) { AppendCommandLine(line.c_str()); }

void callTimer() { CallTimer(); }

void terminateKordel() { TerminateKordel(); }

void terminateAllTasks() { TerminateAllTasks(); }

int32_t numberOfTasks() { return GetNumberOfTasks(); }

int32_t inputBusy() { return GetInputBusy(); }

bool idle() { return GetKordelIdle() != 0; }

void setWakeHandler(void (*handler)()) { SetKordelWakeHandler(handler); }

void setCancelRequest(int32_t port, int32_t request) { SetKordelCancelRequest(port, request); }

void setApplicationHandle(int64_t handle) { SetApplicationHandle(handle); }

void createMonitor(const std::string &section, int64_t host)
{
    unsigned char text[256];
    base::putShortString(text, section);
    CreateKordelMonitor(text, host);
}

} // namespace shell::kordel
