// QUMATCP32, the TCP server library: the older way to reach network
// instruments. Each host port connects to the instrument at its address;
// the host keeps the port's times, status and presets in its port record,
// which this library fills from the instrument (CopyTCPPortInfo), and copies
// the spectrum into the port's spectrum memory (CopyTCPSpectrum). Other gate
// commands go to the instrument through SWITCP.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/guard.h"
#include "base/strings.h"
#include "outside/netsim/client.h"
#include "outside/netsim/host.h"
#include "outside/netsim/link.h"
#include "platform/spectrumlayout.h"

namespace {

constexpr const char *kSubject = "QUMATCP32";
constexpr int32_t kKindServer = 2;

struct PortState {
    netsim::Link link;
    netsim::Mirror mirror;
    std::mutex textLock;
    std::string lastText; // the last answer text of the handheld command
};

std::array<PortState, netsim::kMaxPort + 1> &ports()
{
    static std::array<PortState, netsim::kMaxPort + 1> table;
    return table;
}

bool validPort(int32_t port) { return port >= 1 && port <= netsim::kMaxPort; }

struct ServerList {
    std::mutex lock;
    std::string text;
};
ServerList &serverList()
{
    static ServerList list;
    return list;
}

void lost(int32_t port, const std::string &what)
{
    netsim::logEvent(kSubject, "Connection lost P=" + std::to_string(port) + " " + what);
    SetTCPConnected(port, false, 0);
}

int32_t netIndexOf(int32_t port)
{
    const int32_t n = netsim::portAddress(port).netIndex;
    return n >= 1 && n <= netsim::kMaxPort ? n : 1;
}

bool connectPort(int32_t port)
{
    const netsim::PortAddress where = netsim::portAddress(port);
    if (where.address.empty())
        return false;
    PortState &st = ports()[static_cast<size_t>(port)];
    if (!st.link.open(where.address)) {
        netsim::logEvent(kSubject, "No answer from " + where.address);
        return false;
    }
    if (where.netIndex < 1) {
        unsigned char text[256];
        netsim::putShort(text, where.address);
        SetPortTCPInfo(port, 1, text);
    }
    SetTCPConnected(port, true, kKindServer);
    return true;
}

// One request on the port's link; a broken link reports the port lost.
bool portCall(int32_t port, const netsim::Frame &request, netsim::Frame &reply)
{
    PortState &st = ports()[static_cast<size_t>(port)];
    if (!st.link.isOpen())
        return false;
    if (st.link.call(request, reply))
        return true;
    if (!st.link.isOpen())
        lost(port, std::string("op ") + static_cast<char>(request.op));
    return false;
}

void copyPortInfo(int32_t port)
{
    netsim::Frame request, reply;
    request.op = netsim::OpPortInfo;
    request.port = netIndexOf(port);
    netsim::PortInfo info;
    if (!portCall(port, request, reply) || !netsim::decodePortInfo(reply.payload, info))
        return;
    const int32_t size = GetPortRecordSize();
    if (size < static_cast<int32_t>(netsim::kPortInfoValues * 8))
        return;
    std::vector<uint8_t> record(static_cast<size_t>(size));
    int32_t got = 0;
    GetPortRecord(port, record.data(), &got);
    if (got != size)
        return;
    // The cached answers open the port record, in the order of the payload.
    std::memcpy(record.data(), reply.payload.data(), reply.payload.size());
    SetPortRecord(port, record.data(), size);
}

} // namespace

QUMA_EXPORT void TCPStart() {}

QUMA_EXPORT void TCPStop()
{
    base::guarded([&] {
        for (PortState &p : ports())
            p.link.close();
    });
}

