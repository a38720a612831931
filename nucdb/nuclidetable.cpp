#include "nucdb/nuclidetable.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "base/paths.h"

namespace nucdb {

namespace {

// The table inside every file that this library creates.
constexpr const char *kInnerTable = "Nuclide";
constexpr int kNameLength = 10;

bool nameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string_view stemOf(std::string_view name)
{
    if (name.size() > 3) {
        const std::string_view ext = name.substr(name.size() - 3);
        if ((ext[0] == '.') && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'b' || ext[2] == 'B'))
            return name.substr(0, name.size() - 3);
    }
    return name;
}

// A plain SQL identifier found in a file's own schema.
bool plainIdentifier(const QString &s)
{
    if (s.isEmpty() || s.size() > 64)
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

void say(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

// Binds the line's fields in their stored order (ActivityLimit only for a
// table that has it).
void bindLine(QSqlQuery &q, const NuclideLine &l, bool withLimit)
{
    q.addBindValue(l.peakEnergy);
    q.addBindValue(QString::fromStdString(l.nuclideName));
    q.addBindValue(l.hlt);
    q.addBindValue(l.hltTemp);
    q.addBindValue(l.decayProbability);
    q.addBindValue(l.detectorEfficiency);
    q.addBindValue(l.test ? 1 : 0);
    if (withLimit)
        q.addBindValue(l.activityLimit);
}

NuclideLine lineFrom(const QSqlQuery &q, bool withLimit)
{
    NuclideLine l;
    l.peakEnergy = q.value(0).toDouble();
    l.nuclideName = q.value(1).toString().toStdString();
    l.hlt = q.value(2).toDouble();
    l.hltTemp = q.value(3).toDouble();
    l.decayProbability = q.value(4).toDouble();
    l.detectorEfficiency = q.value(5).toDouble();
    l.test = q.value(6).toInt() != 0;
    l.activityLimit = withLimit ? q.value(7).toDouble() : 0.0;
    return l;
}

} // namespace

const std::vector<std::string> &fieldNames()
{
    static const std::vector<std::string> names = {
        "Peakenergy",       "Nuclidename",        "HLT",  "HLTTemp",
        "DecayProbability", "DetectorEfficiency", "Test", "ActivityLimit"};
    return names;
}

bool validTableName(std::string_view name)
{
    const std::string_view stem = stemOf(name);
    if (stem.empty() || stem.size() > 200)
        return false;
    for (char c : stem)
        if (!nameChar(c))
            return false;
    return true;
}

std::string tableFileName(std::string_view name)
{
    if (!validTableName(name))
        return {};
    return std::string(stemOf(name)) + ".db";
}

std::string dataDir() { return base::nucdataDir(); }

std::optional<double> halfLifeFactor(int unit)
{
    switch (unit) {
    case 1:
        return 1.0;
    case 2:
        return 0.0002777778;
    case 3:
        return 1.1574074E-05;
    case 4:
        return 3.179691E-08;
    default:
        return std::nullopt;
    }
}

NuclideTable::~NuclideTable()
{
    if (QSqlDatabase::contains(QString::fromStdString(connection))) {
        {
            QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(connection), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(QString::fromStdString(connection));
    }
}

bool NuclideTable::attach(const std::string &file, bool readOnly, bool creating, bool withLimit,
                          std::string *error)
{
    static std::atomic<int> counter{0};
    connection = "nucdb-" + std::to_string(++counter);
    path = file;
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromStdString(connection));
    db.setDatabaseName(QString::fromStdString(file));
    if (readOnly)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        say(error, "cannot open " + file + ": " + db.lastError().text().toStdString());
        return false;
    }
    if (creating) {
        QSqlQuery q(db);
        const QString t = QString::fromLatin1(kInnerTable);
        if (!q.exec(QStringLiteral(
                        "CREATE TABLE \"%1\" ("
                        "Peakenergy REAL PRIMARY KEY, "
                        "Nuclidename TEXT NOT NULL, "
                        "HLT REAL, HLTTemp REAL, DecayProbability REAL, DetectorEfficiency REAL, "
                        "Test INTEGER%2)")
                        .arg(t, withLimit ? QStringLiteral(", ActivityLimit REAL") : QString())) ||
            !q.exec(QStringLiteral("CREATE INDEX \"%1\" ON \"%2\" (Nuclidename)")
                        .arg(QLatin1String(kNameIndex), t))) {
            say(error, "cannot create the table: " + q.lastError().text().toStdString());
            return false;
        }
    }
    // The table that holds the line fields: "Nuclide" or the one named like
    // the file, else the first table that has them.
    const QString stem = QString::fromStdString(std::filesystem::path(file).stem().string());
    QStringList candidates = db.tables();
    candidates.sort(Qt::CaseInsensitive);
    for (const QString &t : QStringList(candidates))
        if (t.compare(stem, Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String(kInnerTable), Qt::CaseInsensitive) == 0)
            candidates.prepend(t);
    for (const QString &t : candidates) {
        if (!plainIdentifier(t))
            continue;
        const QSqlRecord r = db.record(t);
        if (r.indexOf(QStringLiteral("Peakenergy")) >= 0 &&
            r.indexOf(QStringLiteral("Nuclidename")) >= 0) {
            table = t.toStdString();
            activityLimit = r.indexOf(QStringLiteral("ActivityLimit")) >= 0;
            return true;
        }
    }
    say(error, file + " holds no nuclide table");
    return false;
}

std::unique_ptr<NuclideTable> NuclideTable::create(std::string_view name, const std::string &folder,
                                                   std::string *error, bool withActivityLimit)
{
    const std::string fileName = tableFileName(name);
    if (fileName.empty()) {
        say(error, "invalid table name");
        return nullptr;
    }
    const std::string file = base::joinPath(folder.empty() ? dataDir() : folder, fileName);
    std::error_code ec;
    if (base::findCaseInsensitive(file) || std::filesystem::exists(file, ec)) {
        say(error, "the table " + fileName + " exists already");
        return nullptr;
    }
    std::unique_ptr<NuclideTable> t(new NuclideTable);
    if (!t->attach(file, false, true, withActivityLimit, error)) {
        t.reset();
        std::filesystem::remove(file, ec);
        return nullptr;
    }
    return t;
}

std::unique_ptr<NuclideTable> NuclideTable::open(std::string_view name, const std::string &folder,
                                                 bool readOnly, std::string *error)
{
    const std::string fileName = tableFileName(name);
    if (fileName.empty()) {
        say(error, "invalid table name");
        return nullptr;
    }
    const auto file =
        base::findCaseInsensitive(base::joinPath(folder.empty() ? dataDir() : folder, fileName));
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) {
        say(error, "no table " + fileName);
        return nullptr;
    }
    std::unique_ptr<NuclideTable> t(new NuclideTable);
    if (!t->attach(*file, readOnly, false, false, error))
        return nullptr;
    return t;
}

