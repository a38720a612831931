#include "driver/sim/sourcemodel.h"

#include <algorithm>
#include <cmath>

namespace drv::sim {

double peakRate(const SourceModel &model, const SourceNuclide &nuclide, const GammaLine &line)
{
    const double eff = model.efficiency ? model.efficiency(line.energyKeV) : 0.0;
    const double rate = nuclide.activityBq * line.intensity * eff;
    return std::isfinite(rate) && rate > 0 ? rate : 0.0;
}

std::vector<SpectrumPiece> sourcePieces(const SourceModel &model)
{
    std::vector<SpectrumPiece> pieces;
    if (model.backgroundCps > 0)
        pieces.push_back({.kind = SpectrumPiece::Exponential,
                          .weight = model.backgroundCps,
                          .from = model.backgroundFromKeV,
                          .mean = model.backgroundMeanKeV});
    for (const SourceNuclide &n : model.nuclides)
        for (const GammaLine &l : n.lines) {
            const double rate = peakRate(model, n, l);
            if (!(rate > 0))
                continue;
            const double e = l.energyKeV;
            const double fwhm = model.fwhmKeV ? model.fwhmKeV(e) : 0.0;
            pieces.push_back({.kind = SpectrumPiece::Gauss,
                              .weight = rate,
                              .centre = e,
                              .sigma = std::max(0.0, fwhm / (2 * std::sqrt(2 * std::log(2.0))))});
            if (model.comptonPerPeak > 0)
                pieces.push_back({.kind = SpectrumPiece::Flat,
                                  .weight = rate * model.comptonPerPeak,
                                  .from = 0,
                                  .to = e - e / (1.0 + 2.0 * e / 511.0)});
        }
    return pieces;
}

PulseHeightGenerator sourceGenerator(const SourceModel &model, GeneratorSettings converter)
{
    const std::vector<SpectrumPiece> pieces = sourcePieces(model);
    double rate = 0;
    for (const SpectrumPiece &p : pieces)
        rate += p.weight;
    converter.rateCps = rate;
    converter.lines.clear();
    return PulseHeightGenerator(std::move(converter), pieces);
}

} // namespace drv::sim
