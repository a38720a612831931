#include "programs/editor/batchedit.h"

#include "programs/editor/codeedit.h"
#include "programs/editor/filestore.h"
#include "programs/editor/recordfile.h"
#include "programs/editor/textfile.h"

#include "base/cp1252.h"
#include "base/paths.h"
#include "platform/process.h"
#include "platform/ui.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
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
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace editor {

namespace {

const QString kColumn = QStringLiteral("\\column{}");
// The help topic of the procedure commands, shown by F1, a double click in
// the text and Batch Help.
const QString kHelpTopic = QStringLiteral("BatchCommands2");
constexpr int kDisplayRole = Qt::UserRole + 1;

// The default extension of each filter of the open and save-as dialogs.
const char *const kFilterExtensions[] = {".KDB", ".INF", ".DEF", ".GTB",
                                         ".SPC", ".TXT", ".VBS", ".JS"};

bool isRecordName(const QString &name)
{
    const QString upper = name.toUpper();
    return upper.endsWith(QLatin1String(".KDB")) || upper.endsWith(QLatin1String(".INF"));
}

QString upperSuffix(const QString &name)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot).toUpper();
}

// Draws a completion entry's "\column{}" columns: the first (or, with a kind
// column in front, the second) bold, the others italic, each column at the
// width its hint gives.
class ColumnDelegate : public QStyledItemDelegate {
public:
    ColumnDelegate(QObject *parent, int boldColumn) : QStyledItemDelegate(parent), bold(boldColumn)
    {
    }
    QStringList hints;

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QStringList columns = index.data(kDisplayRole).toString().split(kColumn);
        int x = option.rect.left() + 4;
        p->save();
        p->setPen(option.state & QStyle::State_Selected
                      ? option.palette.color(QPalette::HighlightedText)
                      : option.palette.color(QPalette::Text));
        for (int c = 0; c < columns.size(); ++c) {
            QFont f = option.font;
            if (c == bold)
                f.setBold(true);
            else if (c > bold)
                f.setItalic(true);
            p->setFont(f);
            const QString textOf = columns[c].trimmed();
            const QFontMetrics m(f);
            const int width = c < hints.size()
                                  ? m.horizontalAdvance(hints[c]) + 8
                                  : m.horizontalAdvance(textOf) + 8;
            p->drawText(QRect(x, option.rect.top(), option.rect.right() - x, option.rect.height()),
                        Qt::AlignVCenter | Qt::AlignLeft, textOf);
            x += width;
        }
        p->restore();
    }

private:
    int bold;
};

void fillModel(QStandardItemModel *model, const QStringList &insert, const QStringList &display)
{
    model->clear();
    for (int i = 0; i < insert.size(); ++i) {
        auto *item = new QStandardItem(insert[i]);
        item->setData(i < display.size() ? display[i] : insert[i], kDisplayRole);
        model->appendRow(item);
    }
}

} // namespace

