// Simulated instruments that the machine settings ask for.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/registry.h"
#include "serial/ports.h"
#include "serial/sim/simulated.h"

namespace comm::sim {

namespace {

std::mutex gConfiguredLock;
std::vector<std::unique_ptr<Instrument>> gConfigured;

} // namespace

void startConfigured()
{
    std::lock_guard<std::mutex> g(gConfiguredLock);
    if (!gConfigured.empty())
        return;
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string key = "SOFTWARE\\ostrova\\Qumacomm32\\Simulation";
    for (const std::string &name : machine.valueNames(key)) {
        if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0))
            continue;
        const int port = std::atoi(name.c_str() + 3);
        Kind kind;
        const std::optional<std::string> value = machine.readString(key, name);
        if (port < 1 || port > kPorts || !value || !kindOf(*value, kind))
            continue;
        auto inst = std::make_unique<Instrument>(kind);
        if (!inst->ok())
            continue;
        setDevicePath(port, inst->devicePath());
        gConfigured.push_back(std::move(inst));
    }
}

void stopConfigured()
{
    std::lock_guard<std::mutex> g(gConfiguredLock);
    gConfigured.clear();
}

} // namespace comm::sim
