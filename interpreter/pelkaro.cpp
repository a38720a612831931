// The Pelkaro parameter commands: DoPelkaroGetNLGroup, DoPelkaroSetNLGroup
// and DoPelkaroSetMDROParameterGroup.
#include "interpreter/pelkaro.h"

#include <string>

#include "include/Qumaint32.h"
#include "interpreter/areas.h"
#include "interpreter/handler.h"

namespace kordel {
namespace {

using V = PelkaroValue;

// Command numbers read as function (low byte) and sub-function (high byte):
// 458 is function 202, sub-function 1.
constexpr PelkaroRow kRows[] = {
    // Getters: variable and port.
    {5006, 20, false, V::Fixed, 14, V::Zero, 0},
    {5007, 20, false, V::Fixed, 15, V::Zero, 0},
    {5008, 20, false, V::Fixed, 16, V::Zero, 0},
    {5009, 20, false, V::Fixed, 17, V::Zero, 0},
    {5010, 20, false, V::Fixed, 18, V::Zero, 0},
    {5013, 202, false, V::Zero, 0, V::Zero, 0},
    {5014, 458, false, V::Zero, 0, V::Zero, 0},
    {5020, 487, false, V::Zero, 0, V::Zero, 0},
    {5023, 241, false, V::Zero, 0, V::Zero, 0},
    {5024, 497, false, V::Zero, 0, V::Zero, 0},
    {5028, 243, false, V::Zero, 0, V::Zero, 0},
    {5029, 499, false, V::Zero, 0, V::Zero, 0},
    {5030, 755, false, V::Zero, 0, V::Zero, 0},
    {5037, 245, false, V::Zero, 0, V::Zero, 0},
    {5038, 501, false, V::Zero, 0, V::Zero, 0},
    {5048, 2806, false, V::Zero, 0, V::Zero, 0},
    {5050, 3051, false, V::Zero, 0, V::Zero, 0},
    {5051, 238, false, V::Zero, 0, V::Zero, 0},
    // One value X.
    {5001, 19, false, V::Fixed, 14, V::X, 1},
    {5002, 19, false, V::Fixed, 15, V::X, 1},
    {5003, 19, false, V::Fixed, 16, V::X, 1},
    {5004, 19, false, V::Fixed, 17, V::X, 1},
    {5005, 19, false, V::Fixed, 18, V::X, 1},
    {5011, 201, false, V::X, 0, V::Zero, 1},
    {5012, 457, false, V::X, 0, V::Zero, 1},
    {5015, 204, false, V::X, 0, V::Zero, 1},
    {5016, 460, false, V::X, 0, V::Zero, 1},
    {5017, 716, false, V::X, 0, V::Zero, 1},
    {5018, 207, true, V::Zero, 0, V::Zero, 1},
    {5019, 231, false, V::X, 0, V::Zero, 1},
    {5021, 240, false, V::X, 0, V::Zero, 1},
    {5022, 496, false, V::X, 0, V::Zero, 1},
    {5025, 242, false, V::X, 0, V::Zero, 1},
    {5026, 498, false, V::X, 0, V::Zero, 1},
    {5027, 754, false, V::X, 0, V::Zero, 1},
    {5035, 244, false, V::X, 0, V::Zero, 1},
    {5036, 500, false, V::X, 0, V::Zero, 1},
    {5043, 247, false, V::X, 0, V::Zero, 1},
    {5044, 503, false, V::X, 0, V::Zero, 1},
    {5045, 759, false, V::X, 0, V::Zero, 1},
    {5046, 1015, false, V::X, 0, V::Zero, 1},
    {5047, 1271, false, V::X, 0, V::Zero, 1},
    {5049, 3050, false, V::X, 0, V::Zero, 1},
    // Two values: a parameter index X and its value Y.
    {5039, 246, false, V::X, 0, V::Y, 2},
    {5040, 502, false, V::X, 0, V::Y, 2},
    {5041, 758, false, V::X, 0, V::Y, 2},
    {5042, 1270, false, V::X, 0, V::Y, 2},
    {5052, 2283, false, V::X, 0, V::Y, 2},
};

const PelkaroRow *findRow(int mode)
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
    const PelkaroRow *row = findRow(mode);
    std::string variable;
    int32_t port = 0, x = 0, y = 0;
    const int needed = 2 + (row ? row->values : 0);
    if (scanArguments(args, "%s %d %d %d", {&variable, &port, &x, &y}) < needed) {
        setTaskError(task, 21, args);
        return;
    }
    // The getters of modes 5031..5034 have no defined request or value.
    const std::optional<PelkaroRequest> request = pelkaroRequest(mode, x, y);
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

constexpr HandlerRow kPelkaroHandlers[] = {
    {"DoPelkaroGetNLGroup", doPelkaroGroup},
    {"DoPelkaroSetNLGroup", doPelkaroGroup},
    {"DoPelkaroSetMDROParameterGroup", doPelkaroGroup},
};

} // namespace

std::span<const PelkaroRow> pelkaroRows() { return kRows; }

std::optional<PelkaroRequest> pelkaroRequest(int mode, int64_t x, int64_t y)
{
    const PelkaroRow *row = findRow(mode);
    if (!row)
        return std::nullopt;
    PelkaroRequest r;
    r.command = row->command + (row->commandPlusX ? 256 * x : 0);
    r.a = valueOf(row->a, row->aFixed, x, y);
    r.b = valueOf(row->b, 0, x, y);
    return r;
}

void registerPelkaroCommands() { registerHandlers(kPelkaroHandlers); }

} // namespace kordel
