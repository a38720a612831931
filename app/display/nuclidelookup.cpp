#include "app/display/nuclidelookup.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "base/paths.h"

namespace display {

namespace {

bool plainIdentifier(const QString &s)
{
    if (s.isEmpty() || s.size() > 64)
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

class SqliteNuclideLookup final : public NuclideLookup {
public:
    SqliteNuclideLookup()
    {
        static std::atomic<int> counter{0};
        connection = QStringLiteral("display-nuclides-%1").arg(++counter);
    }
    ~SqliteNuclideLookup() override
    {
        close();
    }

    bool open(const std::string &folder, const std::string &tableName) override
    {
        close();
        // A bare file name only: the table lies in the nuclide folder.
        if (tableName.empty() || tableName.find_first_of("/\\") != std::string::npos ||
            tableName == "." || tableName == "..")
            return false;
        const auto file = base::findCaseInsensitive(base::joinPath(folder, tableName));
        if (!file || !std::filesystem::is_regular_file(*file))
            return false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QString::fromStdString(*file));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open()) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(connection);
                return false;
            }
            // The table that holds the line fields: the one named like the file,
            // else the first table that has them.
            const QString base = QString::fromStdString(std::filesystem::path(*file).stem().string());
            QStringList candidates = db.tables();
            candidates.sort(Qt::CaseInsensitive);
            for (const QString &t : candidates)
                if (t.compare(base, Qt::CaseInsensitive) == 0)
                    candidates.prepend(t);
            for (const QString &t : candidates) {
                if (!plainIdentifier(t))
                    continue;
                const QSqlRecord r = db.record(t);
                if (r.indexOf(QStringLiteral("Peakenergy")) >= 0 && r.indexOf(QStringLiteral("Nuclidename")) >= 0 &&
                    r.indexOf(QStringLiteral("DecayProbability")) >= 0 && r.indexOf(QStringLiteral("Test")) >= 0) {
                    table = t;
                    break;
                }
            }
        }
        if (table.isEmpty()) {
            close();
            return false;
        }
        return true;
    }

    void close() override
    {
        table.clear();
        if (QSqlDatabase::contains(connection)) {
            {
                QSqlDatabase db = QSqlDatabase::database(connection, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(connection);
        }
    }

    bool isOpen() const override { return !table.isEmpty(); }

    std::optional<std::string> nuclideAt(double energy, double width) override
    {
        if (!isOpen() || !std::isfinite(energy) || !std::isfinite(width))
            return std::nullopt;
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        QSqlQuery q(db);
        // The table name comes from the file's schema and is a plain identifier.
        q.prepare(QStringLiteral("SELECT Nuclidename, Peakenergy, DecayProbability FROM \"%1\" "
                                 "WHERE Test <> 0 AND Peakenergy >= ? AND Peakenergy <= ? "
                                 "ORDER BY Peakenergy")
                      .arg(table));
        q.addBindValue(energy - width);
        q.addBindValue(energy + width);
        if (!q.exec())
            return std::nullopt;
        double best = 0;
        std::optional<std::string> name;
        while (q.next()) {
            const double ratio = q.value(2).toDouble() / (std::fabs(q.value(1).toDouble() - energy) + 0.1);
            if (ratio > best) {
                best = ratio;
                name = q.value(0).toString().toStdString();
            }
        }
        return name;
    }

private:
    QString connection;
    QString table;
};

} // namespace

std::unique_ptr<NuclideLookup> makeNuclideLookup()
{
    return std::make_unique<SqliteNuclideLookup>();
}

} // namespace display
