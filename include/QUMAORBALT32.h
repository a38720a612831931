#pragma once
// Entries of the instrument-server library (libQUMAORBALT32.so), which the core
// library loads by name: one link to the Orbalt server, through which the host
// reaches the instruments the server offers by name; gate commands go through
// SWIOrbalt.
#include <stdbool.h>
#include <stdint.h>

// What GetInstrumentsFromList(Dest, Index, List, Field, ...) puts into Dest
// (256 bytes): the names containing List, separated by ','; or, of
// instrument Index (from 0) of the server at address List, its name
// ("NO INSTRUMENT" when there is none), "1" or "0" for registered or not,
// its channel list ("|<channel>:<kind>" parts) and its group.
#define ORBALT_LIST_NAMES 0
#define ORBALT_ENTRY_NAME 1
#define ORBALT_ENTRY_REGISTERED 2
#define ORBALT_ENTRY_CHANNELS 3
#define ORBALT_ENTRY_GROUP 4
#define ORBALT_NO_INSTRUMENT "NO INSTRUMENT"

// RegisterInstrument and DeregisterInstrument take (server address,
// instrument, channel, host port).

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
// The server's nuclide identification of an instrument (Address: the
// server's address; Instrument: the instrument's name): a value (the
// identification's confidence, 0 to 1) into *Value and its text (the
// nuclides found) into Text, Size bytes with the terminating zero. 1 when
// the server gave an identification; 0 when it has none for the instrument
// (nothing is written then); -2 when the server did not answer.
int32_t GetInstrumentIdentification(const unsigned char *Address, const unsigned char *Instrument,
                                    double *Value, char *Text, int32_t Size);

#ifdef __cplusplus
}
#endif
