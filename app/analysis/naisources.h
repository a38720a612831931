#pragma once
// The calibration sources of the NaI calculation and what is made of them:
// the ".par" file that keeps a source list, the efficiency points of a
// calibration and the comparison of a quality check ("NAJQRES.TXT").
#include <string>
#include <vector>

#include "app/analysis/naicalc.h"

namespace analysis {

struct NaiSource {
    std::string name;       // at most 20 characters are kept
    double activity = 0;    // Bq at the reference date
    double uncertainty = 0; // percent
    double reference = 0;   // day number of the reference date and time
};

// ".par": 48-byte little-endian records without header: name (length byte
// and up to 23 characters), activity, uncertainty and reference date as
// IEEE doubles. False when the file cannot be opened; a short last record
// is ignored.
bool readParameterFile(const std::string &path, std::vector<NaiSource> &sources);
bool writeParameterFile(const std::string &path, const std::vector<NaiSource> &sources);

struct CalibrationPoint {
    std::string name;
    double energy = 0, centroid = 0, fwhm = 0;
    double rate = 0, rateError = 0;       // per emission, its relative uncertainty
    double activity = 0, sourceError = 0; // decay-corrected Bq, relative uncertainty
    double efficiency = 0, efficiencyError = 0;
};

// At most this many points are kept.
inline constexpr int kMaxCalibrationPoints = 41;

// Measures every selected line of every source whose reference date lies
// before the end of the measurement. Each good line at 75 keV or above
// becomes a point; with defineRois the final window of each point becomes
// ROI n + 1 of the spectrum.
std::vector<CalibrationPoint> calibrationPoints(NaiRun &run, const std::vector<NaiSource> &sources,
                                                bool defineRois);

// The quality check: compares the activities measured with the table's
// efficiencies with the decay-corrected reference activities and writes
// "NAJQRES.TXT". False when the file cannot be created (after the box).
bool qualityCheck(NaiRun &run, const std::vector<NaiSource> &sources);

} // namespace analysis
