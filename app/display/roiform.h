#pragma once
// TRoiForm: the ROI table editor. It lists the ROIs of the spectrum shown in
// the active spectrum window as an editable table (left and right border,
// colour, Hist flag, text), draws a preview strip of that spectrum with the
// ROIs in their colours, and writes the table back to the core on Save.
//
// The table is a working copy. Each row remembers the ROI entry it was read
// from, so Save changes only what was edited, in place: entries keep their
// numbers and their fit results; rows removed from the table delete their
// entries; new rows take free entry numbers. The border columns always hold
// channels; the energy view only shows (and takes) them as energies.
#include <QAbstractTableModel>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTableView;
class QToolButton;
class QMenu;

namespace display {

// One row of the table; colours are Windows RGB values (0x00BBGGRR).
struct RoiRow {
    int entry = 0;              // ROI entry it was read from or saved to; 0: not yet saved
    int left = 0, right = 0;    // channels
    uint32_t colour = 0x0000FF; // red
    bool hist = false;
    QString text;
    bool changed = false;
};

class RoiTableModel : public QAbstractTableModel {
public:
    enum Column { Spacer, Number, Left, Right, Colour, Hist, Text, ColumnCount };

    explicit RoiTableModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    void setHeaders(const QStringList &texts) { headers = texts; }
    const std::vector<RoiRow> &rowsData() const { return rows; }
    const RoiRow &row(int r) const { return rows[r]; }
    void setRows(std::vector<RoiRow> r);
    int addRow();
    void removeRow(int r);
    void clear();
    void setAllHist(bool on);

    // The spectrum whose channel count clamps the borders and whose
    // calibration converts them in the energy view.
    int spectrum = 0;
    int length = 1;
    bool channelView = true;
    // Set by every edit that changes a value; cleared by load and Save.
    bool dirty = false;

private:
    QStringList headers;
    std::vector<RoiRow> rows;
};

class TRoiForm : public QWidget {
public:
    explicit TRoiForm(QWidget *parent = nullptr);
    ~TRoiForm() override;

    // Writes the table to the core: refuses (with a message) rows whose left
    // border is not below the right one and then writes nothing; otherwise
    // updates the changed entries in place, deletes the entries of removed
    // rows and stores new rows under free numbers. True when written.
    bool SaveButtonClick();
    void DeleteAllButtonClick();
    void HistAllButtonClick();
    void EnergyChannelButtonClick();
    void mItemAddRoIClick();
    void mItemDeleteRoIClick();
    // Every 500 ms: follows the active window, takes its double click.
    void UpdateTimerTimer();

    // How the editor asks and tells; by default Qt message boxes. askSave
    // answers QMessageBox::Yes, No or Cancel.
    std::function<int(const QString &text, bool withCancel)> askSave;
    std::function<void(const QString &text)> showMessage;

    // State, for tests.
    RoiTableModel &model() { return Model; }
    QTableView *table() const { return Table; }
    QWidget *recycleBin() const;
    const QImage &preview() const { return Preview; }
    int tableSpectrum() const { return TableSpectrumNumber; }
    bool channelView() const { return Model.channelView; }
    bool unsaved() const { return Model.dirty; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool atTableEnd(bool back) const;
    void fitColumnsToHeaders();
    void InitializePreviewSpectrum();
    void GetROIs();
    void FillSpectrumArray();
    void PaintAllRois();
    void ChannelValues();
    void closeEditor();
    void loadSpectrum(int spectrum, const std::string &name);
    bool askBeforeLeaving(bool withCancel, bool &cancelled);
    QString langText(int index) const;
    QString lang2Text(int index) const;

    RoiTableModel Model;
    int TableSpectrumNumber = 0;
    int TableSpectrumLength = 0;
    std::string TableSpectrumName;
    std::vector<double> PreviewCounts;
    std::vector<int> LoadedEntries; // entries the table was loaded with
    bool HistAllState = false;
    // The spectrum switch already asked about (no second question until the
    // active spectrum changes again).
    int DeclinedSpectrum = -1;
    std::string DeclinedName;

    QImage Preview;
    QTimer UpdateTimer;
    QTableView *Table = nullptr;
    QLabel *SpectrumImage = nullptr;
    QLabel *RecycleBin = nullptr;
    QToolButton *SaveButton = nullptr;
    QToolButton *DeleteAllButton = nullptr;
    QToolButton *HistAllButton = nullptr;
    QToolButton *EnergyChannelButton = nullptr;
    QMenu *PopupMenu = nullptr;
};

// The main window's ROI command: brings the open editor to the front, or
// logs "ROI" and opens the one editor (freed when it closes).
TRoiForm *openRoiEditor(QWidget *owner);

} // namespace display
