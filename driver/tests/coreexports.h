#pragma once
// The core library loaded as a host loads it, with the acquisition exports
// the driver's process tests use.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace drvtest {

// An installation of two ports for the core to start the driver on: a
// simulated port-I/O card (type I) at port 1 counting 20000 events a second
// while it runs, and a simulated instrument of type M at port 2.
inline void writePortioInstallation()
{
    const std::string config = base::programDir() + "CONFIG";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary) << "P=1,I\r\nP=2,M\r\nR=1\r\nT=2\r\n";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string key = "SOFTWARE\\ostrova\\qumadrv32wdm";
    machine.writeDword(key + "\\Startmessage", "inhibit", 1);
    machine.writeDword(key, "TimerFrequency", 25);
    machine.writeDword(key + "\\Simulation", "portio", 1);
    machine.writeString(key + "\\Simulation", "Rate", "20000");
    machine.writeString(key + "\\Simulation", "DeadTimeUs", "10");
}

struct CoreExports {
    std::unique_ptr<platform::Module> module;
    decltype(&::GetCardType) GetCardType = nullptr;
    decltype(&::StartStopAcquisition) StartStopAcquisition = nullptr;
    decltype(&::AcquisitionStatus) AcquisitionStatus = nullptr;
    decltype(&::GetChannel) GetChannel = nullptr;
    decltype(&::GetSpectrumLength) GetSpectrumLength = nullptr;
    decltype(&::GetRealTime) GetRealTime = nullptr;
    decltype(&::GetLiveTime) GetLiveTime = nullptr;
    decltype(&::ClearSpectrum) ClearSpectrum = nullptr;

    bool load()
    {
        module = platform::Module::load("Qumaint32");
        if (!module)
            return false;
        GetCardType = QUMA_ENTRY(*module, GetCardType);
        StartStopAcquisition = QUMA_ENTRY(*module, StartStopAcquisition);
        AcquisitionStatus = QUMA_ENTRY(*module, AcquisitionStatus);
        GetChannel = QUMA_ENTRY(*module, GetChannel);
        GetSpectrumLength = QUMA_ENTRY(*module, GetSpectrumLength);
        GetRealTime = QUMA_ENTRY(*module, GetRealTime);
        GetLiveTime = QUMA_ENTRY(*module, GetLiveTime);
        ClearSpectrum = QUMA_ENTRY(*module, ClearSpectrum);
        return GetCardType && StartStopAcquisition && AcquisitionStatus && GetChannel &&
               GetSpectrumLength && GetRealTime && GetLiveTime && ClearSpectrum;
    }
    int64_t total(int port)
    {
        int64_t sum = 0;
        for (int32_t ch = 0; ch < GetSpectrumLength(port, 0); ++ch)
            sum += GetChannel(port, 0, ch);
        return sum;
    }
};

} // namespace drvtest
