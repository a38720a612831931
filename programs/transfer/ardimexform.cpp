#include "programs/transfer/ardimexform.h"

#include "programs/transfer/files.h"
#include "programs/transfer/gradient.h"
#include "programs/transfer/logs.h"
#include "programs/transfer/preview.h"
#include "programs/transfer/program.h"
#include "programs/transfer/reachbackform.h"
#include "programs/transfer/textview.h"
#include "programs/transfer/windowplace.h"

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "ui/messagebox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolButton>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace transfer {

namespace {

namespace fs = std::filesystem;

constexpr const char *kPlace = "ArdimexForm";
constexpr const char *kRedTag = "<c:red>";
constexpr int kRawName = Qt::UserRole;
const QSize kImageSize(185, 89);
constexpr const char *kDefaultLanguage = "QUMALANGENGLISH32.DLL";

using TextFn = void (*)(unsigned char *, uint8_t);

// An item's file name: its text without the colour tag.
QString untagged(QString raw)
{
    if (raw.startsWith(kRedTag))
        raw.remove(0, static_cast<int>(std::strlen(kRedTag)));
    return raw;
}

QString rawName(const QListWidgetItem *item) { return item->data(kRawName).toString(); }
QString itemName(const QListWidgetItem *item) { return untagged(rawName(item)); }

bool isText(const QString &name) { return name.toUpper().endsWith(".TXT"); }

// Items sort by their text with the colour tag, without regard to case, so
// that files that have just come from the instrument stand at the top.
class FileItem : public QListWidgetItem {
public:
    explicit FileItem(const QString &raw) : QListWidgetItem(untagged(raw))
    {
        setData(kRawName, raw);
        setToolTip(untagged(raw)); // names are often wider than the list
        if (raw.startsWith(kRedTag))
            setForeground(Qt::red);
    }
    bool operator<(const QListWidgetItem &other) const override
    {
        return QString::compare(rawName(this), rawName(&other), Qt::CaseInsensitive) < 0;
    }
};

// The file of a list item in folder: a name without extension is a ".spc"
// file; the spelling on disk may differ in case.
QString itemFile(const QString &folder, QString name)
{
    if (QFileInfo(name).suffix().isEmpty())
        name += ".spc";
    const std::string wanted = base::joinPath(folder.toStdString(), name.toStdString());
    return QString::fromStdString(base::findCaseInsensitive(wanted).value_or(wanted));
}

// A name from a folder listing that stays inside its folder.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\\');
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return base::fromCp1252(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// The hourglass for the life of the object.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString withoutAmpersand(QString t) { return t.remove('&'); }

bool startDetached(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QString::fromStdString(base::programDir()));
    if (process.startDetached())
        return true;
    error = program + ": " + process.errorString();
    return false;
}

} // namespace

