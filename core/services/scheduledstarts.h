#pragma once
// Scheduled acquisition starts of the ports 1..64: a start date-time that
// the housekeeping fires once on a port with a device; a network port's
// schedule is also kept by its instrument.
#include <string>
#include <string_view>

namespace core {

void setAcquisitionDate(int port, std::string_view text);
// The scheduled start's text ("00.00.0000 00:00:00" for none); true while
// one is pending.
bool acquisitionDate(int port, std::string &text);
// The housekeeping's step: starts the acquisitions whose time has come.
void startScheduledAcquisitions();

} // namespace core
