#pragma once
// The installation of the card-setup tests: the real core and driver with
// one simulated standard Zemx card of two sub-boards (ports 1 and 2), and
// direct register calls through the core to look at the cards.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"

namespace cardtest {

inline void writeZemxInstallation()
{
    std::filesystem::create_directories(base::programDir() + "CONFIG");
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string key = "SOFTWARE\\ostrova\\qumadrv32wdm";
    machine.writeDword(key + "\\Startmessage", "inhibit", 1);
    machine.writeDword(key, "TimerFrequency", 25);
    machine.writeDword(key + "\\Simulation", "zemx", 1);
    machine.writeString(key + "\\Simulation", "ZemxCards", "S:0,1");
}

// One register call on port with the SETUP set's letter.
inline int64_t cardCall(int64_t port, int64_t ax, int64_t bx = 0, int64_t cx = 0)
{
    int64_t scratch = 0, p = port, s = 0, buffer = 0, data = 0, dx = 0, frame = 0, id = 0;
    uint8_t set = 'p';
    SWI(&scratch, &p, &s, &buffer, &data, &dx, &cx, &bx, &ax, &frame, &id, &set);
    return cx;
}

// Parameter n of the card itself (fetched from the card first).
inline int64_t cardWord(int port, int n)
{
    cardCall(port, 91 + 256);
    return cardCall(port, 90 + 256, n);
}

// Parameter n written and committed into the card.
inline void setCardWord(int port, int n, int64_t value)
{
    cardCall(port, 91 + 256);
    cardCall(port, 90, n, value);
    cardCall(port, 91);
}

} // namespace cardtest
