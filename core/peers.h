#pragma once
// Exports of other parts of this library that the records, the port mapping
// and the one-second job call. They are weak references so that each part
// builds and tests on its own; every caller checks for nullptr and falls back
// as its comment says.
#include <cstdint>

extern "C" {
void GetSerialNumber(int32_t port, int32_t spec, char *dest) __attribute__((weak));
void StartStopAcquisition(int32_t port, int32_t spec, int32_t start) __attribute__((weak));
void SetROI(int32_t port, int32_t spec, int32_t left, int32_t right, int32_t colour)
    __attribute__((weak));
void ClearROI(int32_t port, int32_t spec) __attribute__((weak));
void SetPortTCPInfo(int32_t port, int32_t netIndex, const unsigned char *address)
    __attribute__((weak));
void GetPortTCPInfo(int32_t port, int32_t *netIndex, unsigned char *address, int32_t maxLen)
    __attribute__((weak));
void DisconnectTCP(int32_t port) __attribute__((weak));
void ConnectTCP(int32_t port) __attribute__((weak));
bool GetTCPConnected(int32_t port, uint8_t *kind) __attribute__((weak));
}
