#include "cardsetup/mainform.h"

#include "cardsetup/cardio.h"
#include "cardsetup/paramfile.h"
#include "cardsetup/session.h"
#include "cardsetup/table.h"

#include <QtCore/QDir>
#include <QtCore/QSignalBlocker>
#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>

namespace cardsetup {
namespace {

constexpr int kRows = 22;
constexpr int kGroups = 3;
constexpr char kSets[4] = {'p', 's', 'm', 'r'};
const QColor kInactiveCaption(0xBF, 0xCD, 0xDB);

// The library's exception handler around an operator's action.
template <typename F>
void handled(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        showException(e);
    } catch (...) {
        showMessage("Unknown error");
    }
}

// Kept while the library is loaded, so that the dialog opens where it was.
QByteArray &lastGeometry()
{
    static QByteArray g;
    return g;
}

} // namespace

int TfrmMain::rowOf(int n) { return n % kRows; }
int TfrmMain::columnOf(int n) { return 3 * (n / kRows); }

TfrmMain::TfrmMain(QWidget *parent) : QDialog(parent)
{
    setObjectName("ZemxBoxForm");
    auto *mainLayout = new QVBoxLayout(this);
    buildMenus();

    pages = new QTabWidget(this);
    Grid1 = new QTableWidget(kRows, 3 * kGroups, this);
    Grid1->setObjectName("Grid1");
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setDefaultSectionSize(22);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    for (int g = 0; g < kGroups; ++g) {
        const int c = 3 * g;
        Grid1->setHorizontalHeaderItem(c, new QTableWidgetItem("No."));
        Grid1->setHorizontalHeaderItem(c + 1, new QTableWidgetItem("Comment"));
        Grid1->setHorizontalHeaderItem(c + 2, new QTableWidgetItem("Command"));
        Grid1->setColumnWidth(c, 30);
        Grid1->setColumnWidth(c + 1, 150);
        Grid1->setColumnWidth(c + 2, 70);
    }
    pages->addTab(Grid1, "Debug");
    mainLayout->addWidget(pages, 1);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *text, const char *name, void (TfrmMain::*slot)()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, slot] { handled([&] { (this->*slot)(); }); });
        return b;
    };
    buttons->addWidget(button("&Load", "btnOpenFile", &TfrmMain::btnOpenFileClick));
    buttons->addWidget(button("&Save", "btnSaveFile", &TfrmMain::btnSaveFileClick));
    buttons->addWidget(button("&Upload", "btnUpload", &TfrmMain::btnUploadClick));
    buttons->addWidget(button("&Download", "btnDownload", &TfrmMain::btnDownloadClick));
    auto *portLabel = new QLabel("Select P&ort", this);
    speSelectPort = new QSpinBox(this);
    speSelectPort->setObjectName("speSelectPort");
    speSelectPort->setRange(0, 0);
    portLabel->setBuddy(speSelectPort);
    buttons->addSpacing(12);
    buttons->addWidget(portLabel);
    buttons->addWidget(speSelectPort);
    sbtnControl = new QWidget(this);
    sbtnControl->setObjectName("sbtnControl");
    sbtnControl->setToolTip("Toggle Values");
    auto *toggles = new QHBoxLayout(sbtnControl);
    toggles->setContentsMargins(0, 0, 0, 0);
    sbtnUp = new QToolButton(sbtnControl);
    sbtnUp->setArrowType(Qt::UpArrow);
    sbtnUp->setObjectName("sbtnControlTop");
    sbtnDown = new QToolButton(sbtnControl);
    sbtnDown->setArrowType(Qt::DownArrow);
    sbtnDown->setObjectName("sbtnControlBottom");
    toggles->addWidget(sbtnUp);
    toggles->addWidget(sbtnDown);
    connect(sbtnUp, &QToolButton::clicked, this, [this] { stepValue(1); });
    connect(sbtnDown, &QToolButton::clicked, this, [this] { stepValue(-1); });
    sbtnControl->hide();
    buttons->addWidget(sbtnControl);
    buttons->addStretch();
    mainLayout->addLayout(buttons);

    auto *multi = new QHBoxLayout;
    btnDownloadToAll = button("Download actual settings to all cards", "btnDownloadToAll",
                              &TfrmMain::btnDownloadToAllClick);
    btnLoadAllSetupFiles = button("Load all setup parameter files", "btnLoadAllSetupFiles",
                                  &TfrmMain::btnLoadAllSetupFilesClick);
    btnDownloadIndividualToAll =
        button("Load individual settings to all cards", "btnDownloadIndividualToAll",
               &TfrmMain::btnDownloadIndividualToAllClick);
    multi->addWidget(btnDownloadToAll);
    multi->addWidget(btnLoadAllSetupFiles);
    multi->addWidget(btnDownloadIndividualToAll);
    multi->addStretch();
    mainLayout->addLayout(multi);

    bvStatus = new QLabel(this);
    bvStatus->setObjectName("bvStatus");
    bvStatus->setStyleSheet("QLabel { background: #000080; color: white; padding: 4px; }");
    bvStatus->hide();
    mainLayout->addWidget(bvStatus);

    connect(Grid1, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { Grid1SelectCell(row, column); });
    connect(Grid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!filling)
            handled([&] { Grid1SetEditText(item->row(), item->column()); });
    });
    connect(speSelectPort, &QSpinBox::valueChanged, this,
            [this] { handled([this] { speSelectPortChange(); }); });

    // Creation: a fresh start on the SETUP set.
    handled([this] {
        startSession([this](const std::string &t) {
            if (t.empty())
                HideStatusBevel();
            else
                ShowStatusBevel(t);
        });
    });
    updateSetState();
    setWindowTitle(setInfo('p').caption);
    {
        const QSignalBlocker block(speSelectPort);
        speSelectPort->setRange(0, state().PortCount);
        speSelectPort->setValue(0);
    }
    handled([this] { speSelectPortChange(); });

    resize(900, 640);
    if (!lastGeometry().isEmpty())
        restoreGeometry(lastGeometry());
}

