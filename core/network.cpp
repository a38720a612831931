// Network instrument and Orbalt server exports.
#include "core/network.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/shortstring.h"
#include "core/acquisition.h"
#include "core/gate.h"
#include "core/records.h"
#include "include/cardtraits.h"
#include "include/swiwords.h"

using namespace core;
using namespace core::acq;

namespace {

// A copy of a short text of the caller, so that a library gets a text of its
// own (and a null pointer becomes an empty text).
struct ShortCopy {
    unsigned char bytes[256] = {};
    explicit ShortCopy(const unsigned char *src)
    {
        if (src)
            std::memcpy(bytes, src, 1 + src[0]);
    }
};

// Copies a record text into a caller's short string, cut to maxLen (0..255).
void copyShortCut(unsigned char *dest, const ShortString &src, int32_t maxLen)
{
    if (!dest)
        return;
    const size_t limit = maxLen < 0 ? 0 : maxLen > 255 ? 255 : static_cast<size_t>(maxLen);
    base::putShortString(dest, limit, getShort(src));
}

// Ports whose connect or disconnect wait is running: the wait processes
// messages, and a second wait on the same port from one of them is refused.
std::array<std::atomic<bool>, kRecordCount> &waitBusy()
{
    static std::array<std::atomic<bool>, kRecordCount> busy{};
    return busy;
}

// Ports being disconnected by DisconnectTCP, and ports whose link went
// otherwise (lost) since the host last asked (TakeTCPConnectionLost).
std::array<std::atomic<bool>, kRecordCount> &closingPorts()
{
    static std::array<std::atomic<bool>, kRecordCount> closing{};
    return closing;
}
std::array<std::atomic<bool>, kRecordCount> &lostPorts()
{
    static std::array<std::atomic<bool>, kRecordCount> lost{};
    return lost;
}

class WaitGuard {
public:
    explicit WaitGuard(int port) : flag(waitBusy()[static_cast<size_t>(port)])
    {
        owned = !flag.exchange(true);
    }
    ~WaitGuard()
    {
        if (owned)
            flag.store(false);
    }
    bool owned = false;

private:
    std::atomic<bool> &flag;
};

// The letter of a port whose network link is gone, as the driver answers it
// for a port without instrument.
constexpr char kLostInstrumentLetter = 'U';

bool isNetworkPort(int port)
{
    const TPortRecord *rec = acq::port(port);
    return rec && std::atomic_ref<uint8_t>(const_cast<uint8_t &>(rec->IsNetworkPort)).load() != 0;
}

void clearChanged(int port)
{
    if (TSpectrumRecord *rec = acq::spectrum(port))
        rec->Changed = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Port identity and state
//
// A port's network binding is set by the process that keeps the port table;
// in a later process the setters change nothing.

QUMA_EXPORT void SetPortTCPInfo(int32_t Port, int32_t NetIndex, const unsigned char *Address)
{
    guarded<int>(0, [&] {
        TPortRecord *rec = acq::port(Port);
        if (!rec || !keepsPortTable())
            return 0;
        rec->NetIndex = NetIndex;
        putShort(rec->TCPAddress, Address ? getShort(Address) : std::string());
        return 0;
    });
}

QUMA_EXPORT void GetPortTCPInfo(int32_t Port, int32_t *NetIndex, unsigned char *Address,
                                int32_t MaxLen)
{
    guarded<int>(0, [&] {
        const TPortRecord *rec = acq::port(Port);
        if (!rec)
            return 0;
        if (NetIndex)
            *NetIndex = rec->NetIndex;
        copyShortCut(Address, rec->TCPAddress, MaxLen);
        return 0;
    });
}

QUMA_EXPORT void SetPortTCPOrbaltInfo(int32_t Port, const unsigned char *First,
                                      const unsigned char *Second, const unsigned char *Third)
{
    guarded<int>(0, [&] {
        TPortRecord *rec = acq::port(Port);
        if (!rec || !keepsPortTable())
            return 0;
        putShort(rec->OrbaltInstrument, First ? getShort(First) : std::string());
        putShort(rec->OrbaltServer, Second ? getShort(Second) : std::string());
        putShort(rec->OrbaltExtra, Third ? getShort(Third) : std::string());
        rec->CardType = 'V';
        rec->PhysicalPort = 1;
        return 0;
    });
}

QUMA_EXPORT void GetPortTCPOrbaltInfo(int32_t Port, unsigned char *First, int32_t Max1,
                                      unsigned char *Second, int32_t Max2, unsigned char *Third,
                                      int32_t Max3)
{
    guarded<int>(0, [&] {
        const TPortRecord *rec = acq::port(Port);
        if (!rec)
            return 0;
        copyShortCut(First, rec->OrbaltInstrument, Max1);
        copyShortCut(Second, rec->OrbaltServer, Max2);
        copyShortCut(Third, rec->OrbaltExtra, Max3);
        return 0;
    });
}

QUMA_EXPORT void SetPortTCPTimeoutCounter(int32_t Port, int32_t Count)
{
    guarded<int>(0, [&] {
        if (TPortRecord *rec = acq::port(Port))
            rec->TCPTimeoutCounter = Count;
        return 0;
    });
}

QUMA_EXPORT int32_t GetPortTCPTimeoutCounter(int32_t Port)
{
    return guarded<int32_t>(0, [&] {
        const TPortRecord *rec = acq::port(Port);
        return rec ? rec->TCPTimeoutCounter : 0;
    });
}

// The TCP server library's report of a connected or lost port. A lost port
// gives up its device, its Orbalt identity and its ROIs; the first later port
// mapped onto it becomes its own spectrum.
QUMA_EXPORT void SetTCPConnected(int32_t Port, bool Connected, int32_t Kind)
{
    guarded<int>(0, [&] {
        TPortRecord *rec = acq::port(Port);
        if (!rec || !keepsPortTable())
            return 0;
        rec->TCPConnected = static_cast<uint8_t>(Kind & 0xFF);
        if (Connected) {
            rec->PhysicalPort = 1;
            // The letter of the local stand-in a lost link left would keep
            // the instrument's times, status and starts away from it: the
            // instrument is asked afresh.
            if (cards::has(rec->CardType, cards::NoInstrument))
                rec->CardType = ' ';
        } else {
            // Without its link the port is one without instrument: its times
            // and status are its own record's, never those another port's
            // device answers while the instrument's letter stayed.
            rec->CardType = kLostInstrumentLetter;
            const auto index = static_cast<size_t>(Port);
            if (rec->IsNetworkPort && !closingPorts()[index].load())
                lostPorts()[index].store(true);
            rec->NetIndex = -1;
            rec->PhysicalPort = 0;
            rec->CachedStatus = 0;
            rec->OwnSpectrum = Port;
            rec->OrbaltServer[0] = 0;
            rec->OrbaltInstrument[0] = 0;
            for (int i = Port + 1; i <= kMaxPort; ++i) {
                if (portRecord(i)->PhysicalPort == Port) {
                    rec->OwnSpectrum = i;
                    break;
                }
            }
            if (TSpectrumRecord *spec = acq::spectrum(Port)) {
                for (TROIEntry &roi : spec->ROI)
                    roi.Left = roi.Right = roi.Colour = 0;
            }
        }
        // Written last: the connect wait of another thread reads it.
        std::atomic_ref<uint8_t>(rec->IsNetworkPort).store(Connected ? 1 : 0);
        NotifyConfigWindow();
        return 0;
    });
}

QUMA_EXPORT bool TakeTCPConnectionLost(int32_t Port)
{
    return guarded<bool>(false, [&] {
        return acq::port(Port) && lostPorts()[static_cast<size_t>(Port)].exchange(false);
    });
}

QUMA_EXPORT bool GetTCPConnected(int32_t Port, uint8_t *Kind)
{
    return guarded<bool>(false, [&] {
        const TPortRecord *rec = acq::port(Port);
        if (!rec)
            return false;
        if (Kind)
            *Kind = rec->TCPConnected;
        return rec->IsNetworkPort != 0;
    });
}

// ---------------------------------------------------------------------------
// Connections and lists

QUMA_EXPORT void ConnectTCP(int32_t Port)
{
    guarded<int>(0, [&] {
        TPortRecord *rec = acq::port(Port);
        if (!rec)
            return 0;
        NetDeviceLibrary &net = netDeviceLibrary();
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (net.bound) {
            if (net.OpenTCPConnection) {
                ShortCopy address(rec->TCPAddress);
                net.OpenTCPConnection(Port, address.bytes);
            }
        } else if (tcp.bound) {
            WaitGuard guard(Port);
            if (!guard.owned)
                return 0;
            clearChanged(Port);
            if (tcp.ConnectTCPPort)
                tcp.ConnectTCPPort(Port);
            pumpWhile([&] { return isNetworkPort(Port); }, 10, net::kConnectWaitMs);
        }
        return 0;
    });
}

QUMA_EXPORT void ConnectAllTCP(int32_t Port)
{
    guarded<int>(0, [&] {
        if (!validRecord(Port))
            return 0;
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (tcp.bound && tcp.ConnectAllTCPPorts) {
            clearChanged(Port);
            tcp.ConnectAllTCPPorts(Port);
        }
        return 0;
    });
}

QUMA_EXPORT void DisconnectTCP(int32_t Port)
{
    guarded<int>(0, [&] {
        TPortRecord *rec = acq::port(Port);
        if (!rec)
            return 0;
        NetDeviceLibrary &net = netDeviceLibrary();
        TcpServerLibrary &tcp = tcpServerLibrary();
        std::atomic<bool> &closing = closingPorts()[static_cast<size_t>(Port)];
        closing.store(true);
        struct Closed {
            std::atomic<bool> &flag;
            ~Closed() { flag.store(false); }
        } closed{closing};
        lostPorts()[static_cast<size_t>(Port)].store(false);
        if (net.bound) {
            if (net.CloseTCPConnection) {
                ShortCopy address(rec->TCPAddress);
                net.CloseTCPConnection(Port, address.bytes);
            }
        } else if (tcp.bound) {
            WaitGuard guard(Port);
            if (guard.owned) {
                if (tcp.DisconnectTCPPort)
                    tcp.DisconnectTCPPort(Port);
                pumpWhile([&] { return !isNetworkPort(Port); }, 10, net::kConnectWaitMs);
            }
        }
        std::atomic_ref<uint8_t>(rec->IsNetworkPort).store(0);
        ClearSpectrum(0, Port);
        return 0;
    });
}

QUMA_EXPORT void UDPBroadcastSearch()
{
    guarded<int>(0, [] {
        NetDeviceLibrary &net = netDeviceLibrary();
        if (net.bound && net.BroadcastSearch)
            net.BroadcastSearch();
        return 0;
    });
}

QUMA_EXPORT int32_t GetIPEntryFromList(int32_t Index, char *Dest)
{
    return guarded<int32_t>(0, [&] {
        NetDeviceLibrary &net = netDeviceLibrary();
        if (!net.bound || !net.GetIPEntry || !Dest)
            return 0;
        char buffer[net::kDestCapacity * 4] = {};
        const int32_t result = net.GetIPEntry(Index, buffer);
        base::copyZ(Dest, net::kDestCapacity, buffer);
        return result;
    });
}

QUMA_EXPORT void CreateTCPServerList()
{
    guarded<int>(0, [] {
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (tcp.bound && tcp.RefreshTCPServerList)
            tcp.RefreshTCPServerList();
        return 0;
    });
}

QUMA_EXPORT void ReadTCPServerList(char *Dest)
{
    guarded<int>(0, [&] {
        if (!Dest)
            return 0;
        Dest[0] = 0;
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (tcp.bound && tcp.GetTCPServerList) {
            char buffer[net::kDestCapacity * 4] = {};
            tcp.GetTCPServerList(buffer);
            base::copyZ(Dest, net::kDestCapacity, buffer);
        }
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Orbalt server

QUMA_EXPORT void ConnectToOrbaltServer(const unsigned char *Server)
{
    guarded<int>(0, [&] {
        OrbaltLibrary &lib = orbaltLibrary();
        if (lib.bound && lib.OpenConnectionToOrbalt) {
            ShortCopy server(Server);
            lib.OpenConnectionToOrbalt(server.bytes);
        }
        return 0;
    });
}

QUMA_EXPORT void OrbaltGetInstrumentsFromList(char *Dest, int32_t A, const unsigned char *List,
                                              int32_t B, int32_t C, int32_t D, int32_t E, int32_t F)
{
    guarded<int>(0, [&] {
        if (!Dest)
            return 0;
        Dest[0] = 0;
        OrbaltLibrary &lib = orbaltLibrary();
        if (lib.bound && lib.GetInstrumentsFromList) {
            ShortCopy list(List);
            char buffer[net::kDestCapacity * 4] = {};
            lib.GetInstrumentsFromList(buffer, A, list.bytes, B, C, D, E, F);
            base::copyZ(Dest, net::kDestCapacity, buffer);
        }
        return 0;
    });
}

QUMA_EXPORT void OrbaltRegisterInstrument(const unsigned char *T1, const unsigned char *T2,
                                          const unsigned char *T3, int32_t Port)
{
    guarded<int>(0, [&] {
        OrbaltLibrary &lib = orbaltLibrary();
        if (lib.bound && lib.RegisterInstrument) {
            ShortCopy a(T1), b(T2), c(T3);
            lib.RegisterInstrument(a.bytes, b.bytes, c.bytes, Port);
        }
        return 0;
    });
}

QUMA_EXPORT void OrbaltDeregisterInstrument(const unsigned char *T1, const unsigned char *T2,
                                            const unsigned char *T3, int32_t Port)
{
    guarded<int>(0, [&] {
        OrbaltLibrary &lib = orbaltLibrary();
        if (lib.bound && lib.DeregisterInstrument) {
            ShortCopy a(T1), b(T2), c(T3);
            lib.DeregisterInstrument(a.bytes, b.bytes, c.bytes, Port);
        }
        return 0;
    });
}

QUMA_EXPORT int32_t GetOrbaltAnalysisResult(const unsigned char *T1, const unsigned char *T2,
                                            int32_t A, int32_t B, int32_t C)
{
    return guarded<int32_t>(0, [&] {
        OrbaltLibrary &lib = orbaltLibrary();
        if (!lib.bound || !lib.GetInstrumentAnalysisResult)
            return 0;
        ShortCopy a(T1), b(T2);
        return lib.GetInstrumentAnalysisResult(a.bytes, b.bytes, A, B, C);
    });
}

QUMA_EXPORT int32_t GetOrbaltAnalysisText(const unsigned char *T1, const unsigned char *T2,
                                          double *Value, char *Text, int32_t Size)
{
    return guarded<int32_t>(0, [&] {
        OrbaltLibrary &lib = orbaltLibrary();
        if (!lib.bound || !lib.GetInstrumentIdentification || !Value || !Text || Size < 1)
            return 0;
        ShortCopy a(T1), b(T2);
        double value = 0;
        std::vector<char> text(static_cast<size_t>(Size), '\0');
        const int32_t result = lib.GetInstrumentIdentification(a.bytes, b.bytes, &value,
                                                               text.data(), Size);
        if (result <= 0)
            return 0;
        text.back() = '\0';
        *Value = value;
        std::memcpy(Text, text.data(), text.size());
        return result;
    });
}

// ---------------------------------------------------------------------------
// Network-only device commands (only for ports of the network device library)

QUMA_EXPORT void SetDwellExternal(int32_t Port, int32_t Value)
{
    guarded<int>(0, [&] {
        if (netDevicePort(Port))
            setValue(Value, swi::NetSetDwellExternal, Port, Port);
        return 0;
    });
}

QUMA_EXPORT int32_t GetDwellExternal(int32_t Port)
{
    return guarded<int32_t>(0, [&] {
        if (!netDevicePort(Port))
            return 0;
        return static_cast<int32_t>(getValue(swi::NetDwellExternal, Port, Port));
    });
}

QUMA_EXPORT void SetLinearizationChannel(int32_t Port, int32_t A, int32_t B)
{
    guarded<int>(0, [&] {
        if (netDevicePort(Port))
            packed(0, B, A, swi::NetSetLinearizationChannel, Port, Port);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Transfers through the TCP server library

QUMA_EXPORT int32_t LoadTCPSpectrum(int32_t Port)
{
    return guarded<int32_t>(Port, [&] {
        const TPortRecord *rec = acq::port(Port);
        const TSpectrumRecord *spec = acq::spectrum(Port);
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (!rec || !spec || !tcp.bound || !tcp.CopyTCPSpectrum)
            return Port;
        return tcp.CopyTCPSpectrum(rec->NetIndex, knownLength(Port), Port);
    });
}

QUMA_EXPORT void SendTCPSpectrumRecord(int32_t Port)
{
    guarded<int>(0, [&] {
        const TPortRecord *rec = acq::port(Port);
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (rec && tcp.bound && tcp.CopyTCPSpectrumRecord && SpectrumRecordChanged(Port))
            tcp.CopyTCPSpectrumRecord(rec->NetIndex, Port, 1);
        return 0;
    });
}

QUMA_EXPORT int32_t ReceiveTCPSpectrumRecord(int32_t Port)
{
    return guarded<int32_t>(Port, [&] {
        const TPortRecord *rec = acq::port(Port);
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (!rec || !tcp.bound || !tcp.CopyTCPSpectrumRecord)
            return Port;
        tcp.CopyTCPSpectrumRecord(rec->NetIndex, Port, 0);
        // The entry gives no result of its own; the port stands for success.
        return Port;
    });
}

QUMA_EXPORT void ReceiveTCPPortRecord(int32_t Port)
{
    guarded<int>(0, [&] {
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (validRecord(Port) && tcp.bound && tcp.CopyTCPPortInfo)
            tcp.CopyTCPPortInfo(Port);
        return 0;
    });
}

QUMA_EXPORT void ReceiveTCPVelkrinAnswer(int32_t Port)
{
    guarded<int>(0, [&] {
        TcpServerLibrary &tcp = tcpServerLibrary();
        if (validRecord(Port) && tcp.bound && tcp.ReceiveTCPVelkrinString)
            tcp.ReceiveTCPVelkrinString(Port);
        return 0;
    });
}

QUMA_EXPORT void SendPelkaroIniFile(int32_t Port, int32_t Spec)
{
    guarded<int>(0, [&] {
        if (validRecord(Port) && validRecord(Spec))
            setValue(0, swi::PelkaroIniFile, Spec, Port);
        return 0;
    });
}
