#pragma once
// The card type letters: model texts, default spectrum sizes and the quirk
// flags through which the driver core tells card types apart. Code tests a
// flag, never a letter.
#include <cstdint>
#include <string>

#include "driver/records.h"

namespace drv {

enum CardQuirk : uint32_t {
    // A serial instrument whose failures answer AX = -1.
    ReportsSerialErrors = 1u << 0,
    // The card keeps its spectra and times in its own memory: the host
    // buffer holds only the main spectrum, its length is the card's, and
    // the port poll (presets, service routine) does not run for it.
    SpectraOnCard = 1u << 1,
    // The instrument sends its events as a stream; the time update counts
    // them instead of reading the card's timer.
    EventStream = 1u << 2,
    // Every streamed event stands for the port's event weight.
    WeightedEvents = 1u << 3,
    // A port-I/O card: a port without a card drops its events while stopped.
    PortIoCard = 1u << 4,
    // Start and stop go through the card's dwell timer only (port commands
    // 4 and 5), never through the start and stop services.
    DwellTimerOnly = 1u << 5,
    // Port commands (start, stop, clear of the command word) are the
    // family's: the general command handler leaves them alone.
    OwnPortCommands = 1u << 6,
    // A USB instrument (re-plugged, numbered by the scan).
    UsbInstrument = 1u << 7,
    // The ISA card with analogue registers.
    IsaCard = 1u << 8,
};

// Whether the letter's card type has the quirk.
bool hasQuirk(char cardType, CardQuirk quirk);
inline bool hasQuirk(const DrvPortRecord &p, CardQuirk quirk)
{
    return hasQuirk(p.CardType, quirk);
}

// Model text of a port as the configuration message shows it.
std::string modelText(const DrvPortRecord &p);
// Default channel count of a port's spectrum by letter; 0 when the letter
// has none of its own.
int32_t defaultChannels(char cardType);
// Default limit of the high-voltage module by letter (0 when none).
int32_t defaultHvModuleLimit(char cardType);

} // namespace drv
