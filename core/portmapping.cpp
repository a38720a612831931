// Saving and evaluating the port mapping file.
#include "core/portmapping.h"

#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/log.h"
#include "core/peers.h"
#include "core/records.h"
#include "core/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace core {
namespace {

SerialNumberSource &serialSource()
{
    static SerialNumberSource source;
    return source;
}

std::string serialNumber(int port)
{
    if (serialSource())
        return serialSource()(port);
    char text[256] = {};
    GetSerialNumber(port, port, text);
    text[255] = 0;
    return text;
}

using base::trim;
using base::upper;

void setTcpInfo(int port, int netIndex, const std::string &address)
{
    unsigned char text[256];
    base::putShortString(text, address);
    SetPortTCPInfo(port, netIndex, text);
}

// Port number of a "P=<n>," line; 0 for anything but 1..64.
int parsePort(std::string_view text)
{
    int value = 0;
    if (text.empty() || text.size() > 3)
        return 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return validPort(value) ? value : 0;
}

} // namespace

void setSerialNumberSource(SerialNumberSource source) { serialSource() = std::move(source); }

std::string portMappingFile()
{
    const std::string name = configDir() + "/PortMapping.txt";
    return base::findCaseInsensitive(name).value_or(name);
}

void savePortMapping()
{
    std::vector<int> identity(kMaxPort);
    for (int n = 1; n <= kMaxPort; ++n)
        identity[n - 1] = n;
    writePortMapping(identity);
}

bool writePortMapping(const std::vector<int> &portAt)
{
    std::string text;
    const NetDeviceLibrary &net = netDeviceLibrary();
    // Every position whose device is there is written, also after a position
    // without one.
    for (int position = 1; position <= kMaxPort && position <= static_cast<int>(portAt.size());
         ++position) {
        const int port = portAt[position - 1];
        const TPortRecord *r = validPort(port) ? portRecord(port) : nullptr;
        if (!r || r->PhysicalPort <= 0)
            continue;
        const std::string p = "p=" + std::to_string(position);
        if (!r->IsNetworkPort) {
            const std::string serial = serialNumber(port);
            if (serial != "0")
                text += p + ",sn=" + serial + "\r\n";
            continue;
        }
        const std::string address = base::getShortString(r->TCPAddress);
        std::string mac;
        if (net.GetMACFromIP) {
            char answer[256] = {};
            net.GetMACFromIP(address.c_str(), answer);
            answer[255] = 0;
            mac = answer;
        }
        text += mac.empty() ? p + ",IP=" + address + "\r\n" : p + ",MAC=" + mac + "\r\n";
    }
    // Written through a temporary file, so that a failed write keeps the old
    // file; only over a regular file the user may write.
    std::string why;
    if (base::replaceSaveTarget(portMappingFile(), text, why))
        return true;
    if (!why.empty())
        debugTrace("Port mapping not written: " + why);
    return false;
}

