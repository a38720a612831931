#pragma once
// The six entries of every language module (libQumalangenglish32.so,
// libQumalangdeutsch32.so, libQumalangfrancais32.so, libQumalangitaliano32.so),
// which the core library loads by name. Short strings are 256-byte buffers: a
// length byte, then up to 255 Windows-1252 characters. Every entry writes only
// into the caller's buffer and keeps no state.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Dest := main text Index (0..253); a number without text (115, 254, 255)
// leaves Dest as it was.
void SetLangString(unsigned char *Dest, uint8_t Index);
// Dest := second text Index (0..181); other numbers leave Dest as it was.
void SetLang2String(unsigned char *Dest, uint8_t Index);
// Dest := third text Index (numbers 0..65535, only some of which have a
// text); other numbers leave Dest as it was. Modules made before this table
// lack the entry: callers bind it as optional and use their own text.
void SetLang3String(unsigned char *Dest, uint16_t Index);
// Copies procedure message Index (0..51, at most 40 characters) into Dest as a
// zero-terminated text and returns Dest; a number without text (23, 24, 48,
// anything outside 0..51) leaves Dest as it was.
char *SetProcString(int32_t Index, char *Dest);
// Dest := text of the socket error Code; codes not in the table give
// "Not a WinSock error" (in the module's language).
void SetTCPErrorString(unsigned char *Dest, uint16_t Code);
// Dest := Key, then the caption when Key is one of the module's menu keys
// (compared without regard to case). Dest and Key may be the same buffer.
void SetMenuString(unsigned char *Dest, const unsigned char *Key);

#ifdef __cplusplus
}
#endif
