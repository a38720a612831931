#include "driver/functable.h"

#include "driver/driver.h"
#include "driver/family.h"

namespace drv {

namespace {

std::array<Row, 256> buildTable()
{
    std::array<Row, 256> t{};
    registerPortFunctions(t);
    registerDataFunctions(t);
    registerAcquisitionFunctions(t);
    registerTimeFunctions(t);
    registerOtherFunctions(t);
    registerNaiFunctions(t);
    return t;
}

void runOne(Call &call, int fn)
{
    call.fn = fn;
    for (const FamilyRow &row : call.drv.family(*call.port).rows())
        if (row.fn == fn && row.handler(call))
            return;
    if (Handler h = functionTable()[fn].handler)
        h(call);
}

} // namespace

const std::array<Row, 256> &functionTable()
{
    static const std::array<Row, 256> table = buildTable();
    return table;
}

void dispatch(Call &call)
{
    int fn = call.fn & 0xff;
    call.fn = fn;
    // Rows that act whatever port is selected come first.
    for (Family *f : families())
        for (const FamilyRow &row : f->driverRows())
            if (row.fn == fn && row.handler(call))
                return;
    for (;;) {
        runOne(call, fn);
        if (!(functionTable()[fn].flags & FallThrough) || fn == 255)
            break;
        ++fn;
    }
}

void runGeneral(Call &call, int fn)
{
    call.fn = fn;
    if (Handler h = functionTable()[fn & 0xff].handler)
        h(call);
}

} // namespace drv
