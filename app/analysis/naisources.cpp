#include "app/analysis/naisources.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "app/analysis/naipeaks.h"
#include "app/analysis/naitrace.h"
#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "platform/ui.h"

namespace analysis {

namespace {

constexpr size_t kRecord = 48;
constexpr size_t kNameLength = 20;
constexpr int kMaxLinesPerSource = 41;

double readDouble(const unsigned char *p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void writeDouble(unsigned char *p, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    for (int i = 0; i < 8; ++i, bits >>= 8)
        p[i] = static_cast<unsigned char>(bits & 0xFF);
}

// The lines of a nuclide in index order, at most 41 from the first one.
std::vector<const nucdb::NuclideLine *> linesOf(const NaiRun &run, const std::string &name)
{
    std::vector<const nucdb::NuclideLine *> out;
    for (const nucdb::NuclideLine &l : run.lines)
        if (l.nuclideName == name && out.size() < size_t(kMaxLinesPerSource))
            out.push_back(&l);
    return out;
}

struct Decayed {
    double activity = 0;
    std::vector<const nucdb::NuclideLine *> lines;
};

// The source's activity at the end of the measurement and its table lines;
// nothing to measure when the reference lies after the end or the nuclide is
// not in the table.
bool decayToStop(const NaiRun &run, const NaiSource &s, double stopDate, Decayed &d)
{
    naiTrace("ActDate: %s %s", formatDate(stopDate).c_str(), formatTime(stopDate).c_str());
    naiTrace("ActRec.Date: %s %s", formatDate(s.reference).c_str(),
             formatTime(s.reference).c_str());
    const double days = stopDate - s.reference;
    if (days <= 0)
        return false;
    naiTrace("Nuclide= %s", s.name.c_str());
    d.lines = linesOf(run, s.name.substr(0, kNameLength));
    if (d.lines.empty())
        return false;
    const double halfLife = d.lines.front()->hlt;
    d.activity =
        halfLife > 0 ? s.activity * std::exp(-0.693147181 * days * 86400 / halfLife) : s.activity;
    return true;
}

PeakContext contextOf(const NaiRun &run)
{
    double cubic = 0, quadratic = 0, linear = 0, offset = 0;
    GetEnergyCalibration(run.settings.spectrumNumber, &cubic, &quadratic, &linear, &offset);
    return PeakContext{.spectrum = run.settings.spectrumNumber,
                       .window = run.windowNumber,
                       .backgroundSpectrum = run.settings.backgroundSpectrum,
                       .backgroundFactor = run.backgroundFactor,
                       .calibrated = linear != 0};
}

// Measures one selected line; false unless a Gauss fit was accepted. A
// centroid off the line or a width outside the limits leaves net 0.
bool measureLine(const NaiRun &run, const PeakContext &context, double energy, PeakMeasure &m)
{
    const int result = integratePeak(context, energy, m);
    if (result != 2 && result != 3)
        return false;
    if (std::abs(m.centroid - energy) > run.settings.energyTolerance || m.fwhm < m.fwhmMin ||
        m.fwhm > m.fwhmMax)
        m.net = 0;
    return true;
}

} // namespace

bool readParameterFile(const std::string &path, std::vector<NaiSource> &sources)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    sources.clear();
    unsigned char record[kRecord];
    while (in.read(reinterpret_cast<char *>(record), kRecord)) {
        NaiSource s;
        const size_t length = std::min<size_t>(record[0], 23);
        s.name.assign(reinterpret_cast<const char *>(record + 1), length);
        s.activity = readDouble(record + 24);
        s.uncertainty = readDouble(record + 32);
        s.reference = readDouble(record + 40);
        sources.push_back(s);
    }
    return true;
}

bool writeParameterFile(const std::string &path, const std::vector<NaiSource> &sources)
{
    QFile f(QString::fromStdString(path));
    std::string why;
    if (!base::saveTarget(path, why) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const NaiSource &s : sources) {
        unsigned char record[kRecord] = {};
        const std::string name = s.name.substr(0, kNameLength);
        record[0] = static_cast<unsigned char>(name.size());
        std::memcpy(record + 1, name.data(), name.size());
        writeDouble(record + 24, s.activity);
        writeDouble(record + 32, s.uncertainty);
        writeDouble(record + 40, s.reference);
        if (f.write(reinterpret_cast<const char *>(record), kRecord) != qint64(kRecord))
            return false;
    }
    return true;
}

std::vector<CalibrationPoint> calibrationPoints(NaiRun &run, const std::vector<NaiSource> &sources,
                                                bool defineRois)
{
    std::vector<CalibrationPoint> points;
    const double stopDate = stopDayNumber(run.settings.spectrumNumber);
    const PeakContext context = contextOf(run);
    const double lt = run.liveTime;
    for (const NaiSource &s : sources) {
        Decayed d;
        if (!decayToStop(run, s, stopDate, d))
            continue;
        const double u = s.uncertainty / 100;
        for (const nucdb::NuclideLine *l : d.lines) {
            if (!l->test || points.size() >= size_t(kMaxCalibrationPoints))
                continue;
            PeakMeasure m;
            if (!measureLine(run, context, l->peakEnergy, m))
                continue;
            if (defineRois)
                DefineROI(run.settings.spectrumNumber, int(points.size()) + 1,
                          static_cast<int>(std::lrint(m.left)),
                          static_cast<int>(std::lrint(m.right)), 255);
            if (!(m.net > 0) || l->peakEnergy < 75)
                continue;
            const double p = l->decayProbability / 100;
            const double bf = run.backgroundFactor;
            const double r = m.rawGross > 0 ? run.settings.coverageFactor *
                                                  std::sqrt(bf * bf * m.backgroundGross +
                                                            m.rawGross + m.backgroundVariance) /
                                                  m.net
                                            : 0;
            const double rate = m.net / (lt * p);
            const double eff = rate / d.activity;
            const double effError =
                std::sqrt(std::pow(r * rate / d.activity, 2) + std::pow(u * rate / d.activity, 2));
            naiTrace("E=%.2f Net=%.2f Delta=%s Div=%s Err=%s Act=%s ActErr=%s BGGros=%.3f "
                     "BAckFact=%.2f",
                     l->peakEnergy, m.net, formatTraceExponent(r * rate, 5).c_str(),
                     formatTraceExponent(eff, 5).c_str(), formatTraceExponent(effError, 5).c_str(),
                     formatTraceExponent(d.activity, 5).c_str(), formatTraceExponent(u, 5).c_str(),
                     m.backgroundGross, bf);
            // An emission probability of 0 or an activity that decayed to
            // nothing gives no point.
            if (!std::isfinite(eff) || !std::isfinite(effError) || !std::isfinite(rate))
                continue;
            points.push_back({d.lines.front()->nuclideName.substr(0, kNameLength), l->peakEnergy,
                              m.centroid, m.fwhm, rate, r, d.activity, u, eff, effError});
        }
    }
    return points;
}

bool qualityCheck(NaiRun &run, const std::vector<NaiSource> &sources)
{
    QFile file(QString::fromStdString(run.configDir + "/NAJQRES.TXT"));
    std::string why;
    if (!base::saveTarget(run.configDir + "/NAJQRES.TXT", why) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        platform::ui().messageBox(base::toCp1252(shell::langText(151, "Error creating")) +
                                      " NAJQRES.TXT",
                                  "", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    auto write = [&file](const std::string &line) {
        const std::string l = line + "\r\n";
        file.write(l.data(), qint64(l.size()));
    };
    const double stopDate = stopDayNumber(run.settings.spectrumNumber);
    const PeakContext context = contextOf(run);
    const double lt = run.liveTime;
    double sum = 0;
    int counted = 0;
    for (const NaiSource &s : sources) {
        Decayed d;
        if (!decayToStop(run, s, stopDate, d))
            continue;
        const double u = s.uncertainty / 100;
        for (const nucdb::NuclideLine *l : d.lines) {
            if (!l->test)
                continue;
            PeakMeasure m;
            if (!measureLine(run, context, l->peakEnergy, m))
                continue;
            const double r = m.rawGross > 0 && m.net != 0
                                 ? run.settings.coverageFactor * std::sqrt(m.rawGross) / m.net
                                 : 0;
            if (m.net > 0)
                ++counted;
            const double p = l->decayProbability / 100;
            double eff = l->detectorEfficiency / 100;
            if (eff == 0)
                eff = 1;
            // A line without emission probability cannot be compared.
            if (p == 0)
                continue;
            const double measured = m.net / (lt * p * eff);
            double delta = 0;
            if (measured > 0) {
                const double combined = std::sqrt(r * r + u * u) * measured;
                if (combined > 0)
                    delta = std::abs(measured - d.activity) / combined;
            }
            sum += delta;
            write(naiFormat("NUCLID=%s CENTROID=%.2f CENTROID(C)=%.2f ACT=%.2f ACT(C)=%.2f "
                            "DELTAACT=%.1f",
                            l->nuclideName.substr(0, kNameLength).c_str(), l->peakEnergy,
                            m.centroid, d.activity, measured, delta));
        }
    }
    write(counted > 0 ? naiFormat("AVRDELTAACTIVITY=%.2f", sum / counted)
                      : std::string("AVRDELTAACTIVITY=100"));
    return true;
}

} // namespace analysis
