#pragma once
// What the hardware setup shows for a card-type letter: which of its pages
// are visible, which setting groups are live, the model name it uses for its
// caption and gain-table files, and the high-voltage range it falls back to.
// The table is data; the dialog tests these fields, never a letter.
#include <array>
#include <cstdint>

namespace instrument {

// The pages in the order of the dialog's tab control.
enum SetupPage {
    PageHV,
    PageULD,
    PageCOM,
    PagePoleZero,
    PageShaping,
    PageGain,
    PageStabilisation,
    PageCoincidence,
    PageMonitor,
    PageBattery,
    PageNetwork,
    kSetupPages
};

// A setting group is switched on (enabled, read from the device), off
// (disabled and grey) or left as it was.
enum class Group : uint8_t { Keep, Off, On };

struct CardLayout {
    bool known = false; // false: the letter has no row, nothing changes
    std::array<bool, kSetupPages> pages{};
    const char *modelName = "";
    bool networkPageNamedByModel = false; // the networked-instrument page takes the model name

    Group discriminators = Group::Off; // ULD and LLD
    Group conversionGain = Group::Off;
    Group noise = Group::Off;
    Group preamp = Group::Off;
    Group polarity = Group::Off;
    Group coarseGain = Group::Off;
    bool hv = false;
    int hvDefault = 0;       // HV limit used when the module reports none (0: none)
    int hvFixedMaximum = -1; // HV limit whatever the module reports (-1: the module's)
    bool serialLink = false;
    bool comPageEnabled = true; // the COM page may be chosen (when shown)
    bool poleZeroAuto = false;  // automatic estimation and compensation
    bool pzInternal = false;
    bool pzExternal = false;
    Group shaping = Group::Off; // shaping sliders and pulser
    bool coincidence = false;
    bool registerSets = false;
    bool registerSetsReadOnly = false; // only read, save and reset
    bool hvShutdown = false;
    bool spectrumTransfer = false;
    Group battery = Group::Keep;    // battery meters and power-down time
    bool powerDownTimeOnly = false; // with battery Keep: the power-down time is read
    bool stabEditable = false;      // left, right and gros may be edited
    bool serialNumber = false;
    bool externalStartStop = false;
    bool dwellExternal = false;
    int dwellOffValue = 0; // what the dwell switch writes when it goes out
    int fineGainDecimals = 4;
};

// The layout of a card letter with its flavour, the HV type (current shown
// for 1) and the acquisition mode read at initialisation.
CardLayout cardLayout(char letter, char flavour, int hvType, int acquisitionMode);

// Which export serves a discriminator value box of a letter.
enum class ValueBox { ULD, LLD, ConversionGain, Noise };
struct ValueBoxAccess {
    bool digitalRead;   // the digital-card getter, else the generic one
    bool digitalWrite;  // the digital-card setter, else the generic one
    bool lengthMaximum; // the edit's maximum is the spectrum length, else 255
};
ValueBoxAccess valueBoxAccess(ValueBox box, char letter);

} // namespace instrument