ArdimexForm::ArdimexForm(CoreLink &c, QWidget *parent) : QWidget(parent), core(c)
{
    setObjectName("ArdimexForm");
    setWindowTitle("Trovenik transfer");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(800, 385);
    startProgram = startDetached;

    title = new GradientCaption(this);
    title->setObjectName("Title");
    title->setGeometry(0, 0, 800, 30);

    previewLabel = new QLabel("Stored files:", this);
    previewLabel->setObjectName("PreviewLabel");
    previewLabel->setGeometry(10, 36, 250, 18);
    previewListBox = new QListWidget(this);
    previewListBox->setObjectName("PreviewListBox");
    previewListBox->setGeometry(10, 56, 250, 246);
    previewLabel->setBuddy(previewListBox);

    downLoadSelectedButton = new QToolButton(this);
    downLoadSelectedButton->setObjectName("DownLoadSelectedButton");
    downLoadSelectedButton->setText(">");
    downLoadSelectedButton->setGeometry(268, 130, 36, 28);
    downloadAllButton = new QToolButton(this);
    downloadAllButton->setObjectName("DownloadAllButton");
    downloadAllButton->setText(">>");
    downloadAllButton->setGeometry(268, 166, 36, 28);

    destinationLabel = new QLabel("Destination PC directory:", this);
    destinationLabel->setObjectName("DestinationLabel");
    destinationLabel->setGeometry(312, 36, 250, 18);
    directoryEdit = new QLineEdit(this);
    directoryEdit->setObjectName("DirectoryEdit");
    directoryEdit->setReadOnly(true);
    directoryEdit->setGeometry(312, 56, 222, 24);
    directorySelectButton = new QToolButton(this);
    directorySelectButton->setObjectName("DirectorySelectButton");
    directorySelectButton->setText("...");
    directorySelectButton->setGeometry(538, 56, 24, 24);
    spectrumListBox = new QListWidget(this);
    spectrumListBox->setObjectName("SpectrumListBox");
    spectrumListBox->setGeometry(312, 84, 250, 218);
    destinationLabel->setBuddy(spectrumListBox);
    for (QListWidget *list : {previewListBox, spectrumListBox}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSortingEnabled(true);
    }

    spectrumImage = new QLabel(this);
    spectrumImage->setObjectName("SpectrumImage");
    spectrumImage->setGeometry(590, 56, kImageSize.width(), kImageSize.height());
    spectrumImage->setFrameShape(QFrame::Box);

    reachbackBox = new QGroupBox(" Reachback ", this);
    reachbackBox->setObjectName("ReachbackBox");
    reachbackBox->setGeometry(578, 154, 210, 64);
    reachbackConfigurationButton = new QPushButton("Configuration", reachbackBox);
    reachbackConfigurationButton->setObjectName("ReachbackConfigurationButton");
    reachbackConfigurationButton->setGeometry(8, 24, 94, 28);
    reachbackSendDataButton = new QPushButton("Send Data", reachbackBox);
    reachbackSendDataButton->setObjectName("ReachbackSendDataButton");
    reachbackSendDataButton->setGeometry(108, 24, 94, 28);
    reachbackSendDataButton->setEnabled(false);

    checkButton = new QPushButton("Preview", this);
    checkButton->setObjectName("CheckButton");
    checkButton->setGeometry(578, 228, 100, 28);
    clearAllButton = new QPushButton("Clear all", this);
    clearAllButton->setObjectName("ClearAllButton");
    clearAllButton->setGeometry(688, 228, 100, 28);
    cancelDoselogButton = new QPushButton("&Cancel", this);
    cancelDoselogButton->setObjectName("CancelDoselogButton");
    cancelDoselogButton->setGeometry(578, 322, 100, 28);
    cancelDoselogButton->hide();
    quitButton = new QPushButton("&Quit", this);
    quitButton->setObjectName("QuitButton");
    quitButton->setGeometry(688, 322, 100, 28);

    logLabel = new QLabel(this);
    logLabel->setObjectName("logLabel");
    logLabel->setGeometry(10, 306, 552, 16);
    progressBar = new GradientProgress(this);
    progressBar->setObjectName("ProgressBar");
    progressBar->setGeometry(10, 324, 552, 26);

    auto *status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(false);
    status->setGeometry(0, 361, 800, 24);
    const int widths[3] = {260, 100, 150};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new QLabel(status);
        statusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        statusPanels[i]->setFixedWidth(widths[i]);
        statusPanels[i]->setFrameShape(QFrame::Panel);
        statusPanels[i]->setFrameShadow(QFrame::Sunken);
        status->addWidget(statusPanels[i]);
    }

    reachbackCheckTimer = new QTimer(this);
    reachbackCheckTimer->setObjectName("ReachbackCheckTimer");

    for (QPushButton *b : {checkButton, cancelDoselogButton, clearAllButton, quitButton,
                           reachbackConfigurationButton, reachbackSendDataButton})
        b->setAutoDefault(false);
    downLoadSelectedButton->setEnabled(false);
    downloadAllButton->setEnabled(false);
    setTabOrder(previewListBox, downLoadSelectedButton);
    setTabOrder(downLoadSelectedButton, downloadAllButton);
    setTabOrder(downloadAllButton, directoryEdit);
    setTabOrder(directoryEdit, directorySelectButton);
    setTabOrder(directorySelectButton, spectrumListBox);
    setTabOrder(spectrumListBox, reachbackConfigurationButton);
    setTabOrder(reachbackConfigurationButton, reachbackSendDataButton);
    setTabOrder(reachbackSendDataButton, checkButton);
    setTabOrder(checkButton, clearAllButton);
    setTabOrder(clearAllButton, cancelDoselogButton);
    setTabOrder(cancelDoselogButton, quitButton);

    connect(checkButton, &QPushButton::clicked, this, [this] { checkButtonClick(); });
    connect(clearAllButton, &QPushButton::clicked, this, [this] { clearAllButtonClick(); });
    connect(quitButton, &QPushButton::clicked, this, [this] { close(); });
    connect(cancelDoselogButton, &QPushButton::clicked, this, [this] { flags.logCancel = true; });
    connect(downLoadSelectedButton, &QToolButton::clicked, this, [this] { copySelectedSpectra(); });
    connect(downloadAllButton, &QToolButton::clicked, this, [this] { copyAllSpectra(); });
    connect(directorySelectButton, &QToolButton::clicked, this,
            [this] { directorySelectButtonClick(); });
    connect(reachbackConfigurationButton, &QPushButton::clicked, this,
            [this] { reachbackConfigurationButtonClick(); });
    connect(reachbackSendDataButton, &QPushButton::clicked, this,
            [this] { reachbackSendDataButtonClick(); });
    connect(previewListBox, &QListWidget::itemSelectionChanged, this,
            [this] { previewSelectionChanged(); });
    connect(spectrumListBox, &QListWidget::itemSelectionChanged, this,
            [this] { destinationSelectionChanged(); });
    connect(spectrumListBox, &QListWidget::itemActivated, this, [this] { openDestinationItem(); });
    connect(reachbackCheckTimer, &QTimer::timeout, this, [this] { checkPosting(); });

    dialogs = std::make_unique<ui::DialogHost>(this, [this] {
        return ui::ButtonTexts{base::toCp1252(text(20, "&Ok")), base::toCp1252(text(19, "&Cancel")),
                               base::toCp1252(text(135, "&Yes")), base::toCp1252(text(136, "&No"))};
    });
    busTarget = platform::bus().registerTarget(
        "TArdimexForm", windowTitle().toStdString(),
        platform::Handler([](const platform::Message &) -> int64_t { return 0; }));
}

