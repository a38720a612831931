// Function rows of the nuclide identification: 110 (identification and
// result lines), 111 (library dialog) and 120 (spectral figure).
#include <algorithm>

#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/host.h"
#include "driver/nai/nai.h"
#include "driver/records.h"

namespace drv {

namespace {

void fnIdentify(Call &c)
{
    if (c.sub == 2) {
        char *line = nai::resultLine(static_cast<int>(c.bx()));
        *c.r.CX = static_cast<int64_t>(reinterpret_cast<intptr_t>(line));
        return;
    }
    if (c.sub != 0 && c.sub != 1)
        return;
    if (!c.spec)
        return;
    std::string message;
    int result =
        nai::runIdentification(c.spec->counts(), heldSpecKind(*c.spec), static_cast<int>(c.bx()),
                               static_cast<int>(c.cx()), host::programDir(), &message);
    *c.r.DX = Call::int32(result);
    if (c.sub == 0 && result != 777 && result != -2 && result != 0 &&
        static_cast<int>(c.bx()) != 999)
        host::messageBox(message, "Nuclide identification", host::MB_OK);
}

void fnLibraryDialog(Call &c)
{
    if (c.sub == 0)
        nai::showUserLibrary();
}

void fnSpectralFigure(Call &c)
{
    if (!c.spec)
        return;
    auto counts = c.spec->counts();
    auto length = std::min<size_t>(counts.size(), static_cast<size_t>(std::max(c.spec->Length, 0)));
    double figure = nai::spectralFigure(counts.first(length));
    double value = figure * static_cast<double>(c.spec->RealTimeMs);
    *c.r.DX = Call::int32(static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0)));
}

} // namespace

void registerNaiFunctions(std::array<Row, 256> &t)
{
    t[110] = {fnIdentify, Detached};
    t[111] = {fnLibraryDialog, Detached};
    t[120] = {fnSpectralFigure, 0};
}

} // namespace drv