TfrmMain::~TfrmMain() { lastGeometry() = saveGeometry(); }

void TfrmMain::buildMenus()
{
    auto *bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    QMenu *program = bar->addMenu("&Programm");
    connect(program->addAction("&Load ZEMX parameter file"), &QAction::triggered, this,
            [this] { handled([this] { btnOpenFileClick(); }); });
    connect(program->addAction("&Save ZEMX parameter file"), &QAction::triggered, this,
            [this] { handled([this] { btnSaveFileClick(); }); });
    program->addSeparator();
    QAction *exit = program->addAction("&Exit");
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(exit, &QAction::triggered, this, &QDialog::reject);
    QMenu *zemx = bar->addMenu("ZEMX");
    connect(zemx->addAction("&Upload"), &QAction::triggered, this,
            [this] { handled([this] { btnUploadClick(); }); });
    connect(zemx->addAction("&Download"), &QAction::triggered, this,
            [this] { handled([this] { btnDownloadClick(); }); });
    connect(zemx->addAction("Flash Memory"), &QAction::triggered, this,
            [this] { handled([this] { menZEMXFlashMemoryClick(); }); });
    connect(zemx->addAction("Load from ZEMX Eprom"), &QAction::triggered, this,
            [this] { handled([this] { menLoadfromZEMXEpromClick(); }); });
    zemx->addSeparator();
    for (int i = 0; i < 4; ++i) {
        const char letter = kSets[i];
        setActions[i] = zemx->addAction(setInfo(letter).menuText);
        connect(setActions[i], &QAction::triggered, this,
                [this, letter] { handled([this, letter] { changeSet(letter); }); });
    }
    connect(bar->addAction("&About"), &QAction::triggered, this, [this] { menItemAboutClick(); });
}

void TfrmMain::updateSetState()
{
    const char current = state().ParameterSet;
    for (int i = 0; i < 4; ++i)
        setActions[i]->setEnabled(kSets[i] != current);
    const bool multi = setInfo(current).multiCard;
    btnDownloadToAll->setEnabled(multi);
    btnLoadAllSetupFiles->setEnabled(multi);
    btnDownloadIndividualToAll->setEnabled(multi);
}

void TfrmMain::setCell(int row, int column, const std::string &text, bool editable)
{
    QTableWidgetItem *item = Grid1->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        Grid1->setItem(row, column, item);
    }
    item->setText(QString::fromStdString(text));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    if (column % 3 == 0)
        item->setBackground(kInactiveCaption);
}

