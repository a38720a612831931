#pragma once
// The core library's exports that the network-instrument libraries call
// back (they are loaded into the host that holds the core and link it by
// import), and small helpers around them.
#include <cstdint>
#include <string>

extern "C" {
void SetTCPConnected(int32_t Port, bool Connected, int32_t Kind);
bool GetTCPConnected(int32_t Port, uint8_t *Kind);
void SetPortTCPInfo(int32_t Port, int32_t NetIndex, const unsigned char *Address);
void GetPortTCPInfo(int32_t Port, int32_t *NetIndex, unsigned char *Address, int32_t MaxLen);
void GetPortTCPOrbaltInfo(int32_t Port, unsigned char *First, int32_t Max1, unsigned char *Second,
                          int32_t Max2, unsigned char *Third, int32_t Max3);
void WriteLogFile(const unsigned char *Subject, const unsigned char *Event);
int32_t *GetSpectrumAddress(int32_t Spec);
void GetPortRecord(int32_t Port, void *Buffer, int32_t *Size);
void SetPortRecord(int32_t Port, const void *Buffer, int32_t Size);
int32_t GetPortRecordSize();
void GetSpectrumRecord(int32_t Spec, void *Buffer, int32_t *Size);
void SetSpectrumRecord(int32_t Spec, const void *Buffer, int32_t Size);
int32_t GetSpectrumRecordSize();
}

namespace netsim {

inline constexpr int kMaxPort = 64;

// The network address and instrument port (NetIndex) of a host port.
struct PortAddress {
    std::string address;
    int32_t netIndex = 0;
};
PortAddress portAddress(int32_t port);
// Writes one line to the host's daily log.
void logEvent(const std::string &subject, const std::string &event);

} // namespace netsim
