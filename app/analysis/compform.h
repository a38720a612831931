#pragma once
// TCompForm: spectrum arithmetic and X-axis rescaling. Five pages act on the
// spectrum of the active window (the actual spectrum): add a chosen spectrum
// to it, subtract one from it, multiply it by a factor, divide it by a chosen
// spectrum with a result factor, and rebin it into a destination spectrum
// through the quadratic channel map K' = A K^2 + B K + C (or its inverse
// form), given by its coefficients or by up to three pairs of an old and a
// new channel. The core does the work; the dialog previews the map over the
// spectrum and takes channels from peaks double-clicked in the spectrum
// window. The main window makes a new dialog for each of its commands.
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace analysis {

class TCompForm : public QDialog {
public:
    // The kinds of SetFactor, which choose the page shown first.
    enum Kind { Subtract = -1, Multiply = 0, Add = 1, Divide = 2, Rescale = 3 };

    explicit TCompForm(QWidget *parent = nullptr);
    ~TCompForm() override;

    void SetFactor(int kind);
    // The execute button: the operation of the open page.
    void OkClick();
    void CompQuitClick();
    // Rescale in the chosen mode; with preview only the map is drawn over
    // the active window. False when nothing was done (a singular channel
    // system, no channel pair).
    bool CalcRescaleParameter(bool preview);
    void PreviewButtonClick();
    // The first visible window that shows the destination spectrum, else
    // the active window.
    int GetDestinationWindow() const;
    // "Rescale.var" in the folder of spectrum spec.
    static void SaveParametersToFile(int spec, double a, double b, double c);
    // Every 500 ms in channel mode: a peak double-clicked in the active
    // window enters the focused (or last entered) channel edit.
    void Timer1Timer();

    int actualSpectrum() const { return spectrum; }
    int activeWindow() const { return window; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDoubleSpinBox *numberEdit(const char *name, int decimals, double start);
    QToolButton *spinButton(const char *name, Qt::ArrowType arrow);
    QComboBox *spectrumSelect(const char *name);
    void changeEvent(QEvent *event) override;
    void setTexts();
    void openPage();
    void inverseChanged();
    void byChannelsChanged();
    void editEntered(QDoubleSpinBox *edit);
    QDoubleSpinBox *coefficientEdit() const;
    bool isNumberEdit(QWidget *w) const;
    void writeSettings();
    // What closing does, once: the timer off, the settings written.
    void finish();

    QTabWidget *pages = nullptr;
    QWidget *addPage = nullptr, *subtractPage = nullptr, *multiplyPage = nullptr,
            *dividePage = nullptr, *rescalePage = nullptr;
    QGroupBox *addGroup = nullptr, *subtractGroup = nullptr, *multiplyGroup = nullptr,
              *divideGroup = nullptr, *rescaleGroup = nullptr, *channelGroup = nullptr;
    QLabel *addLabel = nullptr, *subtractLabel = nullptr, *divideLabel = nullptr,
           *factorLabel = nullptr, *divideFactorLabel = nullptr, *functionLabel = nullptr,
           *destinationLabel = nullptr;
    QLabel *channelLabels[6] = {};
    QComboBox *addSelect = nullptr, *subtractSelect = nullptr, *divideSelect = nullptr,
              *rescaleSelect = nullptr;
    QDoubleSpinBox *multiplyEdit = nullptr, *divideEdit = nullptr;
    QDoubleSpinBox *rescaleA = nullptr, *rescaleB = nullptr, *rescaleC = nullptr;
    // Old channels K1..K3 and new channels K1'..K3'.
    QDoubleSpinBox *oldChannel[3] = {}, *newChannel[3] = {};
    QCheckBox *inverseBox = nullptr, *byChannelsBox = nullptr;
    QPushButton *previewButton = nullptr, *executeButton = nullptr, *quitButton = nullptr;
    QTimer timer1;

    int kind = Rescale;
    int window = 0;
    int spectrum = 0;
    bool inverse = false;
    int spinTarget = 2; // 1 A, 2 B, 3 C
    QDoubleSpinBox *lastEdit = nullptr;
    bool showing = false;
    bool finished = false;
};

// The main window's commands: a new dialog on the page of the kind, after
// logging the command word.
TCompForm *CompSpecClick(QWidget *owner, int kind, const std::string &logWord);

} // namespace analysis