QUMA_EXPORT int32_t SWITCP(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data,
                           int64_t *DX, int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame,
                           int64_t *CommandId, uint8_t *BufferSize)
{
    (void)Scratch, (void)Buffer, (void)Data, (void)Frame, (void)CommandId, (void)BufferSize;
    try {
        if (!P || !S || !DX || !CX || !BX || !AX)
            return 0;
        const int64_t port = *P;
        if (port < 1 || port > netsim::kMaxPort)
            return 0;
        PortState &st = ports()[static_cast<size_t>(port)];
        if (!st.link.isOpen())
            return -1;
        const int32_t netIndex = *S >= 1 && *S <= netsim::kMaxPort ? static_cast<int32_t>(*S) : 1;
        int64_t ax = *AX, bx = *BX, cx = *CX, dx = *DX;
        if (netsim::runCommand(st.link, st.mirror, netIndex, {}, ax, bx, cx, dx) == -1) {
            lost(static_cast<int32_t>(port), "AX=" + std::to_string(*AX));
            return -1;
        }
        *BX = bx;
        *CX = cx;
        *DX = dx;
        return 0;
    } catch (...) {
        return -1;
    }
}

QUMA_EXPORT void ConnectTCPPort(int32_t Port)
{
    base::guarded([&] {
        if (validPort(Port) && connectPort(Port))
            copyPortInfo(Port);
    });
}

// Connects every port that has the same instrument address as Port.
QUMA_EXPORT void ConnectAllTCPPorts(int32_t Port)
{
    base::guarded([&] {
        if (!validPort(Port))
            return;
        const std::string address = base::upper(netsim::portAddress(Port).address);
        if (address.empty())
            return;
        for (int32_t p = 1; p <= netsim::kMaxPort; ++p) {
            if (base::upper(netsim::portAddress(p).address) != address)
                continue;
            if (!ports()[static_cast<size_t>(p)].link.isOpen() && connectPort(p))
                copyPortInfo(p);
        }
    });
}

QUMA_EXPORT void DisconnectTCPPort(int32_t Port)
{
    base::guarded([&] {
        if (!validPort(Port))
            return;
        ports()[static_cast<size_t>(Port)].link.close();
        SetTCPConnected(Port, false, 0);
    });
}

// Copies the instrument's spectrum into the host's memory of Port: at most
// Length channels, never more than the instrument sent nor than the host's
// spectrum holds when the counts are written. Port when done, -1 when the
// instrument did not answer, the port has no memory or its layout kept
// changing (nothing written then).
QUMA_EXPORT int32_t CopyTCPSpectrum(int32_t NetIndex, int32_t Length, int32_t Port)
{
    return base::guarded<int32_t>(-1, [&]() -> int32_t {
        if (!validPort(Port) || Length < 0)
            return -1;
        netsim::Frame request, reply;
        request.op = netsim::OpChannels;
        request.port = NetIndex;
        request.reg[0] = 0;
        request.reg[1] = std::min<int64_t>(Length, netsim::Mirror::kCapacity);
        if (!portCall(Port, request, reply))
            return -1;
        const size_t sent = std::min<size_t>({reply.payload.size() / 4, static_cast<size_t>(Length),
                                              static_cast<size_t>(netsim::Mirror::kCapacity)});
        // Length is the one the host's record keeps, and the driver may give
        // the spectrum another length on its own thread at any time; a
        // shorter layout has its ROI labels where the counts were, and the
        // words past it belong to other spectra. So the memory and the length
        // are asked, and the counts written, with no resize in between.
        int32_t *dest = nullptr;
        size_t room = 0;
        const platform::LayoutWrite written = platform::writeInLayout(
            [&] {
                dest = GetSpectrumAddress(Port);
                room = static_cast<size_t>(std::max(GetSpectrumLength(0, Port), 0));
                return dest != nullptr;
            },
            [&] {
                const size_t n = std::min(sent, room);
                for (size_t i = 0; i < n; ++i)
                    dest[i] = netsim::getInt32(reply.payload.data() + 4 * i);
            });
        return written == platform::LayoutWrite::Written ? Port : -1;
    });
}

