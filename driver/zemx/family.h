#pragma once
// The Zemx family's entry in the driver's family list.
#include "driver/family.h"

namespace drv::zemx {

class ZemxFamily final : public Family {
public:
    std::string_view name() const override { return "zemx"; }
    int detect(Driver &d, InitConfig &init) override;
    void setDefaults(Driver &d, DrvPortRecord &p) override;
    void initCard(Driver &d, DrvPortRecord &p) override;
    std::string configLine(const Driver &d, const DrvPortRecord &p) const override;
    int32_t prepareSpectrum(Driver &d, DrvPortRecord &p) override;
    void afterAllocation(Driver &d, DrvPortRecord &p) override;
    void shutdownPort(Driver &d, DrvPortRecord &p) override;
    bool preDispatch(Call &call) override;
    std::span<const FamilyRow> rows() const override;
    std::span<const FamilyRow> driverRows() const override;
    void startInstrument(Driver &d, DrvPortRecord &p) override;
    void stopInstrument(Driver &d, DrvPortRecord &p) override;
    void refreshRunning(Driver &d, DrvPortRecord &p) override;
    bool armTimePreset(Driver &d, DrvPortRecord &p, int kind, int64_t ticks) override;
    void clearCard(Driver &d, DrvPortRecord &p, int sub, bool withTimes) override;
    void tick(Driver &d, DrvPortRecord &p) override;
    void tickDue(Driver &d, DrvPortRecord &p) override;
    bool updateTimes(Driver &d, DrvPortRecord &p) override;
    bool flashCommand16(Driver &d, DrvPortRecord &p, int fn) override;
};

} // namespace drv::zemx