std::vector<std::string> NuclideTable::fields() const
{
    std::vector<std::string> out;
    const QSqlRecord r = QSqlDatabase::database(QString::fromStdString(connection), false)
                             .record(QString::fromStdString(table));
    for (int i = 0; i < r.count(); ++i)
        out.push_back(r.fieldName(i).toStdString());
    return out;
}

std::vector<std::string> NuclideTable::indexes() const
{
    std::vector<std::string> out;
    std::vector<std::string> named;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    if (!q.exec(QStringLiteral("PRAGMA index_list(\"%1\")").arg(QString::fromStdString(table))))
        return out;
    bool primary = false;
    while (q.next()) {
        const QString origin = q.value(3).toString();
        if (origin == QLatin1String("pk"))
            primary = true;
        else
            named.push_back(q.value(1).toString().toStdString());
    }
    if (primary)
        out.emplace_back();
    out.insert(out.end(), named.begin(), named.end());
    return out;
}

bool NuclideTable::insert(const NuclideLine &line)
{
    if (line.nuclideName.empty() || line.nuclideName.size() > kNameLength ||
        !std::isfinite(line.peakEnergy))
        return false;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    const QString t = QString::fromStdString(table);
    if (activityLimit)
        q.prepare(
            QStringLiteral(
                "INSERT INTO \"%1\" (Peakenergy, Nuclidename, HLT, HLTTemp, DecayProbability, "
                "DetectorEfficiency, Test, ActivityLimit) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(t));
    else
        q.prepare(
            QStringLiteral(
                "INSERT INTO \"%1\" (Peakenergy, Nuclidename, HLT, HLTTemp, DecayProbability, "
                "DetectorEfficiency, Test) VALUES (?, ?, ?, ?, ?, ?, ?)")
                .arg(t));
    bindLine(q, line, activityLimit);
    return q.exec();
}

std::vector<NuclideLine> NuclideTable::select(const std::string &where,
                                              const std::vector<double> &numbers,
                                              const std::string &text) const
{
    std::vector<NuclideLine> out;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(
        QStringLiteral(
            "SELECT Peakenergy, Nuclidename, HLT, HLTTemp, DecayProbability, DetectorEfficiency, "
            "Test%1 FROM \"%2\"%3 ORDER BY Peakenergy")
            .arg(activityLimit ? QStringLiteral(", ActivityLimit") : QString(),
                 QString::fromStdString(table), QString::fromStdString(where)));
    for (double n : numbers)
        q.addBindValue(n);
    if (!text.empty())
        q.addBindValue(QString::fromStdString(text));
    if (!q.exec())
        return out;
    while (q.next())
        out.push_back(lineFrom(q, activityLimit));
    return out;
}

std::vector<NuclideLine> NuclideTable::linesInRange(double from, double to) const
{
    if (!std::isfinite(from) || !std::isfinite(to))
        return {};
    return select(" WHERE Peakenergy >= ? AND Peakenergy <= ?", {from, to}, {});
}

std::vector<NuclideLine> NuclideTable::linesOf(std::string_view nuclide) const
{
    if (nuclide.empty())
        return {};
    return select(" WHERE Nuclidename = ? COLLATE NOCASE", {}, std::string(nuclide));
}

std::vector<NuclideLine> NuclideTable::allLines() const { return select({}, {}, {}); }

int NuclideTable::setSelected(std::string_view nuclide, bool selected)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    const QString t = QString::fromStdString(table);
    if (nuclide.empty()) {
        q.prepare(QStringLiteral("UPDATE \"%1\" SET Test = ?").arg(t));
        q.addBindValue(selected ? 1 : 0);
    } else {
        q.prepare(QStringLiteral("UPDATE \"%1\" SET Test = ? WHERE Nuclidename = ? COLLATE NOCASE")
                      .arg(t));
        q.addBindValue(selected ? 1 : 0);
        q.addBindValue(QString::fromStdString(std::string(nuclide)));
    }
    if (!q.exec())
        return -1;
    return q.numRowsAffected();
}

int NuclideTable::setSelectedAt(std::string_view nuclide, double energy, bool selected)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    const QString t = QString::fromStdString(table);
    if (nuclide.empty()) {
        q.prepare(QStringLiteral("UPDATE \"%1\" SET Test = ? WHERE Peakenergy = ?").arg(t));
        q.addBindValue(selected ? 1 : 0);
        q.addBindValue(energy);
    } else {
        q.prepare(QStringLiteral("UPDATE \"%1\" SET Test = ? WHERE Peakenergy = ? AND Nuclidename "
                                 "= ? COLLATE NOCASE")
                      .arg(t));
        q.addBindValue(selected ? 1 : 0);
        q.addBindValue(energy);
        q.addBindValue(QString::fromStdString(std::string(nuclide)));
    }
    if (!q.exec())
        return -1;
    return q.numRowsAffected();
}

