#pragma once
// Entries of the instrument-server library (libQUMAORBALT32.so), which the core
// library loads by name: one link to the Orbalt server, through which the host
// reaches the instruments the server offers by name; gate commands go through
// SWIOrbalt.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void OrbaltStart(void);
void OrbaltStop(void);
int32_t SWIOrbalt(int64_t *P, int64_t *S, int64_t *DX, int64_t *CX, int64_t *BX, int64_t *AX,
                  uint8_t *BufferSize);
void OpenConnectionToOrbalt(const unsigned char *Server);
void GetInstrumentsFromList(char *Dest, int32_t A, const unsigned char *List, int32_t B, int32_t C,
                            int32_t D, int32_t E, int32_t F);
void RegisterInstrument(const unsigned char *Text1, const unsigned char *Text2,
                        const unsigned char *Text3, int32_t A);
void DeregisterInstrument(const unsigned char *Text1, const unsigned char *Text2,
                          const unsigned char *Text3, int32_t A);
int32_t GetInstrumentAnalysisResult(const unsigned char *Text1, const unsigned char *Text2,
                                    int32_t A, int32_t B, int32_t C);

#ifdef __cplusplus
}
#endif
