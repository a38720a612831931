#pragma once
// The port definition file CONFIG\QUMAINIT.TXT: one definition per line, a
// letter, '=' or ':', then up to five comma-separated fields.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "include/qumalimits.h"

namespace drv {

// What the file (or a family's detection) says about one port position.
struct PortDefinition {
    char letter = 0;      // card type letter, 0 when none
    int32_t phys = 0;     // third field: physical index / COM number
    int32_t baud = 0;     // fourth field: baud code
    char field5 = 0;      // 'H' for an infrared link
    uint8_t initByte = 0; // third field as a byte
};

constexpr int kMaxPorts = limits::kPorts; // port definitions by position 1..64
constexpr int kMaxInitLines = 50;

struct InitConfig {
    int lines = 0;   // lines taken from the file (empty ones included)
    int comPort = 0; // C line
    int comBaud = 384;
    int shareCom = 0;                                  // S line
    int probeCards = 0;                                // R line
    int minPorts = 1;                                  // T line
    int extraPorts = 0;                                // V line
    int serialPorts = 0;                               // P lines with fields 3 and 4 both set
    std::array<PortDefinition, kMaxPorts + 1> ports{}; // by position 1..64
};

// Reads the lines of the file the way the driver always did: at most
// maxLines lines, each cut to its first 39 characters; a line shorter than
// two characters is taken and ends the list. nullopt when it cannot be read.
std::optional<std::vector<std::string>> readTxtArray(const std::string &path,
                                                     int maxLines = kMaxInitLines);

// Interprets the lines by their letters into cfg (which keeps its other values).
void interpretInitLines(const std::vector<std::string> &lines, InitConfig &cfg);

} // namespace drv
