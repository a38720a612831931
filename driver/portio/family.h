#pragma once
// The family of the analyser cards on the I/O ports (card types A, T, I):
// detection, card initialisation, the acquisition modes with their start,
// stop and service routines, the event drain and the timer update. The
// analogue settings reach the cards through the register access it
// installs for driver/serial/analog.
#include "driver/family.h"

namespace drv::portio {

class PortIoFamily final : public Family {
public:
    std::string_view name() const override { return "portio"; }
    bool probePosition(Driver &d, int position) override;
    void setDefaults(Driver &d, DrvPortRecord &p) override;
    void initCard(Driver &d, DrvPortRecord &p) override;
    void openLinks(Driver &d) override;
    std::span<const FamilyRow> rows() const override;
    bool modeChange(Driver &d, DrvPortRecord &p) override;
    void dwellCommand(Driver &d, DrvPortRecord &p, bool start) override;
    int sampleIntervalMs(const DrvPortRecord &p) const override;
    void sampleCounters(Driver &d, DrvPortRecord &p) override;
    bool updateTimes(Driver &d, DrvPortRecord &p) override;
    bool pollEveryTick(const DrvPortRecord &p) const override;
    bool drainEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events) override;
};

PortIoFamily &portIoFamily();

} // namespace drv::portio
