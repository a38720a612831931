#pragma once
// The interpreter's entries as the main program uses them. Every call is
// made on the main thread.
#include <cstdint>
#include <string>

namespace shell::kordel {

void appendCommandLine(const std::string &line);
void callTimer();
void terminateKordel();
void terminateAllTasks();
int32_t numberOfTasks();
int32_t inputBusy();
// True when a tick would find nothing to do.
bool idle();
// The handler the interpreter calls when work for the tick arrives.
void setWakeHandler(void (*handler)());
void setCancelRequest(int32_t port, int32_t request);
void setApplicationHandle(int64_t handle);
void createMonitor(const std::string &section, int64_t host);

} // namespace shell::kordel
