#include "programs/isotabel/linemodel.h"

#include "base/numtext.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace isotabel {

namespace {

constexpr int kRejectedMax = 100;

QString text(const std::string &s) { return QString::fromStdString(s); }

QString picture(const char *format, double v)
{
    return QString::fromStdString(base::formatFloat(format, v));
}

// The value as an edit field shows it: up to `precision` significant digits.
QString editText(double v, int precision)
{
    return QString::fromStdString(base::floatToStrF(v, base::FloatFormat::General, precision, 0));
}

} // namespace

double unitFactor(int unit)
{
    if (unit == 4)
        return 1.0 / (365.25 * 86400.0);
    return nucdb::halfLifeFactor(unit).value_or(1.0);
}

const char *unitName(int unit)
{
    static const char *const names[] = {"s", "h", "d", "a"};
    return unit >= 1 && unit <= 4 ? names[unit - 1] : "s";
}

LineModel::LineModel(QObject *parent) : QAbstractTableModel(parent) {}

void LineModel::attach(nucdb::NuclideTable *table, const nucdb::EfficiencyFit *efficiencyFit)
{
    beginResetModel();
    db = table;
    fit = efficiencyFit;
    rows.clear();
    name.clear();
    range.reset();
    endResetModel();
}

LineModel::Row LineModel::rowOf(const nucdb::NuclideLine &l)
{
    Row r;
    r.energy = l.peakEnergy;
    r.hlt = l.hlt;
    r.probability = l.decayProbability;
    r.efficiency = l.detectorEfficiency;
    r.limit = l.activityLimit;
    r.test = l.test;
    r.name = l.nuclideName;
    r.stored = true;
    r.storedEnergy = l.peakEnergy;
    return r;
}

nucdb::NuclideLine LineModel::lineOf(const Row &r) const
{
    nucdb::NuclideLine l;
    l.peakEnergy = r.energy.value_or(0);
    l.nuclideName = r.name;
    l.hlt = r.hlt.value_or(0);
    l.hltTemp = l.hlt * unitFactor(unitNumber);
    l.decayProbability = r.probability.value_or(0);
    l.detectorEfficiency = r.efficiency.value_or(0);
    l.test = r.test;
    l.activityLimit = r.limit.value_or(0);
    return l;
}

bool LineModel::hasLimit() const { return db && db->hasActivityLimit(); }

void LineModel::load()
{
    beginResetModel();
    rows.clear();
    if (db) {
        const std::vector<nucdb::NuclideLine> lines =
            range ? db->linesInRange(range->first, range->second)
                  : db->linesOf(name.toStdString());
        for (const nucdb::NuclideLine &l : lines)
            rows.push_back(rowOf(l));
    }
    endResetModel();
}

void LineModel::writeShownHalfLife()
{
    if (!db)
        return;
    std::vector<double> energies;
    for (const Row &r : rows)
        if (r.stored)
            energies.push_back(r.storedEnergy);
    if (!energies.empty())
        db->setHalfLifeShown(energies, unitFactor(unitNumber));
}

void LineModel::showNuclide(const QString &nuclide)
{
    name = nuclide;
    range.reset();
    load();
    writeShownHalfLife();
}

void LineModel::showRange(double from, double to)
{
    range = std::make_pair(from, to);
    load();
    writeShownHalfLife();
}

void LineModel::refresh()
{
    // A new line being entered stays.
    std::optional<Row> pending;
    if (editingNewLine())
        pending = rows.back();
    load();
    if (pending) {
        beginInsertRows({}, int(rows.size()), int(rows.size()));
        rows.push_back(*pending);
        endInsertRows();
    }
}

void LineModel::setUnit(int unit)
{
    unitNumber = unit >= 1 && unit <= 4 ? unit : 1;
    writeShownHalfLife();
    emit headerDataChanged(Qt::Horizontal, HalfLifeColumn, HalfLifeColumn);
    if (!rows.empty())
        emit dataChanged(index(0, HalfLifeColumn), index(int(rows.size()) - 1, HalfLifeColumn));
}

void LineModel::setTexts(const QString &nuclide, const QString &peak, const QString &halfLife, const QString &probability,
                         const QString &efficiency, const QString &check, const QString &limit,
                         const QString &yes, const QString &no)
{
    titles[NameColumn] = nuclide;
    titles[PeakColumn] = peak;
    titles[HalfLifeColumn] = halfLife;
    titles[ProbabilityColumn] = probability;
    titles[EfficiencyColumn] = efficiency;
    titles[CheckColumn] = check;
    titles[LimitColumn] = limit;
    yesText = yes;
    noText = no;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!rows.empty())
        emit dataChanged(index(0, CheckColumn), index(int(rows.size()) - 1, CheckColumn));
}

