#pragma once
// The parameter dialog of the Zemx cards: the 64 parameters of one of the
// four parameter sets, for the defaults (port 0) or one card port, with
// upload, download, parameter and loader files and the multi-card actions.
#include <QtWidgets/QDialog>

#include <string>

class QAction;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace cardsetup {

class TfrmMain : public QDialog {
public:
    // Creation reads every card and the SETUP default file (a fresh start).
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The grid cell of parameter n: row (0-21) and first column of its group.
    static int rowOf(int n);
    static int columnOf(int n);

    QTableWidget *grid() const { return Grid1; }
    QSpinBox *portSelector() const { return speSelectPort; }

    void speSelectPortChange();
    void btnOpenFileClick();
    void btnSaveFileClick();
    void btnUploadClick();
    void btnDownloadClick();
    void menLoadfromZEMXEpromClick();
    void menZEMXFlashMemoryClick();
    void changeSet(char letter);
    void btnDownloadToAllClick();
    void btnLoadAllSetupFilesClick();
    void btnDownloadIndividualToAllClick();
    void menItemAboutClick();
    void tsGridShow();

private:
    void buildMenus();
    void Grid1SelectCell(int row, int column);
    void Grid1SetEditText(int row, int column);
    void stepValue(int delta);
    void SaveCommandValue(const std::string &text);
    void UpdateAfterParamChange();
    void ShowStatusBevel(const std::string &text);
    void HideStatusBevel();
    void updateSetState();
    void setCaption();
    int paramAt(int row, int column) const;
    void setCell(int row, int column, const std::string &text, bool editable);
    std::string fileFilter() const;

    QTabWidget *pages = nullptr;
    QTableWidget *Grid1 = nullptr;
    QSpinBox *speSelectPort = nullptr;
    QPushButton *btnDownloadToAll = nullptr;
    QPushButton *btnLoadAllSetupFiles = nullptr;
    QPushButton *btnDownloadIndividualToAll = nullptr;
    QToolButton *sbtnUp = nullptr;
    QToolButton *sbtnDown = nullptr;
    QWidget *sbtnControl = nullptr;
    QLabel *bvStatus = nullptr;
    QAction *setActions[4] = {};
    int SelectedParam = -1;
    int SelectedCellWidth = 0;
    std::string OldCellText;
    bool filling = false;
};

} // namespace cardsetup
