#pragma once
// The active port of this process and the port-type bytes that next and
// previous follow, with the small port and spectrum questions of the
// programs (services, availability, fast and slow counts).
#include <cstdint>

namespace core {

void setActualPort(int32_t port);
int32_t actualPort();
// The port-type byte of a port 0..64; 0 is skipped by next and previous.
void setPortType(int port, uint8_t kind);
uint8_t portType(int port);
int32_t nextPort();
int32_t previousPort();

// The port's record marks it as a network port.
bool isNetworkPort(int port);

} // namespace core
