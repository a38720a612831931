#pragma once
// Helpers of the driver tests: a driver built from a QUMAINIT.TXT and
// machine settings written for the test, on a fake clock, without timer
// thread, and a register block to call it with.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "driver/driver.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace drvtest {

inline std::string configDir()
{
    std::string dir = base::programDir() + "CONFIG";
    std::filesystem::create_directories(dir);
    return dir;
}

inline platform::Registry machine()
{
    return platform::Registry(platform::Registry::Hive::LocalMachine);
}

inline const char *kKey = "SOFTWARE\\ostrova\\qumadrv32wdm";

inline std::string key(const std::string &section)
{
    return section.empty() ? std::string(kKey) : std::string(kKey) + "\\" + section;
}

// Writes CONFIG/QUMAINIT.TXT (CR LF lines as the system writes them).
inline void writeInit(const std::string &text)
{
    std::ofstream out(configDir() + "/QUMAINIT.TXT", std::ios::binary | std::ios::trunc);
    out << text;
}

// Starts every test from an installation without definitions or settings,
// and without what an earlier test's simulated instruments kept of their own
// ("Sim*.txt").
inline void resetInstallation()
{
    std::filesystem::remove(configDir() + "/QUMAINIT.TXT");
    std::filesystem::remove(configDir() + "/machine.ini");
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(configDir(), ec))
        if (e.path().filename().string().rfind("Sim", 0) == 0)
            std::filesystem::remove(e.path(), ec);
    machine().writeDword(key("Startmessage"), "inhibit", 1);
    platform::headlessUi().clearLog();
}

// The register slots of one call.
struct Regs {
    int64_t scratch = 0, P = 0, S = 0, buffer = 0, data = 0, dx = 0, cx = 0, bx = 0, ax = 0,
            frame = 0, commandId = 0;
    uint8_t bufferSize = 0;

    drv::SwiRegs block()
    {
        return {&scratch, &P,  &S,  &buffer, &data,      &dx,
                &cx,      &bx, &ax, &frame,  &commandId, &bufferSize};
    }
};

inline int64_t word(int fn, int sub) { return swi::word(fn, sub); }

// A test driver on a fake clock; the fixture owns both.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { resetInstallation(); }
    void TearDown() override
    {
        if (driver)
            driver->shutdown();
        drv::setProcessDriver(nullptr);
        driver.reset();
    }

    // Builds and starts the driver from the given definitions.
    drv::Driver &startDriver(const std::string &init)
    {
        if (!init.empty())
            writeInit(init);
        driver = std::make_unique<drv::Driver>(drv::Driver::Options{.startTimer = false});
        drv::setProcessDriver(driver.get());
        driver->start();
        return *driver;
    }

    Regs call(int64_t ax, int64_t P, int64_t S, int64_t bx = 0, int64_t cx = 0, int64_t dx = 0)
    {
        Regs r;
        r.ax = ax;
        r.P = P;
        r.S = S;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        driver->swi(r.block());
        return r;
    }

    // Moves the fake clock by ms and runs the ticks that the timer would run.
    void runFor(int64_t ms, int64_t tickMs = 100)
    {
        for (int64_t t = 0; t < ms; t += tickMs) {
            clock->advanceMs(tickMs);
            driver->serveNextPort();
        }
    }

    // Moves the fake clock on by one tick of 100 ms with the counters read
    // on the way at the interval the driver asks for, as its timer thread
    // reads them between ticks; the caller serves the tick.
    void sampleUntilTick()
    {
        int64_t at = 0;
        for (int interval = driver->sampleCounters(); interval > 0 && at + interval < 100;
             interval = driver->sampleCounters()) {
            clock->advanceMs(interval);
            at += interval;
        }
        clock->advanceMs(100 - at);
    }

    platform::ScopedFakeClock clock;
    std::unique_ptr<drv::Driver> driver;
};

// Whole files, byte for byte.
inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace drvtest
