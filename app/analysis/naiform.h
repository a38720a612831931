#pragma once
// The NaI calculation form. At most one exists. A normal run and a quality
// check run to their end while the form is created and close it at the
// first tick of its timer; the efficiency calibration stays as a window
// until the operator quits it: table and source file are chosen, sources
// added, edited and deleted in the grid, "Fit" measures the sources' lines
// and fits the efficiency curve over the spectrum, "Accept" stores it,
// "Print" prints a report.
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

#include "app/analysis/naicalc.h"
#include "app/analysis/naiefficiency.h"
#include "app/analysis/naisettings.h"
#include "app/analysis/naisources.h"

class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

namespace analysis {

// A ".par" file of the nuclide folder (its name matched without regard to
// case); the plain path when there is none yet.
std::string parameterPath(const std::string &fileName);

class NaiForm : public QWidget {
public:
    // The form that exists, or nullptr.
    static NaiForm *instance();
    // Creates the form for parsed settings (the main window's NAJCALC).
    static NaiForm *create(const NaiSettings &settings);
    ~NaiForm() override;

    const NaiRun &run() const { return current; }
    // The calibration's state, for the spectrum window and the tests.
    const std::vector<CalibrationPoint> &points() const { return fitPoints; }
    const EfficiencyModel &fittedModel() const { return fitted; }

    // The buttons' actions (also reached by keyboard through their
    // accelerators).
    void selectSources();
    void addSource();
    void deleteSource();
    void fitSources();
    void acceptFit();
    void printReport();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NaiForm(const NaiSettings &settings);
    void buildWindow();
    void timerTick();
    void closeList();
    void chooseListEntry();
    void loadSourceRows(const std::vector<NaiSource> &sources);
    bool gridSources(std::vector<NaiSource> &sources);
    void setEditing(bool on);
    void showFit();
    bool gridHasData() const { return hasData; }

    NaiRun current;
    bool formReady = false;
    bool hasData = false;
    QTimer *timer = nullptr;

    // Calibration window.
    QGroupBox *spectrumBox = nullptr;
    QComboBox *tableBox = nullptr;
    QComboBox *parameterBox = nullptr;
    QPushButton *selectButton = nullptr, *addButton = nullptr, *deleteButton = nullptr,
                *fitButton = nullptr, *printButton = nullptr, *acceptButton = nullptr,
                *exitButton = nullptr;
    QTableWidget *grid = nullptr;
    QListWidget *nuclideList = nullptr;

    std::string spectrumName, spectrumComment;
    int firstChannel = 0;
    std::vector<CalibrationPoint> fitPoints;
    EfficiencyModel fitted;
};

} // namespace analysis
