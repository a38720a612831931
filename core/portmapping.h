#pragma once
// "PortMapping.txt" in the configuration directory fixes which device lands
// on which logical port. One line per port, CR LF ended:
//   "p=<port>,sn=<serial>"   the local device with that serial number
//   "p=<port>,MAC=<address>" a network instrument by its hardware address
//   "p=<port>,IP=<address>"  a network instrument by its network address
#include <functional>
#include <string>
#include <vector>

namespace core {

// Full name of the port mapping file.
std::string portMappingFile();

// Writes the file: one line for every port 1..64 that has a device.
void savePortMapping();
// Writes the file with the device of port portAt[n - 1] on position n (the
// order the configuration map chose), through a temporary file; false when
// the file could not be written (the old one is kept).
bool writePortMapping(const std::vector<int> &portAt);

// Re-orders the port mapping from the file and the devices the driver
// reported (driverPortCount(), gate.h): each device goes to the port that
// names its serial number; devices the file does not name follow the highest
// named port.
void evaluatePortMapping();

// Connects every port with a network address that is not connected yet.
void evaluateNetworkConfiguration();

// Where the serial number of a device port comes from (GetSerialNumber by
// default). Tests install a fake device list; an empty function restores
// the default.
using SerialNumberSource = std::function<std::string(int port)>;
void setSerialNumberSource(SerialNumberSource source);

} // namespace core
