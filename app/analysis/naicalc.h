#pragma once
// One run of the NaI calculation: the values derived from the settings when
// the run starts, the nuclide table, and the activity calculation that
// writes "NAJCRES.TXT" into the configuration directory.
#include <memory>
#include <string>
#include <vector>

#include "app/analysis/naiefficiency.h"
#include "app/analysis/naisettings.h"
#include "nucdb/nuclidetable.h"

namespace analysis {

// Day numbers as the stored dates count them: days since 30 December 1899,
// the time of day as the fraction.
double toDayNumber(int year, int month, int day, int hour, int minute, int second);
double nowDayNumber();
// The stop date and time of a spectrum's measurement.
double stopDayNumber(int spectrum);
std::string formatDate(double dayNumber); // "dd.mm.yyyy"
std::string formatTime(double dayNumber); // "hh:mm:ss"
// "dd.mm.yyyy" and "hh:mm:ss" back into a day number; false when either
// does not convert.
bool parseDateTime(const std::string &date, const std::string &time, double &dayNumber);

struct NaiRun {
    NaiSettings settings;
    std::string configDir; // without a closing slash
    int spectrumLength = 0;
    double liveTime = 1;
    double backgroundFactor = 0;
    int windowNumber = 0;
    bool extendedTable = false;
    std::unique_ptr<nucdb::NuclideTable> table;
    // The table's lines in the order of its name index (name, then energy).
    std::vector<nucdb::NuclideLine> lines;
    EfficiencyModel efficiency;
    bool fitRead = false;
    bool efficiencyFromSpectrum = false;
};

// The derived values of a run: lengths, live times, window number.
NaiRun prepareRun(const NaiSettings &settings);
// Opens settings.tableName in the nuclide folder; false when it does not
// open. Reads its lines and whether it carries activity limits.
bool openTable(NaiRun &run);
// Loads the efficiency model: the spectrum's own parameters, else the
// table's ".FIT" file.
void loadEfficiencyModel(NaiRun &run);

// The activity calculation of a normal run: writes "NAJCRES.TXT". False
// when the file cannot be created (after the error box).
bool calcPeaks(NaiRun &run);

// Half-life T, activity A, limit L: the seconds until A has decayed to L
// (0 when the logarithm fails).
double calcDate(double halfLife, double activity, double limit);

} // namespace analysis
