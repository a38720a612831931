#pragma once
// The Pelkaro instrument's parameter commands: every keyword ends in one
// extended-parameter request (command number and up to three values) whose
// answer goes to the result variable. The keywords differ only in the
// request they build, so they are rows of one table.
#include <cstdint>
#include <optional>
#include <span>

#include "interpreter/handler.h"

namespace kordel::pelkaro {

// The keywords of the one Pelkaro handler.
enum class PelkaroMode : int16_t {
    Pelkaro_GetNL = 5006,
    Pelkaro_GetQF = 5007,
    Pelkaro_GetEN = 5008,
    Pelkaro_GetDTN = 5009,
    Pelkaro_GetPLS = 5010,
    Pelkaro_GetIDPeakingTime = 5013,
    Pelkaro_GetFIPeakingTime = 5014,
    Pelkaro_GetActivePixel = 5020,
    Pelkaro_GetIDCoarseGain = 5023,
    Pelkaro_GetFICoarseGain = 5024,
    Pelkaro_GetIDHV = 5028,
    Pelkaro_GetFIHV = 5029,
    Pelkaro_GetNEHV = 5030,
    Pelkaro_GetHVFL = 5031,
    Pelkaro_GetIDHVADC = 5032,
    Pelkaro_GetFIHVADC = 5033,
    Pelkaro_GetNEHVADC = 5034,
    Pelkaro_GetIDSpecLen = 5037,
    Pelkaro_GetFISpecLen = 5038,
    Pelkaro_WriteEPROM = 5048,
    Pelkaro_GetCalibStatus = 5050,
    Pelkaro_ClearAllSpectra = 5051,
    Pelkaro_SetNL = 5001,
    Pelkaro_SetQF = 5002,
    Pelkaro_SetEN = 5003,
    Pelkaro_SetDTN = 5004,
    Pelkaro_SetPLS = 5005,
    Pelkaro_SetIDPeakingTime = 5011,
    Pelkaro_SetFIPeakingTime = 5012,
    Pelkaro_GetMaskBit = 5015,
    Pelkaro_SetMaskBit = 5016,
    Pelkaro_ClrMaskBit = 5017,
    Pelkaro_SetMode = 5018,
    Pelkaro_SetActivePixel = 5019,
    Pelkaro_SetIDCoarseGain = 5021,
    Pelkaro_SetFICoarseGain = 5022,
    Pelkaro_SetIDHV = 5025,
    Pelkaro_SetFIHV = 5026,
    Pelkaro_SetNEHV = 5027,
    Pelkaro_SetIDSpecLen = 5035,
    Pelkaro_SetFISpecLen = 5036,
    Pelkaro_GetMDROParameter = 5043,
    Pelkaro_GetCALIDParameter = 5044,
    Pelkaro_GetCALIFParameter = 5045,
    Pelkaro_GetRUNTIMEParameter = 5046,
    Pelkaro_GetEPROMParameter = 5047,
    Pelkaro_SetCalibStatus = 5049,
    Pelkaro_SetMDROParameter = 5039,
    Pelkaro_SetCALIDParameter = 5040,
    Pelkaro_SetCALIFParameter = 5041,
    Pelkaro_SetEPROMParameter = 5042,
    Pelkaro_GetECANO = 5052,
};

} // namespace kordel::pelkaro

namespace kordel {

using pelkaro::PelkaroMode;

// Where a request's values come from.
enum class PelkaroValue : uint8_t {
    Zero,  // 0
    Fixed, // the row's constant
    X,     // the first value argument
    Y,     // the second value argument
};

struct PelkaroRow {
    PelkaroMode mode;
    int64_t command;   // the command number (for SetMode: plus 256 x X)
    bool commandPlusX; // the sub-function is the value argument
    PelkaroValue a;
    int64_t aFixed;
    PelkaroValue b;
    int values; // value arguments after the variable and the port (0, 1 or 2)
};

// The table of all modes that have a request.
std::span<const PelkaroRow> pelkaroRows();

// The request of a mode for the given value arguments.
struct PelkaroRequest {
    int64_t command = 0;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
};
// nullopt for a mode without a request (the getters Pelkaro_GetHVFL,
// Pelkaro_GetIDHVADC, Pelkaro_GetFIHVADC and Pelkaro_GetNEHVADC).
std::optional<PelkaroRequest> pelkaroRequest(PelkaroMode mode, int64_t x, int64_t y);

} // namespace kordel

