// QUMATCPADC32, the network device library: each host port that is a network
// port has its own link to the instrument at the port's address; gate
// commands go over it (the instrument's port is the port's NetIndex), and
// the host reads the port's spectrum from a local copy that the spectrum
// address command refreshes. The library reports a port connected once its
// link stands and disconnected when the link is closed or lost.
#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/guard.h"
#include "base/strings.h"
#include "outside/netsim/client.h"
#include "outside/netsim/host.h"
#include "outside/netsim/link.h"

namespace {

constexpr const char *kSubject = "QUMATCPADC32";
constexpr int32_t kKindAdc = 1;

struct PortState {
    netsim::Link link;
    netsim::Mirror mirror;
};

std::array<PortState, netsim::kMaxPort + 1> &ports()
{
    static std::array<PortState, netsim::kMaxPort + 1> table;
    return table;
}

bool validPort(int32_t port) { return port >= 1 && port <= netsim::kMaxPort; }

// The search answers: "<address> <hardware address>" per instrument found.
struct SearchList {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> entries; // address, hardware address
};
SearchList &searchList()
{
    static SearchList list;
    return list;
}

void lost(int32_t port, int64_t command)
{
    netsim::logEvent(kSubject, "Connection lost P=" + std::to_string(port) +
                                   " AX=" + std::to_string(command));
    SetTCPConnected(port, false, 0);
}

// Addresses to search: the setting "SearchAddresses" (separated by ';' or
// ','), else the default port on the loopback interface, plus the addresses
// of the host's ports.
std::vector<std::string> searchAddresses()
{
    std::vector<std::string> result;
    auto add = [&](std::string a) {
        while (!a.empty() && a.back() == ' ')
            a.pop_back();
        while (!a.empty() && a.front() == ' ')
            a.erase(a.begin());
        if (!a.empty() && std::find(result.begin(), result.end(), a) == result.end())
            result.push_back(a);
    };
    std::string list = netsim::searchSetting();
    std::string item;
    for (char c : list) {
        if (c == ';' || c == ',') {
            add(item);
            item.clear();
        } else {
            item += c;
        }
    }
    add(item);
    for (int32_t p = 1; p <= netsim::kMaxPort; ++p)
        add(netsim::portAddress(p).address);
    return result;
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

QUMA_EXPORT int32_t SWINet(int64_t *P, int64_t *S, int64_t *DX, int64_t *CX, int64_t *BX,
                           int64_t *AX, uint8_t *BufferSize)
{
    (void)BufferSize;
    try {
        if (!P || !S || !DX || !CX || !BX || !AX)
            return 0;
        const int64_t port = *P;
        if (port == 0) {
            // Start/stop or clear of every network port: once per instrument.
            std::vector<std::string> done;
            for (int32_t i = 1; i <= netsim::kMaxPort; ++i) {
                PortState &st = ports()[static_cast<size_t>(i)];
                const std::string address = st.link.address();
                if (!st.link.isOpen() || std::find(done.begin(), done.end(), address) != done.end())
                    continue;
                done.push_back(address);
                netsim::Frame request, reply;
                request.op = netsim::OpCommand;
                request.reg[0] = *AX;
                request.reg[1] = *BX;
                if (!st.link.call(request, reply) && !st.link.isOpen())
                    lost(i, *AX);
            }
            return 0;
        }
        if (!validPort(static_cast<int32_t>(port)))
            return 0;
        PortState &st = ports()[static_cast<size_t>(port)];
        if (!st.link.isOpen())
            return -1;
        const int32_t netIndex = *S >= 1 && *S <= netsim::kMaxPort ? static_cast<int32_t>(*S) : 1;
        int64_t ax = *AX, bx = *BX, cx = *CX, dx = *DX;
        const int32_t result = netsim::runCommand(st.link, st.mirror, netIndex, {}, ax, bx, cx, dx);
        if (result == -1) {
            lost(static_cast<int32_t>(port), *AX);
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

QUMA_EXPORT void OpenTCPConnection(int32_t Port, const unsigned char *Address)
{
    base::guarded([&] {
        if (!validPort(Port))
            return;
        const std::string address = netsim::shortText(Address);
        PortState &st = ports()[static_cast<size_t>(Port)];
        if (!st.link.open(address)) {
            netsim::logEvent(kSubject, "No answer from " + address);
            return;
        }
        // The instrument's first port unless the host named one.
        if (netsim::portAddress(Port).netIndex < 1) {
            unsigned char text[256];
            netsim::putShort(text, address);
            SetPortTCPInfo(Port, 1, text);
        }
        SetTCPConnected(Port, true, kKindAdc);
    });
}

QUMA_EXPORT void CloseTCPConnection(int32_t Port, const unsigned char *Address)
{
    (void)Address;
    try {
        if (!validPort(Port))
            return;
        PortState &st = ports()[static_cast<size_t>(Port)];
        const bool wasOpen = st.link.isOpen();
        st.link.close();
        if (wasOpen)
            SetTCPConnected(Port, false, 0);
    } catch (...) {
    }
}

QUMA_EXPORT void BroadcastSearch()
{
    base::guarded([&] {
        std::vector<std::pair<std::string, std::string>> found;
        for (const std::string &address : searchAddresses()) {
            netsim::Link probe;
            netsim::Frame request, reply;
            request.op = netsim::OpAddress;
            if (!probe.open(address) || !probe.call(request, reply))
                continue;
            const std::string text = reply.text();
            const size_t blank = text.find(' ');
            if (blank == std::string::npos)
                continue;
            found.emplace_back(text.substr(0, blank), text.substr(blank + 1));
        }
        SearchList &list = searchList();
        std::lock_guard<std::mutex> guard(list.lock);
        list.entries = std::move(found);
    });
}

QUMA_EXPORT int32_t GetIPEntry(int32_t Index, char *Dest)
{
    return base::guarded<int32_t>(0, [&]() -> int32_t {
        SearchList &list = searchList();
        std::lock_guard<std::mutex> guard(list.lock);
        if (Index < 0 || static_cast<size_t>(Index) >= list.entries.size()) {
            netsim::copyText(Dest, {});
            return 0;
        }
        netsim::copyText(Dest, list.entries[static_cast<size_t>(Index)].first);
        return 1;
    });
}

QUMA_EXPORT void GetIPFromMAC(const char *Source, char *Dest)
{
    base::guarded([&] {
        netsim::copyText(Dest, {});
        if (!Source)
            return;
        const std::string mac = base::upper(Source);
        SearchList &list = searchList();
        std::lock_guard<std::mutex> guard(list.lock);
        for (const auto &[address, hardware] : list.entries)
            if (base::upper(hardware) == mac)
                return netsim::copyText(Dest, address);
    });
}

QUMA_EXPORT void GetMACFromIP(const char *Source, char *Dest)
{
    base::guarded([&] {
        netsim::copyText(Dest, {});
        if (!Source)
            return;
        const std::string address = base::upper(Source);
        SearchList &list = searchList();
        std::lock_guard<std::mutex> guard(list.lock);
        for (const auto &[ip, hardware] : list.entries)
            if (base::upper(ip) == address)
                return netsim::copyText(Dest, hardware);
    });
}
