#include "programs/editor/batchedit.h"

#include "programs/editor/codeedit.h"
#include "programs/editor/printout.h"
#include "programs/editor/filestore.h"
#include "programs/editor/recordfile.h"

#include "base/paths.h"
#include "base/savetarget.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "ui/actiontable.h"
#include "ui/screenplace.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QStandardItemModel>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <memory>
#include <tuple>

namespace editor {

namespace {

// The help topic of the procedure commands, shown by F1, a double click in
// the text and Batch Help.
const QString kHelpTopic = QStringLiteral("BatchCommands2");

// The status bar's panels in their order: width (0: the rest) and whether
// the text is centred.
struct PanelLook {
    int width;
    bool centred;
};
constexpr PanelLook kPanelLooks[] = {{50, true}, {80, true}, {50, true}, {0, false}};

} // namespace

BatchEdit::BatchEdit(QWidget *parent)
    : QMainWindow(parent), edit(new CodeEdit), highlighter(new Highlighter(edit->document())),
      commands(new QCompleter(this)), commandModel(new QStandardItemModel(this)),
      scripts(new QCompleter(this)), scriptModel(new QStandardItemModel(this)), hint(new QLabel)
{
    setObjectName(QStringLiteral("BatchEdit"));
    setWindowTitle(QStringLiteral("Editor"));
    setMinimumSize(380, 460);
    // The editors of this user's installation only: another user's or
    // installation's editors keep their own places.
    countRunningInstances = [copy = std::make_shared<platform::RunningCopy>("winQUMAEdit")] {
        return std::max(copy->count(), 1);
    };
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    QFont formFont = font();
    formFont.setPixelSize(13);
    formFont.setBold(true);
    setFont(formFont);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(edit);
    setCentralWidget(central);
    QFont normal = font();
    normal.setBold(false);
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, &BatchEdit::showContextMenu);
    edit->beforeKey = [this](QKeyEvent *key) { return handleKey(key); };
    edit->completers = {commands, scripts};
    edit->viewport()->installEventFilter(this);

    static_assert(std::size(kPanelLooks) == std::tuple_size_v<decltype(panels)>,
                  "a look for every panel");
    for (std::size_t i = 0; i < panels.size(); ++i) {
        panels[i] = new QLabel;
        panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels[i]->setFont(normal);
        panels[i]->setFrameShape(QFrame::StyledPanel);
        panels[i]->setFrameShadow(QFrame::Sunken);
        if (kPanelLooks[i].width > 0) {
            if (kPanelLooks[i].centred)
                panels[i]->setAlignment(Qt::AlignCenter);
            panels[i]->setFixedWidth(kPanelLooks[i].width);
            statusBar()->addWidget(panels[i]);
        } else {
            statusBar()->addWidget(panels[i], 1);
        }
    }

    // Children of the window, so that they go with it (and can be found by name).
    watch.setParent(this);
    watch.setObjectName(QStringLiteral("Timer1"));
    statusLineTimer.setParent(this);
    statusLineTimer.setObjectName(QStringLiteral("StatusLineTimer"));
    watch.setInterval(1000);
    connect(&watch, &QTimer::timeout, this, &BatchEdit::checkFileChanged);
    statusLineTimer.setInterval(2000);
    statusLineTimer.setSingleShot(true);
    connect(&statusLineTimer, &QTimer::timeout, this, [this] { panels[MessagePanel]->clear(); });

    setUpCompletion(normal);

    createActions();
    connect(edit, &QPlainTextEdit::textChanged, this, &BatchEdit::textChanged);
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // Another line closes the popups of the line before.
        const int line = edit->caretLine();
        if (line != caretLine) {
            caretLine = line;
            commands->popup()->hide();
            scripts->popup()->hide();
            hint->hide();
        }
        if (mode() == Mode::VBScript || mode() == Mode::JScript)
            updateScriptPrefix();
    });
    connect(edit, &CodeEdit::keyReleased, this, [this](int key, Qt::KeyboardModifiers mods) {
        showColumnAndRow();
        if (key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Left ||
            key == Qt::Key_Right)
            evaluateCompletion();
        if (key == Qt::Key_F3 && mods == Qt::NoModifier && !lastSearch.text.isEmpty())
            searchText(lastSearch.text, lastSearch.flags());
    });
    connect(edit, &QPlainTextEdit::undoAvailable, action("EditUndo1"), &QAction::setEnabled);
    connect(edit, &QPlainTextEdit::redoAvailable, action("RedoItem"), &QAction::setEnabled);

    loadLanguageStrings();
    setFileType(Mode::Batch);
    edit->setEnabled(false);
}