int NuclideTable::setDetectorEfficiency(double energy, double percent)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(QStringLiteral("UPDATE \"%1\" SET DetectorEfficiency = ? WHERE Peakenergy = ?")
                  .arg(QString::fromStdString(table)));
    q.addBindValue(percent);
    q.addBindValue(energy);
    if (!q.exec())
        return -1;
    return q.numRowsAffected();
}

std::vector<std::string> NuclideTable::nuclideNames() const
{
    std::vector<std::string> out;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    if (!q.exec(QStringLiteral("SELECT DISTINCT Nuclidename FROM \"%1\" ORDER BY Nuclidename")
                    .arg(QString::fromStdString(table))))
        return out;
    while (q.next())
        if (!q.value(0).isNull())
            out.push_back(q.value(0).toString().toStdString());
    return out;
}

bool NuclideTable::hasEnergy(double energy) const
{
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(QStringLiteral("SELECT 1 FROM \"%1\" WHERE Peakenergy = ?")
                  .arg(QString::fromStdString(table)));
    q.addBindValue(energy);
    return q.exec() && q.next();
}

std::optional<double> NuclideTable::freeEnergy(double energy, std::optional<double> ignore) const
{
    if (!std::isfinite(energy))
        return std::nullopt;
    // Every line above energy in order: the first step that no line holds is
    // the answer, so the walk ends after at most as many steps as there are
    // lines (a step that falls between two stored values is free).
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Peakenergy FROM \"%1\" WHERE Peakenergy >= ? "
                             "ORDER BY Peakenergy")
                  .arg(QString::fromStdString(table)));
    q.addBindValue(energy);
    if (!q.exec())
        return std::nullopt;
    double e = energy;
    while (q.next()) {
        const double taken = q.value(0).toDouble();
        if (ignore && taken == *ignore)
            continue;
        if (taken < e)
            continue;
        if (taken > e)
            break;
        e += 0.000001;
    }
    return e;
}

