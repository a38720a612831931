#pragma once
// Text and channel-statistics rules of the file and string commands, as pure
// functions; the commands read their arguments and write the results into
// the task's variables.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/expression.h"

namespace kordel {

// OverwriteString: the overlay replaces the first characters of text, or
// the last ones when side is 'R' or 'r'. An overlay that is not shorter than
// the text raises error 31 with the overlay.
ProcError overwriteString(std::string_view text, std::string_view overlay, char side,
                          std::string &out);

// StripExtension: the name up to (without) its first '.'.
std::string stripExtension(std::string_view name);

// How the rest of a text is trimmed after each piece taken off.
enum class PieceTrim { BothEnds, Leading };

// Splits text into pieces: while text remains, the piece before the first
// occurrence of separator is taken off together with the whole separator and
// the rest is trimmed; without a further separator the rest is the last
// piece. An empty separator gives the whole text as one piece.
std::vector<std::string> splitPieces(std::string_view text, std::string_view separator,
                                     PieceTrim trim);

// SplitTrovenikAnswer: tabs become blanks; then, while text remains, the
// piece before the first occurrence of the separator is taken off together
// with the whole separator, and the rest is trimmed of blanks at both ends;
// without a further separator the rest is the last piece. An empty separator
// raises error 21 with the text.
ProcError splitTrovenikAnswer(std::string_view text, std::string_view separator,
                              std::vector<std::string> &pieces);

struct ChannelStatistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
};

// GetMinMaxAverageValue over the channels first..last (none when last <
// first; counts(ch) gives a channel's content): minimum and maximum start
// from the first channel's value (1000000 and 0 when there is none); the
// mean is the sum over the count when last > first, else 0. The three are
// multiplied by factor; with slope > 0 each value v above threshold becomes
// v * ((v - threshold) * slope); then offset is taken off, not below 0.
ChannelStatistics channelStatistics(int first, int last, double factor, double offset,
                                    double threshold, double slope,
                                    const std::function<double(int)> &counts);

// FilterDoseChannels: the latest dose channel holds a spike when it is above
// 60000 while the channel before it is below 58000; the spike is then
// replaced by the channel before it. The core answers whole 32-bit counts, so
// they are compared whole (a count of 2^24 + 100 is no small count).
bool isDoseSpike(uint32_t latest, uint32_t before);

// StrToColor: a text holding "0X" (any case) is read as hexadecimal from its
// third character on ("0XFF00" -> 0xFF00); any other text is a colour name
// of the platform ("Red" -> 0x0000FF, blue in the high byte; "BtnFace" ->
// 0x8000000F, the system colour). -1 for a text that gives no colour.
int32_t strToColor(std::string_view text);

// GetFineGain: the fine-gain register as an unsigned 16-bit number over
// 32768, with four decimals (49152 -> "1.5000").
std::string fineGainText(int64_t reg);

struct MergedTimes {
    double real = 0.0;
    double live = 0.0;
    double dead = 0.0;
};

// Times of MergeSpectra from the summed real and live times of the sources
// actually merged: each sum divided by that number (the spectra ran side by
// side, so the merged spectrum covers their common time); dead = real - live,
// 0 when live exceeds real. No source gives all 0.
MergedTimes mergedTimes(double realSum, double liveSum, int sources);

} // namespace kordel
