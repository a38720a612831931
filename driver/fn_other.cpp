// Function table: stored stabiliser values, serial link state, card banks on
// ports without such a card, and the remaining general rows.
#include <cstdio>

#include "driver/autosetup.h"
#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/host.h"
#include "driver/timekeeping.h"

namespace drv {

namespace {

// 15: stored stabiliser values of instruments without their own; then as 16.
void fnSetStabiliser(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (c.sub <= 5) {
        p.stabValues[c.sub] = c.sub == 0 ? c.bx64() : c.bx();
        if (c.sub == 5 && c.bx() == 0)
            p.stabCentroid = 0;
        p.stabGross = 0;
        p.stabWindowSum = 0;
    } else if (c.sub == 9) {
        p.FreeRun = c.bx() != 0 ? 1 : 0;
    }
}

// 16: the stored stabiliser values.
void fnStabiliser(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (c.sub <= 5)
        *c.r.CX = c.sub == 0 ? p.stabValues[0] : Call::int32(p.stabValues[c.sub]);
    else if (c.sub == 6)
        *c.r.CX = Call::int32(p.stabWindowSum);
    else if (c.sub == 7)
        *c.r.CX = Call::int32(p.stabGross);
    else if (c.sub == 8)
        *c.r.CX = Call::int32(p.stabCentroid);
    else if (c.sub == 9)
        *c.r.CX = static_cast<int8_t>(p.FreeRun);
    else if (c.sub == 10)
        *c.r.CX = Call::int32(static_cast<int64_t>(tickCount() - p.startTick));
}

// 17, 18: not supported by this driver.
void fnNotSupported(Call &c)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "Command not supported by QUMADRV\n\nFunction %d.%d was called, p=%d, s=%d\n",
                  c.fn, c.sub, c.port->PortNumber, c.spec->SpecNumber);
    c.drv.showMessageBox(text, host::MB_OK);
}

bool linkOpen(const DrvPortRecord &p) { return p.ComHandle != 0 && p.ComHandle != -1; }

// 71.0: COM port, negated while the link is closed.
void fnComPort(Call &c)
{
    if (c.sub == 0)
        *c.r.CX = linkOpen(*c.port) ? c.port->ComPort : -c.port->ComPort;
}

// 73: baud code.
void fnComSpeed(Call &c) { *c.r.CX = c.port->BaudCode; }

// 74: close the link (the serial family closes it first).
void fnCloseLink(Call &c) { *c.r.CX = linkOpen(*c.port) ? 0 : 1; }

// Card functions on a port without such a card answer 0.
void fnZeroCx(Call &c) { *c.r.CX = 0; }

void fnBankTransfer(Call &c) { *c.r.CX = 0; }

// 95.0 to 95.2 answer 1 (95.3 is the card batch initialisation).
void fnBatch(Call &c)
{
    if (c.sub <= 2)
        *c.r.CX = 1;
}

// 150: diagnostic switch.
void fnDiagnostic(Call &c) { c.drv.diagnosticSwitch = c.bx64(); }

// 253: settings test: writes two values, reads the number back.
void fnSettingsTest(Call &c)
{
    host::writeString("test values 1", "s string 1", "Hallo Welt");
    host::writeDword("test values 1", "a number 1", 1234);
    int64_t n = host::readDword("test values 1", "a number 1").value_or(1111);
    *c.r.CX = static_cast<int64_t>((static_cast<uint64_t>(*c.r.CX) & 0xFFFFFFFF00000000ull) |
                                   static_cast<uint32_t>(n));
}

} // namespace

void registerOtherFunctions(std::array<Row, 256> &t)
{
    t[15] = {fnSetStabiliser, FallThrough};
    t[16] = {fnStabiliser, 0};
    t[17] = {fnNotSupported, Detached};
    t[18] = {fnNotSupported, Detached};
    t[70] = {nullptr, Detached};
    t[71] = {fnComPort, 0};
    t[72] = {nullptr, Detached};
    t[73] = {fnComSpeed, 0};
    t[74] = {fnCloseLink, 0};
    t[91] = {fnBankTransfer, 0};
    t[92] = {fnZeroCx, 0};
    t[93] = {fnZeroCx, 0};
    t[95] = {fnBatch, 0};
    t[98] = {fnZeroCx, 0};
    t[110] = {nullptr, Detached};
    t[111] = {nullptr, Detached};
    t[115] = {fnFilterSpectrum, 0};
    t[124] = {fnFitTwoDecays, 0};
    t[125] = {fnSlidingK, 0};
    for (int fn : {126, 127, 128, 129})
        t[fn] = {fnNoSetup, 0};
    t[150] = {fnDiagnostic, 0};
    t[253] = {fnSettingsTest, 0};
    t[254] = {fnZeroCx, 0};
    // Fall-through of the family set functions into their get functions.
    for (int fn : {11, 13, 19, 21, 23, 61, 63, 65})
        t[fn].flags |= FallThrough;
}

} // namespace drv
