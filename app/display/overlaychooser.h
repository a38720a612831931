#pragma once
// TOverlaySelectForm: the small stay-on-top chooser of the spectra drawn over
// a spectrum window. It lists spectra 1..64 ("n  - name"); spectra of another
// length and the window's own spectrum cannot be ticked, and say why as
// their hint. "Accept" hands the ticked numbers to the window's overlay list
// and stores every entry's colour ("Spec<n>OverlayColor") and the list text
// ("2,5,") under the window's number.
//
// The window number (caption, highlighted entry, "OverlayedSpectra" value) and
// the window's spectrum number (lengths, disabled entry) are passed apart.
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

#include "include/qumalimits.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace display {

class TOverlaySelectForm : public QWidget {
public:
    TOverlaySelectForm(QWidget *owner, bool *openFlag, int window, int spectrum,
                       std::vector<int> *overlayList);
    ~TOverlaySelectForm() override;

    void AcceptButtonClick();
    void ClearAllButtonClick();
    void tmSPCNameRefreshTimer();
    void setTicked(int n, bool on);
    bool isTicked(int n) const;
    bool isEnabled(int n) const;
    QColor colour(int n) const { return Colors[n - 1]; }
    void setColour(int n, const QColor &c);
    QString entryText(int n) const;
    QString unavailableReason(int n, int length, int ownLength) const;

    static QColor defaultColour(int n);
    static QColor winColour(int v);

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void paintItem(int n);

    bool *OpenFlag;
    int OwnNumber;
    int OwnSpectrum;
    std::vector<int> *OverlayList;
    std::array<QColor, limits::kSpectra> Colors;
    QListWidget *SpectrumOverlayBox;
    QPushButton *ClearAllButton;
    QPushButton *AcceptButton;
    QTimer NameRefresh;
};

} // namespace display
