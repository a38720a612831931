#pragma once
// The five entries of every language module (libQumalang<language>32.so), for
// callers that bind them by name. Short strings are 256-byte buffers: a length
// byte, then up to 255 Windows-1252 characters. Every entry writes only into
// the caller's buffer and keeps no state.
#include <cstdint>

namespace lang {

// Dest := main text Index (0..253); a number without text (115, 254, 255)
// leaves Dest as it was.
using SetLangStringFn = void (*)(unsigned char *Dest, uint8_t Index);
// Dest := second text Index (0..181); other numbers leave Dest as it was.
using SetLang2StringFn = void (*)(unsigned char *Dest, uint8_t Index);
// Copies procedure message Index (0..51, at most 40 characters) into Dest as a
// zero-terminated text and returns Dest; a number without text (23, 24, 48,
// anything outside 0..51) leaves Dest as it was.
using SetProcStringFn = char *(*)(int32_t Index, char *Dest);
// Dest := text of the socket error Code; codes not in the table give
// "Not a WinSock error" (in the module's language).
using SetTCPErrorStringFn = void (*)(unsigned char *Dest, uint16_t Code);
// Dest := Key, then the caption when Key is one of the module's menu keys
// (compared without regard to case). Dest and Key may be the same buffer.
using SetMenuStringFn = void (*)(unsigned char *Dest, const unsigned char *Key);

} // namespace lang
