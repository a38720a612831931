#pragma once
// The last GPS position of this process and its text forms: degrees and
// minutes, a UTM grid reference, or Gauss-Krueger coordinates of the 9 degree
// strip (through the geodesy library Gemlov, loaded when present).
#include <cstdint>
#include <string>

namespace core {

struct GpsFix {
    double latitude = 0; // degrees x 100 + minutes (4812.345 = 48 deg 12.345 min)
    double longitude = 0;
    int32_t fix = 0;       // fix-quality digit of the position sentence
    char northSouth = ' '; // ' ' while no fix has arrived
    char eastWest = ' ';
};

void setGpsFix(const GpsFix &fix);
GpsFix gpsFix();
void setGpsMode(int32_t mode); // 0 degrees/minutes, 2 UTM, other Gauss-Krueger
int32_t gpsMode();

// The position text (CP1252) of the given values in the current mode;
// `current` is returned unchanged where the text is left as it was (a zero
// position in a mode other than 0, 1 and 2).
std::string gpsText(double latitude, double longitude, char northSouth, char eastWest,
                    const std::string &current);

// True when Gemlov is loaded and its nine entries are bound.
bool geodesyLoaded();

} // namespace core
