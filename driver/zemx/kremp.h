#pragma once
// Batch services for installations with many Zemx standard cards: one
// initialisation from the parameter file for all of them, start and stop of
// all together, their sub-spectrum progress and integration, the automatic
// fine gain and baseline length, and the short and detailed self-tests with
// their XML report. Everything runs inside one command on the caller's
// thread; the cards are reached only through the Zemx family's services.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "driver/records.h"
#include "driver/swiregs.h"

namespace drv {
class Driver;
struct FamilyRow;
} // namespace drv

namespace drv::kremp {

// Self-test result table: one row of seven words per device-table position.
constexpr int kTableRows = 28;
constexpr int kRowWords = 7;
enum RowWord { SerialLow, SerialHigh, Port, Reset, Parameter, Spectra, Detailed };
using ResultTable = std::array<int32_t, kTableRows * kRowWords>;

// The table as the tests left it (all zero until the first test).
const ResultTable &resultTable();
// Copies the table into caller memory of capacity 32-bit words; returns the
// words copied (never more than the capacity, nothing without one).
int64_t copyResultTable(uint32_t *to, int64_t capacityWords);
// Puts every word back to zero (tests).
void clearResultTable();

// Least progress (the sub-spectrum cursor the ring reads move) of the Zemx
// standard spectra; this value when there is none.
constexpr int64_t kNoSubSpectrum = 80000;
// Fine-gain codes (65536 = unity) the adjustment may give the card: the
// range the card's gain stage takes, as the peak stabiliser uses it.
constexpr int64_t kMinFineGainCode = 2048;
constexpr int64_t kMaxFineGainCode = 65536;
// Aim channel of the adjustment when the caller gives 0.
constexpr int64_t kDefaultAim = 380;

bool isZemxStandard(const DrvPortRecord &p);

// Channel k of a block of n channels holds k below n / 2, else n - k.
void fillTestPattern(uint32_t *block, int32_t n);
bool matchesTestPattern(const uint32_t *block, int32_t n);

// Next fine-gain code of the adjustment: code x aim / peak, truncated and
// kept in the card's range; a peak at channel 0 (empty spectrum) keeps it.
int64_t nextFineGainCode(int64_t code, int64_t aim, int64_t peak);
// First channel of the highest count (counts compared unsigned); 0 when
// every channel is 0.
int64_t highestChannel(const uint32_t *counts, int64_t n);
// Baseline length factor of a spectrum: the centroid as a fraction of n,
// f = (1 - c) x 100 limited to 20..100, times 1000.
double baselineValue(const uint32_t *counts, int64_t n);

// Report file of a test run at the given UTC time: in folder (a backslash or
// slash is added unless it ends in one) or, without folder, the current
// directory.
struct UtcTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::string reportFileName(const std::optional<std::string> &folder, const UtcTime &t);
// The report text of the present table (CR LF lines).
std::string reportText();
// Writes the report now; 0, or 5 when the file cannot be created.
int writeTestReport(const std::optional<std::string> &folder);
// The present UTC time from the platform clock.
UtcTime utcNow();

// The batch services (results as the function rows answer them).
int initialize(Driver &d, const std::string &file, int32_t channels, int32_t subSpectra);
int64_t startStopAll(Driver &d, bool start);
int64_t minSubSpectrumNumber(Driver &d);
int integrateAndWriteAllSubSpectra(Driver &d, DrvPortRecord &p);
int autoAdjustFineGain(Driver &d, DrvPortRecord &p, int64_t aim, int64_t pulser, int64_t &code);
int64_t autoBaselineLength(Driver &d, DrvPortRecord &p);
int shortTestAll(Driver &d, const std::string &file, int64_t reportFlag,
                 const std::optional<std::string> &folder);
int detailTestAll(Driver &d, const std::string &file, int64_t reportFlag,
                  const std::optional<std::string> &folder);

// Path of the integration file of a port number.
std::string integrationFileName(int portNumber);

// The command rows 9.2, 15.12, 25.25, 47.2, 94.10-94.12, 95.3 and 201.1
// (a row answers false for the other sub-functions of its number).
std::span<const FamilyRow> rows();

} // namespace drv::kremp
