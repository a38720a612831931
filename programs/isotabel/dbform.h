#pragma once
// The editor's main window: one nuclide table at a time, its nuclides in a
// combo box and the gamma lines of the chosen one in a grid. Search, copying
// from another table, the report and the Paradox import hang off it.
#include "programs/isotabel/linemodel.h"
#include "programs/isotabel/tablestore.h"
#include "programs/isotabel/texts.h"

#include "ui/actiontable.h"

#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QMenu;
class QLabel;
class QTableView;
class QToolBar;

namespace isotabel {

class SearchForm;
class LineGrid;
struct ImportResult;
struct ReportData;
struct ImportProblem;

// An energy as the messages show it (up to ten digits).
QString energyText(double e);

// One line of the import report, in the language of the texts.
QString importProblemText(const ImportProblem &p, const Texts &texts);

class DBForm : public QMainWindow {
    Q_OBJECT
public:
    // The window's commands, in the order of their table.
    enum Command : int {
        Open, New, Copy, Paradox, Exit, About, Previous, Next, DeleteNuclide, Save, NewLine,
        DeleteLine, Search, Print, SelectAll, DeselectAll, Unit, CommandCount
    };
    QAction *act(Command c) const;

    explicit DBForm(QWidget *parent = nullptr);
    ~DBForm() override;

    // The first show's work: data folder, texts, the table named on the
    // command line (nothing when none).
    void start(const std::optional<std::string> &tableArgument);

    // The data folder: NUCDATA below the program directory, else the program
    // directory (ends in '/').
    static std::string dataDirectory();

    // Opens a table by folder and file name; false (and the window without a
    // table) when it does not open, after telling the operator why.
    bool openTable(const std::string &folder, const std::string &file);
    // Creates (replacing after a question) and opens a new, empty table.
    bool newTable(const std::string &path);
    void closeTable();
    nucdb::NuclideTable *table() const { return store.table(); }
    const std::string &tablePath() const { return store.path(); }
    const nucdb::EfficiencyFit &efficiencyFit() const { return store.fit(); }
    const Texts &texts() const { return language; }

    // Commands (menu, tool bar, keys).
    void openClick();
    void newClick();
    void copyClick();
    // Shows the copy window on the table file; false when the file is the
    // open table (nothing happens) or does not open (the operator is told).
    bool copyFrom(const std::string &file);
    void importParadoxClick();
    void aboutClick();
    void step(int direction); // previous (-1) / next (+1) nuclide
    void deleteNuclideClick();
    void saveClick();
    void newLineClick();
    void deleteLineClick();
    void searchClick();
    void printClick();
    void setAllTest(bool value);
    void nextUnit();

    // The nuclide change: post a line being entered, show the lines of the
    // combo box's name (first letter in upper case), update the commands.
    void nuclideChange();
    void fillNuclideBox();
    // Chooses a nuclide of the combo box by name (exact entry); false when
    // it is not there.
    bool chooseNuclide(const QString &name);

    // The search window's side: show every line within +-5 keV of energy
    // (the speed bar off, no nuclide chosen), and back again.
    void showSearch(double energy);
    void endSearch(int rememberedIndex);
    int nuclideIndex() const;

    // Writes the report of the chosen nuclide as PDF; false when it cannot.
    bool writeReport(const QString &pdfFile, QString *why = nullptr);

    // Nuclide names of the combo box, in their order.
    QStringList nuclideNames() const;
    void addNuclideName(const QString &name);

    LineModel *lines() const { return model; }
    QTableView *grid() const;
    QComboBox *nuclideBox() const { return nuclidBox; }
    int unit() const { return model->unit(); }
    QString halfLifeTitle() const;

    // Messages to the operator (owned by the window); overridable in tests
    // through the usual modal-box answering.
    void message(const QString &text);
    bool question(const QString &text);
    // The Paradox import's report.
    void showImportReport(const ImportResult &result);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Enter anywhere in the window stores the line being entered.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadTexts();
    ReportData reportData() const;
    void fitColumns();
    int fittingWidth() const;
    void makeActions();
    void updateCommands();
    void updateCaption();
    void restorePlace();
    void storePlace();
    void showTable();
    QString chooseTable(const QString &title, const char *name, const QString &filter,
                        bool forSaving);
    QString tableFilter() const;
    bool postPending();
    void currentRowChanged(int row, int previous);
    void currentColumnChanged(int row, int column, int previousColumn);
    void refused(int column, const QString &text);
    void shifted(double typed, double stored, const QString &owner);
    void afterPost();
    void gridDoubleClicked(const QModelIndex &index);
    QString capitalised(const QString &name) const;

    Texts language;
    TableStore store;
    LineModel *model = nullptr;
    LineGrid *peakGrid = nullptr;
    QComboBox *nuclidBox = nullptr;
    QLabel *nuclidPanel = nullptr;
    QToolBar *menuBarTools = nullptr;
    SearchForm *search = nullptr;
    int chosen = -1;
    QString previousText;
    bool posting = false;
    bool placed = false;

    std::unique_ptr<ui::ActionTable> commands;
};

} // namespace isotabel
