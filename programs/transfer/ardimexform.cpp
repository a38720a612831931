#include "programs/transfer/ardimexform.h"

#include "programs/transfer/gradient.h"
#include "programs/transfer/preview.h"
#include "programs/transfer/program.h"
#include "programs/transfer/reachbackform.h"
#include "programs/transfer/texts.h"
#include "programs/transfer/textview.h"
#include "programs/transfer/windowplace.h"

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "ui/messagebox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <cstring>
#include <vector>

namespace transfer {

namespace {

constexpr const char *kPlace = "ArdimexForm";
constexpr const char *kRedTag = "<c:red>";
constexpr int kRawName = Qt::UserRole;
constexpr const char *kDefaultLanguage = ui::kDefaultLanguageModule;

// An item's file name: its text without the colour tag.
QString untagged(QString raw)
{
    if (raw.startsWith(kRedTag))
        raw.remove(0, static_cast<int>(std::strlen(kRedTag)));
    return raw;
}

QString rawName(const QListWidgetItem *item) { return item->data(kRawName).toString(); }
QString itemName(const QListWidgetItem *item) { return untagged(rawName(item)); }

bool isText(const QString &name) { return TransferSession::isText(name); }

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

// The text of a log file; nothing when it cannot be read or is no regular
// file (a FIFO is never opened: it would hold the window).
QString readText(const QString &path)
{
    QFile file(path);
    if (std::string why; !base::openReadTarget(file, why))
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

// The selection changes the program makes itself: the lists' handlers, which
// act on the operator's changes, do not see them.
class ProgramSelects {
public:
    ProgramSelects(QListWidget *a, QListWidget *b) : first(a), second(b) {}

private:
    const QSignalBlocker first, second;
};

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

ArdimexForm::ArdimexForm(CoreLink &c, QWidget *parent)
    : QWidget(parent), core(c), session(c, flags, [this] { pump(); })
{
    setObjectName("ArdimexForm");
    setWindowTitle("Trovenik transfer");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(800, 385);
    startProgram = startDetached;

    makeControls();

    dialogs = std::make_unique<ui::DialogHost>(this, [this] {
        return ui::ButtonTexts{base::toCp1252(text(text::Ok)), base::toCp1252(text(text::Cancel)),
                               base::toCp1252(text(text::Yes)), base::toCp1252(text(text::No))};
    });
    busTarget = platform::bus().registerTarget(
        "TArdimexForm", windowTitle().toStdString(),
        platform::Handler([](const platform::Message &) -> int64_t { return 0; }));
}

ArdimexForm::~ArdimexForm()
{
    flags.cancel = true;
    session.endPosting();
    core.release();
    language.reset();
    if (busTarget)
        platform::bus().unregisterTarget(busTarget);
}

// --- Texts and messages ----------------------------------------------------------

// The core library's text once it is loaded (it has the module the window
// gave it), else the module's own.
QString ArdimexForm::text(const ui::TextId &id) const
{
    if (!core.loaded())
        return language ? language->text(id) : ui::LanguageTexts().text(id);
    QString t;
    if (id.table == ui::TextId::Table::Main)
        t = core.text(id.number);
    else if (id.table == ui::TextId::Table::Second)
        t = core.text2(id.number);
    else if (id.table == ui::TextId::Table::Third)
        t = core.text3(id.number);
    return (t.isEmpty() ? QString::fromUtf8(id.fallback) : t) + QString::fromUtf8(id.after);
}

int ArdimexForm::message(const QString &text, const QString &caption, uint32_t flags)
{
    return dialogs->messageBox(base::toCp1252(text), base::toCp1252(caption), flags);
}

void ArdimexForm::error(const QString &what)
{
    message(what, text(text::Error), platform::MB_ICONERROR);
}

// --- Start ---------------------------------------------------------------------------

// The module named by the settings, else the one of the system's language
// (German, French, else English).
bool ArdimexForm::loadLanguage()
{
    auto next = std::make_unique<ui::LanguageTexts>();
    const std::string configured = settings::languageModule();
    bool loaded = !configured.empty() && next->load(configured);
    if (!loaded) {
        switch (QLocale::system().language()) {
        case QLocale::German:
            loaded = next->load("QUMALANGDEUTSCH32.DLL");
            break;
        case QLocale::French:
            loaded = next->load("QUMALANGFRANCAIS32.DLL");
            break;
        default:
            loaded = next->load(kDefaultLanguage);
            break;
        }
    }
    if (!loaded)
        loaded = next->load(kDefaultLanguage);
    if (!loaded)
        next.reset();
    // The core library takes the new module before the old one goes.
    if (core.loaded())
        core.setLanguage(next ? next->handle() : nullptr);
    language = std::move(next);
    return language != nullptr;
}

bool ArdimexForm::loadCore()
{
    std::string why;
    switch (core.load(busTarget, why)) {
    case CoreLink::Loaded::Ok:
        core.setLanguage(language ? language->handle() : nullptr);
        return true;
    case CoreLink::Loaded::NotFirst:
        // The handheld is reached through the driver of the core's first
        // process: the operator learns which program to close.
        error(text(text::CoreAlreadyLoaded) + "\n" + text(text::CloseOtherProgram));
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
    QString why;
    if (!session.makeTemporaryFolder(why)) {
        error(text(text::ErrorCreatingDirectory) + ": " + why);
        return false;
    }
    clearAllButton->setEnabled(false);
    checkButton->setEnabled(core.instrumentThere());
    restorePlace(this, kPlace);
    return true;
}

void ArdimexForm::applyTexts()
{
    setWindowTitle(QString("Trovenik transfer ") + text(text::Version) + " " +
                   QString::fromLatin1(kVersion));
    checkButton->setText(withoutAmpersand(text(text::Preview)));
    checkButton->setToolTip(text(text::PreviewHint));
    quitButton->setText(text(text::Quit));
    quitButton->setToolTip(text(text::QuitHint));
    clearAllButton->setText(withoutAmpersand(text(text::ClearAll)));
    clearAllButton->setToolTip(text(text::ClearAllHint));
    destinationLabel->setText(text(text::DestinationDirectory) + ":");
    previewLabel->setText(text(text::StoredFiles) + ":");
    downLoadSelectedButton->setToolTip(text(text::CopySelectedHint));
    downloadAllButton->setToolTip(text(text::CopyAllHint));
    cancelDoselogButton->setText(text(text::Cancel));
    reachbackBox->setTitle(" " + text(text::Reachback) + " ");
    reachbackConfigurationButton->setText(text(text::Configuration));
    reachbackSendDataButton->setText(text(text::SendData));
    statusPanels[0]->setText("Trovenik " + text(text::SerialNumber) + ": ");
}

void ArdimexForm::setDestination(const QString &folder)
{
    session.setDestination(folder);
    directoryEdit->setText(folder);
    title->setText("Trovenik -> " + folder);
    fillList(spectrumListBox, folder, false);
}

QString ArdimexForm::temporaryFolder() const { return session.temporaryFolder(); }

QString ArdimexForm::destinationFolder() const { return session.destination(); }

bool ArdimexForm::sending() const { return session.posting() != nullptr; }

// --- Lists and preview -------------------------------------------------------------

// The destination list shows the folder's listing; the preview list gets it
// as red items, without the names it holds already.
void ArdimexForm::fillList(QListWidget *list, const QString &folder, bool red)
{
    const ProgramSelects quiet(previewListBox, spectrumListBox);
    if (!red)
        list->clear();
    for (const QString &shown : TransferSession::listing(folder)) {
        if (red) {
            bool present = false;
            for (int i = 0; i < list->count() && !present; ++i)
                present = itemName(list->item(i)) == shown;
            if (present)
                continue;
        }
        list->addItem(new FileItem(red ? kRedTag + shown : shown));
    }
}

void ArdimexForm::clearPreview()
{
    QPixmap blank(kPreviewSize);
    blank.fill(Qt::white);
    spectrumImage->setPixmap(blank);
}

void ArdimexForm::previewItem(QListWidget *list, QListWidgetItem *item)
{
    if (!item) {
        clearPreview();
        return;
    }
    const QString folder = list == previewListBox ? temporaryFolder() : session.destination();
    const QString name = itemName(item);
    QFile file(TransferSession::itemFile(folder, name));
    QImage picture;
    std::string why;
    if (isText(name)) {
        picture = drawTextPreview(readText(file.fileName()).split('\n'), kPreviewSize);
    } else if (base::openReadTarget(file, why)) {
        const QByteArray bytes = file.readAll();
        picture = drawSpectrumPreview(
            previewChannels(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))),
            kPreviewSize);
    } else {
        picture = drawSpectrumPreview({}, kPreviewSize);
    }
    spectrumImage->setPixmap(QPixmap::fromImage(picture));
}

void ArdimexForm::selectFirst(QListWidget *list)
{
    const ProgramSelects quiet(previewListBox, spectrumListBox);
    list->clearSelection();
    if (list->count() > 0) {
        list->setCurrentRow(0);
        list->item(0)->setSelected(true);
        previewItem(list, list->item(0));
    }
}

QStringList ArdimexForm::selectedNames(const QListWidget *list) const
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            names << itemName(list->item(i));
    return names;
}

void ArdimexForm::destinationSelectionChanged()
{
    {
        const ProgramSelects quiet(previewListBox, spectrumListBox);
        const QList<QListWidgetItem *> chosen = spectrumListBox->selectedItems();
        previewItem(spectrumListBox, chosen.size() == 1 ? chosen.first() : nullptr);
        previewListBox->clearSelection();
        downLoadSelectedButton->setEnabled(false);
        downloadAllButton->setEnabled(false);
    }
    updateSendButton();
}

void ArdimexForm::previewSelectionChanged()
{
    {
        const ProgramSelects quiet(previewListBox, spectrumListBox);
        const bool any = previewListBox->count() > 0 && !reading;
        downLoadSelectedButton->setEnabled(any);
        downloadAllButton->setEnabled(any);
        const QList<QListWidgetItem *> chosen = previewListBox->selectedItems();
        previewItem(previewListBox, chosen.size() == 1 ? chosen.first() : nullptr);
        spectrumListBox->clearSelection();
    }
    updateSendButton();
}

void ArdimexForm::updateSendButton()
{
    bool any = false;
    for (const QString &name : selectedNames(spectrumListBox))
        any = any || session.hasN42(name);
    reachbackSendDataButton->setEnabled(reachback.complete() && any && !sending() && !reading);
}

// ">" and ">>" act while the preview list has items.
void ArdimexForm::enableMoving()
{
    const bool any = previewListBox->count() > 0;
    downLoadSelectedButton->setEnabled(any);
    downloadAllButton->setEnabled(any);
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
        enableMoving();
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
    {
        const ProgramSelects quiet(previewListBox, spectrumListBox);
        previewListBox->clear();
    }
    clearPreview();
    const std::string read = session.readSerial();
    statusPanels[0]->setText("Trovenik " + text(text::SerialNumber) + ": " +
                             base::fromCp1252(read));
    const int64_t stored = session.storedSpectra();
    statusPanels[1]->clear();
    session.clearTemporary();
    if (stored > 0)
        loadArdimexSpectra();

    LogHooks hooks;
    hooks.confirm = [this](int64_t records) {
        return message(QString::number(records) + " " + text(text::StartDoseLog),
                       text(text::Confirm),
                       platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
    };
    hooks.started = [this](int64_t pages) {
        cancelDoselogButton->show();
        logLabel->setText(text(text::TransferringLog));
        progressBar->setBusy(false);
        progressBar->setRange(static_cast<int>(std::min<int64_t>(pages, 1 << 30)));
        progressBar->setValue(0);
        progressBar->setTextVisible(true);
    };
    hooks.page = [this](int64_t page) { progressBar->setValue(static_cast<int>(page)); };
    hooks.alarmLogStarted = [this] {
        cancelDoselogButton->show();
        logLabel->setText(text(text::TransferringLog));
        progressBar->setBusy(true);
    };
    hooks.finished = [this] {
        logLabel->clear();
        progressBar->setBusy(false);
        progressBar->setValue(0);
        progressBar->setTextVisible(false);
        cancelDoselogButton->hide();
    };
    const LogsResult logs = session.transferLogs(hooks, [this] {
        statusPanels[1]->setText(QString::number(++recordCounter));
    });
    for (const LogResult *r : {&logs.dose, &logs.alarm})
        if (r->failed)
            error(r->why.empty() ? text(text::ErrorCreatingDirectory) + ": " + temporaryFolder()
                                 : QFile::decodeName(r->why.c_str()));
    if (session.cancelled())
        return;
    fillList(previewListBox, temporaryFolder(), true);
    selectFirst(previewListBox);
    previewSelectionChanged();
}

void ArdimexForm::loadArdimexSpectra()
{
    if (!session.loadSpectra())
        error(text(text::CommunicationProblem).replace("%s", "Trovenik"));
    fillList(previewListBox, temporaryFolder(), true);
    selectFirst(previewListBox);
}

// --- Moving files ---------------------------------------------------------------------

void ArdimexForm::copySelectedSpectra()
{
    if (reading)
        return;
    int spectraBefore = 0;
    {
        const ProgramSelects quiet(previewListBox, spectrumListBox);
        spectrumListBox->setSortingEnabled(false);
        for (int i = 0; i < previewListBox->count(); ++i)
            spectraBefore += isText(itemName(previewListBox->item(i))) ? 0 : 1;
        std::vector<QListWidgetItem *> chosen;
        for (int i = 0; i < previewListBox->count(); ++i)
            if (previewListBox->item(i)->isSelected())
                chosen.push_back(previewListBox->item(i));
        // A file that cannot be moved stays where it is, and the others
        // still move; the reasons are told together once.
        QStringList refused;
        for (QListWidgetItem *item : chosen) {
            const QString name = itemName(item);
            QString why;
            if (!session.move(name, why)) {
                refused << why;
                continue;
            }
            for (int i = spectrumListBox->count() - 1; i >= 0; --i)
                if (itemName(spectrumListBox->item(i)) == name)
                    delete spectrumListBox->takeItem(i);
            spectrumListBox->insertItem(0, new FileItem(kRedTag + name));
            delete previewListBox->takeItem(previewListBox->row(item));
        }
        spectrumListBox->setSortingEnabled(true);
        spectrumListBox->sortItems();
        if (!refused.isEmpty())
            error(refused.join('\n'));
    }
    selectFirst(spectrumListBox);
    int spectraLeft = 0;
    for (int i = 0; i < previewListBox->count(); ++i)
        spectraLeft += isText(itemName(previewListBox->item(i))) ? 0 : 1;
    clearAllButton->setEnabled(spectraLeft == 0 && spectraBefore > 0);
    enableMoving();
    updateSendButton();
}

void ArdimexForm::copyAllSpectra()
{
    if (reading)
        return;
    {
        const ProgramSelects quiet(previewListBox, spectrumListBox);
        previewListBox->selectAll();
    }
    copySelectedSpectra();
}

// --- Erasing the instrument's spectra -------------------------------------------------

void ArdimexForm::clearAllButtonClick()
{
    if (reading || !core.loaded())
        return;
    if (message(text(text::ClearAllQuestion), text(text::Warning),
                platform::MB_OKCANCEL | platform::MB_ICONERROR) != platform::IDOK)
        return;
    const WaitCursor hourglass;
    clearAllButton->setEnabled(false);
    setReading(true);
    const bool ok = session.erase();
    setReading(false);
    clearAllButton->setEnabled(false);
    if (!ok)
        error(text(text::CommandFailed) + "\n" + text(text::FirmwareUpdate));
}

// --- Destination ------------------------------------------------------------------------

void ArdimexForm::directorySelectButtonClick()
{
    if (reading)
        return;
    QFileDialog dialog(this, text(text::DestinationDirectory), session.destination());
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
    if (!TransferSession::plainName(name))
        return;
    const QString file = TransferSession::itemFile(session.destination(), name);
    // Only a regular file is opened (a FIFO would hold the window).
    if (std::string why; !base::isReadTarget(QFile::encodeName(file).toStdString(), why)) {
        error(QFile::decodeName(why.c_str()));
        return;
    }
    if (QFileInfo(name).suffix().compare("spc", Qt::CaseInsensitive) != 0) {
        TextViewForm viewer(name, readText(file), text(text::Quit), this);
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
    ReachbackFormTexts t{text(text::ReachbackConfiguration), text(text::ServerUri),
                         text(text::OperatorName), text(text::VoicePhone), text(text::Cancel),
                         text(text::Ok)};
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
    if (sending() || reading)
        return;
    {
        const ProgramSelects quiet(previewListBox, spectrumListBox);
        for (QListWidgetItem *item : spectrumListBox->selectedItems())
            if (!session.hasN42(itemName(item)))
                item->setSelected(false);
    }
    if (spectrumListBox->count() == 0)
        return;
    reachbackSendDataButton->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logLabel->setText(text(text::Sending));
    PostOptions options = postOptions;
    options.caFile = QString::fromStdString(reachback.caFile);
    options.socketText = [this](int code) { return core.socketText(code); };
    session.startPosting(session.n42Files(selectedNames(spectrumListBox)),
                         base::fromCp1252(reachback.serverUri), options);
    progressBar->setBusy(false);
    progressBar->setRange(100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    reachbackCheckTimer->start(checkIntervalMs);
}

void ArdimexForm::checkPosting()
{
    const Poster *poster = session.posting();
    if (!poster)
        return;
    progressBar->setValue(poster->total() > 0 ? poster->done() * 100 / poster->total() : 0);
    if (!poster->finished())
        return;
    reachbackCheckTimer->stop();
    QApplication::restoreOverrideCursor();
    const auto resetProgress = [this] {
        progressBar->setValue(0);
        progressBar->setTextVisible(false);
        logLabel->clear();
    };
    if (poster->failureMessages().isEmpty()) {
        message(text(text::Transmitted), text(text::Message), platform::MB_ICONINFORMATION);
    } else {
        // Every file has had its turn, but not every one arrived: the bar
        // does not stand at 100 % under the box that says which failed.
        resetProgress();
        error(failureReport(poster->failureMessages(), text(text::Affected),
                            poster->failedNames()));
    }
    session.endPosting();
    resetProgress();
    updateSendButton();
}

// --- Window events -------------------------------------------------------------------------

// Quit and the close box: every dialogue loop and send stops; the window
// closes once the events have been handled.
void ArdimexForm::closeEvent(QCloseEvent *event)
{
    // The spectra read but not moved are the only copies (the instrument let
    // go of them): they go with the temporary folder only on the operator's
    // yes.
    if (const qsizetype unmoved = session.unmovedSpectra().size(); unmoved > 0) {
        const QString question = text(text::UnmovedSpectra).replace("%s", QString::number(unmoved));
        if (message(question, text(text::Warning), platform::MB_YESNO | platform::MB_ICONWARNING) !=
            platform::IDYES) {
            event->ignore();
            return;
        }
    }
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
