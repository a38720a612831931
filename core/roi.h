#pragma once
// ROIs and markers of Qumaint32.
//
// Every spectrum record carries 129 ROI entries: entry 0 is the marker region
// that the two markers of a display window define, entries 1..128 are the
// operator's ROIs. ROIs are painted into the spectrum's ROI overlay (one
// 32-bit colour cell per channel, GetROISpectrumAddress) from which the
// spectrum windows colour them. On a network port ROI changes go to the
// instrument through the gate.
//
// Numbers out of range (Spec outside 0..64, Roi outside 0..128, Window
// outside 0..64, Marker outside 0..1) are refused: setters do nothing,
// getters answer their neutral value and leave outputs untouched.
#include <cstdint>
#include <functional>
#include <string>

#include "core/acquisition.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"

namespace core::roi {

inline constexpr int kMaxRoi = limits::kRois;
// Overlay cell values with a meaning of their own.
inline constexpr uint32_t kMarkerCell = 0x800000FF;
inline constexpr uint32_t kMcsMarkCell = 0x80000000;

// The colour that a new ROI takes when it overlaps one of this colour:
// 0x0000FF, 0x00FF00, 0xFF0000, 0x808000, 0x00FFFF, 0xFF00FF, then round
// again; a colour outside the cycle is followed by 0x0000FF.
int32_t nextColour(int32_t colour);

// Two channel ranges overlap when either end of the first lies in the
// second or the first encloses the second; touching ends overlap.
bool rangesOverlap(int32_t left, int32_t right, int32_t l, int32_t r);

// Sets ROI roi as DefineROI does (the overlap colour rule; a network port's
// instrument hears of it) but leaves the overlay and the record's Changed
// flag to the caller: several ROIs defined in a row are painted once
// (RedrawRois). False when refused.
bool define(int32_t spec, int32_t roi, int32_t left, int32_t right, int32_t colour);

// Writes through the addresses the driver hands out for a spectrum's words
// with no resize in between: the driver's timer thread may give a spectrum
// another length at any time (a serial instrument's refresh, a card's own
// length), and the ROI cells of the old layout then lie among the counts of
// the new one, or its counts among the ROI cells of a shorter one. The
// writers of counts (acq::writeCountsInPlace, math::writeChannels) go
// through here too. ask() fetches the addresses and lengths and tells whether
// there is anything to write; write() runs only while no layout changed
// since ask() began, and none can change until it returns. A change in
// between has ask() run again. False when ask() answered false or the
// layout kept changing; write() must not call the driver.
bool writeInPlace(const std::function<bool()> &ask, const std::function<void()> &write);

// The text of ROI roi, cut to capacity - 1 characters plus the terminator.
size_t roiText(int spec, int roi, char *dest, size_t capacity);

} // namespace core::roi
