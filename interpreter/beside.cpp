// The commands a procedure may not carry out beside the main program.
#include "interpreter/beside.h"

#include <algorithm>
#include <array>

#include "include/Qumaint32.h"

namespace kordel {

namespace {

using enum BesideNeed;

// 'a'..'z' to upper case only, as keywords compare.
constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool keywordLess(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return upperAscii(x) < upperAscii(y);
    });
}

constexpr BesideRow kRows[] = {
    {"ActivateStabilisation", Instruments},
    {"AddSpectrum", Counts},
    {"AddSubSpectra", Counts},
    {"CHKPeak", Counts},
    {"ClearAllSpectra", Counts},
    {"ClearSpectrum", Counts},
    {"ClearSubSpectrum", Counts},
    {"DerivateSpectrum", Counts},
    {"FastPeakSearch", Counts},
    {"FilterDoseChannels", Counts},
    {"GetActualMCSValue", Counts},
    {"GetChannel", Counts},
    {"GetMinMaxAverageValue", Counts},
    {"GetNetLifeCps", Counts},
    {"GetNetLiveCps", Counts},
    {"GetTrovenikCentroid", Counts},
    {"Integrate", Counts},
    {"KrempStartStopAllDataAcquisitonPorts", Instruments},
    {"KrempXMLExport", Counts},
    {"KrempXMLExportAll", Counts},
    {"KrempXMLImport", Counts},
    {"KrempXMLImportAll", Counts},
    {"LinearizeSpectrum", Counts},
    {"LoadSpectrum", Counts},
    {"LoadVelkrinActSpec", Counts},
    {"LoadVelkrinAllSpecs", Counts},
    {"LoadVelkrinTopSpec", Counts},
    {"MergeSpectra", Counts},
    {"MultiplySpectrum", Counts},
    {"PeakSearch", Counts},
    {"PreampPower", Instruments},
    {"PresetCounts", Instruments},
    {"PresetDwellTime", Instruments},
    {"PresetLifetime", Instruments},
    {"PresetLivetime", Instruments},
    {"PresetMaximumCounts", Instruments},
    {"PresetNextChannel", Instruments},
    {"PresetRealtime", Instruments},
    {"PresetSweeps", Instruments},
    {"QueryEventBuilderSpectrum", Counts},
    {"RescaleSpectrumXAxis", Counts},
    {"ResetService", Instruments},
    {"SaveDERGAGPSInfo", Counts},
    {"SaveDRAVIKSpectrum", Counts},
    {"SaveGPSSpectrum", Counts},
    {"SaveSpectrum", Counts},
    {"SaveSpectrumAppended", Counts},
    {"SaveXMLSpectrum", Counts},
    {"SendVelkrinActualSpectrum", Counts},
    {"SetAcquisitionMode", Instruments},
    {"SetActualSubSpectrumNumber", Instruments},
    {"SetBaseLineLength", Instruments},
    {"SetBGStabilisation", Instruments},
    {"SetChannel", Counts},
    {"SetCoarseGain", Instruments},
    {"SetCompensationAmplitude", Instruments},
    {"SetCompensationDecay", Instruments},
    {"SetConversionGain", Instruments},
    {"SetDeadTime", Instruments},
    {"SetDetectorLimit", Instruments},
    {"SetFineGain", Instruments},
    {"SetHV", Instruments},
    {"SetLiveTime", Instruments},
    {"SetLLD", Instruments},
    {"SetNoiseLevel", Instruments},
    {"SetNumberOfSubSpectra", Counts},
    {"SetOffset", Instruments},
    {"SetPileUpRejection", Instruments},
    {"SetPulser", Instruments},
    {"SetPZAuto", Instruments},
    {"SetPZExternal", Instruments},
    {"SetPZInternal", Instruments},
    {"SetRealTime", Instruments},
    {"SetShapingTime", Instruments},
    {"SetSpectrumLength", Counts},
    {"SetStabilisationParameter", Instruments},
    {"SetSubSpectrumNumber", Instruments},
    {"SetTopLength", Instruments},
    {"SetTriggerPolarity", Instruments},
    {"SetULD", Instruments},
    {"SmoothSpectrum", Counts},
    {"StartAcquisition", Instruments},
    {"StartAcquisitionAll", Instruments},
    {"StopAcquisition", Instruments},
    {"StopAcquisitionAll", Instruments},
    {"SubtractSpectrum", Counts},
    {"WeightedRescale", Counts},
    {"WriteMCSChannel", Counts},
    {"WriteMCSToEnergy", Counts},
    {"WriteSippingFile", Counts},
};

constexpr bool sortedAndUnique()
{
    for (size_t i = 1; i < std::size(kRows); ++i)
        if (!keywordLess(kRows[i - 1].keyword, kRows[i].keyword))
            return false;
    return true;
}
static_assert(sortedAndUnique(), "the rows are sorted by keyword, each keyword once");

} // namespace

std::span<const BesideRow> besideRows() { return kRows; }

std::optional<std::string> refusedBeside(std::string_view word, std::string_view args)
{
    // Asked first: where the counts are held (the main program, a tool
    // alone on its installation) no word is looked up.
    if (!CountsHeldElsewhere(nullptr))
        return std::nullopt;
    const auto *row = std::lower_bound(
        std::begin(kRows), std::end(kRows), word,
        [](const BesideRow &r, std::string_view w) { return keywordLess(r.keyword, w); });
    if (row == std::end(kRows) || keywordLess(word, row->keyword))
        return std::nullopt;
    char holder[256] = {};
    if (!CountsHeldElsewhere(holder))
        return std::nullopt;
    std::string detail(word);
    if (!args.empty())
        detail += ' ' + std::string(args);
    return detail + ": " + holder +
           (row->need == Counts ? " holds the counts of this installation's spectra"
                                : " drives the instruments of this installation");
}

} // namespace kordel