// The Pelkaro parameter commands: the area's command rows.
namespace kordel::pelkaro {

HandlerFunction doPelkaroGroup;

inline constexpr CommandRow kCommands[] = {
    {"Pelkaro_GetNL", doPelkaroGroup, PelkaroMode::Pelkaro_GetNL},
    {"Pelkaro_GetQF", doPelkaroGroup, PelkaroMode::Pelkaro_GetQF},
    {"Pelkaro_GetEN", doPelkaroGroup, PelkaroMode::Pelkaro_GetEN},
    {"Pelkaro_GetDTN", doPelkaroGroup, PelkaroMode::Pelkaro_GetDTN},
    {"Pelkaro_GetPLS", doPelkaroGroup, PelkaroMode::Pelkaro_GetPLS},
    {"Pelkaro_GetIDPeakingTime", doPelkaroGroup, PelkaroMode::Pelkaro_GetIDPeakingTime},
    {"Pelkaro_GetFIPeakingTime", doPelkaroGroup, PelkaroMode::Pelkaro_GetFIPeakingTime},
    {"Pelkaro_GetActivePixel", doPelkaroGroup, PelkaroMode::Pelkaro_GetActivePixel},
    {"Pelkaro_GetIDCoarseGain", doPelkaroGroup, PelkaroMode::Pelkaro_GetIDCoarseGain},
    {"Pelkaro_GetFICoarseGain", doPelkaroGroup, PelkaroMode::Pelkaro_GetFICoarseGain},
    {"Pelkaro_GetIDHV", doPelkaroGroup, PelkaroMode::Pelkaro_GetIDHV},
    {"Pelkaro_GetFIHV", doPelkaroGroup, PelkaroMode::Pelkaro_GetFIHV},
    {"Pelkaro_GetNEHV", doPelkaroGroup, PelkaroMode::Pelkaro_GetNEHV},
    {"Pelkaro_GetHVFL", doPelkaroGroup, PelkaroMode::Pelkaro_GetHVFL},
    {"Pelkaro_GetIDHVADC", doPelkaroGroup, PelkaroMode::Pelkaro_GetIDHVADC},
    {"Pelkaro_GetFIHVADC", doPelkaroGroup, PelkaroMode::Pelkaro_GetFIHVADC},
    {"Pelkaro_GetNEHVADC", doPelkaroGroup, PelkaroMode::Pelkaro_GetNEHVADC},
    {"Pelkaro_GetIDSpecLen", doPelkaroGroup, PelkaroMode::Pelkaro_GetIDSpecLen},
    {"Pelkaro_GetFISpecLen", doPelkaroGroup, PelkaroMode::Pelkaro_GetFISpecLen},
    {"Pelkaro_WriteEPROM", doPelkaroGroup, PelkaroMode::Pelkaro_WriteEPROM},
    {"Pelkaro_GetCalibStatus", doPelkaroGroup, PelkaroMode::Pelkaro_GetCalibStatus},
    {"Pelkaro_ClearAllSpectra", doPelkaroGroup, PelkaroMode::Pelkaro_ClearAllSpectra},
    {"Pelkaro_SetNL", doPelkaroGroup, PelkaroMode::Pelkaro_SetNL},
    {"Pelkaro_SetQF", doPelkaroGroup, PelkaroMode::Pelkaro_SetQF},
    {"Pelkaro_SetEN", doPelkaroGroup, PelkaroMode::Pelkaro_SetEN},
    {"Pelkaro_SetDTN", doPelkaroGroup, PelkaroMode::Pelkaro_SetDTN},
    {"Pelkaro_SetPLS", doPelkaroGroup, PelkaroMode::Pelkaro_SetPLS},
    {"Pelkaro_SetIDPeakingTime", doPelkaroGroup, PelkaroMode::Pelkaro_SetIDPeakingTime},
    {"Pelkaro_SetFIPeakingTime", doPelkaroGroup, PelkaroMode::Pelkaro_SetFIPeakingTime},
    {"Pelkaro_GetMaskBit", doPelkaroGroup, PelkaroMode::Pelkaro_GetMaskBit},
    {"Pelkaro_SetMaskBit", doPelkaroGroup, PelkaroMode::Pelkaro_SetMaskBit},
    {"Pelkaro_ClrMaskBit", doPelkaroGroup, PelkaroMode::Pelkaro_ClrMaskBit},
    {"Pelkaro_SetMode", doPelkaroGroup, PelkaroMode::Pelkaro_SetMode},
    {"Pelkaro_SetActivePixel", doPelkaroGroup, PelkaroMode::Pelkaro_SetActivePixel},
    {"Pelkaro_SetIDCoarseGain", doPelkaroGroup, PelkaroMode::Pelkaro_SetIDCoarseGain},
    {"Pelkaro_SetFICoarseGain", doPelkaroGroup, PelkaroMode::Pelkaro_SetFICoarseGain},
    {"Pelkaro_SetIDHV", doPelkaroGroup, PelkaroMode::Pelkaro_SetIDHV},
    {"Pelkaro_SetFIHV", doPelkaroGroup, PelkaroMode::Pelkaro_SetFIHV},
    {"Pelkaro_SetNEHV", doPelkaroGroup, PelkaroMode::Pelkaro_SetNEHV},
    {"Pelkaro_SetIDSpecLen", doPelkaroGroup, PelkaroMode::Pelkaro_SetIDSpecLen},
    {"Pelkaro_SetFISpecLen", doPelkaroGroup, PelkaroMode::Pelkaro_SetFISpecLen},
    {"Pelkaro_GetMDROParameter", doPelkaroGroup, PelkaroMode::Pelkaro_GetMDROParameter},
    {"Pelkaro_GetCALIDParameter", doPelkaroGroup, PelkaroMode::Pelkaro_GetCALIDParameter},
    {"Pelkaro_GetCALIFParameter", doPelkaroGroup, PelkaroMode::Pelkaro_GetCALIFParameter},
    {"Pelkaro_GetRUNTIMEParameter", doPelkaroGroup, PelkaroMode::Pelkaro_GetRUNTIMEParameter},
    {"Pelkaro_GetEPROMParameter", doPelkaroGroup, PelkaroMode::Pelkaro_GetEPROMParameter},
    {"Pelkaro_SetCalibStatus", doPelkaroGroup, PelkaroMode::Pelkaro_SetCalibStatus},
    {"Pelkaro_SetMDROParameter", doPelkaroGroup, PelkaroMode::Pelkaro_SetMDROParameter},
    {"Pelkaro_SetCALIDParameter", doPelkaroGroup, PelkaroMode::Pelkaro_SetCALIDParameter},
    {"Pelkaro_SetCALIFParameter", doPelkaroGroup, PelkaroMode::Pelkaro_SetCALIFParameter},
    {"Pelkaro_SetEPROMParameter", doPelkaroGroup, PelkaroMode::Pelkaro_SetEPROMParameter},
    {"Pelkaro_GetECANO", doPelkaroGroup, PelkaroMode::Pelkaro_GetECANO},
};

} // namespace kordel::pelkaro
