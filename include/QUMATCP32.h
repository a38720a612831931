#pragma once
// Entries of the TCP server library (libQUMATCP32.so), which the core library
// loads by name: each host port connects to the network instrument at its
// address; the library fills the port record and the spectrum memory from the
// instrument and passes other gate commands on through SWITCP.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void TCPStart(void);
void TCPStop(void);
int32_t SWITCP(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data, int64_t *DX,
               int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame, int64_t *CommandId,
               uint8_t *BufferSize);
void ConnectTCPPort(int32_t Port);
// Connects every port that has the same instrument address as Port.
void ConnectAllTCPPorts(int32_t Port);
void DisconnectTCPPort(int32_t Port);
// Copies the instrument's spectrum into the host's memory of Port: at most
// Length channels and never more than the instrument sent. Port when done,
// -1 when the instrument did not answer or the port has no memory.
int32_t CopyTCPSpectrum(int32_t NetIndex, int32_t Length, int32_t Port);
// Direction 1 hands the host's spectrum record of Port to the instrument,
// which keeps it for the port; 0 takes the kept record back into the host
// (nothing when the instrument keeps none of the host's size).
void CopyTCPSpectrumRecord(int32_t NetIndex, int32_t Port, int32_t Direction);
void RefreshTCPServerList(void);
void GetTCPServerList(char *Dest);
void CopyTCPPortInfo(int32_t Port);
// The answer to the handheld command (828) of the port's instrument.
int32_t ReceiveTCPVelkrin(int32_t Port);
// Fetches the handheld command's answer text and keeps it for the port.
void ReceiveTCPVelkrinString(int32_t Port);

#ifdef __cplusplus
}
#endif