ArdimexForm::~ArdimexForm()
{
    flags.cancel = true;
    poster.reset();
    core.release();
    language.reset();
    if (busTarget)
        platform::bus().unregisterTarget(busTarget);
}

// --- Texts and messages ----------------------------------------------------------

QString ArdimexForm::text(int number, const char *fallback) const
{
    QString t;
    if (core.loaded()) {
        t = core.text(number);
    } else if (language) {
        if (const auto f = language->function<TextFn>("SetLangString")) {
            unsigned char buffer[256] = {0};
            f(buffer, static_cast<uint8_t>(number));
            t = base::fromCp1252(base::getShortString(buffer));
        }
    }
    return t.isEmpty() ? QString(fallback) : t;
}

QString ArdimexForm::text2(int number, const char *fallback) const
{
    QString t;
    if (core.loaded()) {
        t = core.text2(number);
    } else if (language) {
        if (const auto f = language->function<TextFn>("SetLang2String")) {
            unsigned char buffer[256] = {0};
            f(buffer, static_cast<uint8_t>(number));
            t = base::fromCp1252(base::getShortString(buffer));
        }
    }
    return t.isEmpty() ? QString(fallback) : t;
}

int ArdimexForm::message(const QString &text, const QString &caption, uint32_t flags)
{
    return dialogs->messageBox(base::toCp1252(text), base::toCp1252(caption), flags);
}

void ArdimexForm::error(const QString &what)
{
    message(what, text(137, "Error"), platform::MB_ICONERROR);
}

// --- Start ---------------------------------------------------------------------------

