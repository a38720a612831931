#include "app/instrument/setupgain.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include "base/cp1252.h"

namespace instrument {

std::string gainTableFile(const std::string &folder, const std::string &model, int n)
{
    return folder + model + std::to_string(n) + ".gtb";
}

int countGainTables(const std::string &folder, const std::string &model)
{
    int n = 0;
    while (QFileInfo(base::fromCp1252(gainTableFile(folder, model, n + 1))).isFile())
        ++n;
    return n;
}

std::optional<GainTable> loadGainTable(const std::string &file)
{
    QFile f(base::fromCp1252(file));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<std::string> lines;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line.toStdString());
    }
    // A file that ends with a line break gives an empty last piece; a last
    // line of one character or less is dropped in any case.
    if (!lines.empty() && lines.back().size() <= 1)
        lines.pop_back();
    GainTable t;
    if (lines.empty())
        return t;
    t.factorCaption = lines.back();
    lines.pop_back();
    t.positions = std::move(lines);
    return t;
}

int positionValue(const std::string &text)
{
    bool ok = false;
    const int v = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok ? v : 0;
}

int exactPosition(const GainTable &table, int gain)
{
    for (size_t i = 0; i < table.positions.size(); ++i)
        if (positionValue(table.positions[i]) == gain)
            return static_cast<int>(i);
    return -1;
}

int nearestPosition(const GainTable &table, int gain, int current)
{
    int lower = -1, upper = -1;
    for (size_t i = 0; i < table.positions.size(); ++i) {
        const int v = positionValue(table.positions[i]);
        if (v <= gain && (lower < 0 || v > positionValue(table.positions[lower])))
            lower = static_cast<int>(i);
        if (v > gain && (upper < 0 || v < positionValue(table.positions[upper])))
            upper = static_cast<int>(i);
    }
    if (lower >= 0 && upper >= 0)
        return (lower + upper) / 2;
    if (lower >= 0)
        return lower;
    if (upper >= 0)
        return upper;
    return current;
}

} // namespace instrument
