#pragma once
// The simulated network instrument: a few analyser ports whose spectra fill
// from the pulse-height generator while they acquire, shaped by the high
// voltage, coarse gain and discriminators of their card type, with real, live
// and dead time, presets and the register answers of the gate commands; plus the
// server list, address and instrument-server (Orbalt) answers. One request
// frame in, one reply frame out; thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/sim/phagen.h"
#include "outside/netsim/protocol.h"

namespace netsim {

struct InstrumentSettings {
    std::string name = "NETSIM";
    std::string address = "127.0.0.1:5123"; // as the clients reach it
    int ports = 2;
    int length = 1024;
    double rateCps = 2000;
    std::string nuclides = "Cs137,Co60";
    // Instrument-server answers: the channel list every instrument offers
    // ("|<channel>:<kind>" parts) and the group text, to which each
    // instrument adds its port number ("Group 1").
    std::string channels = "|PHA Spectrum:spectrum|MPHA Spectrum:spectrum"
                           "|Live Spectrum:nativespectrum|Dose Rate:doserate";
    std::string group = "Group";
    std::function<int64_t()> clockMs; // monotonic ms; nowMs() when empty
};

class Instrument {
public:
    explicit Instrument(InstrumentSettings settings);
    ~Instrument();

    Frame handle(const Frame &request);

    const InstrumentSettings &settings() const { return cfg; }
    // The hardware address the instrument answers with.
    std::string hardwareAddress() const;

private:
    struct Port;
    struct Registration {
        std::string server;
        std::vector<std::string> channels;
        int32_t port = 0;
    };

    Port *portFor(const Frame &request);
    int64_t now() const;
    void advance(Port &port, int64_t nowMs);
    void command(Port &port, Frame &reply);
    bool analogue(Port &port, int64_t ax, int64_t bx, int64_t cx, int64_t &outCx);
    void commandAll(int64_t ax, int64_t bx);
    Frame registration(const Frame &request);
    bool offers(const std::string &channel) const;
    std::string groupOf(int index) const;

    InstrumentSettings cfg;
    std::mutex lock;
    std::vector<std::unique_ptr<Port>> ports;
    std::map<std::string, Registration> registered; // by instrument name
};

} // namespace netsim
