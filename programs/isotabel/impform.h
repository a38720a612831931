#pragma once
// The copy window: nuclides, with all their lines, from another table into
// the open one. Each nuclide is copied in one transaction, so a failing copy
// leaves no half-copied nuclide; a running copy shows its progress and stops
// after the nuclide at hand when Exit is pressed.
#include "nucdb/nuclidetable.h"

#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace isotabel {

class DBForm;

class ImpForm : public QDialog {
public:
    ImpForm(DBForm *form, nucdb::NuclideTable &source);

    // Copies the selected source nuclides that the destination lacks.
    void copySeveralClick();
    // Selects every source nuclide and copies as above.
    void copyAllClick();
    // Copies one nuclide; false when the destination refused it (nothing of
    // it was stored). A nuclide the destination has already counts as done.
    bool copyNuclide(const QString &name);

    int copied() const { return doneCount; }
    QListWidget *sourceList() const { return sourceBox; }
    QListWidget *destinationList() const { return destBox; }

protected:
    void reject() override;

private:
    void updateGauge(int selected);
    void addDestination(const QString &name);

    DBForm *form;
    nucdb::NuclideTable &source;
    QLabel *destPanel = nullptr;
    QLabel *sourcePanel = nullptr;
    QListWidget *destBox = nullptr;
    QListWidget *sourceBox = nullptr;
    QPushButton *copySeveralButton = nullptr;
    QPushButton *copyAllButton = nullptr;
    QProgressBar *gauge = nullptr;
    QLabel *donePanel = nullptr;
    QPushButton *exitButton = nullptr;
    int doneCount = 0;
    bool abort = false;
    bool copying = false;
    std::vector<QString> shiftedLines;
};

} // namespace isotabel
