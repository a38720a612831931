#pragma once
// Fixtures of the end-to-end tests: the simulated network instrument as a
// child process, and the core library loaded as the host loads it, with
// the exports the tests call.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "outside/netsim/link.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace nettest {

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The network time-out of every request (the link reads it per request).
inline void setNetworkTimeoutMs(uint32_t ms)
{
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeDword(netsim::kSettingsKey, "TimeoutMs", ms);
}

// A call that must give up at once (a server gone, a port without a link)
// runs under a network time-out of kLongTimeoutMs: had it waited for the
// time-out it would take that long, while giving up at once stays below
// kAtOnceMs even on a loaded two-core machine.
inline constexpr uint32_t kLongTimeoutMs = 30000;
inline constexpr int64_t kAtOnceMs = 10000;

// Polls cond in 10 ms steps for at most limitMs.
template <typename F>
bool waitFor(F cond, int limitMs)
{
    const int64_t end = steadyMs() + limitMs;
    while (!cond()) {
        if (steadyMs() >= end)
            return false;
        pause(10);
    }
    return true;
}

// qumanetsim on a free loopback port; killed when the fixture ends.
class Server {
public:
    explicit Server(std::vector<std::string> extra = {})
    {
        static int serial = 0;
        portFile = base::programDir() + "netsim" + std::to_string(++serial) + ".port";
        std::filesystem::remove(portFile);
        std::vector<std::string> args = {"--port",        "0", "--port-file", portFile,
                                         "--with-parent", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = platform::startProcess(base::moduleDir() + "qumanetsim", args);
        if (pid < 0)
            return;
        waitFor([&] { return std::filesystem::exists(portFile); }, 10000);
        std::ifstream(portFile) >> port;
    }
    ~Server() { kill(); }
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGCONT);
            platform::terminateProcess(pid);
            platform::waitProcess(pid, 5000);
        }
        pid = -1;
    }
    // Stops the process and waits until it really stands (state T).
    void stop()
    {
        ::kill(pid, SIGSTOP);
        waitFor(
            [&] {
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string text((std::istreambuf_iterator<char>(stat)), {});
                const size_t close = text.rfind(')');
                return close != std::string::npos && close + 2 < text.size() &&
                       text[close + 2] == 'T';
            },
            2000);
    }
    bool running() const { return pid > 0 && port > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    int pid = -1;
    int port = 0;

private:
    std::string portFile;
};

inline std::vector<unsigned char> shortText(const std::string &s)
{
    std::vector<unsigned char> out(256, 0);
    out[0] = static_cast<unsigned char>(s.size());
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}

