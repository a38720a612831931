#include "app/shell/kordel.h"

#include "base/shortstring.h"
#include "include/Korddll32.h"

// The interpreter is linked by import; its entries are bound weakly so that
// the program still starts (without procedures) from a build whose
// interpreter library lacks them.
#pragma weak AppendCommandLine
#pragma weak CallTimer
#pragma weak TerminateKordel
#pragma weak TerminateAllTasks
#pragma weak GetNumberOfTasks
#pragma weak GetInputBusy
#pragma weak SetKordelCancelRequest
#pragma weak SetApplicationHandle
#pragma weak CreateKordelMonitor

namespace shell::kordel {

bool available()
{
    return &CallTimer != nullptr && &AppendCommandLine != nullptr;
}

void appendCommandLine(const std::string &line)
{
    if (&AppendCommandLine)
        AppendCommandLine(line.c_str());
}

void callTimer()
{
    if (&CallTimer)
        CallTimer();
}

void terminateKordel()
{
    if (&TerminateKordel)
        TerminateKordel();
}

void terminateAllTasks()
{
    if (&TerminateAllTasks)
        TerminateAllTasks();
}

int32_t numberOfTasks()
{
    return &GetNumberOfTasks ? GetNumberOfTasks() : 0;
}

int32_t inputBusy()
{
    return &GetInputBusy ? GetInputBusy() : 0;
}

void setCancelRequest(int32_t port, int32_t request)
{
    if (&SetKordelCancelRequest)
        SetKordelCancelRequest(port, request);
}

void setApplicationHandle(int64_t handle)
{
    if (&SetApplicationHandle)
        SetApplicationHandle(handle);
}

void createMonitor(const std::string &section, int64_t host)
{
    if (!&CreateKordelMonitor)
        return;
    unsigned char text[256];
    base::putShortString(text, section);
    CreateKordelMonitor(text, host);
}

} // namespace shell::kordel
