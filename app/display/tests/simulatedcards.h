#pragma once
// The installation of the display tests: three simulated cards (ports 1..3)
// whose generator draws Cs-137 at 0.4 keV per channel (661.657 keV: channel
// 1654), and the application; the driver's ports become the core's as the
// main program does at start.
#include <QApplication>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"

namespace displaytest {

class SimulatedCards : public ::testing::Environment {
public:
    explicit SimulatedCards(char *programName) : name_(programName) {}
    void SetUp() override
    {
        const std::string config = base::programDir() + "CONFIG";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(base::programDir() + "NUCDATA");
        std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary) << "R=3\r\nT=3\r\n";
        platform::Registry machine(platform::Registry::Hive::LocalMachine);
        const std::string key = "SOFTWARE\\ostrova\\qumadrv32wdm";
        machine.writeDword(key + "\\Startmessage", "inhibit", 1);
        machine.writeDword(key, "TimerFrequency", 25);
        machine.writeDword(key + "\\Simulation", "zemx", 1);
        machine.writeString(key + "\\Simulation", "ZemxCards", "S:0,1;P:0");
        machine.writeString(key + "\\Simulation", "Rate", "40000");
        machine.writeString(key + "\\Simulation", "Nuclides", "Cs137");
        machine.writeString(key + "\\Simulation", "DeadTimeUs", "2");
        static int argc = 1;
        static char *argv[] = {name_, nullptr};
        app = new QApplication(argc, argv);
        uint16_t ports = 0;
        GetPortPointer(1, 1, &ports);
    }
    QApplication *app = nullptr;

private:
    char *name_;
};

} // namespace displaytest
