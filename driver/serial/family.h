#pragma once
// The serial family: Jostrel (E), Trovenik (F), Velkrin (N), Quelta (i),
// Pelkaro (R) and the Halvexor probe (S).
#include "driver/family.h"

namespace drv::serial {

class SerialFamily final : public Family {
public:
    // Installs the family's parameter commands for the analogue settings.
    SerialFamily();
    std::string_view name() const override { return "serial"; }

    int32_t prepareSpectrum(Driver &d, DrvPortRecord &p) override;
    void afterAllocation(Driver &d, DrvPortRecord &p) override;
    void openLinks(Driver &d) override;
    void shutdownPort(Driver &d, DrvPortRecord &p) override;

    bool preDispatch(Call &c) override;
    void pumpInput(Driver &d, DrvPortRecord &p) override;
    std::span<const FamilyRow> rows() const override;

    void converterOn(Driver &d, DrvPortRecord &p) override;
    void startInstrument(Driver &d, DrvPortRecord &p) override;
    void stopInstrument(Driver &d, DrvPortRecord &p) override;
    void refreshRunning(Driver &d, DrvPortRecord &p) override;
    void tellTimePreset(Driver &d, DrvPortRecord &p, int kind, int64_t seconds) override;
    void clearInstrument(Driver &d, DrvPortRecord &p, DrvSpecRecord &s) override;
    bool modeChange(Driver &d, DrvPortRecord &p) override;
    void tellDwell(Driver &d, DrvPortRecord &p) override;

    bool updateTimes(Driver &d, DrvPortRecord &p) override;
    void tick(Driver &d, DrvPortRecord &p) override;
    bool drainEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events) override;
    bool ringByte16(Driver &d, DrvPortRecord &p, int &byte) override;
};

SerialFamily &serialFamily();

} // namespace drv::serial