BatchEdit::~BatchEdit() = default;

QAction *BatchEdit::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

QString BatchEdit::text(MainText t) const
{
    return texts.text(t.number, QString::fromUtf8(t.english));
}

QString BatchEdit::text(SecondText t) const
{
    return texts.text2(t.number, QString::fromUtf8(t.english));
}

QString BatchEdit::text(ProcText t) const
{
    return texts.proc(t.number, QString::fromUtf8(t.english));
}

namespace {

// The path shortened to fit `room` pixels: the file name stays whole, the
// folders after the first give way to "..." from the front.
QString shortenedPath(const QString &path, const QFontMetrics &metrics, int room)
{
    if (metrics.horizontalAdvance(path) <= room)
        return path;
    QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 3)
        return path;
    const QString first = parts.takeFirst();
    const QString name = parts.takeLast();
    while (!parts.isEmpty()) {
        parts.removeFirst();
        QStringList shown{first, QStringLiteral("...")};
        shown << parts << name;
        const QString candidate = shown.join(QLatin1Char('/'));
        if (metrics.horizontalAdvance(candidate) <= room)
            return candidate;
    }
    return first + QStringLiteral("/.../") + name;
}

} // namespace

void BatchEdit::setCaption()
{
    const QString head = text(text::kEditor) + QStringLiteral(": ");
    const int room = std::max(0, width() - 170);
    setWindowTitle(head + shortenedPath(document.name(), fontMetrics(), room));
}

void BatchEdit::showColumnAndRow()
{
    panels[PlacePanel]->setText(QStringLiteral("%1:%2").arg(edit->caretLine()).arg(edit->caretColumn()));
}

void BatchEdit::setFileType(Mode m)
{
    document.setMode(m);
    commands->popup()->hide();
    scripts->popup()->hide();
    hint->hide();
    if (m == Mode::Batch) {
        readCommandList();
    } else {
        commandLists.insert.clear();
        commandLists.display.clear();
        commandModel->clear();
    }
    highlighter->setMode(m);
    action("BatchHelpItem")->setEnabled(m == Mode::Batch);
    action("ReloadItem")->setEnabled(m == Mode::Menu);
    // A procedure file does not run from here; the command stays at hand to
    // say so rather than lie dead.
    action("ExecuteScriptButton")
        ->setEnabled((scriptLanguage() && link.available()) || m == Mode::Batch);
}

// A script file opened from the command line is shown as plain text, and
// still runs as the script its extension names.
std::optional<bool> BatchEdit::scriptLanguage() const
{
    if (mode() == Mode::VBScript || mode() == Mode::JScript)
        return mode() == Mode::VBScript;
    if (mode() != Mode::Text)
        return std::nullopt;
    if (const FileKind *k = kindOf(document.name());
        k && (k->dialogMode == Mode::VBScript || k->dialogMode == Mode::JScript))
        return k->dialogMode == Mode::VBScript;
    return std::nullopt;
}

int BatchEdit::showBox(const QString &caption, const QString &message, int icon, int buttons)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, message,
                    static_cast<QMessageBox::StandardButtons>(buttons), this);
    if (QAbstractButton *b = box.button(QMessageBox::Ok))
        b->setText(text(text::kOk));
    if (QAbstractButton *b = box.button(QMessageBox::Cancel))
        b->setText(text(text::kCancel));
    if (QAbstractButton *b = box.button(QMessageBox::Yes))
        b->setText(text(text::kYes));
    if (QAbstractButton *b = box.button(QMessageBox::No))
        b->setText(text(text::kNo));
    return box.exec();
}

