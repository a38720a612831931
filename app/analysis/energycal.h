#pragma once
// TEnergyCalibrationForm: the energy calibration dialog. It builds the
// polynomial that maps the channels of the active window's spectrum to
// energies (or another X unit) from up to 50 pairs of a channel and a known
// value: the operator double-clicks a peak in the spectrum window (the
// dialog takes the fitted centroid of the ROI there as the channel), then
// picks the line's energy from the nuclide tree or types it. A weighted fit
// of degree 1 to 3 is shown and drawn over the spectrum; Set stores the
// coefficients, the points and the unit in the core. The dialog follows the
// active spectrum window, stays on top and exists once.
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {
class DataGrid;
}
namespace nucdb {
class NuclideTable;
}

namespace analysis {

class TEnergyCalibrationForm : public QDialog {
public:
    explicit TEnergyCalibrationForm(QWidget *parent = nullptr);
    ~TEnergyCalibrationForm() override;

    // A fitted peak: the centroid (channels), its uncertainty (1.0 when no
    // ROI with a positive net area holds the channel) and the FWHM in
    // channels and in the spectrum's units.
    struct Peak {
        double centroid = 0;
        double uncertainty = 1.0;
        double fwhm = 0;
        double fwhmUnits = 0;
    };

    // Reads the active window and its spectrum and loads their calibration.
    void InitializeParameters();
    // Counts the complete rows (channel and value), empties the incomplete
    // ones and writes decimal commas as points; sets the fit button and the
    // highest degree from the count.
    int GetNumberOfEntries();
    // Orders the rows by channel, empty rows last; a cell that is no number
    // empties its row.
    void SortEntries();
    // The peak of the ROI that holds channel x, integrated and Gauss-fitted.
    Peak FitPeak(double x);
    void FitButtonClick();
    void SetButtonClick();
    void ClearButtonClick();
    void QuitButtonClick();
    void ResetFitDisplay();
    // Every 500 ms: opens the nuclide table on the first tick, then follows
    // the active window and takes the double click reported by it.
    void Timer1Timer();
    // 500 ms after the last letter typed in the nuclide tree: loads the
    // nuclides of the typed prefix.
    void Timer2Timer();
    // Adds the nuclides whose names lie between from and to (all of them
    // when all is set) with their line energies to the tree.
    void FillNuclideView(const QString &from, const QString &to, bool all);
    // Writes the energy of the tree's current line into the value cell.
    void SelectEnergyValue();
    void LoadAllNuclidesMenuClick();

    int windowNumber() const { return window; }
    int spectrumNumber() const { return spectrum; }
    // Prefixes whose nuclides were loaded, in order.
    const QStringList &loadedPrefixes() const { return prefixes; }
    bool allNuclidesLoaded() const { return allLoaded; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    // What closing does, once: timers off, overlay given back, place kept.
    void finish();
    void changeEvent(QEvent *event) override;
    void setTexts();
    void showFormula();
    void degreeChanged();
    void gridSelectCell(int col, int row, bool *canSelect);
    void gridEnter();
    void moveGridCursor(int col, int row);
    void treeLetter(QChar letter);
    bool treeKeyPress(QKeyEvent *key);
    QWidget *gridEditor() const;
    void commitGridEditor();
    void loadUnits();
    bool rowEmpty(int row) const;
    bool rowComplete(int row) const;
    void emptyRow(int row);
    void setCoefficientLabels(const QStringList &texts);
    // Under the empty nuclide tree: how to fill it, or why it stays empty.
    void showNuclideHint();

    ui::DataGrid *grid = nullptr;
    QTreeWidget *tree = nullptr;
    QLabel *title = nullptr;
    QLabel *nuclideLabel = nullptr;
    QLabel *nuclideHint = nullptr;
    QLabel *unitLabel = nullptr;
    QLabel *polynomialLabel = nullptr;
    QLabel *degreeLabel = nullptr;
    QLabel *polyLabel = nullptr;
    QLabel *coefficientLabels[4] = {};
    QComboBox *unitBox = nullptr;
    QSpinBox *degreeEdit = nullptr;
    QPushButton *fitButton = nullptr;
    QPushButton *setButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *quitButton = nullptr;
    QMenu *treeMenu = nullptr;
    QAction *loadAllAction = nullptr;
    QTimer timer1, timer2;
    std::unique_ptr<nucdb::NuclideTable> table;

    int window = 0;
    int spectrum = 0;
    // Cubic first: Y = A x^3 + B x^2 + C x + D.
    double a = 0, b = 0, c = 0, d = 0;
    int savedFunctionFlag = 0;
    int selectedRow = 1, selectedCol = 0;
    bool suspendRecount = false;
    bool openTablePending = false;
    bool tableTried = false; // the nuclide table was opened, or failed to
    bool allLoaded = false;
    bool finished = false;
    QString typedPrefix;
    QStringList prefixes;
};

// The energy calibration command of the main window: focuses the open
// dialog, else logs the command with the active window number, creates the
// dialog and shows it.
TEnergyCalibrationForm *EnergyCalibrationClick(QWidget *owner, int actualWindow);
// The open dialog, or null.
TEnergyCalibrationForm *energyCalibrationForm();

} // namespace analysis
