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
    // Port commands (start, stop, clear of the command word) are the
    // family's: the general command handler leaves them alone.
    OwnPortCommands = 1u << 6,
    // A USB instrument (re-plugged, numbered by the scan).
    UsbInstrument = 1u << 7,
    // The ISA card with analogue registers.
    IsaCard = 1u << 8,
    // Events arrive over the instrument's serial link: a start resets the
    // dead-time weighting, a stop tells the instrument.
    SerialEvents = 1u << 9,
    // The serial refresh reads the instrument's state and spectrum in turn.
    Refreshed = 1u << 10,
    // Acquisition mode 18 (the instrument histograms) reports the mode it
    // replaced.
    InstrumentHistogramMode = 1u << 11,
    // Analogue settings (see analog.h): DAC words of the instrument,
    DacSettings = 1u << 12,
    // text parameters of the instrument ("!hv", "?ga"),
    TextSettings = 1u << 13,
    // the ISA analogue stage (32 gains, high voltage kept to the volt),
    IsaAnalogue = 1u << 14,
    // the VOSPA gain register,
    VospaGain = 1u << 15,
    // four coarse gains (10, 15, 20, 25),
    FourGains = 1u << 16,
    // a high-voltage current read-back ("?icm"),
    HvCurrentReadback = 1u << 17,
    // or an analogue stage of the family's own (the general rows do not
    // touch it).
    OwnAnalogue = 1u << 18,
    // A position of this letter is never probed on the port-I/O bus.
    NotProbed = 1u << 19,
    // A start and the sweep set-up switch the port-I/O card's converter
    // through its control codes.
    StartsByControlCodes = 1u << 20,
    // A stop leaves the card's registers alone (no card of a known type).
    StopLeavesCard = 1u << 21,
    // Models (CardModel) of the card type counted apart by the driver: the
    // standard board (function 2.1) and the pro board (2.2; 2.3 names the
    // first one).
    StandardBoard = 1u << 22,
    ProBoard = 1u << 23,
};

// Whether the letter's card type has the quirk.
bool hasQuirk(char cardType, CardQuirk quirk);
// Whether the port's card has it, by its type and model.
bool hasQuirk(const DrvPortRecord &p, CardQuirk quirk);

// Volts per high-voltage DAC code as num / den; 0 / 1 without such a DAC.
struct HvScale {
    int num, den;
};
HvScale hvScale(char cardType);

// Model text of a port as the configuration message shows it.
std::string modelText(const DrvPortRecord &p);
// Default channel count of a port's spectrum by letter; 0 when the letter
// has none of its own.
int32_t defaultChannels(char cardType);
// Default limit of the high-voltage module by letter (0 when none).
int32_t defaultHvModuleLimit(char cardType);

} // namespace drv