bool BatchEdit::askDiscard(bool closing)
{
    if (!edit->document()->isModified())
        return true;
    const QString question =
        closing ? text(text::kFileHasBeenChanged)
                : text(text2::kDiscardChanges)
                      .replace(QStringLiteral("%s"), QFileInfo(document.name()).fileName());
    return showBox(text(text2::kWarning), question, QMessageBox::Question,
                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool BatchEdit::openFile(const QString &path)
{
    if (!askDiscard())
        return false;
    return loadFile(path, Reach::Dialog);
}

bool BatchEdit::openFileByName(const QString &path) { return loadFile(path, Reach::CommandLine); }

bool BatchEdit::loadFile(const QString &path, Reach reach)
{
    // A name that stands for no regular file is refused before anything
    // changes: the document and its text stay as they are.
    if (QString refused; refusedForReading(path, refused)) {
        showBox(QApplication::applicationName(), refused, QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    watch.stop();
    edit->clear();
    QString error;
    const std::optional<QStringList> lines = document.load(path, reach, error);
    setCaption();
    if (!lines) {
        // The name is taken, the text stays cleared; a record file is a
        // procedure file even when it could not be read.
        if (isRecordName(path))
            setFileType(Mode::Batch);
        showBox(QApplication::applicationName(), error, QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    setFileType(document.mode());
    edit->setPlainText(lines->join(QLatin1Char('\n')));
    edit->document()->setModified(false);
    edit->setReadOnly(document.readOnly());
    panels[ReadOnlyPanel]->setText(document.readOnly() ? QStringLiteral("(r)") : QString());
    startWatch();
    panels[ModifiedPanel]->clear();
    edit->setEnabled(true);
    edit->setFocus();
    if (reach == Reach::Dialog)
        showColumnAndRow();
    return true;
}

void BatchEdit::startWatch()
{
    if (!closing)
        watch.start();
}

void BatchEdit::newFile(Mode m)
{
    if (!askDiscard())
        return;
    watch.stop();
    document.startNew(m);
    edit->clear();
    edit->document()->setModified(false);
    // A new file is always writable, whatever the file before was.
    edit->setReadOnly(false);
    panels[ReadOnlyPanel]->clear();
    panels[ModifiedPanel]->clear();
    setFileType(m);
    setCaption();
    edit->setEnabled(true);
    edit->setFocus();
    if (m == Mode::Batch || m == Mode::Menu)
        showColumnAndRow();
}

bool BatchEdit::saveFile(const QString &name)
{
    // A name with a wildcard is a pattern of the file dialog, never a file.
    if (const QString file = QFileInfo(name).fileName();
        file.contains(QLatin1Char('*')) || file.contains(QLatin1Char('?'))) {
        showBox(QApplication::applicationName(),
                name + QStringLiteral(": a file name may not hold * or ?"), QMessageBox::Critical,
                QMessageBox::Ok);
        return false;
    }
    const QString all = edit->toPlainText();
    const QStringList lines = all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n'));
    if (isRecordName(name)) {
        if (const int longLine = firstLongLine(lines); longLine >= 0) {
            // A record holds 126 characters: the operator decides before
            // anything is cut, and a refusal keeps the text as it stands.
            QTextCursor at(edit->document()->findBlockByNumber(longLine));
            at.movePosition(QTextCursor::EndOfBlock);
            edit->setTextCursor(at);
            const QString warning = text(text2::kLongLine)
                                        .replace(QStringLiteral("%s"), QString::number(longLine + 1));
            if (showBox(text(text2::kWarning), warning, QMessageBox::Warning,
                        QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                return false;
        }
    }
    QString error;
    if (!document.save(name, lines, error)) {
        showBox(QApplication::applicationName(), error, QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    setCaption();
    watch.stop();
    panels[ModifiedPanel]->clear();
    edit->document()->setModified(false);
    return true;
}

void BatchEdit::save()
{
    if (document.unnamed() || edit->isReadOnly())
        saveAs();
    else
        saveFile(document.name());
}

void BatchEdit::saveAs()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = dialogFilters();
    dialog.setNameFilters(filters);
    dialog.setDirectory(document.directory().isEmpty() ? QString::fromStdString(base::configDir())
                                                       : document.directory());
    if (const int index = filterIndexOf(document.name()); index >= 0)
        dialog.selectNameFilter(filters[index]);
    if (!QFileInfo(document.name()).suffix().isEmpty())
        dialog.selectFile(QFileInfo(document.name()).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveFile(nameToSave(dialog.selectedFiles().first(),
                        int(filters.indexOf(dialog.selectedNameFilter()))));
}

void BatchEdit::textChanged()
{
    panels[ModifiedPanel]->setText(edit->document()->isModified() ? QStringLiteral("*")
                                                                  : QString());
    if (mode() == Mode::Batch || mode() == Mode::Menu)
        evaluateCompletion();
}

void BatchEdit::checkFileChanged()
{
    if (closing)
        return;
    const std::optional<QDateTime> now = document.changedOnDisk();
    if (!now)
        return;
    watch.stop();
    // The file was changed by another program: say so, and offer to load it
    // again so that a later save does not overwrite that change unseen.
    const QString file = document.name();
    const QString message = text(text2::kFileWasChanged) + QStringLiteral(" (") +
                            QFileInfo(file).fileName() + QStringLiteral(": ") +
                            QLocale().toString(*now, QLocale::ShortFormat) + QStringLiteral(")") +
                            QStringLiteral("\n\n") + stripFirstAmpersand(text(text::kLoad)) +
                            QStringLiteral("?");
    // Loading it again replaces the text on screen: edits not saved are lost.
    const bool edited = edit->document()->isModified();
    if (showBox(text(text2::kWarning),
                edited ? message + QStringLiteral("\n") + text(text2::kUnsavedLost) : message,
                edited ? QMessageBox::Warning : QMessageBox::Question,
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        const Mode kept = mode();
        if (loadFile(file, Reach::CommandLine) && mode() != kept && !isRecordName(file))
            setFileType(kept);
    } else {
        document.keepTime(*now);
    }
}

bool BatchEdit::searchText(const QString &what, QTextDocument::FindFlags flags)
{
    const QTextCursor found = edit->document()->find(what, edit->textCursor(), flags);
    if (!found.isNull()) {
        edit->setTextCursor(found);
        panels[MessagePanel]->clear();
        showColumnAndRow();
        return true;
    }
    notFound(flags & QTextDocument::FindBackward);
    return false;
}

void BatchEdit::notFound(bool backwards)
{
    QApplication::beep();
    panels[MessagePanel]->setText(text(text2::kTextNotFound));
    statusLineTimer.start();
    QTextCursor c = edit->textCursor();
    c.setPosition(backwards ? c.selectionStart() : c.selectionEnd());
    edit->setTextCursor(c);
    showColumnAndRow();
}

void BatchEdit::replaceText(const SearchRequest &request)
{
    if (request.text.isEmpty() || edit->isReadOnly())
        return;
    const QTextDocument::FindFlags flags = request.flags();
    const bool backwards = flags & QTextDocument::FindBackward;
    QTextCursor from = edit->textCursor();
    bool any = false;
    bool askEach = true;
    for (;;) {
        QTextCursor hit = edit->document()->find(request.text, from, flags);
        if (hit.isNull())
            break;
        any = true;
        edit->setTextCursor(hit);
        int answer = QMessageBox::Yes;
        if (askEach) {
            QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                            text(text2::kReplaceQuestion),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                QMessageBox::YesToAll,
                            this);
            box.setObjectName(QStringLiteral("ReplaceQuestion"));
            box.button(QMessageBox::Yes)->setText(text(text::kYes));
            box.button(QMessageBox::No)->setText(text(text::kNo));
            box.button(QMessageBox::Cancel)->setText(text(text::kCancel));
            answer = box.exec();
        }
        if (answer == QMessageBox::Cancel)
            break;
        if (answer == QMessageBox::YesToAll)
            askEach = false;
        if (answer == QMessageBox::No) {
            from = hit;
            from.setPosition(backwards ? hit.selectionStart() : hit.selectionEnd());
            continue;
        }
        const int start = hit.selectionStart();
        hit.insertText(request.replacement);
        from = hit;
        from.setPosition(backwards ? start : start + int(request.replacement.size()));
        edit->setTextCursor(from);
    }
    if (!any)
        notFound(backwards);
    showColumnAndRow();
}

void BatchEdit::reloadMenus()
{
    // Without a main program running there is nothing to reload.
    reloadMainProgramMenus();
}

void BatchEdit::runScript()
{
    if (mode() == Mode::Batch) {
        showBox(text(text2::kWarning), text(text2::kProcedureNotRun), QMessageBox::Warning,
                QMessageBox::Ok);
        return;
    }
    const std::optional<bool> vbscript = scriptLanguage();
    if (!vbscript)
        return;
    const QString script = edit->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
    if (!link.runScript(*vbscript, script))
        showBox(text(text2::kWarning), text(text2::kNoMainProgram), QMessageBox::Warning,
                QMessageBox::Ok);
}

void BatchEdit::print()
{
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        printToPdf();
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    if (edit->textCursor().hasSelection())
        dialog.setOption(QAbstractPrintDialog::PrintSelection);
    if (dialog.exec() == QDialog::Accepted)
        printTo(printer);
}

// Without a printer the text can be kept as a PDF file, as the main
// program's prints can.
void BatchEdit::printToPdf()
{
    const QString print = stripFirstAmpersand(text(text::kPrint));
    if (showBox(print, print + QStringLiteral(": ") + text(text2::kNoPrinterPdf),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const QFileInfo source(document.name());
    QFileDialog dialog(this, print + QStringLiteral(" (PDF)"),
                       document.name().isEmpty() ? QString::fromStdString(base::configDir())
                                                 : source.absolutePath());
    dialog.setObjectName(QStringLiteral("PdfFile"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog.selectFile((document.name().isEmpty() ? QStringLiteral("noname")
                                                 : source.completeBaseName()) +
                      QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    // Only over a regular file (a FIFO would hold the printout until a
    // reader came, a folder cannot take it) that may be written.
    std::string why;
    const std::optional<base::SaveTarget> target =
        base::saveTarget(QFile::encodeName(file).toStdString(), why);
    if (!target) {
        showBox(print,
                text(proc::kErrorWriting).trimmed() + QLatin1Char(' ') +
                    QFile::decodeName(why.c_str()),
                QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QFile::decodeName(target->path.c_str()));
    printTo(printer);
    const bool written = QFileInfo(file).size() > 0;
    showBox(print,
            written ? text(text2::kWrittenTo).replace(QStringLiteral("%s"), file)
                    : text(proc::kErrorWriting).trimmed() + QLatin1Char(' ') + file,
            written ? QMessageBox::Information : QMessageBox::Warning, QMessageBox::Ok);
}

void BatchEdit::printTo(QPrinter &printer)
{
    // The selection, or the whole text.
    const QTextCursor selection = edit->textCursor();
    const int from = selection.hasSelection() ? selection.selectionStart() : 0;
    const int to = selection.hasSelection() ? selection.selectionEnd()
                                            : edit->document()->characterCount() - 1;
    printText(printer, *edit->document(), from, to, document.name(), edit->font());
}

void BatchEdit::showHelp(bool quietWhenMissing)
{
    const bool german = QString::fromStdString(texts.moduleName())
                            .compare(QLatin1String("QUMALANGDEUTSCH32.DLL"), Qt::CaseInsensitive) ==
                        0;
    const QString name = german ? QStringLiteral("winQUMA32deutsch")
                                : QStringLiteral("winQUMA32english");
    const QString programDir = QString::fromStdString(base::programDir());
    const QString file = programDir + name + QStringLiteral(".chm");
    // The topic is the page of its name: unpacked beside the help file (a
    // folder of the file's name), else inside the help file itself.
    const QString page = kHelpTopic + QStringLiteral(".htm");
    const QString unpacked = programDir + name + QLatin1Char('/') + page;
    if (QFileInfo::exists(unpacked)) {
        openUrl(QUrl::fromLocalFile(unpacked));
        return;
    }
    if (QFileInfo::exists(file)) {
        QUrl url = QUrl::fromLocalFile(file);
        url.setFragment(page);
        openUrl(url);
        return;
    }
    if (!quietWhenMissing)
        showBox(text(text2::kWarning), text(proc::kFileNotFound).trimmed() + QLatin1Char(' ') + file,
                QMessageBox::Warning, QMessageBox::Ok);
}

void BatchEdit::showAbout()
{
    QDialog about(this);
    about.setObjectName(QStringLiteral("InfoForm"));
    about.setWindowTitle(text(text2::kInfoAbout) + QStringLiteral(" winQUMAEdit"));
    auto *layout = new QVBoxLayout(&about);
    auto *title = new QLabel(QStringLiteral("winQUMA Editor"));
    title->setObjectName(QStringLiteral("DescriptionText"));
    QFont big = title->font();
    big.setPixelSize(18);
    title->setFont(big);
    layout->addWidget(title);
    auto *version = new QLabel(text(text::kVersion) + QStringLiteral(": ") +
                               QString::fromLatin1(kVersion));
    version->setObjectName(QStringLiteral("VersionText"));
    layout->addWidget(version);
    auto *system = new QLabel(QLatin1Char(' ') + QSysInfo::prettyProductName());
    system->setObjectName(QStringLiteral("WindowsText"));
    layout->addWidget(system);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(text(text::kOk));
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

void BatchEdit::showContextMenu(const QPoint &at)
{
    const bool selected = edit->textCursor().hasSelection();
    action("CopyMenu")->setEnabled(selected);
    action("CutMenu")->setEnabled(selected && !edit->isReadOnly());
    action("PasteMenu")->setEnabled(!edit->isReadOnly() &&
                                    !QGuiApplication::clipboard()->text().isEmpty());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PopupMenu"));
    menu.addActions({action("CutMenu"), action("CopyMenu"), action("PasteMenu")});
    menu.exec(edit->mapToGlobal(at));
}

bool BatchEdit::handleKey(QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool script = mode() == Mode::VBScript || mode() == Mode::JScript;
    if (key->key() == Qt::Key_S && mods == Qt::ControlModifier) {
        save();
        return true;
    }
    if (key->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        if (findDialog && findDialog->isVisible()) {
            lastSearch = findDialog->request();
            searchText(lastSearch.text, lastSearch.flags());
        } else {
            action("SearchItem")->trigger();
        }
        return true;
    }
    if (key->key() == Qt::Key_Space && mods == Qt::ControlModifier) {
        if (script)
            openScriptCompletion();
        else if (mode() == Mode::Batch) {
            const QString word =
                edit->textCursor().block().text().trimmed().section(QLatin1Char(' '), 0, 0);
            commands->setCompletionPrefix(word);
            QRect r = edit->cursorRect();
            r.setWidth(300);
            commands->complete(r);
        }
        return true;
    }
    if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        showHelp(false);
        return true;
    }
    if (script && key->text() == QLatin1String(".") && !edit->isReadOnly()) {
        edit->textCursor().insertText(QStringLiteral("."));
        openScriptCompletion();
        return true;
    }
    return false;
}

bool BatchEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            showHelp(true);
        } else if (event->type() == QEvent::MouseButtonPress) {
            commands->popup()->hide();
            hint->hide();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            showColumnAndRow();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void BatchEdit::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    setCaption();
}

void BatchEdit::placeOnScreen()
{
    QRect wanted(readIntSetting("EditX", 0), readIntSetting("EditY", 0),
                 readIntSetting("EditDX", 400), readIntSetting("EditDY", 460));
    wanted.setSize(wanted.size().expandedTo(minimumSize()));
    const int n = countRunningInstances ? countRunningInstances() : 1;
    if (n > 1)
        wanted.translate(-(n - 1) * 10, (n - 1) * 10);
    resize(wanted.size());
    // A kept place off the screen (another monitor, a smaller screen) is
    // brought back onto it.
    ui::moveOnScreen(this, wanted.topLeft());
}

void BatchEdit::prepare(const QString &commandLineFile)
{
    placeOnScreen();
    document.clear();
    edit->clear();
    edit->setEnabled(false);
    if (!commandLineFile.isEmpty())
        openFileByName(commandLineFile);
    showColumnAndRow();
}

void BatchEdit::closeEvent(QCloseEvent *event)
{
    if (!askDiscard(true)) {
        event->ignore();
        return;
    }
    closing = true;
    watch.stop();
    commands->popup()->hide();
    scripts->popup()->hide();
    hint->hide();
    if (findDialog)
        findDialog->close();
    if (replaceDialog)
        replaceDialog->close();
    texts.unload();
    if ((countRunningInstances ? countRunningInstances() : 1) == 1) {
        const QRect g = geometry();
        writeIntSetting("EditX", pos().x());
        writeIntSetting("EditY", pos().y());
        writeIntSetting("EditDX", g.width());
        writeIntSetting("EditDY", g.height());
    }
    link.close();
    event->accept();
}

} // namespace editor
