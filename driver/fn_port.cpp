// Function table: driver, ports and selection.
#include <cctype>

#include "base/strings.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/functable.h"

namespace drv {

namespace {

int countPorts(Driver &d, CardQuirk quirk)
{
    int n = 0;
    for (int i = 1; i <= d.portCount(); ++i)
        if (hasQuirk(*d.port(i), quirk))
            ++n;
    return n;
}

void writeVersion(Call &c)
{
    *c.r.BX = 3;
    *c.r.CX = 30;
    *c.r.DX = 1;
}

// 0: driver version (0.1, the firmware of a card, belongs to its family).
void fnVersion(Call &c)
{
    if (c.sub != 1)
        writeVersion(c);
}

// 1: number of spectra.
void fnSpecCount(Call &c) { *c.r.BX = c.drv.specCount(); }

// 2: number of ports, and the counts of the standard and pro boards.
void fnPortCount(Call &c)
{
    switch (c.sub) {
    case 1:
        *c.r.BX = countPorts(c.drv, StandardBoard);
        break;
    case 2:
        *c.r.BX = countPorts(c.drv, ProBoard);
        break;
    case 3: {
        int64_t first = 0;
        for (int i = 1; i <= c.drv.portCount() && first == 0; ++i)
            if (hasQuirk(*c.drv.port(i), ProBoard))
                first = c.drv.port(i)->PortNumber;
        *c.r.BX = first;
        break;
    }
    default:
        *c.r.BX = c.drv.portCount();
        break;
    }
}

// 3: lock the selection on a spectrum (3.0) or release it (3.1).
void fnLockSpectrum(Call &c)
{
    if (c.sub == 0) {
        int64_t pos = c.bx() % c.drv.specCount();
        if (pos < 0)
            pos += c.drv.specCount();
        DrvSpecRecord *s = c.drv.spectrum(static_cast<int>(pos) + 1);
        c.drv.lockedSpec = s;
        c.drv.lockedPort = s->Owner ? s->Owner : &c.drv.sparePort;
        c.drv.selectionLocked = true;
        c.spec = c.drv.lockedSpec;
        c.port = c.drv.lockedPort;
    } else if (c.sub == 1) {
        c.drv.selectionLocked = false;
    }
}

// 4: spectrum number.
void fnSpecNumber(Call &c) { *c.r.CX = c.spec->SpecNumber; }

// 5: lock the selection on the port at a 0-based position. A position
// outside the ports is refused (the selection stays as it was).
void fnLockPort(Call &c)
{
    int64_t pos = c.bx();
    if (pos < 0 || pos >= c.drv.portCount())
        return;
    c.drv.lockedPort = c.drv.port(static_cast<int>(pos) + 1);
    if (!c.drv.lockedSpec)
        c.drv.lockedSpec = c.spec;
    c.drv.selectionLocked = true;
    c.port = c.drv.lockedPort;
}

// 6: port identity.
void fnIdentity(Call &c)
{
    if (c.sub != 0) {
        writeVersion(c);
        return;
    }
    *c.r.CX = c.port->PortNumber;
    *c.r.DX = static_cast<unsigned char>(c.port->CardType);
    *c.r.Data = c.port->CardModel;
    *c.r.CommandId = c.port->acqKind;
    *c.r.Buffer = 0;
}

// 34: force the type to Vospa.
void fnForceVospa(Call &c)
{
    c.port->CardType = 'T';
    *c.r.CX = 84;
}

// 35: force the type to the 'I' card.
void fnForceIsa(Call &c) { c.port->CardType = 'I'; }

// 36: card type letter in upper case.
void fnCardType(Call &c)
{
    *c.r.CX = Call::word(static_cast<unsigned char>(base::upper(c.port->CardType)));
}

// 37: whether the first port is an 'I' card.
void fnFirstIsIsa(Call &c) { *c.r.CX = c.drv.port(1) && hasQuirk(*c.drv.port(1), IsaCard) ? 1 : 0; }

} // namespace

void registerPortFunctions(std::array<Row, 256> &t)
{
    t[0] = {fnVersion, 0};
    t[1] = {fnSpecCount, 0};
    t[2] = {fnPortCount, 0};
    t[3] = {fnLockSpectrum, FallThrough};
    t[4] = {fnSpecNumber, 0};
    t[5] = {fnLockPort, FallThrough};
    t[6] = {fnIdentity, 0};
    t[34] = {fnForceVospa, 0};
    t[35] = {fnForceIsa, FallThrough};
    t[36] = {fnCardType, 0};
    t[37] = {fnFirstIsIsa, 0};
}

} // namespace drv
