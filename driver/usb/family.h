#pragma once
// The USB spectrometer family's entry in the driver's family list (card type
// 'l'): instruments behind the USB bulk interface.
#include "driver/family.h"

namespace drv::usb {

class UsbFamily final : public Family {
public:
    std::string_view name() const override { return "usb"; }
    int detect(Driver &, InitConfig &) override;
    void setDefaults(Driver &, DrvPortRecord &) override;
    std::string configLine(const Driver &, const DrvPortRecord &) const override;
    int32_t prepareSpectrum(Driver &, DrvPortRecord &) override;
    void openLinks(Driver &) override;
    void firstCommand(Driver &) override;
    void shutdownPort(Driver &, DrvPortRecord &) override;
    bool preDispatch(Call &) override;
    void startInstrument(Driver &, DrvPortRecord &) override;
    void stopInstrument(Driver &, DrvPortRecord &) override;
    bool armTimePreset(Driver &, DrvPortRecord &, int kind, int64_t ticks) override;
    void clearInstrument(Driver &, DrvPortRecord &, DrvSpecRecord &) override;
    void tickCheck(Driver &, DrvPortRecord &) override;
    bool updateTimes(Driver &, DrvPortRecord &p) override;
};

UsbFamily &usbFamily();

} // namespace drv::usb
