// The Pelkaro parameter commands: one handler, one row of request per keyword.
#include "interpreter/pelkaro.h"

#include <string>

#include "include/Qumaint32.h"
#include "interpreter/handler.h"

namespace kordel {
namespace pelkaro {

using V = PelkaroValue;
using M = PelkaroMode;

// Command numbers read as function (low byte) and sub-function (high byte):
// 458 is function 202, sub-function 1.
constexpr PelkaroRow kRows[] = {
    // Getters: variable and port.
    {M::Pelkaro_GetNL, 20, false, V::Fixed, 14, V::Zero, 0},
    {M::Pelkaro_GetQF, 20, false, V::Fixed, 15, V::Zero, 0},
    {M::Pelkaro_GetEN, 20, false, V::Fixed, 16, V::Zero, 0},
    {M::Pelkaro_GetDTN, 20, false, V::Fixed, 17, V::Zero, 0},
    {M::Pelkaro_GetPLS, 20, false, V::Fixed, 18, V::Zero, 0},
    {M::Pelkaro_GetIDPeakingTime, 202, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetFIPeakingTime, 458, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetActivePixel, 487, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetIDCoarseGain, 241, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetFICoarseGain, 497, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetIDHV, 243, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetFIHV, 499, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetNEHV, 755, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetIDSpecLen, 245, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetFISpecLen, 501, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_WriteEPROM, 2806, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_GetCalibStatus, 3051, false, V::Zero, 0, V::Zero, 0},
    {M::Pelkaro_ClearAllSpectra, 238, false, V::Zero, 0, V::Zero, 0},
    // One value X.
    {M::Pelkaro_SetNL, 19, false, V::Fixed, 14, V::X, 1},
    {M::Pelkaro_SetQF, 19, false, V::Fixed, 15, V::X, 1},
    {M::Pelkaro_SetEN, 19, false, V::Fixed, 16, V::X, 1},
    {M::Pelkaro_SetDTN, 19, false, V::Fixed, 17, V::X, 1},
    {M::Pelkaro_SetPLS, 19, false, V::Fixed, 18, V::X, 1},
    {M::Pelkaro_SetIDPeakingTime, 201, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetFIPeakingTime, 457, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_GetMaskBit, 204, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetMaskBit, 460, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_ClrMaskBit, 716, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetMode, 207, true, V::Zero, 0, V::Zero, 1},
    {M::Pelkaro_SetActivePixel, 231, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetIDCoarseGain, 240, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetFICoarseGain, 496, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetIDHV, 242, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetFIHV, 498, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetNEHV, 754, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetIDSpecLen, 244, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetFISpecLen, 500, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_GetMDROParameter, 247, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_GetCALIDParameter, 503, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_GetCALIFParameter, 759, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_GetRUNTIMEParameter, 1015, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_GetEPROMParameter, 1271, false, V::X, 0, V::Zero, 1},
    {M::Pelkaro_SetCalibStatus, 3050, false, V::X, 0, V::Zero, 1},
    // Two values: a parameter index X and its value Y.
    {M::Pelkaro_SetMDROParameter, 246, false, V::X, 0, V::Y, 2},
    {M::Pelkaro_SetCALIDParameter, 502, false, V::X, 0, V::Y, 2},
    {M::Pelkaro_SetCALIFParameter, 758, false, V::X, 0, V::Y, 2},
    {M::Pelkaro_SetEPROMParameter, 1270, false, V::X, 0, V::Y, 2},
    {M::Pelkaro_GetECANO, 2283, false, V::X, 0, V::Y, 2},
};

const PelkaroRow *findRow(PelkaroMode mode)
{
    for (const PelkaroRow &r : kRows)
        if (r.mode == mode)
            return &r;
    return nullptr;
}

int64_t valueOf(PelkaroValue v, int64_t fixed, int64_t x, int64_t y)
{
    switch (v) {
    case V::Fixed:
        return fixed;
    case V::X:
        return x;
    case V::Y:
        return y;
    case V::Zero:
        break;
    }
    return 0;
}

// One handler for the three groups: the variable, the port and the row's
// value arguments, all required; then the request and its answer.
void doPelkaroGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    const PelkaroRow *row = findRow(PelkaroMode(mode));
    ArgumentReader arg(args);
    const std::string variable = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t x = arg.optInteger();
    const int32_t y = arg.optInteger();
    arg.require(2 + (row ? row->values : 0));
    // The getters without a row have no defined request or value.
    const std::optional<PelkaroRequest> request = pelkaroRequest(PelkaroMode(mode), x, y);
    if (!request) {
        setTaskError(task, 17, args);
        return;
    }
    int64_t answer = 0;
    Pelkaro_SetExtendedParameter(port, port, request->command, request->a, request->b, request->c,
                                 &answer);
    if (!writeResult(task, variable, std::to_string(answer)))
        return;
    nextLine(task);
}

} // namespace pelkaro

std::span<const PelkaroRow> pelkaroRows() { return pelkaro::kRows; }

std::optional<PelkaroRequest> pelkaroRequest(PelkaroMode mode, int64_t x, int64_t y)
{
    const PelkaroRow *row = pelkaro::findRow(mode);
    if (!row)
        return std::nullopt;
    PelkaroRequest r;
    r.command = row->command + (row->commandPlusX ? 256 * x : 0);
    r.a = pelkaro::valueOf(row->a, row->aFixed, x, y);
    r.b = pelkaro::valueOf(row->b, 0, x, y);
    return r;
}

} // namespace kordel
