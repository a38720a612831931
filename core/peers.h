#pragma once
// Exports of other parts of this library that the records, the port mapping
// and the one-second job call. The network port exports are weak references
// until their part is in the library; every caller checks them for nullptr
// and falls back to the port record.
#include "core/acquisition.h"
#include "core/roi.h"

#include <cstdint>

extern "C" {
void SetPortTCPInfo(int32_t port, int32_t netIndex, const unsigned char *address)
    __attribute__((weak));
void GetPortTCPInfo(int32_t port, int32_t *netIndex, unsigned char *address, int32_t maxLen)
    __attribute__((weak));
void DisconnectTCP(int32_t port) __attribute__((weak));
void ConnectTCP(int32_t port) __attribute__((weak));
bool GetTCPConnected(int32_t port, uint8_t *kind) __attribute__((weak));
}
