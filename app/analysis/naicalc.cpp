#include "app/analysis/naicalc.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/analysis/naipeaks.h"
#include "app/analysis/naitrace.h"
#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "platform/ui.h"

namespace analysis {

namespace {

constexpr int kMaxLinesPerNuclide = 41;
constexpr size_t kNameLength = 20;

const QDate kDayZero(1899, 12, 30);

std::string directory(void (*get)(char *))
{
    char buffer[1024] = {0};
    get(buffer);
    // The core's name (code page 1252) of a folder, named on the file
    // system in UTF-8.
    return base::fileSystemName(std::string(buffer).substr(0, 120));
}

// "HLT=" values: the shortest general notation with up to 15 digits and
// the exponent as "E16" / "E-5".
std::string shortNumber(double v)
{
    char buffer[64];
    base::cSnprintf(buffer, sizeof buffer, "%.15G", v);
    std::string t = buffer;
    const size_t e = t.find('E');
    if (e == std::string::npos)
        return t;
    std::string mantissa = t.substr(0, e), exponent = t.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-'))
        exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "E" + (negative ? "-" : "") + exponent;
}

struct LineValues {
    double net = 0, gross = 0, fwhm = 0, delta = 0, limit = 0, rawNet = 0, background = 0;
};

struct DecayEntry {
    double activity = 0, limit = 0, halfLife = 0;
};

struct AcquisitionEntry {
    double energy = 0, probability = 0, efficiency = 0, limit = 0, coverage = 0, liveTime = 0,
           rawGross = 0;
};

double newtonStep(const std::vector<DecayEntry> &entries, double t)
{
    double f = 0, derivative = 0;
    for (const DecayEntry &e : entries) {
        if (e.activity <= 0 || e.limit <= 0 || e.halfLife <= 0)
            continue;
        const double decay = std::pow(2.0, -t / e.halfLife);
        f += e.activity / e.limit * decay;
        derivative += -std::log(2.0) * (e.activity / e.limit) / e.halfLife * decay;
    }
    naiTrace("StartNewtonIteration: X0=%.2f", t);
    const double next = derivative != 0 ? t - (f - 1) / derivative : 0;
    naiTrace("NextX: %.2f", next);
    return next;
}

// Total activity over all channels; below the channel of the highest
// efficiency that efficiency is used.
double calcTotalBq(const NaiRun &run)
{
    const int spec = run.settings.spectrumNumber;
    const int background = run.settings.backgroundSpectrum;
    int best = 0;
    double bestEff = 0;
    for (int ch = 0; ch < run.spectrumLength; ++ch) {
        const double e = run.efficiency.efficiency(ChannelToEnergy(spec, ch));
        if (e > bestEff) {
            bestEff = e;
            best = ch;
        }
    }
    double sum = 0;
    for (int i = 0; i < run.spectrumLength; ++i) {
        const double eff = run.efficiency.efficiency(ChannelToEnergy(spec, i < best ? best : i));
        if (!(eff > 0))
            continue;
        const double bg = background > 0 ? GetChannel(0, background, i) * run.backgroundFactor : 0;
        sum += (GetChannel(0, spec, i) - bg) / (eff * run.liveTime);
    }
    return sum < 0 ? 0 : sum;
}

double calcTotalBqError(const NaiRun &run)
{
    auto liveTime = [](int spec) {
        const double t = GetLifeTime(0, spec);
        return t > 0 ? t : 1.0;
    };
    const int spec = run.settings.spectrumNumber, b = run.settings.backgroundSpectrum;
    const double g = static_cast<int32_t>(GrosSingle(0, spec, 0));
    const double gb = b > 0 ? static_cast<int32_t>(GrosSingle(0, b, 0)) : 0.0;
    const double t = liveTime(spec), tb = b > 0 ? liveTime(b) : 1.0;
    if (g <= 0)
        return 0;
    const double a = std::sqrt(std::max(g, 0.0)) / t, c = std::sqrt(std::max(gb, 0.0)) / tb;
    return 100 * std::sqrt(a * a + c * c) / (g / t);
}

class ResultFile {
public:
    explicit ResultFile(QFile &f) : file(f) {}
    void line(const std::string &text)
    {
        const std::string l = text + "\r\n";
        file.write(l.data(), qint64(l.size()));
    }

private:
    QFile &file;
};

} // namespace

double toDayNumber(int year, int month, int day, int hour, int minute, int second)
{
    const QDate d(year, month, day);
    if (!d.isValid())
        return 0;
    return double(kDayZero.daysTo(d)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

double nowDayNumber()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(kDayZero.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

double stopDayNumber(int spectrum)
{
    uint16_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    GetStopDateTime(spectrum, &day, &month, &year, &hour, &minute, &second);
    return toDayNumber(year, month, day, hour, minute, second);
}

static QDateTime fromDayNumber(double dayNumber)
{
    const double days = std::floor(dayNumber);
    const qint64 ms = std::llround((dayNumber - days) * 86400000.0);
    return QDateTime(kDayZero.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

std::string formatDate(double dayNumber)
{
    return fromDayNumber(dayNumber).toString("dd.MM.yyyy").toStdString();
}

std::string formatTime(double dayNumber)
{
    return fromDayNumber(dayNumber).toString("hh:mm:ss").toStdString();
}

bool parseDateTime(const std::string &date, const std::string &time, double &dayNumber)
{
    const QDate d = QDate::fromString(QString::fromStdString(date).trimmed(), "d.M.yyyy");
    const QTime t = QTime::fromString(QString::fromStdString(time).trimmed(), "h:m:s");
    if (!d.isValid() || !t.isValid())
        return false;
    dayNumber = double(kDayZero.daysTo(d)) + t.msecsSinceStartOfDay() / 86400000.0;
    return true;
}

double calcDate(double halfLife, double activity, double limit)
{
    if (!(activity > 0) || !(limit > 0))
        return 0;
    const double l = std::log(activity / limit);
    return std::isfinite(l) ? halfLife * l / 0.693147181 : 0;
}

NaiRun prepareRun(const NaiSettings &settings)
{
    NaiRun run;
    run.settings = settings;
    run.configDir = directory(GetCONFIGDirectory);
    const int spec = settings.spectrumNumber;
    run.spectrumLength = GetSpectrumLength(0, spec);
    run.liveTime = GetLifeTime(0, spec);
    if (run.liveTime < 1)
        run.liveTime = 1.0;
    if (settings.backgroundSpectrum > 0) {
        double bt = GetLifeTime(0, settings.backgroundSpectrum);
        if (bt < 1)
            bt = 1.0;
        run.backgroundFactor = run.liveTime / bt;
    }
    const int active = GetActualWindow();
    run.windowNumber = GetWindowSpectrumNumber(active) == spec ? active : spec;
    return run;
}

bool openTable(NaiRun &run)
{
    run.table = nucdb::NuclideTable::open(run.settings.tableName);
    if (!run.table)
        return false;
    run.extendedTable = run.table->hasActivityLimit();
    run.lines = run.table->allLines();
    std::stable_sort(run.lines.begin(), run.lines.end(),
                     [](const nucdb::NuclideLine &a, const nucdb::NuclideLine &b) {
                         return a.nuclideName < b.nuclideName;
                     });
    return true;
}

void loadEfficiencyModel(NaiRun &run)
{
    run.efficiency = EfficiencyModel{};
    run.fitRead = false;
    run.efficiencyFromSpectrum = false;
    std::array<double, 6> a{}, s{};
    GetEfficiencyParameters(run.settings.spectrumNumber, a.data(), s.data());
    if (modelFromSpectrum(a, s, run.efficiency)) {
        run.efficiencyFromSpectrum = true;
        return;
    }
    if (!run.table)
        return;
    const FitFileRead f = readFitFile(fitFilePath(run.table->filePath()));
    if (f.opened) {
        run.efficiency = f.model;
        run.fitRead = f.complete;
    }
}

bool calcPeaks(NaiRun &run)
{
    const NaiSettings &set = run.settings;
    const int spec = set.spectrumNumber;
    double latestDate = nowDayNumber();
    const double stopDate = stopDayNumber(spec);
    double cubic = 0, quadratic = 0, linear = 0, offset = 0;
    GetEnergyCalibration(spec, &cubic, &quadratic, &linear, &offset);
    std::vector<DecayEntry> decayList;
    std::vector<AcquisitionEntry> acquisitionList;
    std::vector<ConvolutionPeak> peakList;
    loadEfficiencyModel(run);

    const std::string path = run.configDir + "/NAJCRES.TXT";
    QFile file(QString::fromStdString(path));
    std::string why;
    if (!base::saveTarget(path, why) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const std::string text = base::toCp1252(shell::langText(151, "Error creating")) +
                                 " NAJCRES.TXT IO=" + std::to_string(int(file.error()));
        platform::ui().messageBox(text, "", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    ResultFile out(file);
    const double f = set.activityDivisor;
    const double lt = run.liveTime;
    PeakContext context{.spectrum = spec,
                        .window = run.windowNumber,
                        .backgroundSpectrum = set.backgroundSpectrum,
                        .backgroundFactor = run.backgroundFactor,
                        .calibrated = linear != 0};
    try {
        if (set.useConvolution) {
            peakList = startGaussConvolution(spec, set.convolutionSpectrum);
            for (const ConvolutionPeak &p : peakList)
                naiTrace("Peak %d Area=%.2f L=%.2f R=%.2f", p.pos, p.area, p.left, p.right);
        }
        double spectrumSum = 0, spectrumSquares = 0;
        size_t at = 0;
        while (at < run.lines.size()) {
            const std::string fullName = run.lines[at].nuclideName;
            size_t end = at;
            while (end < run.lines.size() && run.lines[end].nuclideName == fullName)
                ++end;
            const std::string name = fullName.substr(0, kNameLength);
            const size_t last = std::min(end, at + kMaxLinesPerNuclide);
            std::vector<LineValues> values;
            bool anySelected = false;
            double lastEfficiency = 0, halfLife = 0, activityLimit = 0;
            for (size_t r = at; r < last; ++r) {
                const nucdb::NuclideLine &rec = run.lines[r];
                if (!rec.test)
                    continue;
                anySelected = true;
                const double energy = rec.peakEnergy;
                halfLife = rec.hlt;
                activityLimit = run.extendedTable ? rec.activityLimit : 0;
                PeakMeasure m;
                if (integratePeak(context, energy, m) == 0)
                    continue;
                naiTrace("NUCLID=%s NET=%.2f GROS=%.2f L=%.2f R=%.2f Centroid=%.2f Peak=%.2f "
                         "BGErr=%.2f BGGros=%.2f Num=%d RGros=%.2f",
                         name.c_str(), m.net, m.gross, m.left, m.right, m.centroid, energy,
                         m.backgroundVariance, m.backgroundGross, int(values.size()), m.rawGross);
                double net = m.net, gross = m.gross, centroid = m.centroid;
                if (std::abs(centroid - energy) > set.energyTolerance) {
                    naiTrace("DeltaE=%.2f", centroid - energy);
                    net = 0;
                }
                double netG = 0, energyG = 0;
                if (set.useConvolution) {
                    for (const ConvolutionPeak &p : peakList) {
                        if (ChannelToEnergy(spec, p.left) < energy &&
                            ChannelToEnergy(spec, p.right) > energy) {
                            const double pe = ChannelToEnergy(spec, p.pos);
                            if (std::abs(pe - energy) < 1.2 * set.energyTolerance) {
                                netG = p.area;
                                energyG = pe;
                            } else {
                                netG = 0;
                            }
                            if (set.backgroundSpectrum > 0 && netG != 0) {
                                const int lo = static_cast<int>(std::lrint(p.left));
                                const int hi = static_cast<int>(std::lrint(p.right));
                                double bg = 0;
                                for (int ch = lo; ch <= hi; ++ch)
                                    bg += GetChannel(0, set.backgroundSpectrum, ch);
                                naiTrace("NetG: %.2f", netG);
                                naiTrace("BGLeftMargin: %d", lo);
                                naiTrace("BGRightMargin: %d", hi);
                                naiTrace("BG: %.2f", bg);
                                netG -= run.backgroundFactor * bg;
                                naiTrace("NewNetG: %.2f", netG);
                            }
                        }
                    }
                }
                if (m.fwhm < m.fwhmMin) {
                    naiTrace("Fwhm=%.2f < FwhmMin=%.2f", m.fwhm, m.fwhmMin);
                    net = 0;
                }
                if (m.fwhm > m.fwhmMax) {
                    naiTrace("Fwhm=%.2f > FwhmMax=%.2f", m.fwhm, m.fwhmMax);
                    net = 0;
                }
                const double rawNet = net;
                const double variance = net == 0 ? 0 : m.backgroundVariance;
                const double spread =
                    m.rawGross > 0 ? set.coverageFactor *
                                         std::sqrt(run.backgroundFactor * run.backgroundFactor *
                                                       m.backgroundGross +
                                                   m.rawGross + variance)
                                   : 0;
                // A net area from a Gauss fit has the fit's variance: the gross
                // counts alone understate it once the fit shares its window with
                // a background (the limit keeps the gross-count form).
                double delta = spread, limit = spread;
                if (m.netVariance > 0 && net != 0)
                    delta = set.coverageFactor *
                            std::sqrt(run.backgroundFactor * run.backgroundFactor *
                                          m.backgroundGross +
                                      m.netVariance);
                double p = rec.decayProbability / 100;
                if (p == 0)
                    p = 1;
                double eff = run.efficiencyFromSpectrum ? run.efficiency.efficiency(energy)
                                                        : rec.detectorEfficiency / 100;
                if (eff == 0)
                    eff = 1;
                double background = (gross - net) / (eff * lt);
                if (background < 0)
                    background = 0;
                net = net / (p * lt);
                gross = gross / (eff * lt);
                delta = delta / (p * lt);
                limit = limit / (p * eff * lt);
                if (set.minAcquisitionTime)
                    acquisitionList.push_back(
                        {energy, p, eff, activityLimit, set.coverageFactor, lt, m.rawGross});
                double deltaG = 0;
                if (set.useConvolution) {
                    deltaG = spread;
                    netG = netG / (p * lt);
                    if (netG > net)
                        centroid = energyG;
                    deltaG = deltaG / (p * lt);
                    naiTrace("NETG[%d]=%.2f", int(values.size()), netG);
                    naiTrace("DeltaNETG[%d]=%.2f", int(values.size()), deltaG);
                }
                naiTrace("NET= %.2f NETG= %.2f GROS= %.2f DELTA= %.2f Peff=%.6f Deff=%.6f "
                         "LT=%.0f BT=%.6f",
                         net, netG, gross, delta, p, eff, lt, run.backgroundFactor);
                const bool withError = run.fitRead || run.efficiencyFromSpectrum;
                if (withError && delta > 0 && net > 0) {
                    const double e = run.efficiency.efficiencyError(centroid, eff);
                    delta =
                        std::sqrt(std::pow(delta / eff, 2) + std::pow(net * e / (eff * eff), 2));
                    naiTrace("EffErr= %.2f, DeltaNet= %.2f, Net= %.2f", e, delta, net);
                } else {
                    delta = delta / eff;
                }
                net = net / eff;
                if (set.useConvolution && netG > 0) {
                    const double e = run.efficiency.efficiencyError(centroid, eff);
                    deltaG =
                        std::sqrt(std::pow(deltaG / eff, 2) + std::pow(netG * e / (eff * eff), 2));
                    netG = netG / eff;
                    if (netG > net) {
                        naiTrace("NetG>Net");
                        net = netG;
                        delta = deltaG;
                        centroid = energyG;
                    }
                }
                if (net > 0) {
                    if (gross == 0) {
                        shell::logEvent("NAJCALC", "Calcpeaks: Gros=0");
                        gross = 1;
                    }
                    out.line(naiFormat("NUCLID=%s CENTROID=%.2f CENTROIDERROR=%.2f FWHM=%.2f",
                                       name.c_str(), centroid, limit * 100 / gross, m.fwhm));
                }
                values.push_back({net, gross, m.fwhm, delta, limit, rawNet, background});
                lastEfficiency = eff;
            }
            naiTrace("Nuclide %s done NumofPeaks=%d", name.c_str(), int(values.size()));
            double sumWeighted = 0, sumWeights = 0, grossSum = 0, backSum = 0, rawNetSum = 0,
                   squares = 0, gmax = 0;
            int counted = 0;
            for (const LineValues &v : values) {
                if (v.net > 0 && v.delta != 0) {
                    naiTrace("Net=%.2f Deltanet=%.2f DeltaGros=%.2f", v.net, v.delta, v.limit);
                    sumWeighted += v.net / (v.delta * v.delta);
                    sumWeights += 1 / (v.delta * v.delta);
                    ++counted;
                }
                grossSum += v.gross;
                backSum += v.background;
                rawNetSum += v.rawNet;
                squares += v.delta * v.delta;
                gmax = std::max(gmax, v.limit);
            }
            double activity = counted > 0 ? sumWeighted / sumWeights : 0;
            double uncertainty = counted > 0 ? std::sqrt(squares) / counted : 0;
            double relative = activity > 0 ? 100 * uncertainty / activity : 0;
            if (activity > gmax && activity > uncertainty) {
                spectrumSum += activity;
                spectrumSquares += uncertainty * uncertainty;
            }
            if (activity < gmax) {
                uncertainty = 0;
                relative = 0;
            }
            naiTrace("SumNet=%.2f SumErr=%s SumNWG=%s GlbSumNet=%s GlbSumErr=%s ", activity,
                     formatTraceExponent(uncertainty, 7).c_str(),
                     formatTraceExponent(gmax, 4).c_str(),
                     formatTraceExponent(spectrumSum, 4).c_str(),
                     formatTraceExponent(spectrumSquares, 4).c_str());
            if (anySelected) {
                const bool detected = !(activity < gmax || activity == 0);
                out.line(naiFormat("NUCLID=%s NET=%s%.2f GROS=%.2f ERROR=%.2f NWG=%.2f "
                                   "ERRORREL=%.2f NETCOUNTS=%.0f BACK=%.2f",
                                   name.c_str(), detected ? "" : "<",
                                   (detected ? activity : gmax) / f, grossSum / f, uncertainty / f,
                                   gmax / f, relative, rawNetSum, backSum / f));
                if (set.writeDecayDates && run.extendedTable) {
                    double date = nowDayNumber();
                    if (detected) {
                        const double t = calcDate(halfLife, activity / f, activityLimit);
                        if (t > 0)
                            date = stopDate + t / 86400;
                        latestDate = std::max(latestDate, date);
                    }
                    out.line("NUCLIDDATE=" + formatDate(date));
                    out.line(naiFormat("LIMIT=%.2f", activityLimit));
                    if (detected && activity > 0) {
                        naiTrace("filling array: %.2f", activity / f);
                        decayList.push_back({activity / f, activityLimit, halfLife});
                    }
                }
                out.line("HLT=" + shortNumber(halfLife));
                out.line(naiFormat("EFFICIENCY=%.6f", lastEfficiency));
            }
            at = end;
        }
        out.line(naiFormat("NETSUM=%.2f ERRORSUM=%.2f", spectrumSum / f,
                           spectrumSquares > 0 ? std::sqrt(spectrumSquares) / f : 0.0));
        if (set.writeDecayDates && run.extendedTable) {
            naiTrace("MaxNuclidDate: %s", formatDate(latestDate).c_str());
            double t0 = std::max(0.0, (latestDate - stopDate) * 86400);
            double t1 = newtonStep(decayList, t0);
            for (int n = 0; n < 1000 && std::abs(t1 - t0) > 1000 && t1 >= 0; ++n) {
                t0 = t1;
                t1 = newtonStep(decayList, t0);
            }
            naiTrace("NewMaxNuclidDate: %.2f", t1);
            const double date = std::max(stopDate + t1 / 86400, nowDayNumber());
            naiTrace("NewtonIterationResult: %s", formatDate(date).c_str());
            out.line("MAXNUCLIDDATE=" + formatDate(date));
        }
        const double total = calcTotalBq(run) / f;
        out.line(naiFormat("TOTALBQ=%.2f", total));
        naiTrace("TotalBQ=%.2f", total);
        const double totalError = total == 0 ? 0 : calcTotalBqError(run);
        out.line(naiFormat("TOTALBQError=%.2f", totalError));
        naiTrace("TotalBQError=%.2f", totalError);
        if (set.minAcquisitionTime) {
            double longest = 0;
            bool failed = false;
            for (const AcquisitionEntry &e : acquisitionList) {
                double t = e.liveTime, g = e.rawGross, previous = 0;
                auto value = [&] {
                    return e.coverage * std::sqrt(g) / (e.probability * e.efficiency * t);
                };
                double d = value();
                // The steps shrink by a constant factor: a limit that is never
                // crossed ends as a failed estimate, not as an endless loop.
                const int kSteps = 10000;
                int steps = 0;
                if (d >= e.limit) {
                    while (d > e.limit) {
                        d = value();
                        t = t / 0.9;
                        if (std::abs(previous - d) < 0.001 || ++steps > kSteps) {
                            failed = true;
                            break;
                        }
                        previous = d;
                        g = g / 0.9;
                    }
                } else {
                    while (d < e.limit) {
                        d = value();
                        t = 0.9 * t;
                        if (std::abs(previous - d) < 0.001 || ++steps > kSteps) {
                            failed = true;
                            break;
                        }
                        previous = d;
                        g = 0.9 * g;
                    }
                }
                if (failed)
                    break;
                longest = std::max(longest, std::nearbyint(t));
            }
            out.line(failed ? std::string("MINACQTIME=0")
                            : naiFormat("MINACQTIME=%d", static_cast<int>(longest)));
        }
    } catch (...) {
        shell::logEvent("NAJCALC", " Exception in Calcpeaks");
    }
    file.close();
    return true;
}

} // namespace analysis