// The module named by the settings, else the one of the system's language
// (German, French, else English).
bool ArdimexForm::loadLanguage()
{
    std::unique_ptr<platform::Module> next;
    std::string name = settings::languageModule();
    if (!name.empty())
        next = platform::Module::load(name);
    if (!next) {
        switch (QLocale::system().language()) {
        case QLocale::German:
            name = "QUMALANGDEUTSCH32.DLL";
            break;
        case QLocale::French:
            name = "QUMALANGFRANCAIS32.DLL";
            break;
        default:
            name = kDefaultLanguage;
            break;
        }
        next = platform::Module::load(name);
    }
    if (!next)
        next = platform::Module::load(kDefaultLanguage);
    // The core library takes the new module before the old one goes.
    if (core.loaded())
        core.setLanguage(next.get());
    language = std::move(next);
    return language != nullptr;
}

bool ArdimexForm::loadCore()
{
    std::string why;
    switch (core.load(busTarget, why)) {
    case CoreLink::Loaded::Ok:
        core.setLanguage(language.get());
        return true;
    case CoreLink::Loaded::NotFirst:
        // The handheld is reached through the driver of the core's first
        // process: the operator learns which program to close.
        error(text2(162, "Qumaint32.dll already loaded!") + "\n" +
              text2(187, "winQUMA32 or another program of this installation is running: close "
                         "it first, then start the transfer again."));
        return false;
    case CoreLink::Loaded::Missing:
    default:
        error("Qumaint32: " + QString::fromStdString(why));
        return false;
    }
}

bool ArdimexForm::create()
{
    loadLanguage();
    if (!loadCore())
        return false;
    reachback = settings::readReachback();
    core.setReachbackContact(reachback.operatorName, reachback.voicePhone);
    return true;
}

bool ArdimexForm::prepare()
{
    loadLanguage();
    applyTexts();
    setDestination(QString::fromStdString(settings::destination()));
    clearPreview();
    temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/TrovenikTransfer-XXXXXX");
    if (!temporary->isValid()) {
        error(text(150, "Error creating directory") + ": " + temporary->path() + " (" +
              temporary->errorString() + ")");
        return false;
    }
    clearAllButton->setEnabled(false);
    checkButton->setEnabled(core.instrumentThere());
    restorePlace(this, kPlace);
    return true;
}

void ArdimexForm::applyTexts()
{
    setWindowTitle(QString("Trovenik transfer ") + text(134, "Version") + " " +
                   QString::fromLatin1(kVersion));
    checkButton->setText(withoutAmpersand(text2(105, "Preview")));
    checkButton->setToolTip(text2(106, "Load preview of the available Trovenik spectra"));
    quitButton->setText(text(157, "&Quit"));
    quitButton->setToolTip(text2(109, "Quit program"));
    clearAllButton->setText(withoutAmpersand(text2(136, "Clear all")));
    clearAllButton->setToolTip(text2(138, "Clear all spectra"));
    destinationLabel->setText(text2(101, "Destination PC directory") + ":");
    previewLabel->setText(text2(102, "Stored files") + ":");
    downLoadSelectedButton->setToolTip(text2(107, "Copy selected spectra"));
    downloadAllButton->setToolTip(text2(108, "Copy all spectra"));
    cancelDoselogButton->setText(text(19, "&Cancel"));
    reachbackBox->setTitle(" " + text2(176, "Reachback") + " ");
    reachbackConfigurationButton->setText(text2(177, "Configuration"));
    reachbackSendDataButton->setText(text2(178, "Send Data"));
    statusPanels[0]->setText("Trovenik " + text2(39, "Serial number") + ": ");
}

void ArdimexForm::setDestination(const QString &folder)
{
    destination = folder;
    directoryEdit->setText(folder);
    title->setText("Trovenik -> " + folder);
    fillList(spectrumListBox, folder, false);
}

QString ArdimexForm::temporaryFolder() const { return temporary ? temporary->path() : QString(); }

// --- Lists and preview -------------------------------------------------------------