BatchEdit::BatchEdit(QWidget *parent)
    : QMainWindow(parent), edit(new CodeEdit), highlighter(new Highlighter(edit->document())),
      commands(new QCompleter(this)), commandModel(new QStandardItemModel(this)),
      scripts(new QCompleter(this)), scriptModel(new QStandardItemModel(this)), hint(new QLabel)
{
    setObjectName(QStringLiteral("BatchEdit"));
    setWindowTitle(QStringLiteral("Editor"));
    setMinimumSize(380, 460);
    countRunningInstances = [] { return int(platform::findProcesses("winQUMAEdit").size()); };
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

    for (int i = 0; i < 4; ++i) {
        panels[i] = new QLabel;
        panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels[i]->setFont(normal);
        panels[i]->setFrameShape(QFrame::StyledPanel);
        panels[i]->setFrameShadow(QFrame::Sunken);
        if (i < 3) {
            panels[i]->setAlignment(Qt::AlignCenter);
            panels[i]->setFixedWidth(i == 1 ? 80 : 50);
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
    connect(&statusLineTimer, &QTimer::timeout, this, [this] { panels[3]->clear(); });

    // The command popup of procedure files and the script member popup.
    commands->setModel(commandModel);
    commands->setWidget(edit);
    commands->setCaseSensitivity(Qt::CaseInsensitive);
    commands->setCompletionMode(QCompleter::PopupCompletion);
    commands->setMaxVisibleItems(12);
    commands->popup()->setObjectName(QStringLiteral("CompletionProposal"));
    commands->popup()->setItemDelegate(new ColumnDelegate(commands->popup(), 0));
    connect(commands, qOverload<const QString &>(&QCompleter::activated), this,
            &BatchEdit::takeCommand);
    scripts->setModel(scriptModel);
    scripts->setWidget(edit);
    scripts->setCaseSensitivity(Qt::CaseInsensitive);
    scripts->setCompletionMode(QCompleter::PopupCompletion);
    scripts->setMaxVisibleItems(12);
    scripts->popup()->setObjectName(QStringLiteral("ScriptCompletionProposal"));
    auto *scriptDelegate = new ColumnDelegate(scripts->popup(), 1);
    scriptDelegate->hints = {QStringLiteral("PROCEDURE"), QStringLiteral("CONSTRUCTOR"),
                             QStringLiteral("CONSTRUCTORCONSTRUCTORCONSTRUCTOR")};
    scripts->popup()->setItemDelegate(scriptDelegate);
    scripts->popup()->setMinimumWidth(360);
    connect(scripts, qOverload<const QString &>(&QCompleter::activated), this,
            &BatchEdit::takeScriptMember);

    // The parameter hint: the command's parameters with the current one marked.
    hint->setParent(this, Qt::ToolTip);
    hint->setObjectName(QStringLiteral("ParamCompletionProposal"));
    hint->setFont(normal);
    hint->setAutoFillBackground(true);
    hint->setPalette(QToolTip::palette());
    hint->setMargin(3);
    hint->setFrameShape(QFrame::Box);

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
        if (fileMode == Mode::VBScript || fileMode == Mode::JScript)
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

QString BatchEdit::text(int n, const char *fallback) const
{
    return texts.text(n, QString::fromUtf8(fallback));
}

QString BatchEdit::text2(int n, const char *fallback) const
{
    return texts.text2(n, QString::fromUtf8(fallback));
}

void BatchEdit::createActions()
{
    auto make = [this](const char *name, const char *caption) {
        auto *a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QAction *open = make("FileOpen1", "Ö&ffnen...");
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    connect(open, &QAction::triggered, this, [this] {
        if (!askDiscard())
            return;
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("OpenDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(dialogFilters());
        dialog.setDirectory(directory.isEmpty() ? QString::fromStdString(base::configDir())
                                                : directory);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            loadFile(dialog.selectedFiles().first(), true);
    });

    QAction *batch = make("BatchItem", "Batch");
    QAction *menu = make("MenuItem", "Menudefinition");
    QAction *textItem = make("TextItem", "Textfile");
    QAction *vbs = make("VBScriptItem", "VBScript");
    QAction *js = make("JScriptItem", "JScript");
    connect(batch, &QAction::triggered, this, [this] { newFile(Mode::Batch); });
    connect(menu, &QAction::triggered, this, [this] { newFile(Mode::Menu); });
    connect(textItem, &QAction::triggered, this, [this] { newFile(Mode::Text); });
    connect(vbs, &QAction::triggered, this, [this] { newFile(Mode::VBScript); });
    connect(js, &QAction::triggered, this, [this] { newFile(Mode::JScript); });

    QAction *saveAsAction = make("FileSaveAs1", "Speichern &unter...");
    saveAsAction->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(saveAsAction, &QAction::triggered, this, &BatchEdit::saveAs);
    QAction *printAction = make("FilePrintSetup", "Drucken");
    connect(printAction, &QAction::triggered, this, &BatchEdit::print);
    QAction *exitAction = make("FileExit1", "&Beenden");
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QAction *search = make("SearchItem", "Suchen...");
    search->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(search, &QAction::triggered, this, [this] {
        if (!findDialog) {
            findDialog = new FindDialog(false, this);
            connect(findDialog, &FindDialog::findNext, this, [this] {
                lastSearch = findDialog->request();
                searchText(lastSearch.text, lastSearch.flags());
            });
        }
        findDialog->setCaptions(stripFirstAmpersand(text(173, "Suchen")),
                                stripFirstAmpersand(text(173, "Suchen")), {},
                                stripFirstAmpersand(text(19, "Abbrechen")));
        if (!lastSearch.text.isEmpty())
            findDialog->setText(lastSearch.text);
        findDialog->show();
        findDialog->raise();
        findDialog->activateWindow();
    });
    QAction *replace = make("ReplaceItem", "Ersetzen");
    connect(replace, &QAction::triggered, this, [this] {
        if (!replaceDialog) {
            replaceDialog = new FindDialog(true, this);
            connect(replaceDialog, &FindDialog::findNext, this, [this] {
                lastSearch = replaceDialog->request();
                searchText(lastSearch.text, lastSearch.flags());
            });
            connect(replaceDialog, &FindDialog::replaceAll, this, [this] {
                lastSearch = replaceDialog->request();
                replaceText(lastSearch);
            });
        }
        QString title = text2(134, "Ersetzen");
        title.remove(title.indexOf(QLatin1Char('?')), title.contains(QLatin1Char('?')) ? 1 : 0);
        replaceDialog->setCaptions(title, stripFirstAmpersand(text(173, "Suchen")), title,
                                   stripFirstAmpersand(text(19, "Abbrechen")));
        replaceDialog->show();
        replaceDialog->raise();
        replaceDialog->activateWindow();
    });

    QAction *reload = make("ReloadItem", "Reload");
    reload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(reload, &QAction::triggered, this, &BatchEdit::reloadMenus);
    QAction *batchHelp = make("BatchHelpItem", "Batch Help");
    connect(batchHelp, &QAction::triggered, this, [this] { showHelp(false); });
    QAction *about = make("AboutItem", "Über");
    connect(about, &QAction::triggered, this, &BatchEdit::showAbout);

    QAction *undo = make("EditUndo1", "&Rückgängig");
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    undo->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    connect(undo, &QAction::triggered, edit, &QPlainTextEdit::undo);
    QAction *redo = make("RedoItem", "Redo");
    redo->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    connect(redo, &QAction::triggered, edit, &QPlainTextEdit::redo);
    QAction *run = make("ExecuteScriptButton", "Run script");
    run->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(run, &QAction::triggered, this, &BatchEdit::runScript);

    QAction *cut = make("CutMenu", "Cut");
    connect(cut, &QAction::triggered, edit, &QPlainTextEdit::cut);
    QAction *copy = make("CopyMenu", "Copy");
    connect(copy, &QAction::triggered, edit, &QPlainTextEdit::copy);
    QAction *paste = make("PasteMenu", "Paste");
    connect(paste, &QAction::triggered, edit, &QPlainTextEdit::paste);

    QFont barFont = font();
    barFont.setBold(false);
    barFont.setPixelSize(11);
    menuBar()->setFont(barFont);
    fileMenu = menuBar()->addMenu(QStringLiteral("&Datei"));
    fileMenu->addAction(open);
    newMenu = fileMenu->addMenu(QStringLiteral("&New"));
    newMenu->setObjectName(QStringLiteral("NewItem"));
    newMenu->addActions({batch, menu, textItem, vbs, js});
    fileMenu->addAction(saveAsAction);
    fileMenu->addAction(printAction);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAction);
    searchMenu = menuBar()->addMenu(QStringLiteral("&Suchen"));
    searchMenu->addActions({search, replace});
    menuMenu = menuBar()->addMenu(QStringLiteral("&Verschiedenes"));
    menuMenu->addAction(reload);
    helpMenu = menuBar()->addMenu(QStringLiteral("&?"));
    helpMenu->addActions({batchHelp, about});
    for (QMenu *m : {fileMenu, newMenu, searchMenu, menuMenu, helpMenu})
        m->setFont(barFont);

    QToolBar *bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    bar->addActions({open, saveAsAction});
    bar->addSeparator();
    bar->addActions({search, undo, redo});
    bar->addSeparator();
    bar->addAction(reload);
    bar->addSeparator();
    bar->addAction(run);
    addAction(undo);

    undo->setEnabled(false);
    redo->setEnabled(false);
    reload->setEnabled(false);
    run->setEnabled(false);
}

void BatchEdit::loadLanguageStrings()
{
    texts.load();
    if (!texts.loaded())
        return;
    auto set = [this](const char *name, const QString &caption) {
        if (QAction *a = action(QString::fromLatin1(name))) {
            a->setText(caption);
            a->setToolTip(stripFirstAmpersand(caption));
        }
    };
    fileMenu->setTitle(text2(15, "&File"));
    set("FileOpen1", text(106, "&Load"));
    newMenu->setTitle(text(21, "&New"));
    set("BatchItem", text(140, "Batch"));
    set("MenuItem", text(142, "Menudefinition"));
    set("TextItem", text(144, "Textfile"));
    set("FileSaveAs1", text(108, "&Save"));
    set("FilePrintSetup", text(105, "&Print"));
    set("FileExit1", text(7, "&Exit"));
    searchMenu->setTitle(text(173, "Search"));
    set("SearchItem", text(173, "Search"));
    QString replace = text2(134, "Replace?");
    if (const qsizetype q = replace.indexOf(QLatin1Char('?')); q >= 0)
        replace.remove(q, 1);
    set("ReplaceItem", replace);
    menuMenu->setTitle(text(142, "Menudefinition"));
    set("ReloadItem", text2(36, "Reload menus"));
    set("BatchHelpItem", text(140, "Batch") + QLatin1Char(' ') + text(219, "Help"));
    set("AboutItem", text2(17, "Info about"));
    set("EditUndo1", text2(53, "Undo"));
    set("ExecuteScriptButton", text2(137, "Run script"));
    set("CutMenu", text2(155, "Cut"));
    set("CopyMenu", text2(156, "Copy"));
    set("PasteMenu", text2(157, "Paste"));
    action("BatchHelpItem")->setEnabled(false);
    setCaption();
}

QStringList BatchEdit::dialogFilters() const
{
    return {text(140, "Batch") + QStringLiteral(" (*.kdb *.KDB)"),
            text(141, "Temp-File") + QStringLiteral(" (*.inf *.INF)"),
            text(142, "Menudefinition") + QStringLiteral(" (*.def *.DEF)"),
            text(143, "Gaintable") + QStringLiteral(" (*.gtb *.GTB)"),
            text(29, "Spectrum") + QStringLiteral(" (*.spc *.SPC)"),
            text(144, "Textfile") + QStringLiteral(" (*.txt *.var *.dat *.TXT *.VAR *.DAT)"),
            QStringLiteral("VBScript (*.vbs *.VBS)"),
            QStringLiteral("JScript (*.js *.JS)")};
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
    const QString head = text(110, "Editor") + QStringLiteral(": ");
    const int room = std::max(0, width() - 170);
    setWindowTitle(head + shortenedPath(currentFile, fontMetrics(), room));
}

void BatchEdit::showColumnAndRow()
{
    panels[1]->setText(QStringLiteral("%1:%2").arg(edit->caretLine()).arg(edit->caretColumn()));
}

void BatchEdit::setFileType(Mode m)
{
    fileMode = m;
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
    action("ExecuteScriptButton")
        ->setEnabled((m == Mode::VBScript || m == Mode::JScript) && link.available());
}

void BatchEdit::readCommandList()
{
    const QString path = QString::fromStdString(base::configDir()) + QStringLiteral("Cmdlist.txt");
    if (editor::readCommandList(path, commandLists)) {
        highlighter->setKeywords(commandLists.keywords);
        fillModel(commandModel, commandLists.insert, commandLists.display);
        if (auto *d = dynamic_cast<ColumnDelegate *>(commands->popup()->itemDelegate()))
            d->hints = {commandLists.widthHint};
    } else {
        // The lists keep what they had; the popup shows the commands it knew.
        fillModel(commandModel, commandLists.insert, commandLists.display);
    }
}

int BatchEdit::showBox(const QString &caption, const QString &message, int icon, int buttons)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, message,
                    static_cast<QMessageBox::StandardButtons>(buttons), this);
    if (QAbstractButton *b = box.button(QMessageBox::Ok))
        b->setText(text(20, "&Ok"));
    if (QAbstractButton *b = box.button(QMessageBox::Cancel))
        b->setText(text(19, "&Cancel"));
    if (QAbstractButton *b = box.button(QMessageBox::Yes))
        b->setText(text(135, "&Yes"));
    if (QAbstractButton *b = box.button(QMessageBox::No))
        b->setText(text(136, "&No"));
    return box.exec();
}

bool BatchEdit::askDiscard()
{
    if (!edit->document()->isModified())
        return true;
    return showBox(text2(9, "Warning"), text(146, "File has been changed! Exit anyway?"),
                   QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool BatchEdit::openFile(const QString &path)
{
    if (!askDiscard())
        return false;
    return loadFile(path, true);
}

bool BatchEdit::openFileByName(const QString &path) { return loadFile(path, false); }

bool BatchEdit::loadFile(const QString &path, bool fromDialog)
{
    watch.stop();
    edit->clear();
    currentFile = QFileInfo(path).absoluteFilePath();
    directory = QFileInfo(currentFile).absolutePath();
    setCaption();
    QString error;
    QStringList lines;
    const QString suffix = upperSuffix(currentFile);
    if (isRecordName(currentFile)) {
        setFileType(Mode::Batch);
        const std::optional<QStringList> read = readRecordFile(currentFile, error);
        if (!read) {
            showBox(QApplication::applicationName(), error, QMessageBox::Critical, QMessageBox::Ok);
            return false;
        }
        lines = *read;
    } else {
        const std::optional<QByteArray> bytes = readFile(currentFile, error);
        if (!bytes) {
            showBox(QApplication::applicationName(), error, QMessageBox::Critical, QMessageBox::Ok);
            return false;
        }
        lines = textLines(*bytes);
        Mode m = Mode::Text;
        if (suffix == QLatin1String(".DEF"))
            m = Mode::Menu;
        else if (fromDialog && suffix == QLatin1String(".VBS"))
            m = Mode::VBScript;
        else if (fromDialog && suffix == QLatin1String(".JS"))
            m = Mode::JScript;
        setFileType(m);
    }
    const bool readOnly = isReadOnly(currentFile);
    edit->setPlainText(lines.join(QLatin1Char('\n')));
    edit->document()->setModified(false);
    edit->setReadOnly(readOnly);
    panels[2]->setText(readOnly ? QStringLiteral("(r)") : QString());
    fileTime = modificationTime(currentFile);
    startWatch();
    panels[0]->clear();
    edit->setEnabled(true);
    edit->setFocus();
    if (fromDialog)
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
    static const char *const names[] = {"*.KDB", "*.DEF", "*.TXT", "*.VBS", "*.JS"};
    watch.stop();
    currentFile = QString::fromLatin1(names[int(m)]);
    edit->clear();
    edit->document()->setModified(false);
    // A new file is always writable, whatever the file before was.
    edit->setReadOnly(false);
    panels[2]->clear();
    panels[0]->clear();
    setFileType(m);
    setCaption();
    edit->setEnabled(true);
    edit->setFocus();
    if (m == Mode::Batch || m == Mode::Menu)
        showColumnAndRow();
}

bool BatchEdit::saveFile(const QString &name)
{
    const QString text = edit->toPlainText();
    QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    QString error;
    bool written = false;
    if (isRecordName(name)) {
        const int longLine = firstLongLine(lines);
        if (longLine >= 0) {
            // A record holds 126 characters: the operator decides before
            // anything is cut, and a refusal keeps the text as it stands.
            QTextCursor at(edit->document()->findBlockByNumber(longLine));
            at.movePosition(QTextCursor::EndOfBlock);
            edit->setTextCursor(at);
            if (showBox(text2(9, "Warning"), texts.longLineWarning(longLine + 1),
                        QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) !=
                QMessageBox::Ok)
                return false;
        }
        written = writeRecordFile(name, lines, error);
    } else {
        written = writeFile(name, textBytes(lines), error);
    }
    if (!written) {
        showBox(QApplication::applicationName(), error, QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    currentFile = QFileInfo(name).absoluteFilePath();
    directory = QFileInfo(currentFile).absolutePath();
    setCaption();
    watch.stop();
    panels[0]->clear();
    edit->document()->setModified(false);
    return true;
}

void BatchEdit::save()
{
    if (directory.isEmpty() || currentFile.isEmpty() || currentFile.contains(QLatin1Char('*')) ||
        edit->isReadOnly())
        saveAs();
    else
        saveFile(currentFile);
}

void BatchEdit::saveAs()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = dialogFilters();
    dialog.setNameFilters(filters);
    dialog.setDirectory(directory.isEmpty() ? QString::fromStdString(base::configDir())
                                            : directory);
    const QString suffix = upperSuffix(currentFile);
    for (int i = 0; i < 8; ++i)
        if (suffix == QLatin1String(kFilterExtensions[i]))
            dialog.selectNameFilter(filters[i]);
    if (!suffix.isEmpty())
        dialog.selectFile(QFileInfo(currentFile).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().first();
    if (QFileInfo(name).suffix().isEmpty()) {
        const int index = int(filters.indexOf(dialog.selectedNameFilter()));
        if (index >= 0) {
            if (name.endsWith(QLatin1Char('.')))
                name.chop(1);
            name += QLatin1String(kFilterExtensions[index]);
        }
    }
    saveFile(name);
}

void BatchEdit::textChanged()
{
    panels[0]->setText(edit->document()->isModified() ? QStringLiteral("*") : QString());
    if (fileMode == Mode::Batch || fileMode == Mode::Menu)
        evaluateCompletion();
}

void BatchEdit::checkFileChanged()
{
    if (closing)
        return;
    const std::optional<QDateTime> now = modificationTime(currentFile);
    if (!now || !fileTime || *now == *fileTime)
        return;
    watch.stop();
    // The file was changed by another program: say so, and offer to load it
    // again so that a later save does not overwrite that change unseen.
    const QString message = text2(16, "File was changed!") + QStringLiteral(" (") +
                            QFileInfo(currentFile).fileName() + QStringLiteral(": ") +
                            QLocale().toString(*now, QLocale::ShortFormat) + QStringLiteral(")") +
                            QStringLiteral("\n\n") +
                            stripFirstAmpersand(text(106, "&Load")) + QStringLiteral("?");
    if (showBox(text2(9, "Warning"), message, QMessageBox::Critical,
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        const Mode kept = fileMode;
        if (loadFile(currentFile, false) && fileMode != kept && !isRecordName(currentFile))
            setFileType(kept);
    } else {
        fileTime = now;
    }
}

bool BatchEdit::searchText(const QString &what, QTextDocument::FindFlags flags)
{
    const QTextCursor found = edit->document()->find(what, edit->textCursor(), flags);
    if (!found.isNull()) {
        edit->setTextCursor(found);
        panels[3]->clear();
        showColumnAndRow();
        return true;
    }
    notFound(flags & QTextDocument::FindBackward);
    return false;
}

void BatchEdit::notFound(bool backwards)
{
    QApplication::beep();
    panels[3]->setText(text2(133, "Text not found"));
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
                            text2(134, "Replace?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                QMessageBox::YesToAll,
                            this);
            box.setObjectName(QStringLiteral("ReplaceQuestion"));
            box.button(QMessageBox::Yes)->setText(text(135, "&Yes"));
            box.button(QMessageBox::No)->setText(text(136, "&No"));
            box.button(QMessageBox::Cancel)->setText(text(19, "&Cancel"));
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
    if (fileMode != Mode::VBScript && fileMode != Mode::JScript)
        return;
    const QString script = edit->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
    if (!link.runScript(fileMode == Mode::VBScript, script))
        showBox(text2(9, "Warning"),
                text2(220, "Run script: no main program is running to run the script. Start "
                           "winQUMA32 first."),
                QMessageBox::Warning, QMessageBox::Ok);
}

void BatchEdit::print()
{
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        showBox(text2(9, "Warning"), texts.proc(19, QStringLiteral(" No printer installed")).trimmed(),
                QMessageBox::Warning, QMessageBox::Ok);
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

void BatchEdit::printTo(QPrinter &printer)
{
    // A copy of the text (or the selection) with the highlighter's colours.
    QTextDocument doc;
    doc.setDefaultFont(edit->font());
    QTextCursor out(&doc);
    const QTextCursor selection = edit->textCursor();
    const int from = selection.hasSelection() ? selection.selectionStart() : 0;
    const int to = selection.hasSelection() ? selection.selectionEnd()
                                            : edit->document()->characterCount() - 1;
    // Each line starts with its number in the text, right-aligned in a
    // column as wide as the last number needs.
    const int digits = int(QString::number(edit->document()->blockCount()).size());
    QTextCharFormat numberFormat;
    numberFormat.setForeground(QColor(128, 128, 128));
    for (QTextBlock b = edit->document()->findBlock(from); b.isValid() && b.position() <= to;
         b = b.next()) {
        if (b.position() > from)
            out.insertBlock();
        out.insertText(QString::number(b.blockNumber() + 1).rightJustified(digits) +
                           QStringLiteral("  "),
                       numberFormat);
        const int start = std::max(from, b.position()) - b.position();
        const int end = std::min(to, b.position() + b.length() - 1) - b.position();
        const QString line = b.text();
        QList<QTextLayout::FormatRange> ranges = b.layout()->formats();
        for (int i = start; i < end;) {
            QTextCharFormat f;
            int next = end;
            for (const QTextLayout::FormatRange &r : ranges) {
                if (r.start <= i && i < r.start + r.length) {
                    f = r.format;
                    next = std::min(next, r.start + r.length);
                } else if (r.start > i) {
                    next = std::min(next, r.start);
                }
            }
            out.insertText(line.mid(i, next - i), f);
            i = next;
        }
    }

    printer.setDocName(currentFile);
    printer.setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
    QPainter p(&printer);
    if (!p.isActive())
        return;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double mm = printer.resolution() / 25.4;
    QFont headerFont(QStringLiteral("Liberation Sans"));
    headerFont.setPixelSize(int(13 * printer.resolution() / 96.0));
    const double headerHeight = 15 * mm;
    const QRectF body(0, headerHeight, page.width(), page.height() - headerHeight);
    // Lay the text out in the printer's resolution.
    QFont textFont = edit->font();
    textFont.setPixelSize(int(13 * printer.resolution() / 96.0));
    doc.setDefaultFont(textFont);
    doc.documentLayout()->setPaintDevice(p.device());
    doc.setPageSize(body.size());
    doc.setDocumentMargin(0.5 * mm);
    const int pages = std::max(1, doc.pageCount());
    for (int n = 1; n <= pages; ++n) {
        if (n > 1)
            printer.newPage();
        p.setFont(headerFont);
        p.setPen(Qt::black);
        const QRectF header(2 * mm, 0, page.width() - 4 * mm, headerHeight - 2 * mm);
        p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, currentFile);
        p.drawText(header, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 / %2").arg(n).arg(pages));
        p.save();
        p.translate(body.left(), body.top() - (n - 1) * body.height());
        doc.drawContents(&p, QRectF(0, (n - 1) * body.height(), body.width(), body.height()));
        p.restore();
    }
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
        showBox(text2(9, "Warning"),
                texts.proc(9, QStringLiteral(" File not found:")).trimmed() + QLatin1Char(' ') +
                    file,
                QMessageBox::Warning, QMessageBox::Ok);
}

void BatchEdit::showAbout()
{
    QDialog about(this);
    about.setObjectName(QStringLiteral("InfoForm"));
    about.setWindowTitle(text2(17, "Info about") + QStringLiteral(" winQUMAEdit"));
    auto *layout = new QVBoxLayout(&about);
    auto *title = new QLabel(QStringLiteral("winQUMA Editor"));
    title->setObjectName(QStringLiteral("DescriptionText"));
    QFont big = title->font();
    big.setPixelSize(18);
    title->setFont(big);
    layout->addWidget(title);
    auto *version = new QLabel(text(134, "Version") + QStringLiteral(": ") +
                               QString::fromLatin1(kVersion));
    version->setObjectName(QStringLiteral("VersionText"));
    layout->addWidget(version);
    auto *system = new QLabel(QLatin1Char(' ') + QSysInfo::prettyProductName());
    system->setObjectName(QStringLiteral("WindowsText"));
    layout->addWidget(system);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(text(20, "&Ok"));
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

void BatchEdit::evaluateCompletion()
{
    if (fileMode != Mode::Batch)
        return;
    CaretPlace caret;
    caret.line = edit->textCursor().block().text();
    caret.column = edit->caretColumn();
    caret.lineNumber = edit->caretLine();
    QStringList lines;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    caret.variablesLine = checkForVariablesString(lines);
    const CompletionDecision d = decideCompletion(caret, commandLists.insert, commandLists.display);

    const QString trimmed = caret.line.trimmed();
    const QString word = trimmed.section(QLatin1Char(' '), 0, 0);
    if (d.command == CompletionDecision::Popup::Open) {
        hint->hide();
        commands->setCompletionPrefix(word);
        if (commands->completionCount() > 0) {
            QRect r = edit->cursorRect();
            r.setWidth(std::max(300, commands->popup()->sizeHintForColumn(0) + 40));
            commands->complete(r);
            commands->popup()->setCurrentIndex(commands->completionModel()->index(0, 0));
        } else {
            commands->popup()->hide();
        }
    } else if (d.command == CompletionDecision::Popup::Close) {
        commands->popup()->hide();
    }

    if (d.showParameters) {
        const QStringList words = d.parameters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList shown;
        for (int i = 0; i < words.size(); ++i)
            shown << (i == d.currentParameter ? QStringLiteral("<b>%1</b>").arg(words[i].toHtmlEscaped())
                                              : words[i].toHtmlEscaped());
        hint->setProperty("currentParameter", d.currentParameter);
        hint->setText(shown.join(QLatin1Char(' ')));
        hint->adjustSize();
        hint->move(edit->viewport()->mapToGlobal(edit->cursorRect().bottomLeft() + QPoint(0, 4)));
        hint->show();
    } else {
        hint->hide();
    }
}

void BatchEdit::takeCommand(const QString &insert)
{
    QTextCursor c = edit->textCursor();
    c.movePosition(QTextCursor::StartOfBlock);
    const QString line = c.block().text();
    qsizetype lead = 0;
    while (lead < line.size() && line[lead].unicode() <= ' ')
        ++lead;
    qsizetype end = line.indexOf(QLatin1Char(' '), lead);
    if (end < 0)
        end = line.size();
    c.setPosition(c.block().position() + int(lead));
    c.setPosition(c.block().position() + int(end), QTextCursor::KeepAnchor);
    c.insertText(insert);
    edit->setTextCursor(c);
}

void BatchEdit::openScriptCompletion()
{
    const std::optional<QString> name = scriptObjectName(edit->textCursor().block().text());
    scriptModel->clear();
    if (!name || !link.available())
        return;
    // Keys typed while the answer is awaited may ask for another object; only
    // the newest request fills the popup.
    const uint64_t request = ++scriptRequests;
    const std::optional<MemberLists> members = link.requestMembers(
        *name, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
    if (!members || request != scriptRequests)
        return;
    fillModel(scriptModel, members->insert, members->display);
    // The popup is wide enough for the longest name and parameter text.
    QString longestInsert, longestParameter;
    for (const QString &s : members->insert)
        if (s.size() > longestInsert.size())
            longestInsert = s;
    for (const QString &d : members->display) {
        const QString parameter = objectPropertyParameter(d);
        if (parameter.size() > longestParameter.size())
            longestParameter = parameter;
    }
    if (auto *d = dynamic_cast<ColumnDelegate *>(scripts->popup()->itemDelegate()))
        d->hints = {QStringLiteral("procedure"), longestInsert + QLatin1Char(' ')};
    const QFontMetrics m(scripts->popup()->font());
    const int width = m.horizontalAdvance(QStringLiteral("procedure  ") + longestInsert +
                                          QLatin1Char(' ')) +
                      m.horizontalAdvance(longestParameter + QLatin1Char(' ')) + 30;
    scripts->setCompletionPrefix(QString());
    updateScriptPrefix();
    QRect r = edit->cursorRect();
    r.setWidth(std::max(360, width));
    scripts->complete(r);
    scripts->popup()->setCurrentIndex(scripts->completionModel()->index(0, 0));
}

void BatchEdit::updateScriptPrefix()
{
    if (!scripts->popup()->isVisible() && scriptModel->rowCount() == 0)
        return;
    const QString line = edit->textCursor().block().text().left(edit->caretColumn() - 1);
    qsizetype start = line.size();
    while (start > 0 && !QStringLiteral("()[]. ").contains(line[start - 1]))
        --start;
    const QString prefix = line.mid(start);
    if (prefix != scripts->completionPrefix()) {
        scripts->setCompletionPrefix(prefix);
        if (scripts->popup()->isVisible())
            scripts->popup()->setCurrentIndex(scripts->completionModel()->index(0, 0));
    }
}

void BatchEdit::takeScriptMember(const QString &insert)
{
    QTextCursor c = edit->textCursor();
    const QString line = c.block().text().left(c.positionInBlock());
    qsizetype start = line.size();
    while (start > 0 && !QStringLiteral("()[]. ").contains(line[start - 1]))
        --start;
    c.setPosition(c.block().position() + int(start), QTextCursor::KeepAnchor);
    c.insertText(insert);
    edit->setTextCursor(c);
    scriptModel->clear();
}

bool BatchEdit::handleKey(QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool script = fileMode == Mode::VBScript || fileMode == Mode::JScript;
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
        else if (fileMode == Mode::Batch) {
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
    bool onScreen = false;
    for (const QScreen *s : QGuiApplication::screens())
        onScreen |= s->availableGeometry().contains(wanted);
    if (!onScreen) {
        // A kept place off every screen (another monitor, a smaller
        // screen): the window comes up in the middle of the primary screen.
        if (const QScreen *s = QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            wanted.setSize(wanted.size().boundedTo(area.size()));
            wanted.moveCenter(area.center());
        }
    }
    resize(wanted.size());
    move(wanted.topLeft());
}

void BatchEdit::prepare(const QString &commandLineFile)
{
    placeOnScreen();
    directory.clear();
    edit->clear();
    edit->setEnabled(false);
    currentFile.clear();
    if (!commandLineFile.isEmpty())
        openFileByName(commandLineFile);
    showColumnAndRow();
}

void BatchEdit::closeEvent(QCloseEvent *event)
{
    if (!askDiscard()) {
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
