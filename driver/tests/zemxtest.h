#pragma once
// Fixture of the Zemx tests: a driver on a fake clock whose card bus holds
// simulated cards chosen by the test.
#include <memory>
#include <vector>

#include "driver/sim/zemxcard.h"
#include "driver/tests/drvtest.h"
#include "driver/zemx/zemx.h"

namespace zemxtest {

using drv::sim::SimZemxBus;
using drv::sim::SimZemxCard;
using drv::sim::SimZemxCardConfig;

inline SimZemxCardConfig card(char model, std::vector<int> subs, std::vector<uint64_t> serials = {})
{
    SimZemxCardConfig c;
    c.model = model;
    c.subBoards = std::move(subs);
    for (size_t i = 0; i < serials.size() && i < c.subBoards.size(); ++i)
        c.serials[static_cast<size_t>(c.subBoards[i])] = serials[i];
    return c;
}

class ZemxTest : public drvtest::DriverTest {
protected:
    void TearDown() override
    {
        drvtest::DriverTest::TearDown();
        drv::zemx::setBus(nullptr);
        bus.reset();
    }

    drv::Driver &startCards(std::vector<SimZemxCardConfig> cards, const std::string &init = "")
    {
        bus = std::make_unique<SimZemxBus>(std::move(cards));
        drv::zemx::setBus(bus.get());
        return startDriver(init);
    }

    drv::DrvPortRecord &port(int n) { return *driver->port(n); }
    drv::zemx::ZemxPort &zport(int n) { return *drv::zemx::zemxPort(port(n)); }
    SimZemxCard &simCard(int i = 0) { return bus->card(i); }

    // Real-time block words of sub-board s on the simulated card.
    uint32_t a(int s, int k, int cardIndex = 0)
    {
        return simCard(cardIndex).peek('X', static_cast<uint32_t>(16 * s + k));
    }
    uint32_t b(int s, int k, int cardIndex = 0)
    {
        return simCard(cardIndex).peek('X', static_cast<uint32_t>(16 * s + 64 + k));
    }

    std::unique_ptr<SimZemxBus> bus;
};

} // namespace zemxtest
