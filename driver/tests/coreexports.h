#pragma once
// The core library loaded as a host loads it, with the acquisition exports
// the driver's process tests use.
#include <cstdint>
#include <memory>

#include "platform/module.h"

namespace drvtest {

struct CoreExports {
    std::unique_ptr<platform::Module> module;
    char (*GetCardType)(int32_t, int32_t) = nullptr;
    void (*StartStopAcquisition)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*AcquisitionStatus)(int32_t, int32_t) = nullptr;
    int32_t (*GetChannel)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*GetSpectrumLength)(int32_t, int32_t) = nullptr;
    double (*GetRealTime)(int32_t, int32_t) = nullptr;
    double (*GetLiveTime)(int32_t, int32_t) = nullptr;
    void (*ClearSpectrum)(int32_t, int32_t) = nullptr;

    bool load()
    {
        module = platform::Module::load("Qumaint32");
        if (!module)
            return false;
        GetCardType = module->function<decltype(GetCardType)>("GetCardType");
        StartStopAcquisition = module->function<decltype(StartStopAcquisition)>("StartStopAcquisition");
        AcquisitionStatus = module->function<decltype(AcquisitionStatus)>("AcquisitionStatus");
        GetChannel = module->function<decltype(GetChannel)>("GetChannel");
        GetSpectrumLength = module->function<decltype(GetSpectrumLength)>("GetSpectrumLength");
        GetRealTime = module->function<decltype(GetRealTime)>("GetRealTime");
        GetLiveTime = module->function<decltype(GetLiveTime)>("GetLiveTime");
        ClearSpectrum = module->function<decltype(ClearSpectrum)>("ClearSpectrum");
        return GetCardType && StartStopAcquisition && AcquisitionStatus && GetChannel && GetSpectrumLength && GetRealTime &&
               GetLiveTime && ClearSpectrum;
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
