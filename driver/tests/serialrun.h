#pragma once
// A simulated serial instrument on port 3 that follows the fixture's fake
// clock, and what a run of the port left: the serial family's rate tests.
#include <cstdint>
#include <string>

#include "driver/sim/serial_instrument.h"
#include "driver/tests/drvtest.h"

namespace drvtest {

class SerialRunTest : public DriverTest {
protected:
    static constexpr int kRunPort = 3;

    void TearDown() override
    {
        DriverTest::TearDown();
        drv::sim::removeSerialInstruments();
    }

    // An instrument of card type `type` on COM3 for port 3 (a new driver),
    // on a line of baudCode x 100 baud, whose every event lies in the one
    // line of a Cs-137 source, at `rate` counts/s.
    drv::sim::SerialInstrument &startInstrument(char type, double rate, int baudCode,
                                                uint64_t seed)
    {
        if (driver) {
            driver->shutdown();
            drv::setProcessDriver(nullptr);
            driver.reset();
        }
        drv::sim::removeSerialInstruments();
        drv::sim::GeneratorSettings g =
            drv::sim::instrumentSettings(type, drv::sim::instrumentChannels(type), seed);
        g.rateCps = rate;
        g.lines = drv::sim::parseNuclides("Cs137");
        g.peakFraction = 1;
        g.backgroundFraction = 0;
        drv::sim::SerialInstrument &sim = drv::sim::addSerialInstrument("COM3", type, g);
        sim.followProcessClock();
        startDriver(std::string("P=3,") + type + ",3," + std::to_string(baudCode) + "\r\nT=3\r\n");
        return sim;
    }

    struct Run {
        double real = 0, live = 0, counts = 0; // seconds, seconds, the spectrum's sum
        int64_t lost = 0, taken = 0;           // events, as command 104.0 answers them
    };

    Run read()
    {
        Run r;
        r.real = static_cast<double>(call(39, kRunPort, 0).cx) / 1e6;
        r.live = static_cast<double>(call(40, kRunPort, 0).cx) / 1e6;
        const drv::DrvSpecRecord &s = *driver->port(kRunPort)->Spectrum;
        for (int c = 0; c < s.Length; ++c)
            r.counts += static_cast<double>(s.Data[c] & 0xFFFFFF);
        const Regs loss = call(word(104, 0), kRunPort, 0);
        r.lost = loss.cx;
        r.taken = loss.dx;
        return r;
    }
};

} // namespace drvtest
