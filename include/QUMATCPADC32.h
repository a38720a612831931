#pragma once
// Entries of the network device library (libQUMATCPADC32.so), which the core
// library loads by name: each network port has its own link to the instrument
// at the port's address, and gate commands go over it through SWINet.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void TCPStart(void);
void TCPStop(void);
int32_t SWINet(int64_t *P, int64_t *S, int64_t *DX, int64_t *CX, int64_t *BX, int64_t *AX,
               uint8_t *BufferSize);
void OpenTCPConnection(int32_t Port, const unsigned char *Address);
void CloseTCPConnection(int32_t Port, const unsigned char *Address);
void BroadcastSearch(void);
int32_t GetIPEntry(int32_t Index, char *Dest);
void GetIPFromMAC(const char *Source, char *Dest);
void GetMACFromIP(const char *Source, char *Dest);

#ifdef __cplusplus
}
#endif
