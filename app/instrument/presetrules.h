#pragma once
// The rules of the preset and service dialog that do not need its window:
// the model names it shows, which selector positions a port allows, the
// port-group value of the settings, and the set of a port's preset and
// services (the core calls and the log lines of the set button).
#include <string>
#include <vector>

namespace instrument {

// Selector positions of the preset kinds.
enum PresetKind { NoService, RealTime, LiveTime, Counts, MaxChannel, NextChannel, PresetKinds };

// The model name of a card-type letter and flavour as the dialog shows it:
// the main program's device names, with the network instruments (V, v) named
// "ORBALT Instrument"; an unknown letter gives "".
std::string presetModelName(char letter, char flavour);

// Acquisition modes 2, 3, 5, 10 and 26 are MCS modes.
bool isMcsMode(int acquisitionMode);

// Whether the operator may choose a position for a port: card letter E/e
// allows only 0 to 2, L/l not 4; acquisition mode 10 allows only 0 and 5,
// every other mode not 5.
bool presetPositionAllowed(char letter, int acquisitionMode, int position);

// The selector position of a service mode read back from the core (0 none,
// 1 real, 2 live, 3 counts, 5 maximum channel, 6 next channel); -1 for a mode
// that selects no position (4 and unknown ones).
int presetPositionOfMode(int serviceMode);

// The entry numbers of a stored port group ("1,3,5"), for a list of
// `entries` entries: numbers beyond the list are skipped; a piece that is no
// integer, or a number below 1, ends the reading there.
std::vector<int> parsePresetGroup(const std::string &text, int entries);

// One entry of the port-group list: the port number left-aligned in two
// places, "-", the model name right-aligned in twelve, then " IP:" and the
// address of a network port or " SN:" and the serial number.
std::string portGroupEntry(int port, const std::string &model, bool network,
                           const std::string &addressOrSerial);

// What the set button sends to one port.
struct PresetSettings {
    int kind = NoService;   // selector position
    double value = 0;       // seconds (real, live) or counts (counts, maximum channel)
    bool mcs = false;       // the port acquires in an MCS mode: sweeps and dwell time too
    double sweeps = 0;      // rounded to an integer when sent
    double dwellTime = 0;   // seconds
    int save = 0;           // service word 0
    int repeatState = 0;    // service word 1: 0 off, 1 a number of times, 2 without end
    int clear = 0;          // service word 2
    double repeatCount = 0; // words 3 and 4, rounded to an integer when sent
    int program = 0;        // service word 5
    std::string programName;
};

// Sends the settings to a port in the dialog's order (preset, MCS values,
// service words, procedure name) and logs each change under "winQUMA32" as
// "PRESET: Port<n>" and what was set.
void applyPresetSettings(int port, const PresetSettings &settings);

} // namespace instrument
