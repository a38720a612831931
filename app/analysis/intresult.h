#pragma once
// TIntResult: the integration result window of one spectrum window. It
// integrates the peak under the window's cursor (the ROI there, else the
// region between the two markers), fits it with the peak-fit library (the
// model that library has enabled) and shows centroid, widths, region, net,
// background and gross counts, count rate, the most likely nuclide of the
// nuclide table and its activity. The evaluation repeats by button or once a
// second; a report block goes to "<spectrum>.INT" (appended) or to
// "TEMP.INT" for printing, both in the configuration folder.
//
// The fit of an evaluation is kept by the core with the ROI entry that holds
// the fitted centroid, so the spectrum window draws the fitted peak; closing
// the window clears the fit results of every entry of the spectrum (the
// centroids stay).
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace nucdb {
class NuclideTable;
struct NuclideLine;
} // namespace nucdb

namespace analysis {

// The thirteen results of an integration, in channels and in the unit.
struct IntegrationValues {
    double centroid = 0, centroidUnit = 0;
    double net = 0, gross = 0, background = 0;
    double fwhm = 0, fwhmUnit = 0, fwtm = 0, fwtmUnit = 0;
    double left = 0, leftUnit = 0, right = 0, rightUnit = 0;
};

// The line of the nuclide table that explains a peak at energy: among the
// selected lines (in energy order) the one with the highest positive
// DecayProbability / (|Peakenergy - energy| + 0.1); the first of equal
// scores stays. Nothing when no line scores above 0.
const nucdb::NuclideLine *likelyNuclide(const std::vector<nucdb::NuclideLine> &lines,
                                        double energy);

// The report's file name for a spectrum file name: the name cut to 100
// characters, without everything from its first '.', plus ".INT", cut to 100.
std::string reportFileName(const std::string &spectrumName);

// One report block (CP1252 text, CR LF line ends) from what the window shows.
struct ReportContent {
    std::string spectrumText, dateText; // "Spectrum", "Date"
    std::string spectrumName;           // the spectrum's file name (upper-cased here)
    std::string dateTime;               // "dd.mm.yyyy hh:nn:ss"
    bool withUnit = true;
    std::string unitCaption; // the unit with one blank on each side
    struct Line {
        std::string label, value, unitValue;
    };
    Line centroid, fwhm, fwtm, region;
    Line net, background, gross;
    std::string countsText; // "Counts"
    std::string countRateText, countRate, cpsText;
    std::string nuclideLabel, nuclide;
    std::string activityText, activity, bqText;
};
std::string reportBlock(const ReportContent &content);

class TIntResult : public QWidget {
public:
    // The window for spectrum window `window`, owned by `owner` (the main
    // window).
    TIntResult(int window, QWidget *owner);
    ~TIntResult() override;

    int windowNumber() const { return window; }
    int spectrum() const { return spec; }
    bool automatic() const { return autoMode; }
    const IntegrationValues &values() const { return results; }
    // The ROI entry the last evaluation used (0: the marker region).
    int roiInUse() const { return usedRoi; }
    // The path of the report file last written.
    const std::string &reportPath() const { return lastReport; }

    // Integrates, fits and shows the results.
    void evaluate();
    // Writes one report block to fileName in the configuration folder,
    // appended when `append` and the file exists, else afresh. False when the
    // file could not be opened.
    bool writeReport(const std::string &fileName, bool append);

    void repeatButtonClick();
    void autoButtonClick();
    void timer1Timer();
    void okButtonClick();
    void saveButtonClick();
    void printButtonClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWidgets();
    void formShow();
    void showNoBorders();
    void showResults(bool pearson);
    void lookUpNuclide();
    // The unit group for the spectrum's X unit, read again at each
    // evaluation (the energy calibration may set it meanwhile).
    void showUnit();
    // What the window needs first before it can show energies, the nuclide
    // and its activity, said on the page of the fields that stay empty.
    void showNotes();
    ReportContent reportContent() const;

    int window = 0;
    int spec = 0;
    int roiCount = 0;
    int usedRoi = 0;
    int left = -1, right = -1;
    IntegrationValues results;
    double liveTime = 0;
    std::string unitText;
    std::string lastReport;
    bool autoMode = false;
    bool shown = false;
    std::unique_ptr<nucdb::NuclideTable> nuclides;
    QTimer timer1;

    QToolButton *printButton = nullptr, *saveButton = nullptr, *repeatButton = nullptr,
                *autoButton = nullptr, *okButton = nullptr;
    QTabWidget *pages = nullptr;
    QWidget *peakSheet = nullptr, *countRateSheet = nullptr;
    QGroupBox *channelGroup = nullptr, *unitGroup = nullptr, *countRateGroup = nullptr;
    QLineEdit *centroidC = nullptr, *fwhmC = nullptr, *fwtmC = nullptr, *regionC = nullptr;
    QLineEdit *centroidEn = nullptr, *fwhmEn = nullptr, *fwtmEn = nullptr, *regionEn = nullptr;
    QLineEdit *netCounts = nullptr, *backCounts = nullptr, *grosCounts = nullptr;
    QLineEdit *cpsBevel = nullptr, *nuclidBevel = nullptr, *bqBevel = nullptr;
    QLineEdit *nuclideDB = nullptr;
    std::vector<QLabel *> labels; // the fifteen labels, in the order of their texts
    QLabel *peakNote = nullptr, *countRateNote = nullptr;
    QLabel *fitStatus = nullptr;
};

// The integration window of spectrum window n (1..64), or null.
TIntResult *integrationWindow(int n);

// The "INTEGRATE" command for the active window: brings its integration
// window to the front when it has one; otherwise logs the command and opens
// one, owned by `owner`, when both markers of the window are set or its
// cursor lies in an ROI.
bool integrateClick(QWidget *owner, int activeWindow);

} // namespace analysis
