#pragma once
// Exports through which the main program and the procedure interpreter manage
// network ports: address and Orbalt identity of a port, connecting and
// disconnecting, the connected state the TCP server library reports back,
// the server and search lists, the Orbalt server dialogue, the network-only
// device commands and the transfers through the TCP server library.
//
// Each export forwards to one entry of a bound network library (core/gate.h)
// and does nothing when that entry is not bound. Port numbers outside 0..64
// are ignored (results 0, buffers left empty). Short texts are 256-byte
// buffers (length byte first); zero-terminated destinations are taken to hold
// 256 bytes, the size the callers give them.
#include <cstdint>

#include "base/export.h"

namespace core::net {

// Capacity of the zero-terminated destination buffers of these exports.
inline constexpr int kDestCapacity = 256;
// How long ConnectTCP and DisconnectTCP wait for the library's report.
inline constexpr int kConnectWaitMs = 5000;

} // namespace core::net

// Port identity and state
QUMA_EXPORT void SetPortTCPInfo(int32_t Port, int32_t NetIndex, const unsigned char *Address);
QUMA_EXPORT void GetPortTCPInfo(int32_t Port, int32_t *NetIndex, unsigned char *Address,
                                int32_t MaxLen);
QUMA_EXPORT void SetPortTCPOrbaltInfo(int32_t Port, const unsigned char *First,
                                      const unsigned char *Second, const unsigned char *Third);
QUMA_EXPORT void GetPortTCPOrbaltInfo(int32_t Port, unsigned char *First, int32_t Max1,
                                      unsigned char *Second, int32_t Max2, unsigned char *Third,
                                      int32_t Max3);
QUMA_EXPORT void SetPortTCPTimeoutCounter(int32_t Port, int32_t Count);
QUMA_EXPORT int32_t GetPortTCPTimeoutCounter(int32_t Port);
QUMA_EXPORT void SetTCPConnected(int32_t Port, bool Connected, int32_t Kind);
QUMA_EXPORT bool GetTCPConnected(int32_t Port, uint8_t *Kind);

// Connections and lists
QUMA_EXPORT void ConnectTCP(int32_t Port);
QUMA_EXPORT void ConnectAllTCP(int32_t Port);
QUMA_EXPORT void DisconnectTCP(int32_t Port);
QUMA_EXPORT void UDPBroadcastSearch();
QUMA_EXPORT int32_t GetIPEntryFromList(int32_t Index, char *Dest);
QUMA_EXPORT void CreateTCPServerList();
QUMA_EXPORT void ReadTCPServerList(char *Dest);

// Orbalt server
QUMA_EXPORT void ConnectToOrbaltServer(const unsigned char *Server);
QUMA_EXPORT void OrbaltGetInstrumentsFromList(char *Dest, int32_t A, const unsigned char *List,
                                              int32_t B, int32_t C, int32_t D, int32_t E,
                                              int32_t F);
QUMA_EXPORT void OrbaltRegisterInstrument(const unsigned char *T1, const unsigned char *T2,
                                          const unsigned char *T3, int32_t Port);
QUMA_EXPORT void OrbaltDeregisterInstrument(const unsigned char *T1, const unsigned char *T2,
                                            const unsigned char *T3, int32_t Port);
QUMA_EXPORT int32_t GetOrbaltAnalysisResult(const unsigned char *T1, const unsigned char *T2,
                                            int32_t A, int32_t B, int32_t C);

// Network-only device commands
QUMA_EXPORT void SetDwellExternal(int32_t Port, int32_t Value);
QUMA_EXPORT int32_t GetDwellExternal(int32_t Port);
QUMA_EXPORT void SetLinearizationChannel(int32_t Port, int32_t A, int32_t B);

// Transfers through the TCP server library
QUMA_EXPORT int32_t LoadTCPSpectrum(int32_t Port);
QUMA_EXPORT void SendTCPSpectrumRecord(int32_t Port);
QUMA_EXPORT int32_t ReceiveTCPSpectrumRecord(int32_t Port);
QUMA_EXPORT void ReceiveTCPPortRecord(int32_t Port);
QUMA_EXPORT void ReceiveTCPVelkrinAnswer(int32_t Port);

// The configuration-file transfer of the Pelkaro instrument (command 230).
QUMA_EXPORT void SendPelkaroIniFile(int32_t Port, int32_t Spec);