// The destination list gets the folder's "trovenik*.txt" files and its
// ".spc" files without extension; the preview list gets them as red items,
// without the names it holds already.
void ArdimexForm::fillList(QListWidget *list, const QString &folder, bool red)
{
    const bool was = selecting;
    selecting = true;
    if (!red)
        list->clear();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        const QString lower = name.toLower();
        QString shown;
        if (lower.startsWith("trovenik") && lower.endsWith(".txt"))
            shown = name;
        else if (lower.endsWith(".spc") && name.size() > 4)
            shown = f.completeBaseName();
        if (shown.isEmpty() || !plainName(name))
            continue;
        if (red) {
            bool present = false;
            for (int i = 0; i < list->count() && !present; ++i)
                present = itemName(list->item(i)) == shown;
            if (present)
                continue;
        }
        list->addItem(new FileItem(red ? kRedTag + shown : shown));
    }
    selecting = was;
}

void ArdimexForm::clearPreview()
{
    QPixmap blank(kImageSize);
    blank.fill(Qt::white);
    spectrumImage->setPixmap(blank);
}

void ArdimexForm::previewItem(QListWidget *list, QListWidgetItem *item)
{
    if (!item) {
        clearPreview();
        return;
    }
    const QString folder = list == previewListBox ? temporaryFolder() : destination;
    const QString name = itemName(item);
    QFile file(itemFile(folder, name));
    QImage picture;
    if (isText(name)) {
        picture = drawTextPreview(readText(file.fileName()).split('\n'), kImageSize);
    } else if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        picture = drawSpectrumPreview(
            previewChannels(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))),
            kImageSize);
    } else {
        picture = drawSpectrumPreview({}, kImageSize);
    }
    spectrumImage->setPixmap(QPixmap::fromImage(picture));
}

void ArdimexForm::selectFirst(QListWidget *list)
{
    const bool was = selecting;
    selecting = true;
    list->clearSelection();
    if (list->count() > 0) {
        list->setCurrentRow(0);
        list->item(0)->setSelected(true);
        previewItem(list, list->item(0));
    }
    selecting = was;
}

void ArdimexForm::destinationSelectionChanged()
{
    if (selecting)
        return;
    selecting = true;
    const QList<QListWidgetItem *> chosen = spectrumListBox->selectedItems();
    previewItem(spectrumListBox, chosen.size() == 1 ? chosen.first() : nullptr);
    previewListBox->clearSelection();
    downLoadSelectedButton->setEnabled(false);
    downloadAllButton->setEnabled(false);
    selecting = false;
    updateSendButton();
}

void ArdimexForm::previewSelectionChanged()
{
    if (selecting)
        return;
    selecting = true;
    const bool any = previewListBox->count() > 0 && !reading;
    downLoadSelectedButton->setEnabled(any);
    downloadAllButton->setEnabled(any);
    const QList<QListWidgetItem *> chosen = previewListBox->selectedItems();
    previewItem(previewListBox, chosen.size() == 1 ? chosen.first() : nullptr);
    spectrumListBox->clearSelection();
    selecting = false;
    updateSendButton();
}

// A spectrum item (a name without extension) whose folder holds its ".N42".
bool ArdimexForm::hasN42(const QString &name) const
{
    if (!QFileInfo(name).suffix().isEmpty())
        return false;
    return base::findCaseInsensitive(
               base::joinPath(destination.toStdString(), (name + ".N42").toStdString()))
        .has_value();
}

void ArdimexForm::updateSendButton()
{
    bool any = false;
    for (const QListWidgetItem *item : spectrumListBox->selectedItems())
        any = any || hasN42(itemName(item));
    reachbackSendDataButton->setEnabled(reachback.complete() && any && !poster && !reading);
}

// --- Reading the instrument --------------------------------------------------------

void ArdimexForm::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// While the instrument is read, only Quit and the cancel button act.
void ArdimexForm::setReading(bool on)
{
    reading = on;
    for (QWidget *w :
         {static_cast<QWidget *>(checkButton), static_cast<QWidget *>(previewListBox),
          static_cast<QWidget *>(spectrumListBox), static_cast<QWidget *>(downLoadSelectedButton),
          static_cast<QWidget *>(downloadAllButton), static_cast<QWidget *>(directorySelectButton),
          static_cast<QWidget *>(clearAllButton), static_cast<QWidget *>(reachbackBox)})
        w->setEnabled(!on);
    if (!on) {
        const bool any = previewListBox->count() > 0;
        downLoadSelectedButton->setEnabled(any);
        downloadAllButton->setEnabled(any);
        updateSendButton();
    }
}