// Every line of today's (and any other) daily log of the instance.
inline std::string dailyLogs()
{
    std::string all;
    for (const auto &e : std::filesystem::directory_iterator(base::programDir() + "CONFIG")) {
        if (e.path().filename().string().rfind("LOG_", 0) != 0)
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

#define NET_BIND(name) name = reinterpret_cast<decltype(name)>(module->symbol(#name))

// The core library, loaded once per process (as the host keeps it).
struct Core {
    std::unique_ptr<platform::Module> module;
    void (*GetPortPointer)(int32_t, int32_t, uint16_t *) = nullptr;
    void (*EvaluatePortMapping)() = nullptr;
    void (*EvaluateNetworkConfiguration)() = nullptr;
    void (*LoadTCPNetDLLFunctions)(void *) = nullptr;
    void (*LoadTCPDllFunctions)(void *) = nullptr;
    void (*LoadTCPOrbaltDllFunctions)(void *) = nullptr;
    void (*SetPortTCPInfo)(int32_t, int32_t, const unsigned char *) = nullptr;
    void (*SetPortTCPOrbaltInfo)(int32_t, const unsigned char *, const unsigned char *,
                                 const unsigned char *) = nullptr;
    void (*GetPortTCPInfo)(int32_t, int32_t *, unsigned char *, int32_t) = nullptr;
    void (*GetPortTCPOrbaltInfo)(int32_t, unsigned char *, int32_t, unsigned char *, int32_t,
                                 unsigned char *, int32_t) = nullptr;
    bool (*GetTCPConnected)(int32_t, uint8_t *) = nullptr;
    void (*SetTCPConnected)(int32_t, bool, int32_t) = nullptr;
    void (*ConnectTCP)(int32_t) = nullptr;
    void (*DisconnectTCP)(int32_t) = nullptr;
    void (*UDPBroadcastSearch)() = nullptr;
    int32_t (*GetIPEntryFromList)(int32_t, char *) = nullptr;
    void (*CreateTCPServerList)() = nullptr;
    void (*ReadTCPServerList)(char *) = nullptr;
    void (*SavePortMapping)() = nullptr;
    void (*ConnectToOrbaltServer)(const unsigned char *) = nullptr;
    void (*OrbaltGetInstrumentsFromList)(char *, int32_t, const unsigned char *, int32_t, int32_t,
                                         int32_t, int32_t, int32_t) = nullptr;
    void (*OrbaltRegisterInstrument)(const unsigned char *, const unsigned char *,
                                     const unsigned char *, int32_t) = nullptr;
    void (*OrbaltDeregisterInstrument)(const unsigned char *, const unsigned char *,
                                       const unsigned char *, int32_t) = nullptr;
    int32_t (*GetOrbaltAnalysisResult)(const unsigned char *, const unsigned char *, int32_t,
                                       int32_t, int32_t) = nullptr;
    void (*SetDwellExternal)(int32_t, int32_t) = nullptr;
    int32_t (*GetDwellExternal)(int32_t) = nullptr;
    int32_t (*LoadTCPSpectrum)(int32_t) = nullptr;
    void (*SendTCPSpectrumRecord)(int32_t) = nullptr;
    int32_t (*ReceiveTCPSpectrumRecord)(int32_t) = nullptr;
    void (*ReceiveTCPPortRecord)(int32_t) = nullptr;
    void (*StartStopAcquisition)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*AcquisitionStatus)(int32_t, int32_t) = nullptr;
    void (*ClearSpectrum)(int32_t, int32_t) = nullptr;
    int32_t (*GetSpectrumLength)(int32_t, int32_t) = nullptr;
    int32_t (*GetChannel)(int32_t, int32_t, int32_t) = nullptr;
    int32_t *(*GetSpectrumAddress)(int32_t) = nullptr;
    double (*GetRealTime)(int32_t, int32_t) = nullptr;
    double (*GetLiveTime)(int32_t, int32_t) = nullptr;
    double (*GetDeadTime)(int32_t, int32_t) = nullptr;
    void (*PresetRealTime)(int32_t, int32_t, double, int32_t) = nullptr;
    double (*GetPresetTime)(int32_t, int32_t) = nullptr;
    void (*GetSerialNumber)(int32_t, int32_t, char *) = nullptr;
    double (*GetDeviceTemperature)(int32_t) = nullptr;
    void (*SetSpecTextWindow)(int32_t, int32_t, const char *) = nullptr;
    bool (*GetSpecTextWindow)(int32_t, int32_t *, char *) = nullptr;

    static Core &get()
    {
        static Core core;
        static bool loaded = core.load();
        (void)loaded;
        return core;
    }

    bool ready() const { return module && GetSpecTextWindow; }

private:
    bool load()
    {
        module = platform::Module::load("Qumaint32");
        if (!module)
            return false;
        NET_BIND(GetPortPointer);
        NET_BIND(EvaluatePortMapping);
        NET_BIND(EvaluateNetworkConfiguration);
        NET_BIND(LoadTCPNetDLLFunctions);
        NET_BIND(LoadTCPDllFunctions);
        NET_BIND(LoadTCPOrbaltDllFunctions);
        NET_BIND(SetPortTCPInfo);
        NET_BIND(SetPortTCPOrbaltInfo);
        NET_BIND(GetPortTCPInfo);
        NET_BIND(GetPortTCPOrbaltInfo);
        NET_BIND(GetTCPConnected);
        NET_BIND(SetTCPConnected);
        NET_BIND(ConnectTCP);
        NET_BIND(DisconnectTCP);
        NET_BIND(UDPBroadcastSearch);
        NET_BIND(GetIPEntryFromList);
        NET_BIND(CreateTCPServerList);
        NET_BIND(ReadTCPServerList);
        NET_BIND(SavePortMapping);
        NET_BIND(ConnectToOrbaltServer);
        NET_BIND(OrbaltGetInstrumentsFromList);
        NET_BIND(OrbaltRegisterInstrument);
        NET_BIND(OrbaltDeregisterInstrument);
        NET_BIND(GetOrbaltAnalysisResult);
        NET_BIND(SetDwellExternal);
        NET_BIND(GetDwellExternal);
        NET_BIND(LoadTCPSpectrum);
        NET_BIND(SendTCPSpectrumRecord);
        NET_BIND(ReceiveTCPSpectrumRecord);
        NET_BIND(ReceiveTCPPortRecord);
        NET_BIND(StartStopAcquisition);
        NET_BIND(AcquisitionStatus);
        NET_BIND(ClearSpectrum);
        NET_BIND(GetSpectrumLength);
        NET_BIND(GetChannel);
        NET_BIND(GetSpectrumAddress);
        NET_BIND(GetRealTime);
        NET_BIND(GetLiveTime);
        NET_BIND(GetDeadTime);
        NET_BIND(PresetRealTime);
        NET_BIND(GetPresetTime);
        NET_BIND(GetSerialNumber);
        NET_BIND(GetDeviceTemperature);
        NET_BIND(SetSpecTextWindow);
        NET_BIND(GetSpecTextWindow);
        return true;
    }
};

#undef NET_BIND

// A network library loaded by name from the module folder, as the host does,
// and handed to the core; kept for the life of the process.
inline platform::Module *loadLibrary(const std::string &name, void (*bind)(void *))
{
    static std::vector<std::unique_ptr<platform::Module>> kept;
    auto module = platform::Module::load(name);
    if (!module)
        return nullptr;
    bind(module.get());
    kept.push_back(std::move(module));
    return kept.back().get();
}

} // namespace nettest
