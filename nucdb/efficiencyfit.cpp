#include "nucdb/efficiencyfit.h"

#include "base/numtext.h"
#include "base/paths.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace nucdb {

namespace {

// The number at the start of a line (after blanks); the rest of the line is
// skipped.
std::optional<double> leadingNumber(const std::string &line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::nullopt;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string::npos)
        end = line.size();
    double v = 0;
    if (!base::parseDouble(std::string_view(line).substr(start, end - start), v) ||
        !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

double EfficiencyFit::at(double energy) const
{
    if (!logarithmic)
        return a[1] * energy + a[0];
    double sum = a[0];
    double power = 1;
    for (int k = 1; k <= degree && k < 6; ++k) {
        power *= energy;
        sum += a[k] / power;
    }
    return std::pow(10.0, sum);
}

double EfficiencyFit::percentAt(double energy) const
{
    if (!valid)
        return 100;
    const double e = 100 * at(energy);
    return std::isfinite(e) ? e : 100;
}

std::string efficiencyFitPath(std::string_view tableName, const std::string &folder)
{
    std::string stem = std::filesystem::path(std::string(tableName)).filename().string();
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
    const std::string path = base::joinPath(folder, stem + ".FIT");
    return base::findCaseInsensitive(path).value_or(path);
}

EfficiencyFit readEfficiencyFit(const std::string &path)
{
    EfficiencyFit fit;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fit;
    fit.opened = true;
    // Blank lines (a last line break, an empty line at the end) carry no
    // value and are passed over.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(line);
    size_t read = 0;
    const auto next = [&](double &value) {
        if (read >= lines.size())
            return false;
        const std::optional<double> v = leadingNumber(lines[read++]);
        if (v)
            value = *v;
        return v.has_value();
    };
    if (!next(fit.a[1]) || !next(fit.s[1]) || !next(fit.a[0]) || !next(fit.s[0]))
        return fit;
    for (int k = 2; k <= 5 && read < lines.size(); ++k) {
        if (!next(fit.a[k]))
            return fit;
        if (read == lines.size())
            break; // a lone a[k]: kept, not used
        if (!next(fit.s[k]))
            return fit;
        fit.degree = k;
        fit.logarithmic = true;
    }
    // Values beyond a[5], s[5] are not read.
    fit.valid = true;
    return fit;
}

} // namespace nucdb