QString LineModel::title(int column) const
{
    switch (column) {
    case NameColumn:
        return titles[NameColumn];
    case PeakColumn:
        return titles[PeakColumn] + " [keV] ";
    case HalfLifeColumn:
        return titles[HalfLifeColumn] + " [" + unitName(unitNumber) + "] ";
    case ProbabilityColumn:
        return titles[ProbabilityColumn] + " [%] ";
    case EfficiencyColumn:
        return titles[EfficiencyColumn] + " [%] ";
    case CheckColumn:
        return titles[CheckColumn] + " ";
    case LimitColumn:
        return titles[LimitColumn];
    default:
        return {};
    }
}

int LineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int LineModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const Row &r = rows[size_t(index.row())];
    const int c = index.column();
    if (role == Qt::TextAlignmentRole)
        return c == NameColumn || c == CheckColumn ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                   : int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const bool edit = role == Qt::EditRole;
    const auto number = [&](const std::optional<double> &v, const char *format, int precision) {
        if (!v)
            return QString();
        return edit ? editText(*v, precision) : picture(format, *v);
    };
    switch (c) {
    case NameColumn:
        return text(r.name);
    case PeakColumn:
        return number(r.energy, "0.00", 10);
    case HalfLifeColumn:
        return number(r.hlt ? std::optional(*r.hlt * unitFactor(unitNumber)) : std::nullopt,
                      "0.0000E+00", 15);
    case ProbabilityColumn:
        return number(r.probability, "0.00", 15);
    case EfficiencyColumn:
        return number(r.efficiency, "0.00000", 15);
    case CheckColumn:
        return r.test ? yesText : noText;
    case LimitColumn:
        return number(r.limit, "0.00", 10);
    default:
        return {};
    }
}

QVariant LineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return title(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section < int(rows.size()) && !rows[size_t(section)].stored ? QString("*")
                                                                            : QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags LineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() != NameColumn && (index.column() != LimitColumn || hasLimit()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool LineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= int(rows.size()))
        return false;
    const int c = index.column();
    const QString typed = value.toString();
    Row changed = rows[size_t(index.row())];
    if (c == CheckColumn) {
        // A beginning of the yes or no text, in any case.
        const QString t = typed.trimmed();
        if (!t.isEmpty() && yesText.startsWith(t, Qt::CaseInsensitive))
            changed.test = true;
        else if (!t.isEmpty() && noText.startsWith(t, Qt::CaseInsensitive))
            changed.test = false;
        else {
            rejected = typed.left(kRejectedMax);
            emit refused(c, rejected);
            return false;
        }
    } else {
        double v = 0;
        if (!base::parseDouble(typed.toStdString(), v) || !std::isfinite(v)) {
            rejected = typed.left(kRejectedMax);
            emit refused(c, rejected);
            return false;
        }
        switch (c) {
        case PeakColumn:
            changed.energy = v;
            break;
        case HalfLifeColumn:
            changed.hlt = v / unitFactor(unitNumber);
            break;
        case ProbabilityColumn:
            changed.probability = v;
            break;
        case EfficiencyColumn:
            changed.efficiency = v;
            break;
        case LimitColumn:
            if (!hasLimit())
                return false;
            changed.limit = v;
            break;
        default:
            return false;
        }
    }
    rejected.clear();
    if (changed.stored)
        return storeRow(index.row(), changed);
    rows[size_t(index.row())] = changed;
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    return true;
}

