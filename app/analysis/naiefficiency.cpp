#include "app/analysis/naiefficiency.h"

#include <QtCore/QFile>

#include "base/numtext.h"
#include "base/savetarget.h"
#include "nucdb/efficiencyfit.h"

#include <cmath>
#include <cstdio>

namespace analysis {

double EfficiencyModel::efficiency(double energy) const
{
    if (model == 1)
        return a[0] + a[1] * energy;
    if (model == 2) {
        double sum = 0;
        for (int i = 0; i <= degree && i < 6; ++i)
            sum += a[i] * std::pow(energy, -i);
        return std::pow(10.0, sum);
    }
    return 0;
}

double EfficiencyModel::efficiencyError(double energy, double eff) const
{
    if (model == 1)
        return std::sqrt(s[0] * s[0] + energy * s[1] * energy * s[1]);
    if (model == 2) {
        // log10 eff changes by E^-i per unit of a_i: the coefficients'
        // uncertainties add in quadrature with those weights (the file keeps
        // no covariances), and eff = 10^(...) turns that into ln 10 * eff.
        double sum = 0;
        for (int i = 0; i <= degree && i < 6; ++i) {
            const double t = s[i] * std::pow(energy, -i);
            sum += t * t;
        }
        return eff * (1.0 / std::log10(std::exp(1.0))) * std::sqrt(sum);
    }
    return 0;
}

std::string formatExponent(double value, int digits)
{
    char buffer[64];
    base::cSnprintf(buffer, sizeof buffer, "%.*E", digits > 0 ? digits - 1 : 0, value);
    std::string t = buffer;
    const size_t e = t.find('E');
    if (e == std::string::npos || e + 2 > t.size())
        return t;
    const std::string exponent = t.substr(e + 2);
    const size_t pad = exponent.size() < 3 ? 3 - exponent.size() : 0;
    return t.substr(0, e + 2) + std::string(pad, '0') + exponent;
}

std::string fitFilePath(const std::string &tablePath)
{
    const size_t dot = tablePath.rfind('.');
    const size_t slash = tablePath.find_last_of('/');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? tablePath.substr(0, dot)
                                 : tablePath;
    return stem + ".FIT";
}

FitFileRead readFitFile(const std::string &path)
{
    const nucdb::EfficiencyFit fit = nucdb::readEfficiencyFit(path);
    FitFileRead r;
    r.opened = fit.opened;
    r.complete = fit.valid;
    r.model.model = fit.logarithmic ? 2 : 1;
    r.model.degree = fit.degree;
    r.model.a = fit.a;
    r.model.s = fit.s;
    return r;
}

bool writeFitFile(const std::string &path, const EfficiencyModel &model)
{
    QFile f(QString::fromStdString(path));
    std::string why;
    if (!base::saveTarget(path, why) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::string text;
    auto line = [&](double v) { text += formatExponent(v, 6) + "\r\n"; };
    line(model.a[1]);
    line(model.s[1]);
    line(model.a[0]);
    line(model.s[0]);
    if (model.model == 2)
        for (int k = 2; k <= model.degree && k < 6; ++k) {
            line(model.a[k]);
            line(model.s[k]);
        }
    return f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

bool modelFromSpectrum(const std::array<double, 6> &a, const std::array<double, 6> &s,
                       EfficiencyModel &out)
{
    double sum = 0;
    for (double v : a)
        sum += v;
    if (sum == 0)
        return false;
    out = EfficiencyModel{};
    out.a = a;
    out.s = s;
    int extra = 0;
    for (int i = 2; i < 6; ++i)
        extra += a[i] != 0;
    out.model = extra > 0 ? 2 : 1;
    out.degree = 1 + extra;
    return true;
}

void modelForPoints(int points, int &model, int &degree)
{
    model = points <= 2 ? 1 : 2;
    degree = points <= 2 ? 1 : points <= 5 ? 2 : points <= 7 ? 3 : points <= 9 ? 4 : 5;
}

} // namespace analysis
