#include "driver/zemx/zemxbus.h"

#include <mutex>

#include "driver/sim/simswitch.h"
#include "driver/sim/zemxcard.h"
#include "driver/zemx/zemx.h"

namespace drv::zemx {

namespace {

// No kernel driver for the cards exists on this platform: without the
// simulated cards the bus has no device interface.
class NoCards final : public ZemxBus {
public:
    int interfaceCount() override { return 0; }
    int open(int) override { return -1; }
    bool control(int, uint32_t, const void *, size_t, void *, size_t) override { return false; }
};

std::mutex gMutex;
ZemxBus *gInstalled = nullptr;
std::unique_ptr<ZemxBus> gOwn;

} // namespace

ZemxBus &bus()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInstalled)
        return *gInstalled;
    if (!gOwn) {
        if (sim::simulated("zemx"))
            gOwn = std::make_unique<sim::SimZemxBus>(sim::zemxCardsFromSettings());
        else
            gOwn = std::make_unique<NoCards>();
    }
    return *gOwn;
}

void setBus(ZemxBus *b)
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gInstalled = b;
        gOwn.reset();
    }
    resetDetection();
}

} // namespace drv::zemx
