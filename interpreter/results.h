#pragma once
// Readers of measurement results into procedure variables, as pure functions
// over the text of a result file or an instrument answer. Each answers the
// variable writes in order; the commands carry them out (creating missing
// variables) and raise error 27 with the name of a write that fails.
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/expression.h"

namespace kordel {

struct VariableWrite {
    std::string name; // with its '$'
    std::string value;

    bool operator==(const VariableWrite &) const = default;
};

// The value of a key such as "NUCLID=" in a line: the key counts only at the
// start of the line or behind a blank (any case); the value runs to the next
// blank, or, when it begins with a double quote, to the closing quote that
// ends the line or stands before a blank (quotes dropped). False when the
// key is not there.
bool keyValue(std::string_view line, std::string_view key, std::string &value);

// ReadSampleResults over the NaI activity result file: each "NUCLID=" that
// differs from the one before (or any, once a corrected value was seen)
// opens the next number k and goes to $NUCLIDk; the line's result keys go to
// their stem with k ($GROSk, $ACT(C)k, ...); the summary keys go to their
// stem alone ($TOTALBQ, ...) and the per-nuclide data keys to their stem with
// the current k. At the end $NUCLIDNUM gets the count and $NETSUMCOUNTS the
// sum of the integer NETCOUNTS values.
std::vector<VariableWrite> sampleResultWrites(std::string_view fileText);

// ReadTrovenikResults over a handheld's result list: lines of a percentage
// in parentheses, two unused words, a type and the nuclide name (the rest of
// the line) give $NUCLIDk, $NUCTYPEk and $NUCPERCk (the percentage as "%.0f",
// at most 100, 0 when it is no number). Lines missing one of the three are
// passed over.
std::vector<VariableWrite> trovenikResultWrites(std::string_view fileText);

// UnparseDERGAString: the text split at blanks; the second piece, a time
// "hhmmss.cc", becomes today (days since 30.12.1899) plus that time, as number
// text. A second piece that is no such time raises error 31 with the piece
// (with the whole text when there is none).
ProcError dergaPieces(std::string_view text, int today, std::vector<std::string> &pieces);

// The line that WriteSippingFile appends: chronometer hours, minutes and
// seconds, the time text, the command's integer, shared floats 1 to 3, the
// command's two values and shared float 4, the numbers without decimals:
// "01:02:03,10:20:30,7,1,3,4,10,21,100".
std::string sippingLine(int hours, int minutes, int seconds, std::string_view time, int number,
                        double float1, double float2, double float3, double value1, double value2,
                        double float4);

} // namespace kordel
