// The entries of the interpreter library. Each catches everything and answers
// as its contract says; no exception crosses an entry.
#include "include/Korddll32.h"

#include <algorithm>
#include <cstring>

#include "base/export.h"
#include "base/guard.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "interpreter/commandserver.h"
#include "interpreter/datainput.h"
#include "interpreter/eberline.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/host.h"
#include "interpreter/monitor.h"
#include "interpreter/recordfile.h"

namespace kordel {
namespace {

int64_t g_applicationHandle = 0;
int64_t g_hostWindow = 0;

std::string shortText(const unsigned char *s)
{
    return s ? base::getShortString(s) : std::string();
}

// Variable writes through a handle: -1 and -2 are the sinks of direct
// commands (procedure-message ring, DDE item Result); other negative
// handles are no file.
int32_t writeThroughHandle(int32_t handle, const std::string &value, const std::string &format,
                           const std::string &name)
{
    if (handle == -1) {
        const std::string m = name + "=" + value;
        SetProcMessage(m.c_str(), 2);
        return 1;
    }
    if (handle == -2) {
        std::string &r = ddeItems().result;
        if (!r.empty())
            r += ' ';
        r += value;
        return 1;
    }
    if (handle < 0)
        return records::kNotFound;
    return records::addSearchAndWriteValue(handle, value, format, name);
}

// Library start: the queue handed to the core library.
// The start trace waits for the host's first call (CreateKordelMonitor): a
// trace at load would open the message bus before the host has set its
// instance and runtime folder.
struct LibraryStart {
    LibraryStart()
    {
        try {
            RegisterAppendCommandLine(&AppendCommandLine);
        } catch (...) {
        }
    }
    ~LibraryStart()
    {
        try {
            RegisterAppendCommandLine(nullptr);
            stopLoopThread();
        } catch (...) {
        }
    }
} g_start;

} // namespace
} // namespace kordel

using namespace kordel;

QUMA_EXPORT void AppendCommandLine(const char *text)
{
    base::guarded([&] {
        if (text)
            appendCommandLine(std::string_view(text, ::strnlen(text, 4096)));
    });
}

QUMA_EXPORT int32_t GetInputBusy(void) { return datainput::inputBusy() ? 1 : 0; }

QUMA_EXPORT int32_t GetINFHandleOfActualBatch(int32_t port)
{
    return base::guarded<int32_t>(-1, [&]() -> int32_t {
        if (port < 0 || port >= kPorts)
            return -1;
        const KordelTask *t = innermostTask(port);
        return t ? t->InfHandle : -1;
    });
}

QUMA_EXPORT int32_t AddSearchAndWriteValue(int32_t handle, const unsigned char *value,
                                           const unsigned char *format, const unsigned char *name)
{
    return base::guarded<int32_t>(records::kNotFound, [&]() -> int32_t {
        return writeThroughHandle(handle, shortText(value), shortText(format), shortText(name));
    });
}

QUMA_EXPORT void SetApplicationHandle(int64_t handle) { g_applicationHandle = handle; }

QUMA_EXPORT void CallTimer(void)
{
    base::guarded([&] {
        serveCommandServer();
        callTimer();
    });
}

QUMA_EXPORT int32_t GetKordelIdle(void)
{
    return base::guarded<int32_t>(
        0, [&]() -> int32_t { return idle() && commandServerSettled() ? 1 : 0; });
}

QUMA_EXPORT void SetKordelWakeHandler(void (*handler)(void)) { setWakeHandler(handler); }

QUMA_EXPORT void TerminateKordel(void)
{
    base::guarded([&] {
        stopCommandServer();
        terminateKordel();
        monitor::destroyMonitor();
    });
}

QUMA_EXPORT int32_t GetKordelCancelRequest(int32_t port)
{
    return base::guarded<int32_t>(0, [&]() -> int32_t { return cancelRequest(port); });
}

QUMA_EXPORT void SetKordelCancelRequest(int32_t port, int32_t request)
{
    base::guarded([&] { setCancelRequest(port, request); });
}

QUMA_EXPORT void CreateKordelMonitor(const unsigned char *section, int64_t host)
{
    base::guarded([&] {
        g_hostWindow = host;
        setHostWindow(host);
        static bool traced = false;
        if (!traced) {
            traced = true;
            trace("KORDDLL init done");
            writeLog("KORD", loadEberlineDriver() ? "Eberline DLL \"DR34832.DLL\" loaded"
                                                  : "Eberline DLL \"DR34832.DLL\" loading failed");
        }
        configDirectory();
        programDirectory();
        restartAfterTerminate();
        monitor::createMonitor(section ? base::getShortString(section) : std::string());
        startLoopThread();
        startCommandServer();
    });
}

QUMA_EXPORT int32_t SearchAndReadValue(int32_t handle, unsigned char *dest, int32_t maxLen,
                                       const unsigned char *name)
{
    return base::guarded<int32_t>(records::kNotFound, [&]() -> int32_t {
        const size_t cap = static_cast<size_t>(std::clamp(maxLen, 0, 255));
        std::string value;
        const int32_t kind = handle < 0
                                 ? records::kNotFound
                                 : records::searchAndReadValue(handle, shortText(name), value, cap);
        if (dest)
            base::putShortString(dest, cap, value);
        return kind;
    });
}

QUMA_EXPORT int32_t SearchAndReadLine(int32_t handle, unsigned char *dest, int32_t maxLen,
                                      const unsigned char *name)
{
    return base::guarded<int32_t>(records::kNotFound, [&]() -> int32_t {
        const size_t cap = static_cast<size_t>(std::clamp(maxLen, 0, 255));
        std::string line;
        const int32_t n = handle < 0
                              ? records::kNotFound
                              : records::searchAndReadLine(handle, shortText(name), line, cap);
        if (dest)
            base::putShortString(dest, cap, line);
        return n;
    });
}

QUMA_EXPORT int32_t GetNumberOfTasks(void) { return numberOfTasks(); }

QUMA_EXPORT void HideKordelMonitor(void) { setMonitorWanted(false); }

QUMA_EXPORT void ShowKordelMonitor(void) { setMonitorWanted(true); }

QUMA_EXPORT void TerminateAllLoopTasks(void) { requestDeleteAllLoopTasks(); }

QUMA_EXPORT void TerminateAllTasks(void) { requestTerminateAll(); }
