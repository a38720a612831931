// The register-block command entry.
#include <chrono>

#include "base/trylock.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/functable.h"

namespace drv {

namespace {

// Slots that a caller left out are replaced by scratch slots of the call, so
// that no handler ever writes through a null address.
struct SafeRegs {
    int64_t scratch[11]; // each set to 0 only when it stands in for a missing slot
    uint8_t size = 0;
    SwiRegs regs;

    explicit SafeRegs(const SwiRegs &in) : regs(in)
    {
        int64_t **slots[] = {&regs.Scratch, &regs.P,     &regs.S,        &regs.Buffer,
                             &regs.Data,    &regs.DX,    &regs.CX,       &regs.BX,
                             &regs.AX,      &regs.Frame, &regs.CommandId};
        for (int i = 0; i < 11; ++i) {
            if (!*slots[i]) {
                scratch[i] = 0;
                *slots[i] = &scratch[i];
            }
        }
        if (!regs.BufferSize)
            regs.BufferSize = &size;
    }
};

// Marks a command in progress for its duration; a nested command keeps the
// mark of the one it interrupted.
struct InProgress {
    bool &flag;
    bool outer;
    explicit InProgress(bool &f) : flag(f), outer(f) { flag = true; }
    ~InProgress() { flag = outer; }
};

// Number n (1 and up) of a table of count records: past the table's end
// the numbers wrap round to its start.
int wrapped(int64_t n, int count)
{
    return n <= count ? static_cast<int>(n) : 1 + static_cast<int>((n - 1) % count);
}

bool isDetached(int fn, int sub)
{
    return (functionTable()[fn].flags & Detached) || (fn == 30 && sub == 1);
}

} // namespace

// One command: selection, the tick exclusion, the family pre-dispatch and
// the function table. A command that cannot take the lock within 10 ms
// answers AX = -1 and changes nothing else; the caller sends it again.
void Driver::swi(const SwiRegs &in)
{
    SafeRegs safe(in);
    const SwiRegs &r = safe.regs;
    const int64_t ax = *r.AX;
    const int fn = static_cast<int>(ax & 0xff);
    const int sub = static_cast<int>((ax >> 8) & 0xff);

    if (!ready_)
        return;
    if (!base::tryLockFor(callLock, std::chrono::milliseconds(10))) {
        *r.AX = -1;
        return;
    }
    std::unique_lock<std::recursive_timed_mutex> lock(callLock, std::adopt_lock);
    InProgress inProgress(commandInProgress);
    if (!threadsStarted) {
        threadsStarted = true;
        for (Family *f : families())
            f->firstCommand(*this);
    }

    // Port and spectrum numbers run 1 to 64 (0: take the other's). Anything
    // else is refused: the command does nothing and leaves every register.
    const int64_t P = *r.P;
    const int64_t S = *r.S;
    if (!selectionLocked && (P < 0 || P > kMaxPorts || S < 0 || S > kMaxPorts))
        return;

    ++nestingCount;
    DrvPortRecord *sel = nullptr;
    DrvSpecRecord *spec = nullptr;
    if (selectionLocked) {
        sel = lockedPort;
        spec = lockedSpec;
    } else if (P != 0 || S != 0) {
        if (P != 0)
            sel = port(wrapped(P, portCount()));
        if (S != 0)
            spec = spectrum(wrapped(S, specCount()));
        if (P == 0)
            sel = spec ? spec->Owner : nullptr;
        if (S == 0)
            spec = sel ? sel->Spectrum : nullptr;
    } else {
        sel = &sparePort;
        spec = &spareSpec;
    }
    if (!sel)
        sel = &sparePort;
    if (!spec)
        spec = &spareSpec;

    Family &fam = family(*sel);
    fam.pumpInput(*this, *sel);
    if (nestingCount > 1)
        nestingCount = 1;
    sel->ErrorFlag = 0;

    Call call{*this, r, fn, sub, sel, spec};
    if (fam.preDispatch(call) && *r.AX == 0) {
        if (nestingCount > 0)
            --nestingCount;
        return;
    }

    if (isDetached(fn, sub)) {
        if (nestingCount > 0)
            --nestingCount;
        dispatch(call);
        return;
    }
    dispatch(call);
    if (nestingCount > 0)
        --nestingCount;
    if (sel->ErrorFlag && hasQuirk(*sel, ReportsSerialErrors))
        *r.AX = -1;
}

} // namespace drv
