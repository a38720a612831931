#include "app/analysis/naiefficiency.h"

#include <QtCore/QFile>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

namespace analysis {

namespace {

std::optional<double> number(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    double v = 0;
    const char *b = line.data() + start, *e = line.data() + line.size();
    if (*b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

} // namespace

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
    std::snprintf(buffer, sizeof buffer, "%.*E", digits > 0 ? digits - 1 : 0, value);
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
    FitFileRead r;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return r;
    r.opened = true;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    size_t next = 0;
    auto read = [&](double &dest) {
        if (next >= lines.size())
            return false;
        const std::optional<double> v = number(lines[next++]);
        if (!v)
            return false;
        dest = *v;
        return true;
    };
    EfficiencyModel &m = r.model;
    if (!read(m.a[1]) || !read(m.s[1]) || !read(m.a[0]) || !read(m.s[0]))
        return r;
    for (int k = 2; k <= 5 && next < lines.size(); ++k) {
        if (!read(m.a[k]))
            return r;
        if (next >= lines.size())
            break; // a lone coefficient: kept, the degree stays
        if (!read(m.s[k]))
            return r;
        m.degree = k;
        m.model = 2;
    }
    r.complete = true;
    return r;
}

bool writeFitFile(const std::string &path, const EfficiencyModel &model)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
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