bool NuclideTable::begin()
{
    return QSqlDatabase::database(QString::fromStdString(connection), false).transaction();
}

bool NuclideTable::finish(bool ok)
{
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(connection), false);
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

std::optional<double> NuclideTable::storeLine(const NuclideLine &line,
                                              std::optional<double> replacing)
{
    if (line.nuclideName.empty() || line.nuclideName.size() > kNameLength ||
        !std::isfinite(line.peakEnergy))
        return std::nullopt;
    const std::optional<double> energy = freeEnergy(line.peakEnergy, replacing);
    if (!energy)
        return std::nullopt;
    NuclideLine l = line;
    l.peakEnergy = *energy;
    if (!replacing)
        return insert(l) ? energy : std::nullopt;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(QStringLiteral("UPDATE \"%1\" SET Peakenergy = ?, Nuclidename = ?, HLT = ?, "
                             "HLTTemp = ?, DecayProbability = ?, DetectorEfficiency = ?, "
                             "Test = ?%2 WHERE Peakenergy = ?")
                  .arg(QString::fromStdString(table),
                       activityLimit ? QStringLiteral(", ActivityLimit = ?") : QString()));
    bindLine(q, l, activityLimit);
    q.addBindValue(*replacing);
    if (!q.exec() || q.numRowsAffected() != 1)
        return std::nullopt;
    return energy;
}

std::optional<double> NuclideTable::store(const NuclideLine &line, std::optional<double> replacing)
{
    if (!begin())
        return std::nullopt;
    const std::optional<double> e = storeLine(line, replacing);
    if (!finish(e.has_value()))
        return std::nullopt;
    return e;
}

bool NuclideTable::storeAll(const std::vector<NuclideLine> &lines, std::vector<double> *stored)
{
    if (!begin())
        return false;
    std::vector<double> energies;
    bool ok = true;
    for (const NuclideLine &l : lines) {
        const std::optional<double> e = storeLine(l, std::nullopt);
        if (!e) {
            ok = false;
            break;
        }
        energies.push_back(*e);
    }
    if (!finish(ok))
        return false;
    if (stored)
        *stored = std::move(energies);
    return true;
}

std::vector<std::optional<double>> NuclideTable::storeEach(const std::vector<NuclideLine> &lines)
{
    std::vector<std::optional<double>> out(lines.size());
    if (!begin())
        return out;
    for (size_t i = 0; i < lines.size(); ++i)
        out[i] = storeLine(lines[i], std::nullopt);
    if (!finish(true))
        return std::vector<std::optional<double>>(lines.size());
    return out;
}

bool NuclideTable::remove(double energy)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE Peakenergy = ?")
                  .arg(QString::fromStdString(table)));
    q.addBindValue(energy);
    return q.exec() && q.numRowsAffected() > 0;
}

int NuclideTable::removeNuclide(std::string_view nuclide)
{
    if (nuclide.empty())
        return 0;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE Nuclidename = ? COLLATE NOCASE")
                  .arg(QString::fromStdString(table)));
    q.addBindValue(QString::fromStdString(std::string(nuclide)));
    if (!q.exec())
        return -1;
    return q.numRowsAffected();
}

int NuclideTable::setHalfLifeShown(const std::vector<double> &energies, double factor)
{
    if (!std::isfinite(factor) || !begin())
        return -1;
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connection), false));
    q.prepare(QStringLiteral("UPDATE \"%1\" SET HLTTemp = HLT * ? WHERE Peakenergy = ? AND "
                             "HLTTemp IS NOT HLT * ?")
                  .arg(QString::fromStdString(table)));
    int changed = 0;
    bool ok = true;
    for (double e : energies) {
        q.addBindValue(factor);
        q.addBindValue(e);
        q.addBindValue(factor);
        if (!q.exec()) {
            ok = false;
            break;
        }
        changed += q.numRowsAffected();
    }
    return finish(ok) ? changed : -1;
}

} // namespace nucdb
