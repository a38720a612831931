#pragma once
// The arithmetic of the calibration and ROI commands, as pure functions: the
// cubic through three points and the fixed point (442, 662), the NaI peak
// width and the channel bounds of an ROI around an energy. The commands read
// and write the spectra through the core library; nothing here does.
#include <array>
#include <functional>
#include <string>

#include "interpreter/expression.h"

namespace kordel {

// The fixed calibration point that every computed cubic passes through.
inline constexpr double kFixedChannel = 442.0;
inline constexpr double kFixedEnergy = 662.0;

// Coefficients c0..c3 of energy = c0 + c1 x + c2 x^2 + c3 x^3 through
// (x1, y1), (x2, y2), (x3, y3) and (442, 662). The system is solved with the
// channels scaled to at most 1 and full pivoting; a term that adds less than
// 1e-12 of the largest energy at the largest channel is 0. False (c untouched) when
// two channels are equal (442 counts as one of them) or the result is not
// finite.
bool cubicThroughPoints(double x1, double x2, double x3, double y1, double y2, double y3,
                        std::array<double, 4> &c);

// A coefficient as the calibration commands write it: "0.000000E+00"
// (1.5 -> "1.500000E+00").
std::string coefficientText(double c);

// A spectrum counts as energy-calibrated when its linear term is not 0.
// coefficients are c3, c2, c1, c0, in the order the core library gives them.
bool hasEnergyCalibration(const std::array<double, 4> &highestFirst);

// Width of a NaI peak at energy e (in the calibration's energy unit):
// e / 100 * (12.2207 - 0.00605734 e + 1.23055e-6 e^2).
double naiPeakWidth(double e);

struct EnergyRoi {
    int left = 0;
    int right = 0;
    double centre = 0.0; // real channel of the energy
};

// Channel bounds of the ROI that MkNaiRoi defines around energy. width 0 is
// taken as 1; a width above 5 is the ROI's upper energy (the ROI runs from
// energy to width); otherwise the ROI reaches width NaI peak widths to each
// side (not below energy 0). energyToChannel converts an energy to a real
// channel and answers -1 when the calibration has no solution: that raises
// error 31 with the energy's number text. left and right are rounded (halves
// to even), right at most length - 1.
ProcError energyRoi(double energy, double width, int length,
                    const std::function<double(double)> &energyToChannel, EnergyRoi &out);

} // namespace kordel

namespace kordel {

// The channel of a position of Integrate: on a calibrated spectrum the
// position is an energy, converted by energyToChannel and truncated (-1, an
// energy without a channel, raises error 31 with the position's number
// text); otherwise it is a channel, rounded (halves to even). Negative
// channels become 0.
ProcError positionToChannel(double position, bool calibrated,
                            const std::function<double(double)> &energyToChannel, int &channel);

// The procedure error of a failed peak check (result r of the core's
// ChkPeak, 0 = peak found, no error): 1 -> 41, 2 -> 37, 3 -> 38, 4 -> 39,
// 5 -> 21 with the argument text, 6 -> 40, 7 -> 35, all others with an empty
// detail. A result outside 0..7 raises 31 with its number, so that the line
// never stays waiting on an answer it does not know.
ProcError chkPeakError(int r, std::string_view args);

} // namespace kordel
