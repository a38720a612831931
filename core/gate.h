#pragma once
// The command gate: every device operation of the core library becomes one
// command (command word in AX, value registers BX/CX/DX, port P, spectrum S)
// sent through GenInt. The gate maps the logical port to the device port via
// the port records, sends local commands to the driver's SWI entry (or to the
// built-in no-driver entry) and network commands to the bound network library.
//
// Command word: function = bits 0..7, sub-function = bits 8..14, bit 15 marks
// commands only network instruments understand (word = fn + 256 * sub).
// AX = -1 coming back from the driver means "busy, send again"; the gate
// retries until 5 s (60 s for command 269) have passed on platform::clock()'s
// monotonic time, then logs "SWI failed AX=<cmd>" under subject "DLL" and
// leaves AX at -1.
#include <cstdint>
#include <string>

#include "include/QUMAORBALT32.h"
#include "include/QUMATCP32.h"
#include "include/QUMATCPADC32.h"
#include "include/qumadrv32wdm.h"

namespace platform {
class Module;
}

namespace core {

// The driver entry SWI: twelve addresses (Scratch, P, S, Buffer, Data, DX, CX,
// BX, AX, Frame, CommandId, BufferSize). Every register is a signed 64-bit
// value; Buffer may also be a text buffer; BufferSize is one byte.
using SwiEntry = decltype(&::SWI);
// The 16-bit twin SWI32: the same twelve slots with 16-bit registers.
using Swi32Entry = decltype(&::SWI32);

// --- The gate -------------------------------------------------------------

// GenInt: the registers come back changed. Data and Buffer are passed to the
// driver unchanged. Never throws.
void GenInt(int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx, int64_t &s, int64_t &p, void *data,
            int64_t &commandId, void *buffer, uint8_t bufferSize);

// The gate without the port mapping: with a driver bound the command goes to
// the driver as given (used for the driver's version, command 0 with P = S = 0,
// which the mapped gate answers from the no-driver entry).
void runGateDirect(int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx, int64_t &s, int64_t &p,
                   void *data, int64_t &commandId, void *buffer, uint8_t bufferSize);

// Wrappers used by every device export: registers not named are 0, Data and
// CommandId point to scratch values, BufferSize is 32.
void GenIntPacked(int64_t dx, int64_t cx, int64_t bx, int64_t ax, int64_t s, int64_t p);
void GenIntSetValue(int64_t bx, int64_t ax, int64_t s, int64_t p);
int64_t GenIntGetValue(int64_t ax, int64_t s, int64_t p);    // CX; 0 when AX came back -1
int64_t GenIntGetValueOr1(int64_t ax, int64_t s, int64_t p); // CX; 1 when AX came back -1
// Sends BX, CX, DX and answers them; all three 0 when AX came back -1.
void GenIntGetTriple(int64_t &bx, int64_t &cx, int64_t &dx, int64_t p, int64_t s, int64_t ax);
void GenIntCmd19(int64_t cx, int64_t bx, int64_t s, int64_t p);

// The built-in no-driver entry (used when no driver is bound, and for
// P = S = 0). Never changes AX.
int32_t NoDriverSwi(int64_t *scratch, int64_t *p, int64_t *s, void *buffer, void *data, int64_t *dx,
                    int64_t *cx, int64_t *bx, int64_t *ax, int64_t *frame, int64_t *commandId,
                    uint8_t *bufferSize);
int32_t NoDriverSwi32(uint16_t *unused1, uint16_t *p, uint16_t *s, uint16_t *buffer, uint16_t *data,
                      uint16_t *dx, uint16_t *cx, uint16_t *bx, uint16_t *ax, uint16_t *unused10,
                      uint16_t *unused11, uint8_t *bufferSize);

// The two no-driver buffers (index 0 or 1) of 65,536 Integers each; buffer 0
// holds the channel data of every spectrum when no driver is bound.
inline constexpr int kNoDriverBufferSize = 65536;
int32_t *noDriverBuffer(int index);

// --- Driver binding -----------------------------------------------------------

// The entries in use: the driver's when one is bound, else the no-driver ones.
SwiEntry swiEntry();
Swi32Entry swi32Entry();
// True when the driver module's SWI is bound (first process with a driver).
bool driverBound();
// Installs an entry in place of the bound one (tests, fake drivers); nullptr
// restores the no-driver entry. Returns the entry that was in use.
SwiEntry setSwiEntry(SwiEntry entry);
Swi32Entry setSwi32Entry(Swi32Entry entry);
// File name of the bound driver ("libqumadrv32wdm.so"), empty without one.
const char *driverFileName();

// --- Gate state ---------------------------------------------------------------

int64_t GetCommandID(); // returns the counter, then increments it
bool closeRequested();
void setCloseRequested(bool on);
int64_t networkCommandCount();
// Number of local ports (1 at start; GetPortPointer and the port mapping set it).
int localPortCount();
void setLocalPortCount(int count);
// The port count that GetPortPointer last obtained from the driver (used by
// EvaluatePortMapping); GetPortPointer records it here.
int driverPortCount();
void setDriverPortCount(int count);

// --- Network libraries ----------------------------------------------------------
// Bound by the host through LoadTCPOrbaltDllFunctions, LoadTCPNetDLLFunctions
// and LoadTCPDllFunctions. An entry a library lacks stays nullptr; callers test
// it before use (the gate tests the library's bound flag for the send entries).
// Short texts are unsigned char* to 256 bytes, other texts char*. Each entry
// has the type its library's public header declares.
#define QUMA_NET_ENTRY(name) decltype(&::name) name = nullptr

struct OrbaltLibrary {
    bool bound = false;
    QUMA_NET_ENTRY(SWIOrbalt);
    QUMA_NET_ENTRY(OpenConnectionToOrbalt);
    QUMA_NET_ENTRY(GetInstrumentsFromList);
    QUMA_NET_ENTRY(RegisterInstrument);
    QUMA_NET_ENTRY(DeregisterInstrument);
    QUMA_NET_ENTRY(GetInstrumentAnalysisResult);
    QUMA_NET_ENTRY(GetInstrumentIdentification);
};

struct NetDeviceLibrary {
    bool bound = false;
    QUMA_NET_ENTRY(SWINet);
    QUMA_NET_ENTRY(OpenTCPConnection);
    QUMA_NET_ENTRY(CloseTCPConnection);
    QUMA_NET_ENTRY(GetIPFromMAC);
    QUMA_NET_ENTRY(GetMACFromIP);
    QUMA_NET_ENTRY(BroadcastSearch);
    QUMA_NET_ENTRY(GetIPEntry);
};

struct TcpServerLibrary {
    bool bound = false;
    QUMA_NET_ENTRY(ConnectTCPPort);
    QUMA_NET_ENTRY(ConnectAllTCPPorts);
    QUMA_NET_ENTRY(DisconnectTCPPort);
    QUMA_NET_ENTRY(CopyTCPSpectrum);
    QUMA_NET_ENTRY(CopyTCPSpectrumRecord);
    QUMA_NET_ENTRY(SWITCP);
    QUMA_NET_ENTRY(RefreshTCPServerList);
    QUMA_NET_ENTRY(GetTCPServerList);
    QUMA_NET_ENTRY(CopyTCPPortInfo);
    QUMA_NET_ENTRY(ReceiveTCPVelkrin);
    QUMA_NET_ENTRY(ReceiveTCPVelkrinString);
};
#undef QUMA_NET_ENTRY

// The bindings of this process (mutable: tests install fakes directly).
OrbaltLibrary &orbaltLibrary();
NetDeviceLibrary &netDeviceLibrary();
TcpServerLibrary &tcpServerLibrary();
// Binds the entries of a loaded module by name (the exports
// LoadTCP...Functions call these with the platform::Module* the host keeps);
// the library counts as bound even when entries are missing.
void bindOrbaltLibrary(const platform::Module *module);
void bindNetDeviceLibrary(const platform::Module *module);
void bindTcpServerLibrary(const platform::Module *module);
// True when any of the three network libraries is bound.
bool networkLibraryBound();

// The two reach-back connection strings of this process (index 0 or 1), set by
// SetReachbackConnectionInformation.
const std::string &reachbackConnection(int index);

// Lets the calling thread handle its pending messages (its Qt events when it
// has an event loop, and the bus messages of its own targets) without
// waiting for new ones. Returns true when the thread has an event loop.
// Every wait that must keep the host responsive calls this on each turn.
bool processHostMessages();

// --- Window notifications --------------------------------------------------------

// Sends QM_SETUP_REINIT (0, 0) to the target of class "TSetup" when one exists.
void NotifySetupWindow();
// Sends QM_CONFIG_CHANGED (0, 0) to the target of class "TShowConfigForm" when one exists
// and returns its answer (0 when there is none).
int64_t NotifyConfigWindow();

} // namespace core
