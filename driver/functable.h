#pragma once
// The general function table of the command entry: one row per function
// number. Families answer their own rows first (Family::rows).
#include <array>
#include <cstdint>

#include "driver/swiregs.h"

namespace drv {

using Handler = void (*)(Call &);

enum RowFlags : uint8_t {
    // Handling continues with the next function number (a set returns the
    // read-back value of the matching get).
    FallThrough = 1,
    // The command may open a dialog or switch a link: it leaves the nesting
    // count before its work and skips the serial-error answer.
    Detached = 2,
};

struct Row {
    Handler handler = nullptr;
    uint8_t flags = 0;
};

// Rows by function number, filled by the area registration functions.
const std::array<Row, 256> &functionTable();

// Runs function fn of the call: the family row of the selected port when it
// takes the call, else the general row; then the rows it falls through to.
void dispatch(Call &call);
// Runs only the general row of fn (for family rows that extend it).
void runGeneral(Call &call, int fn);

// Area registration functions (one per file of handlers).
void registerPortFunctions(std::array<Row, 256> &t);
void registerDataFunctions(std::array<Row, 256> &t);
void registerAcquisitionFunctions(std::array<Row, 256> &t);
void registerTimeFunctions(std::array<Row, 256> &t);
void registerOtherFunctions(std::array<Row, 256> &t);
void registerNaiFunctions(std::array<Row, 256> &t);

} // namespace drv
