#pragma once
// Entries of the FH6010 dose-rate meter driver (libdr34832.so). This build's
// driver talks to a simulated meter. Statuses are 0 for success and negative
// for errors.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens and closes a meter port (1 to 32).
int16_t DrvOpen(int32_t Port);
int16_t DrvClose(int32_t Port);
int16_t DrvResetPort(int16_t Port);
// Starts a transfer: Request is a buffer of 132 bytes holding a
// zero-terminated command ("RD" reads the dose rate) for Detector 1 (gamma)
// or 2 (neutron). 0 accepted, negative an error (a command without its zero
// within the buffer is refused).
int16_t DrvWriteReadTransfer(int16_t Port, int32_t Detector, const char *Request);
// 0 when the transfer is complete, else a positive error number.
int16_t DrvHandleTransfer(int16_t Port);
// Copies the answer ("<detector>|<value in mSv/h>") with its zero into Answer
// (4096 bytes); negative when no answer waits.
int16_t DrvGetReceive(int16_t Port, char *Answer);

#ifdef __cplusplus
}
#endif