// Direction 1 hands the host's spectrum record of Port to the instrument,
// which keeps it for the port; 0 takes the kept record back into the host
// (nothing when the instrument keeps none of the host's size).
QUMA_EXPORT void CopyTCPSpectrumRecord(int32_t NetIndex, int32_t Port, int32_t Direction)
{
    base::guarded([&] {
        if (!validPort(Port))
            return;
        const int32_t size = GetSpectrumRecordSize();
        if (size <= 0 || static_cast<uint32_t>(size) > netsim::kMaxFrame - netsim::kHeaderSize)
            return;
        netsim::Frame request, reply;
        request.port = NetIndex;
        if (Direction == 1) {
            request.op = netsim::OpStoreRecord;
            request.payload.resize(static_cast<size_t>(size));
            int32_t got = 0;
            GetSpectrumRecord(Port, request.payload.data(), &got);
            if (got != size)
                return;
            portCall(Port, request, reply);
        } else if (Direction == 0) {
            request.op = netsim::OpFetchRecord;
            if (portCall(Port, request, reply) && reply.payload.size() == static_cast<size_t>(size))
                SetSpectrumRecord(Port, reply.payload.data(), size);
        }
    });
}

QUMA_EXPORT void RefreshTCPServerList()
{
    base::guarded([&] {
        std::vector<std::string> addresses;
        for (const std::string &part : {netsim::searchSetting()}) {
            std::string item;
            for (char c : part + ";") {
                if (c == ';' || c == ',') {
                    if (!item.empty())
                        addresses.push_back(item);
                    item.clear();
                } else if (c != ' ') {
                    item += c;
                }
            }
        }
        for (int32_t p = 1; p <= netsim::kMaxPort; ++p)
            if (std::string a = netsim::portAddress(p).address; !a.empty())
                addresses.push_back(a);
        std::vector<std::string> seen;
        std::string text;
        for (const std::string &address : addresses) {
            if (std::find(seen.begin(), seen.end(), base::upper(address)) != seen.end())
                continue;
            seen.push_back(base::upper(address));
            netsim::Link probe;
            netsim::Frame request, reply;
            request.op = netsim::OpServerList;
            if (probe.open(address) && probe.call(request, reply))
                text += (text.empty() ? "" : "\r\n") + reply.text();
        }
        ServerList &list = serverList();
        std::lock_guard<std::mutex> guard(list.lock);
        list.text = std::move(text);
    });
}

QUMA_EXPORT void GetTCPServerList(char *Dest)
{
    base::guarded([&] {
        ServerList &list = serverList();
        std::lock_guard<std::mutex> guard(list.lock);
        netsim::copyText(Dest, list.text);
    });
}

QUMA_EXPORT void CopyTCPPortInfo(int32_t Port)
{
    base::guarded([&] {
        if (validPort(Port))
            copyPortInfo(Port);
    });
}

// The answer to the handheld command (828) of the port's instrument.
QUMA_EXPORT int32_t ReceiveTCPVelkrin(int32_t Port)
{
    return base::guarded<int32_t>(-1, [&]() -> int32_t {
        if (!validPort(Port))
            return 0;
        netsim::Frame request, reply;
        request.op = netsim::OpText;
        request.port = netIndexOf(Port);
        if (!portCall(Port, request, reply))
            return -1;
        return static_cast<int32_t>(reply.reg[0]);
    });
}

// Fetches the handheld command's answer text and keeps it for the port.
QUMA_EXPORT void ReceiveTCPVelkrinString(int32_t Port)
{
    base::guarded([&] {
        if (!validPort(Port))
            return;
        netsim::Frame request, reply;
        request.op = netsim::OpText;
        request.port = netIndexOf(Port);
        if (!portCall(Port, request, reply))
            return;
        PortState &st = ports()[static_cast<size_t>(Port)];
        std::lock_guard<std::mutex> guard(st.textLock);
        st.lastText = reply.text();
    });
}