void ArdimexForm::checkButtonClick()
{
    if (reading)
        return;
    if (!core.loaded() && !loadCore()) {
        close();
        return;
    }
    recordCounter = 0;
    setReading(true);
    updateArdimexInfo();
    setReading(false);
    clearAllButton->setEnabled(false);
}

void ArdimexForm::updateArdimexInfo()
{
    const WaitCursor hourglass;
    const bool was = selecting;
    selecting = true;
    previewListBox->clear();
    selecting = was;
    clearPreview();
    const std::string read = core.serialNumber();
    serial = read == "???" || read.empty() ? "0" : read;
    statusPanels[0]->setText("Trovenik " + text2(39, "Serial number") + ": " +
                             base::fromCp1252(read));
    const int64_t stored = core.storedSpectra();
    statusPanels[1]->clear();
    for (const QFileInfo &f : QDir(temporaryFolder()).entryInfoList(QDir::Files))
        QFile::remove(f.absoluteFilePath());
    if (stored > 0)
        loadArdimexSpectra();

    Dialogue dialogue(core, flags, [this] { pump(); });
    dialogue.lineRead = [this] { statusPanels[1]->setText(QString::number(++recordCounter)); };
    LogHooks hooks;
    hooks.confirm = [this](int64_t records) {
        return message(QString::number(records) + " " +
                           text2(153, "entries in dose rate logfile. Start transfer?"),
                       text2(161, "Confirm"),
                       platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
    };
    hooks.started = [this](int64_t pages) {
        cancelDoselogButton->show();
        logLabel->setText(text2(152, "Transferring log file"));
        progressBar->setBusy(false);
        progressBar->setRange(static_cast<int>(std::min<int64_t>(pages, 1 << 30)));
        progressBar->setValue(0);
        progressBar->setTextVisible(true);
    };
    hooks.page = [this](int64_t page) { progressBar->setValue(static_cast<int>(page)); };
    hooks.alarmLogStarted = [this] {
        cancelDoselogButton->show();
        logLabel->setText(text2(152, "Transferring log file"));
        progressBar->setBusy(true);
    };
    hooks.finished = [this] {
        logLabel->clear();
        progressBar->setBusy(false);
        progressBar->setValue(0);
        progressBar->setTextVisible(false);
        cancelDoselogButton->hide();
    };
    const LogsResult logs = transferLogs(dialogue, temporaryFolder().toStdString(), serial, hooks);
    for (const LogResult *r : {&logs.dose, &logs.alarm})
        if (r->failed)
            error(text(150, "Error creating directory") + ": " + temporaryFolder());
    if (flags.cancel)
        return;
    fillList(previewListBox, temporaryFolder(), true);
    selectFirst(previewListBox);
    previewSelectionChanged();
}

void ArdimexForm::loadArdimexSpectra()
{
    if (core.loadAllSpectra(temporaryFolder().toStdString()) == 1)
        error(text(186, "%s communication problem!").replace("%s", "Trovenik"));
    fillList(previewListBox, temporaryFolder(), true);
    selectFirst(previewListBox);
}

// --- Moving files ---------------------------------------------------------------------

bool ArdimexForm::moveOne(const QString &fileName)
{
    if (!plainName(fileName))
        return false;
    const QString from = itemFile(temporaryFolder(), fileName);
    const QString real = QFileInfo(from).fileName();
    std::error_code ec;
    fs::create_directories(destination.toStdString(), ec);
    if (!moveReplacing(from.toStdString(),
                       base::joinPath(destination.toStdString(), real.toStdString()), ec)) {
        error(QDir(destination).filePath(real) + ": " + QString::fromStdString(ec.message()));
        return false;
    }
    if (QFileInfo(real).suffix().compare("spc", Qt::CaseInsensitive) == 0) {
        const std::string twin =
            base::joinPath(temporaryFolder().toStdString(),
                           QFileInfo(real).completeBaseName().toStdString() + ".N42");
        if (const auto found = base::findCaseInsensitive(twin)) {
            const std::string target =
                base::joinPath(destination.toStdString(), fs::path(*found).filename().string());
            if (!moveReplacing(*found, target, ec)) {
                error(QString::fromStdString(target) + ": " + QString::fromStdString(ec.message()));
                return false;
            }
        }
    }
    return true;
}

void ArdimexForm::copySelectedSpectra()
{
    if (reading)
        return;
    selecting = true;
    spectrumListBox->setSortingEnabled(false);
    int spectraBefore = 0;
    for (int i = 0; i < previewListBox->count(); ++i)
        spectraBefore += isText(itemName(previewListBox->item(i))) ? 0 : 1;
    std::vector<QListWidgetItem *> chosen;
    for (int i = 0; i < previewListBox->count(); ++i)
        if (previewListBox->item(i)->isSelected())
            chosen.push_back(previewListBox->item(i));
    for (QListWidgetItem *item : chosen) {
        const QString name = itemName(item);
        if (!moveOne(name))
            break;
        for (int i = spectrumListBox->count() - 1; i >= 0; --i)
            if (itemName(spectrumListBox->item(i)) == name)
                delete spectrumListBox->takeItem(i);
        spectrumListBox->insertItem(0, new FileItem(kRedTag + name));
        delete previewListBox->takeItem(previewListBox->row(item));
    }
    spectrumListBox->setSortingEnabled(true);
    spectrumListBox->sortItems();
    selecting = false;
    selectFirst(spectrumListBox);
    int spectraLeft = 0;
    for (int i = 0; i < previewListBox->count(); ++i)
        spectraLeft += isText(itemName(previewListBox->item(i))) ? 0 : 1;
    clearAllButton->setEnabled(spectraLeft == 0 && spectraBefore > 0);
    const bool any = previewListBox->count() > 0;
    downLoadSelectedButton->setEnabled(any);
    downloadAllButton->setEnabled(any);
    updateSendButton();
}

void ArdimexForm::copyAllSpectra()
{
    if (reading)
        return;
    selecting = true;
    previewListBox->selectAll();
    selecting = false;
    copySelectedSpectra();
}

// --- Erasing the instrument's spectra -------------------------------------------------

void ArdimexForm::clearAllButtonClick()
{
    if (reading || !core.loaded())
        return;
    if (message(text2(158, "Clear all stored spectra on the device?"), text2(9, "Warning"),
                platform::MB_OKCANCEL | platform::MB_ICONERROR) != platform::IDOK)
        return;
    const WaitCursor hourglass;
    clearAllButton->setEnabled(false);
    setReading(true);
    Dialogue dialogue(core, flags, [this] { pump(); });
    // What an earlier answer left waiting does not count as this one's.
    dialogue.discardWaiting();
    dialogue.send("!es");
    const bool ok = dialogue.readToEnd();
    setReading(false);
    clearAllButton->setEnabled(false);
    if (!ok)
        error(text2(159, "Command failed!") + "\n" + text2(160, "Firmware update required!"));
}

// --- Destination ------------------------------------------------------------------------

void ArdimexForm::directorySelectButtonClick()
{
    if (reading)
        return;
    QFileDialog dialog(this, text2(101, "Destination PC directory"), destination);
    dialog.setObjectName("FolderDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString chosen = QDir::cleanPath(dialog.selectedFiles().first());
    setDestination(chosen);
    if (!settings::writeDestination(chosen.toStdString()))
        error(QString::fromStdString(settings::transferKey()) + ": not written");
    clearPreview();
    updateSendButton();
}

void ArdimexForm::openDestinationItem()
{
    if (reading || spectrumListBox->selectedItems().size() != 1)
        return;
    QString name = itemName(spectrumListBox->selectedItems().first());
    if (QFileInfo(name).suffix().isEmpty())
        name += ".spc";
    if (!plainName(name))
        return;
    const QString file = itemFile(destination, name);
    if (QFileInfo(name).suffix().compare("spc", Qt::CaseInsensitive) != 0) {
        TextViewForm viewer(name, readText(file), text(157, "&Quit"), this);
        viewer.exec();
        return;
    }
    launchMainProgram(file);
}

// The main program becomes the core library's first process: this program
// lets go of the library before it starts it, and ends.
void ArdimexForm::launchMainProgram(const QString &file)
{
    core.release();
    QString why;
    const QString program = QString::fromStdString(base::executableDir() + "winQUMA32");
    if (!startProgram(program, {QFileInfo(file).absoluteFilePath()}, why)) {
        error(why);
        if (!loadCore())
            close();
        return;
    }
    close();
}

// --- Reach-back ---------------------------------------------------------------------------

void ArdimexForm::reachbackConfigurationButtonClick()
{
    ReachbackFormTexts t{text2(172), text2(173), text2(174), text2(175), text(19), text(20)};
    ReachbackConfigurationForm form(reachback, t, this);
    if (form.exec() != QDialog::Accepted)
        return;
    reachback = form.values();
    if (!settings::writeReachback(reachback))
        error(QString::fromStdString(settings::transferKey()) + ": not written");
    updateSendButton();
    core.setReachbackContact(reachback.operatorName, reachback.voicePhone);
}

void ArdimexForm::reachbackSendDataButtonClick()
{
    if (poster || reading)
        return;
    selecting = true;
    for (QListWidgetItem *item : spectrumListBox->selectedItems())
        if (!hasN42(itemName(item)))
            item->setSelected(false);
    selecting = false;
    if (spectrumListBox->count() == 0)
        return;
    reachbackSendDataButton->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logLabel->setText(text2(181, "Sending Reachback data"));
    QStringList files;
    for (int i = 0; i < spectrumListBox->count(); ++i) {
        const QListWidgetItem *item = spectrumListBox->item(i);
        if (!item->isSelected())
            continue;
        const std::string n42 =
            base::joinPath(destination.toStdString(), (itemName(item) + ".N42").toStdString());
        if (const auto found = base::findCaseInsensitive(n42))
            files << QString::fromStdString(*found);
    }
    PostOptions options = postOptions;
    options.caFile = QString::fromStdString(reachback.caFile);
    options.socketText = [this](int code) { return core.socketText(code); };
    poster = std::make_unique<Poster>(files, base::fromCp1252(reachback.serverUri), options);
    poster->start();
    progressBar->setBusy(false);
    progressBar->setRange(100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    reachbackCheckTimer->start(checkIntervalMs);
}

void ArdimexForm::checkPosting()
{
    if (!poster)
        return;
    progressBar->setValue(poster->total() > 0 ? poster->done() * 100 / poster->total() : 0);
    if (!poster->finished())
        return;
    reachbackCheckTimer->stop();
    QApplication::restoreOverrideCursor();
    if (poster->failureMessages().isEmpty())
        message(text2(180, "Data transmitted successfully!"), text(138, "Message"),
                platform::MB_ICONINFORMATION);
    else
        error(failureReport(poster->failureMessages(), text2(179, "Affected"),
                            poster->failedNames()));
    poster.reset();
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    logLabel->clear();
    updateSendButton();
}

// --- Window events -------------------------------------------------------------------------

// Quit and the close box: every dialogue loop and send stops; the window
// closes once the events have been handled.
void ArdimexForm::closeEvent(QCloseEvent *event)
{
    flags.cancel = true;
    pump();
    keepPlace(this, kPlace);
    event->accept();
}

void ArdimexForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::SendDebugMessage("OnActivate");
    QWidget::changeEvent(event);
}

void ArdimexForm::hideEvent(QHideEvent *event)
{
    platform::SendDebugMessage("OnHide");
    QWidget::hideEvent(event);
}

void ArdimexForm::paintEvent(QPaintEvent *event)
{
    platform::SendDebugMessage("OnPaint");
    QWidget::paintEvent(event);
}

} // namespace transfer
