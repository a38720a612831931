#pragma once
// Entries of the card-setup library (libzemxbox32.so), which the main program,
// the hardware setup dialog and the procedure interpreter load by name: the
// 64-word parameter sets of the Zemx digital cards.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Shows the parameter dialog of the Zemx cards modally and releases it when
// it closes. Main thread of a Qt application only; does nothing elsewhere.
void SHOWZEMXBOXFORM(void);

// One card's SETUP parameter set and a parameter file: Mode 0 reads the file
// Path into the table of Port and downloads it into the card of Port; any
// other Mode uploads the card of Port and writes its values to Path. A port
// without a Zemx card is neither read nor written (a save then writes the
// table as it stands); a file that cannot be opened changes nothing. Ports
// outside 0-127 and a null Path do nothing. Nothing is shown but the message
// of a failed card call and that of a refused or failed save (Path no
// regular file its user may write, which is left as it was), which says why;
// the result is not returned.
void winQUMA_SaveLoadFile(const char *Path, int32_t Port, int32_t Mode);

#ifdef __cplusplus
}
#endif
