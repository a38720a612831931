#pragma once
// The entry of the card-setup library (zemxbox32) that the setup commands
// call, loaded at run time by name; the same declaration as the library's
// published include/zemxbox32.h, which the interpreter does not link.
#include <cstdint>

extern "C" {
// Mode 0 loads the setup file Path and downloads it to the card of Port;
// mode 1 saves the card's setup to Path.
void winQUMA_SaveLoadFile(const char *Path, int32_t Port, int32_t Mode);
}
