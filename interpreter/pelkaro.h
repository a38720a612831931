#pragma once
// The Pelkaro instrument's parameter commands: every keyword ends in one
// extended-parameter request (command number and up to three values) whose
// answer goes to the result variable. The keywords differ only in the
// request they build, so they are rows of one table.
#include <cstdint>
#include <optional>
#include <span>

namespace kordel {

// Where a request's values come from.
enum class PelkaroValue : uint8_t {
    Zero,  // 0
    Fixed, // the row's constant
    X,     // the first value argument
    Y,     // the second value argument
};

struct PelkaroRow {
    int mode;
    int64_t command;   // the command number (for SetMode: plus 256 x X)
    bool commandPlusX; // the sub-function is the value argument
    PelkaroValue a;
    int64_t aFixed;
    PelkaroValue b;
    int values; // value arguments after the variable and the port (0, 1 or 2)
};

// The table of all modes (5001..5052) that have a request.
std::span<const PelkaroRow> pelkaroRows();

// The request of a mode for the given value arguments.
struct PelkaroRequest {
    int64_t command = 0;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
};
// nullopt for a mode without a request (5031..5034 and unknown modes).
std::optional<PelkaroRequest> pelkaroRequest(int mode, int64_t x, int64_t y);

} // namespace kordel