bool LineModel::storeRow(int row, const Row &changed)
{
    if (!db)
        return false;
    const nucdb::NuclideLine line = lineOf(changed);
    const std::optional<double> replacing =
        changed.stored ? std::optional(changed.storedEnergy) : std::nullopt;
    QString owner;
    if (line.peakEnergy != replacing.value_or(std::nan("")))
        for (const nucdb::NuclideLine &l : db->linesInRange(line.peakEnergy, line.peakEnergy))
            owner = text(l.nuclideName);
    const std::optional<double> stored = db->store(line, replacing);
    if (!stored) {
        // The reason where it can be seen: a table file that may not be
        // written (read-only, or on a read-only file system).
        QString why;
        const std::string file = db->filePath();
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
            why = QStringLiteral(": ") + QString::fromStdString(file) + " may not be written (" +
                  QString::fromLocal8Bit(std::strerror(errno)) + ")";
        emit failed(title(PeakColumn).trimmed() + " " + editText(line.peakEnergy, 10) + " (" +
                    text(line.nuclideName) + ")" + why);
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return false;
    }
    Row &r = rows[size_t(row)];
    const bool wasNew = !r.stored;
    r = changed;
    r.energy = *stored;
    r.stored = true;
    r.storedEnergy = *stored;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    if (wasNew)
        emit headerDataChanged(Qt::Vertical, row, row);
    if (*stored != line.peakEnergy)
        emit shifted(line.peakEnergy, *stored, owner);
    return true;
}

int LineModel::beginNewLine(const QString &nuclide)
{
    if (editingNewLine())
        return newLineRow();
    Row r;
    r.name = nuclide.toStdString();
    r.test = true;
    for (const Row &s : rows)
        if (s.stored && s.hlt && *s.hlt > 0) {
            r.hlt = s.hlt;
            break;
        }
    if (hasLimit())
        r.limit = 0.0;
    const int row = int(rows.size());
    beginInsertRows({}, row, row);
    rows.push_back(r);
    endInsertRows();
    return row;
}

bool LineModel::editingNewLine() const { return !rows.empty() && !rows.back().stored; }

bool LineModel::newLineComplete() const
{
    if (!editingNewLine())
        return false;
    const Row &r = rows.back();
    return r.energy && r.hlt && r.probability && r.efficiency;
}

int LineModel::newLineRow() const { return editingNewLine() ? int(rows.size()) - 1 : -1; }

LineModel::Post LineModel::post()
{
    if (!editingNewLine())
        return Post::Nothing;
    const Row &r = rows.back();
    const std::pair<int, bool> required[] = {{PeakColumn, r.energy.has_value()},
                                             {HalfLifeColumn, r.hlt.has_value()},
                                             {ProbabilityColumn, r.probability.has_value()},
                                             {EfficiencyColumn, r.efficiency.has_value()}};
    for (const auto &[column, given] : required)
        if (!given) {
            emit refused(column, rejected);
            return Post::Missing;
        }
    if (!storeRow(newLineRow(), r))
        return Post::Failed;
    emit posted();
    return Post::Stored;
}

void LineModel::cancelNewLine()
{
    if (!editingNewLine())
        return;
    const int row = newLineRow();
    beginRemoveRows({}, row, row);
    rows.pop_back();
    endRemoveRows();
}

void LineModel::columnLeft(int row)
{
    if (row < 0 || row >= int(rows.size()))
        return;
    Row changed = rows[size_t(row)];
    if (changed.efficiency.value_or(0) == 0 && changed.energy.value_or(0) > 0) {
        changed.efficiency = fit ? fit->percentAt(*changed.energy) : 100.0;
        if (changed.stored) {
            storeRow(row, changed);
            return;
        }
        rows[size_t(row)] = changed;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    // A new line is stored as soon as it is complete.
    if (!changed.stored && changed.energy && changed.efficiency &&
        changed.hlt.value_or(0) > 0 && changed.probability.value_or(0) > 0)
        post();
}

std::optional<nucdb::NuclideLine> LineModel::lineAt(int row) const
{
    if (row < 0 || row >= int(rows.size()) || !rows[size_t(row)].stored)
        return std::nullopt;
    nucdb::NuclideLine l = lineOf(rows[size_t(row)]);
    return l;
}

int LineModel::storedRows() const { return int(rows.size()) - (editingNewLine() ? 1 : 0); }

bool LineModel::removeLine(int row)
{
    if (row < 0 || row >= int(rows.size()))
        return false;
    if (!rows[size_t(row)].stored) {
        cancelNewLine();
        return true;
    }
    if (!db || !db->remove(rows[size_t(row)].storedEnergy))
        return false;
    beginRemoveRows({}, row, row);
    rows.erase(rows.begin() + row);
    endRemoveRows();
    return true;
}

bool LineModel::toggleTest(int row)
{
    if (row < 0 || row >= int(rows.size()))
        return false;
    Row changed = rows[size_t(row)];
    changed.test = !changed.test;
    if (changed.stored)
        return storeRow(row, changed);
    rows[size_t(row)] = changed;
    emit dataChanged(index(row, CheckColumn), index(row, CheckColumn));
    return true;
}

} // namespace isotabel
