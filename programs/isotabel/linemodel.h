#pragma once
// The gamma lines shown in the editor's grid: the lines of one nuclide, or
// every line within an energy window (a search), over a nucdb table.
//
// A line that is stored takes each accepted cell at once (nothing typed is
// lost); a new line is kept here until it is posted (Enter, the store
// button, leaving it), because its energy, half-life, probability and
// efficiency must all be given first. A typed value that is not a number is
// refused for its cell only: the cell keeps its value.
#include "nucdb/efficiencyfit.h"
#include "nucdb/nuclidetable.h"

#include <QtCore/QAbstractTableModel>

#include <optional>
#include <vector>

namespace isotabel {

// Half-life display units 1 "s", 2 "h", 3 "d", 4 "a". The hour and day
// factors are the stored ones (0.0002777778, 1.1574074E-05); the year is
// 365.25 days, not the 364 days of the stored year factor, so that a typed
// half-life in years gives the right number of seconds.
double unitFactor(int unit);
const char *unitName(int unit);

class LineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        NameColumn,
        PeakColumn,
        HalfLifeColumn,
        ProbabilityColumn,
        EfficiencyColumn,
        CheckColumn,
        LimitColumn,
        ColumnCount
    };
    // What a post of the new line gave.
    enum class Post { Nothing, Stored, Missing, Failed };

    explicit LineModel(QObject *parent = nullptr);

    // The table and its efficiency fit (both kept by the caller); nullptr
    // shows nothing.
    void attach(nucdb::NuclideTable *table, const nucdb::EfficiencyFit *fit);
    nucdb::NuclideTable *table() const { return db; }

    // The lines of a nuclide (name matched without regard to case); their
    // HLTTemp is written in the current unit.
    void showNuclide(const QString &name);
    // Every line from `from` to `to` keV, with the name column.
    void showRange(double from, double to);
    // Reads the shown lines again.
    void refresh();
    bool rangeShown() const { return range.has_value(); }
    const QString &nuclide() const { return name; }

    int unit() const { return unitNumber; }
    // Changes the unit and writes HLTTemp of the shown lines in it.
    void setUnit(int unit);

    // Column titles (without the units) and the Test display values.
    void setTexts(const QString &nuclide, const QString &peak, const QString &halfLife, const QString &probability,
                  const QString &efficiency, const QString &check, const QString &limit,
                  const QString &yes, const QString &no);
    QString title(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The new line: appended with Test set, the nuclide's name and, when the
    // nuclide has lines, their half-life; its row number.
    int beginNewLine(const QString &nuclide);
    bool editingNewLine() const;
    // The new line has every value a post needs.
    bool newLineComplete() const;
    int newLineRow() const;
    Post post();
    void cancelNewLine();
    // The operator left a column of the row: a line without efficiency but
    // with an energy gets the efficiency of the fit (100 without one); a new
    // line is posted as soon as its energy, efficiency, half-life and
    // probability are given (the last two above 0).
    void columnLeft(int row);

    // The stored line of a row (nothing for the new line or a bad row).
    std::optional<nucdb::NuclideLine> lineAt(int row) const;
    int storedRows() const;
    bool removeLine(int row);
    bool toggleTest(int row);
    // The last refused input (at most 100 characters), empty after an
    // accepted one.
    const QString &rejectedInput() const { return rejected; }

signals:
    // A cell refused the typed text, or a required value is missing.
    void refused(int column, const QString &text);
    // A line was stored higher than typed: its energy was taken (by owner).
    void shifted(double typed, double stored, const QString &owner);
    // A line was stored.
    void posted();
    // The table refused a change (message for the operator).
    void failed(const QString &message);

private:
    struct Row {
        std::optional<double> energy, hlt, probability, efficiency, limit;
        bool test = true;
        std::string name;
        bool stored = false;
        double storedEnergy = 0;
    };
    static Row rowOf(const nucdb::NuclideLine &l);
    nucdb::NuclideLine lineOf(const Row &r) const;
    void load();
    void writeShownHalfLife();
    bool storeRow(int row, const Row &changed);
    bool hasLimit() const;

    nucdb::NuclideTable *db = nullptr;
    const nucdb::EfficiencyFit *fit = nullptr;
    std::vector<Row> rows;
    QString name;
    std::optional<std::pair<double, double>> range;
    int unitNumber = 1;
    QString rejected;
    QString titles[ColumnCount];
    QString yesText = "Yes", noText = "No";
};

} // namespace isotabel
