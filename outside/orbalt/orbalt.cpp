// QUMAORBALT32, the instrument-server library: one link to the Orbalt server,
// through which the host reaches the instruments the server offers by name
// ("<server name>-<port>"). A host port is an Orbalt port while its record
// names an instrument; its gate commands carry that name, and the host reads
// its spectrum from a local copy as with the network device library.
//
// Entry arguments whose meaning is ours:
// - GetInstrumentsFromList(Dest, Index, List, Field, unused...): Field 0 puts
//   the names that contain List (any case; all for an empty List), separated
//   by ',', into Dest. Fields 1 to 4 answer about instrument Index (from 0)
//   of the server List (the link is opened to List when it is not open to
//   it): 1 its name, or "NO INSTRUMENT" when there is none with that index
//   or the server does not answer; 2 "1" when it is registered, else "0";
//   3 its channel list ("|<channel>:<kind>" parts); 4 its group. Dest holds
//   256 bytes.
// - RegisterInstrument(Server, Instrument, Channel, Port) registers the
//   instrument's channel for the host port; when the server accepts, the
//   port takes the server's address (GetPortTCPInfo), the instrument,
//   channel and group (GetPortTCPOrbaltInfo) and is reported connected.
//   DeregisterInstrument(Server, Instrument, Channel, Port) ends the
//   instrument's registration on that port and reports it disconnected.
// - GetInstrumentAnalysisResult(Instrument, "Counts", First, Last, unused)
//   answers the counts of the instrument's channels First..Last (-1 unknown,
//   -2 no answer).
// - GetInstrumentIdentification(Address, Instrument, Value, Text, Size) asks
//   the server at Address for its identification of the instrument: the
//   request "Identification" of the analysis query, whose reply carries 1
//   and the value in millionths, and the text.
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "base/export.h"
#include "include/QUMAORBALT32.h"
#include "include/Qumaint32.h"
#include "outside/netsim/client.h"
#include "outside/netsim/host.h"
#include "outside/netsim/link.h"

namespace {

constexpr const char *kSubject = "QUMAORBALT32";
constexpr int32_t kKindOrbalt = 3;

netsim::Link &server()
{
    static netsim::Link link;
    return link;
}

std::array<netsim::Mirror, netsim::kMaxPort + 1> &mirrors()
{
    static std::array<netsim::Mirror, netsim::kMaxPort + 1> table;
    return table;
}

bool validPort(int64_t port) { return port >= 1 && port <= netsim::kMaxPort; }

std::string instrumentOf(int32_t port)
{
    unsigned char first[256] = {}, second[256] = {}, third[256] = {};
    GetPortTCPOrbaltInfo(port, first, 255, second, 255, third, 255);
    return netsim::shortText(first);
}

bool serverCall(const netsim::Frame &request, netsim::Frame &reply)
{
    netsim::Link &link = server();
    if (link.call(request, reply))
        return true;
    if (!link.isOpen())
        netsim::logEvent(kSubject, "Connection lost to " + link.address());
    return false;
}

// Opens the link to server unless it is open to it already.
bool linkTo(const std::string &address)
{
    netsim::Link &link = server();
    if (address.empty())
        return link.isOpen();
    if (link.isOpen() && link.address() == address)
        return true;
    if (link.open(address))
        return true;
    netsim::logEvent(kSubject, "No answer from " + address);
    return false;
}

void registration(netsim::Op op, const unsigned char *t1, const unsigned char *t2,
                  const unsigned char *t3, int32_t port)
{
    const std::string address = netsim::shortText(t1), instrument = netsim::shortText(t2),
                      channel = netsim::shortText(t3);
    if (!validPort(port) || !linkTo(address))
        return;
    netsim::Frame request, reply;
    request.op = op;
    request.reg[0] = port;
    request.payload = netsim::joinTexts({address, instrument, channel});
    if (!serverCall(request, reply) || reply.reg[0] != 0)
        return;
    unsigned char text[256] = {0};
    if (op == netsim::OpRegister) {
        netsim::putShort(text, address);
        SetPortTCPInfo(port, static_cast<int32_t>(reply.reg[1]), text);
        unsigned char first[256] = {0}, second[256] = {0}, third[256] = {0};
        netsim::putShort(first, instrument);
        netsim::putShort(second, channel);
        netsim::putShort(third, reply.text());
        SetPortTCPOrbaltInfo(port, first, second, third);
        SetTCPConnected(port, true, kKindOrbalt);
    } else {
        SetTCPConnected(port, false, 0);
        SetPortTCPInfo(port, 0, text);
    }
}

// One field of the server's answer about instrument index (see above).
std::string instrumentField(int32_t index, const std::string &address, int32_t field)
{
    constexpr const char *kNone = ORBALT_NO_INSTRUMENT;
    netsim::Frame request, reply;
    request.op = netsim::OpEntry;
    request.reg[0] = index;
    if (index < 0 || !linkTo(address) || !serverCall(request, reply) || reply.reg[0] != 1)
        return field == ORBALT_ENTRY_NAME ? kNone : "";
    const auto texts = netsim::splitTexts(reply.payload, 3);
    switch (field) {
    case ORBALT_ENTRY_NAME:
        return texts[0].empty() ? kNone : texts[0];
    case ORBALT_ENTRY_REGISTERED:
        return reply.reg[1] != 0 ? "1" : "0";
    case ORBALT_ENTRY_CHANNELS:
        return texts[1];
    default:
        return texts[2];
    }
}

} // namespace