void TfrmMain::tsGridShow()
{
    filling = true;
    const State &s = state();
    const bool commentsEditable = s.SelectedPort == 0;
    for (int n = 0; n < kParamCount; ++n) {
        const int row = rowOf(n), column = columnOf(n);
        const TParamRecType &p = s.ParamTable[static_cast<size_t>(n)];
        setCell(row, column, std::to_string(n), false);
        setCell(row, column + 1, p.Name, commentsEditable);
        setCell(row, column + 2, p.Values[static_cast<size_t>(s.SelectedPort)], true);
    }
    filling = false;
}

int TfrmMain::paramAt(int row, int column) const
{
    const QTableWidgetItem *no = Grid1->item(row, column - column % 3);
    if (!no || no->text().isEmpty())
        return -1;
    return no->text().toInt();
}

void TfrmMain::Grid1SelectCell(int row, int column)
{
    if (row < 0 || column < 0)
        return;
    const int n = paramAt(row, column);
    if (n < 0 || n >= kParamCount) {
        sbtnControl->hide();
        return;
    }
    SelectedParam = n;
    const QTableWidgetItem *item = Grid1->item(row, column);
    OldCellText = item ? item->text().toStdString() : std::string();
    if (column % 3 == 2) {
        SelectedCellWidth = static_cast<int>(OldCellText.size());
        sbtnControl->setVisible(state().ParamTable[static_cast<size_t>(n)].Adj);
    } else {
        sbtnControl->hide();
    }
}

void TfrmMain::Grid1SetEditText(int row, int column)
{
    const int n = paramAt(row, column);
    if (n < 0 || n >= kParamCount || column % 3 == 0)
        return;
    TParamRecType &p = state().ParamTable[static_cast<size_t>(n)];
    const std::string text = Grid1->item(row, column)->text().toStdString();
    const auto putBack = [&] {
        filling = true;
        Grid1->item(row, column)->setText(QString::fromStdString(OldCellText));
        filling = false;
    };
    if (column % 3 == 1) {
        p.Adj = text.find("adj") != std::string::npos;
        p.Fix = text.find("fix") != std::string::npos;
        p.Name = text;
        OldCellText = text;
        return;
    }
    if (p.Fix) {
        putBack();
        return;
    }
    if (text.empty())
        return;
    if (!parseHex(text)) {
        putBack();
        showMessage("Invalid entry");
        return;
    }
    SelectedParam = n;
    SaveCommandValue(text);
    filling = true;
    Grid1->item(row, column)
        ->setText(QString::fromStdString(p.Values[static_cast<size_t>(state().SelectedPort)]));
    filling = false;
    OldCellText = Grid1->item(row, column)->text().toStdString();
}

void TfrmMain::stepValue(int delta)
{
    const int row = Grid1->currentRow(), column = Grid1->currentColumn();
    if (row < 0 || column % 3 != 2 || SelectedParam < 0)
        return;
    QTableWidgetItem *item = Grid1->item(row, column);
    if (!item)
        return;
    OldCellText = item->text().toStdString();
    const auto value = parseHex(OldCellText);
    if (!value)
        return; // conversion errors are ignored
    SaveCommandValue(formatHex(*value + delta, 0));
    filling = true;
    item->setText(QString::fromStdString(state()
                                             .ParamTable[static_cast<size_t>(SelectedParam)]
                                             .Values[static_cast<size_t>(state().SelectedPort)]));
    filling = false;
}

void TfrmMain::SaveCommandValue(const std::string &text)
{
    const auto value = parseHex(text);
    if (!value || SelectedParam < 0 || SelectedParam >= kParamCount)
        return;
    state()
        .ParamTable[static_cast<size_t>(SelectedParam)]
        .Values[static_cast<size_t>(state().SelectedPort)] = formatHex(*value, SelectedCellWidth);
}

void TfrmMain::setCaption()
{
    const int port = state().SelectedPort;
    setWindowTitle(port == 0 ? QString("ZEMX Parameter Setup: PORT 0 (Default)")
                             : QString("ZEMX Parameter Setup: PORT %1").arg(port));
}

void TfrmMain::speSelectPortChange()
{
    State &s = state();
    s.SelectedPort = speSelectPort->value();
    if (s.SelectedPort != 0) {
        setCaption();
        btnUploadClick();
    } else {
        loadDefaultFile();
        setCaption();
        tsGridShow();
    }
}

