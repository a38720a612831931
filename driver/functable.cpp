#include "driver/functable.h"

#include <bitset>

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

// The function numbers that the families' rows name, gathered once (every
// family's rows are a fixed list): a command whose number no family row
// names goes straight to the general table, without a look through the
// families.
struct FamilyRowNumbers {
    std::bitset<256> driverWide; // in some family's driverRows
    std::bitset<256> perPort;    // in some family's rows
};

const FamilyRowNumbers &familyRowNumbers()
{
    static const FamilyRowNumbers numbers = [] {
        FamilyRowNumbers n;
        for (const Family *f : families()) {
            for (const FamilyRow &row : f->driverRows())
                n.driverWide.set(static_cast<size_t>(row.fn & 0xff));
            for (const FamilyRow &row : f->rows())
                n.perPort.set(static_cast<size_t>(row.fn & 0xff));
        }
        return n;
    }();
    return numbers;
}

void runOne(Call &call, int fn, const FamilyRowNumbers &numbers)
{
    call.fn = fn;
    if (numbers.perPort.test(static_cast<size_t>(fn)))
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
    const FamilyRowNumbers &numbers = familyRowNumbers();
    // Rows that act whatever port is selected come first.
    if (numbers.driverWide.test(static_cast<size_t>(fn)))
        for (Family *f : families())
            for (const FamilyRow &row : f->driverRows())
                if (row.fn == fn && row.handler(call))
                    return;
    for (;;) {
        runOne(call, fn, numbers);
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
