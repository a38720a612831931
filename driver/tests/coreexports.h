#pragma once
// The core library loaded as a host loads it, with the acquisition exports
// the driver's process tests use.
#include <cstdint>
#include <memory>

#include "include/Qumaint32.h"
#include "platform/module.h"

namespace drvtest {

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