std::string TfrmMain::fileFilter() const
{
    const std::string ext = fileExtension(state().ParameterSet, state().SelectedPort);
    return "ZEMX parameter file (*." + ext + ")";
}

void TfrmMain::btnOpenFileClick()
{
    QFileDialog dialog(this, "Open ZEMX parameter file",
                       QString::fromStdString(state().LibraryFolder),
                       QString::fromStdString(fileFilter()));
    dialog.setObjectName("OpenDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(
        QString::fromStdString(fileExtension(state().ParameterSet, state().SelectedPort)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string path = dialog.selectedFiles().first().toStdString();
    std::string why;
    if (readParamFile(path, state().SelectedPort, false, &why))
        state().ParamFileName = path;
    else
        showMessage(why.empty() ? "Cannot read " + path : why);
    tsGridShow();
}

void TfrmMain::btnSaveFileClick()
{
    State &s = state();
    std::string why;
    if (s.SelectedPort == 0) {
        const std::string path = s.LibraryFolder + setInfo(s.ParameterSet).defaultFile;
        if (!writeParamFile(path, 0, &why))
            showMessage(why.empty() ? "Cannot write " + path : why);
        return;
    }
    QFileDialog dialog(this, "Open ZEMX parameter file", QString::fromStdString(s.LibraryFolder),
                       QString::fromStdString(fileFilter()));
    dialog.setObjectName("SaveDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(fileExtension(s.ParameterSet, s.SelectedPort)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string path = dialog.selectedFiles().first().toStdString();
    if (!writeParamFile(path, s.SelectedPort, &why)) {
        showMessage(why.empty() ? "Cannot write " + path : why);
        return;
    }
    s.ParamFileName = path;
    if (!writeLoaderFile(QDir::currentPath().toStdString(), s.SelectedPort, &why))
        showMessage(why.empty() ? std::string("Cannot write the loader file") : why);
}

void TfrmMain::btnUploadClick()
{
    uploadCard(state().SelectedPort);
    tsGridShow();
}

void TfrmMain::btnDownloadClick() { downloadCard(state().SelectedPort); }

void TfrmMain::menLoadfromZEMXEpromClick()
{
    loadCardFromEprom(state().SelectedPort);
    tsGridShow();
}

void TfrmMain::menZEMXFlashMemoryClick() { flashAllCards(); }

void TfrmMain::changeSet(char letter)
{
    State &s = state();
    s.ParameterSet = setInfo(letter).letter;
    setWindowTitle(setInfo(s.ParameterSet).caption);
    updateSetState();
    UpdateAfterParamChange();
}

void TfrmMain::UpdateAfterParamChange()
{
    State &s = state();
    const int port = s.SelectedPort;
    loadDefaultFile();
    s.SelectedPort = port;
    if (port != 0)
        btnUploadClick();
    else
        tsGridShow();
}

void TfrmMain::ShowStatusBevel(const std::string &text)
{
    bvStatus->setText(QString::fromStdString(text));
    bvStatus->show();
    bvStatus->repaint();
}

void TfrmMain::HideStatusBevel() { bvStatus->hide(); }

void TfrmMain::btnDownloadToAllClick()
{
    const int index = state().SelectedPort;
    downloadToAllCards(index, [this](const std::string &t) {
        t.empty() ? HideStatusBevel() : ShowStatusBevel(t);
    });
}

void TfrmMain::btnDownloadIndividualToAllClick()
{
    downloadIndividualToAllCards(
        [this](const std::string &t) { t.empty() ? HideStatusBevel() : ShowStatusBevel(t); });
}

void TfrmMain::btnLoadAllSetupFilesClick()
{
    State &s = state();
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, "Insert file name template", "Template", QLineEdit::Normal,
                              QString::fromStdString(s.FileTemplate), &ok);
    if (!ok)
        return;
    if (answer.isEmpty()) {
        showMessage("Error: No template");
        return;
    }
    s.FileTemplate = answer.toStdString();
    const int count = loadAllSetupFiles();
    showMessage("Data for " + std::to_string(count) + " cards loaded.");
    tsGridShow();
    if (QMessageBox::question(this, "ZEMX box", "Download settings to ZEMX cards ?",
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        btnDownloadIndividualToAllClick();
}

void TfrmMain::menItemAboutClick() { showMessage("DLL Version: 1.85"); }

} // namespace cardsetup