void evaluatePortMapping()
{
    // The mapping is the first process's: a later one never rebinds ports.
    if (!keepsPortTable()) {
        debugTrace("Port mapping kept: the first process maps the ports");
        return;
    }
    debugTrace("Evaluating");
    const std::string file = portMappingFile();
    // Only a regular file is read: a FIFO would hold the start.
    std::ifstream in;
    if (std::error_code ec; std::filesystem::is_regular_file(file, ec))
        in.open(file, std::ios::binary);
    if (!in.is_open() || !in) {
        debugTrace("File not found=" + file);
        debugTrace("Finally NumOfLocal now=" + std::to_string(localPortCount()));
        return;
    }

    for (int port = 1; port <= kMaxPort; ++port) {
        const TPortRecord *r = portRecord(port);
        if (r && r->PhysicalPort > 0 && r->IsNetworkPort) {
            DisconnectTCP(port);
            setTcpInfo(port, -1, {});
            processHostMessages();
        }
    }

    debugTrace("NumOfLocal now=" + std::to_string(localPortCount()));
    const int count = std::clamp(driverPortCount(), 0, kMaxPort);
    setLocalPortCount(count);
    std::vector<std::string> serials;
    for (int port = 1; port <= kMaxPort; ++port) {
        TPortRecord *r = portRecord(port);
        r->PhysicalPort = port <= count ? port : -1;
        r->SerialText[0] = 0;
    }
    for (int device = 1; device <= count; ++device)
        serials.push_back(serialNumber(device));

    int highest = 0;
    bool serialLines = false;
    std::string line;
    while (std::getline(in, line)) {
        line = upper(trim(line));
        if (line.rfind("P=", 0) != 0)
            continue;
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const int port = parsePort(std::string_view(line).substr(2, comma - 2));
        if (!port)
            continue;
        std::string rest = line.substr(comma + 1);
        TPortRecord *r = portRecord(port);
        if (rest.rfind("SN=", 0) == 0) {
            const std::string serial = rest.substr(3);
            if (!serial.empty()) {
                base::putShortString(r->SerialText, serial);
                r->PhysicalPort = 0;
                highest = std::max(highest, port);
                serialLines = true;
            }
            continue;
        }
        if (rest.rfind("MAC=", 0) == 0) {
            rest = trim(rest);
            if (const auto &fromMac = netDeviceLibrary().GetIPFromMAC) {
                char ip[256] = {};
                fromMac(rest.substr(4).c_str(), ip);
                ip[255] = 0;
                rest = std::string("IP=") + ip;
            }
        }
        if (rest.rfind("IP=", 0) == 0) {
            const std::string address = rest.substr(3);
            if (!address.empty()) {
                setTcpInfo(port, 1, address);
                r->PhysicalPort = 0;
                r->IsNetworkPort = 0;
                highest = std::max(highest, port);
            }
        }
    }

    debugTrace("LastAss=" + std::to_string(highest) + " Local=" + std::to_string(count));
    if (highest > 0) {
        for (int port = 1; port <= highest; ++port)
            portRecord(port)->PhysicalPort = 0;
        for (int device = 1; device <= count; ++device) {
            const std::string &serial = serials[device - 1];
            bool matched = false;
            for (int port = 1; port <= highest; ++port) {
                TPortRecord *r = portRecord(port);
                if (r->TCPAddress[0] != 0)
                    continue;
                const std::string wanted = base::getShortString(r->SerialText);
                debugTrace("i=" + std::to_string(device) + " Found=" + serial +
                           " j=" + std::to_string(port) + " Desired=" + wanted);
                if (!base::equalsNoCase(wanted, serial))
                    continue;
                r->PhysicalPort = device;
                for (int other = 1; other <= kMaxPort; ++other)
                    if (other != port && portRecord(other)->PhysicalPort == device)
                        r->PhysicalPort = 0;
                debugTrace("Match: LocalPort=" + std::to_string(port) +
                           " RealPort=" + std::to_string(device));
                matched = true;
                break;
            }
            // A device the file does not name follows the named ports, as
            // long as there is a port left for it.
            if (!matched && serialLines && highest < kMaxPort) {
                ++highest;
                TPortRecord *r = portRecord(highest);
                base::putShortString(r->SerialText, serial);
                r->PhysicalPort = device;
            }
        }
        setLocalPortCount(highest);
    }
    debugTrace("Finally NumOfLocal now=" + std::to_string(localPortCount()));
}

void evaluateNetworkConfiguration()
{
    for (int port = 1; port <= kMaxPort; ++port) {
        const TPortRecord *r = portRecord(port);
        if (!r || r->TCPAddress[0] == 0)
            continue;
        debugTrace("Found IP=" + base::getShortString(r->TCPAddress));
        uint8_t kind = 0;
        const bool connected = GetTCPConnected(port, &kind);
        if (connected) {
            debugTrace("Already connected");
            continue;
        }
        debugTrace("Try to connect");
        ConnectTCP(port);
        processHostMessages();
    }
}

} // namespace core

QUMA_EXPORT void SavePortMapping()
{
    core::guarded([&] { core::savePortMapping(); });
}

QUMA_EXPORT int32_t SavePortMappingOrder(const int32_t *Ports, int32_t Count)
{
    return core::guarded<int32_t>(0, [&] {
        if (!Ports || Count < 0)
            return 0;
        std::vector<int> order(Ports, Ports + std::min<int32_t>(Count, core::kMaxPort));
        return core::writePortMapping(order) ? 1 : 0;
    });
}

QUMA_EXPORT void EvaluatePortMapping()
{
    core::guarded([&] { core::evaluatePortMapping(); });
}

QUMA_EXPORT void EvaluateNetworkConfiguration()
{
    core::guarded([&] { core::evaluateNetworkConfiguration(); });
}
