#include "driver/zemx/zemxbus.h"

#include <mutex>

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
    if (gOwn)
        return *gOwn;
    static NoCards none;
    return none;
}

bool hasBus()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gInstalled || gOwn;
}

void setOwnBus(std::unique_ptr<ZemxBus> b)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gOwn = b ? std::move(b) : std::make_unique<NoCards>();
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
