#pragma once
// The core library's exports that the network-instrument libraries call
// back (they are loaded into the host that holds the core and link it by
// import), and small helpers around them.
#include <cstdint>
#include <string>

#include "include/Qumaint32.h"
#include "include/qumalimits.h"

namespace netsim {

inline constexpr int kMaxPort = limits::kPorts;

// The network address and instrument port (NetIndex) of a host port.
struct PortAddress {
    std::string address;
    int32_t netIndex = 0;
};
PortAddress portAddress(int32_t port);
// Writes one line to the host's daily log.
void logEvent(const std::string &subject, const std::string &event);

} // namespace netsim