QUMA_EXPORT void OrbaltStart() {}

QUMA_EXPORT void OrbaltStop()
{
    try {
        server().close();
    } catch (...) {
    }
}

QUMA_EXPORT int32_t SWIOrbalt(int64_t *P, int64_t *S, int64_t *DX, int64_t *CX, int64_t *BX,
                              int64_t *AX, uint8_t *BufferSize)
{
    (void)BufferSize;
    try {
        if (!P || !S || !DX || !CX || !BX || !AX || !validPort(*P))
            return 0;
        const auto port = static_cast<int32_t>(*P);
        const std::string instrument = instrumentOf(port);
        if (instrument.empty())
            return 0;
        if (!server().isOpen())
            return -1;
        int64_t ax = *AX, bx = *BX, cx = *CX, dx = *DX;
        const int32_t netIndex = *S >= 1 && *S <= netsim::kMaxPort ? static_cast<int32_t>(*S) : 1;
        if (netsim::runCommand(server(), mirrors()[static_cast<size_t>(port)], netIndex, instrument,
                               ax, bx, cx, dx) == -1) {
            netsim::logEvent(kSubject, "Connection lost P=" + std::to_string(port) +
                                           " AX=" + std::to_string(*AX));
            SetTCPConnected(port, false, 0);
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

QUMA_EXPORT void OpenConnectionToOrbalt(const unsigned char *Server)
{
    try {
        const std::string address = netsim::shortText(Server);
        if (!server().open(address))
            netsim::logEvent(kSubject, "No answer from " + address);
    } catch (...) {
    }
}

QUMA_EXPORT void GetInstrumentsFromList(char *Dest, int32_t A, const unsigned char *List, int32_t B,
                                        int32_t C, int32_t D, int32_t E, int32_t F)
{
    try {
        (void)C, (void)D, (void)E, (void)F;
        if (!Dest)
            return;
        netsim::copyText(Dest, {});
        if (B >= ORBALT_ENTRY_NAME && B <= ORBALT_ENTRY_GROUP) {
            netsim::copyText(Dest, instrumentField(A, netsim::shortText(List), B));
            return;
        }
        netsim::Frame request, reply;
        request.op = netsim::OpInstruments;
        request.setText(netsim::shortText(List));
        if (serverCall(request, reply))
            netsim::copyText(Dest, reply.text());
    } catch (...) {
    }
}

QUMA_EXPORT void RegisterInstrument(const unsigned char *Text1, const unsigned char *Text2,
                                    const unsigned char *Text3, int32_t A)
{
    try {
        registration(netsim::OpRegister, Text1, Text2, Text3, A);
    } catch (...) {
    }
}

QUMA_EXPORT void DeregisterInstrument(const unsigned char *Text1, const unsigned char *Text2,
                                      const unsigned char *Text3, int32_t A)
{
    try {
        registration(netsim::OpDeregister, Text1, Text2, Text3, A);
    } catch (...) {
    }
}

QUMA_EXPORT int32_t GetInstrumentIdentification(const unsigned char *Address,
                                                const unsigned char *Instrument, double *Value,
                                                char *Text, int32_t Size)
{
    try {
        if (!Value || !Text || Size < 1)
            return 0;
        const std::string address = netsim::shortText(Address);
        if (!address.empty() && !linkTo(address))
            return -2;
        netsim::Frame request, reply;
        request.op = netsim::OpAnalysis;
        request.payload = netsim::joinTexts({netsim::shortText(Instrument), "Identification"});
        if (!serverCall(request, reply))
            return -2;
        if (reply.reg[0] != 1)
            return 0;
        *Value = static_cast<double>(reply.reg[1]) / 1e6;
        const std::string text = reply.text().substr(0, static_cast<size_t>(Size) - 1);
        std::memcpy(Text, text.c_str(), text.size() + 1);
        return 1;
    } catch (...) {
        return -2;
    }
}

QUMA_EXPORT int32_t GetInstrumentAnalysisResult(const unsigned char *Text1,
                                                const unsigned char *Text2, int32_t A, int32_t B,
                                                int32_t C)
{
    try {
        netsim::Frame request, reply;
        request.op = netsim::OpAnalysis;
        request.reg[0] = A;
        request.reg[1] = B;
        request.reg[2] = C;
        request.payload = netsim::joinTexts({netsim::shortText(Text1), netsim::shortText(Text2)});
        if (!serverCall(request, reply))
            return -2;
        return static_cast<int32_t>(reply.reg[0]);
    } catch (...) {
        return -2;
    }
}
