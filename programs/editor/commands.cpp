// The editor window's commands: one table of its menus and actions (names,
// captions before and after the language texts are set, keys, icons and what
// each runs), the tool bar, the captions from the language module, and the
// find and replace dialogs the search commands open.
#include "programs/editor/batchedit.h"

#include "programs/editor/codeedit.h"

#include "base/paths.h"
#include "ui/actiontable.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

#include <iterator>
#include <string_view>
#include <utility>

namespace editor {

namespace {

// The window's commands, numbered in the order of their rows.
enum Command {
    Open, NewBatch, NewMenuDefinition, NewText, NewVBScript, NewJScript, SaveAs, Print, Exit,
    Search, Replace, Reload, BatchHelp, About, Undo, Redo, RunScript, Cut, Copy, Paste,
    kCommandCount
};
// The menus: the bar (0) and the menus opened from it.
enum Place { Bar = 0, InFile, InNew, InSearch, InMisc, InHelp };

using Row = ui::ActionRow<BatchEdit>;
constexpr auto C = Row::Kind::Command;
constexpr auto M = Row::Kind::Submenu;
constexpr auto S = Row::Kind::Separator;

constexpr int key(Qt::KeyboardModifier m, Qt::Key k) { return QKeyCombination(m, k).toCombined(); }

// Without a language module the built-in German captions stand: they are the
// texts' fallbacks. The tool bar's groups are the hundreds of `tools`.
constexpr Row kRows[] = {
    {.kind = M, .place = Bar, .opens = InFile, .name = "FileMenu",
     .caption = ui::secondText(text2::kFile.number, "&Datei")},
    {.kind = C, .command = Open, .place = InFile, .name = "FileOpen1",
     .caption = ui::mainText(text::kLoad.number, "Ö&ffnen..."),
     .key = key(Qt::ControlModifier, Qt::Key_O), .tools = 101, .icon = QStyle::SP_DialogOpenButton,
     .run = [](BatchEdit &w) { w.openWithDialog(); }},
    {.kind = M, .place = InFile, .opens = InNew, .name = "NewItem",
     .caption = ui::mainText(text::kNew.number, "&New")},
    {.kind = C, .command = NewBatch, .place = InNew, .name = "BatchItem",
     .caption = ui::mainText(text::kBatch.number, "Batch"),
     .run = [](BatchEdit &w) { w.newFile(Mode::Batch); }},
    {.kind = C, .command = NewMenuDefinition, .place = InNew, .name = "MenuItem",
     .caption = ui::mainText(text::kMenuDefinition.number, "Menudefinition"),
     .run = [](BatchEdit &w) { w.newFile(Mode::Menu); }},
    {.kind = C, .command = NewText, .place = InNew, .name = "TextItem",
     .caption = ui::mainText(text::kTextFile.number, "Textfile"),
     .run = [](BatchEdit &w) { w.newFile(Mode::Text); }},
    {.kind = C, .command = NewVBScript, .place = InNew, .name = "VBScriptItem",
     .caption = ui::fixedText("VBScript"), .run = [](BatchEdit &w) { w.newFile(Mode::VBScript); }},
    {.kind = C, .command = NewJScript, .place = InNew, .name = "JScriptItem",
     .caption = ui::fixedText("JScript"), .run = [](BatchEdit &w) { w.newFile(Mode::JScript); }},
    {.kind = C, .command = SaveAs, .place = InFile, .name = "FileSaveAs1",
     .caption = ui::mainText(text::kSave.number, "Speichern &unter..."), .tools = 102,
     .icon = QStyle::SP_DialogSaveButton, .run = [](BatchEdit &w) { w.saveAs(); }},
    {.kind = C, .command = Print, .place = InFile, .name = "FilePrintSetup",
     .caption = ui::mainText(text::kPrint.number, "Drucken"), .run = [](BatchEdit &w) { w.print(); }},
    {.kind = S, .place = InFile},
    {.kind = C, .command = Exit, .place = InFile, .name = "FileExit1",
     .caption = ui::mainText(text::kExit.number, "&Beenden"), .run = [](BatchEdit &w) { w.close(); }},
    {.kind = M, .place = Bar, .opens = InSearch, .name = "SearchMenu",
     .caption = ui::mainText(text::kSearch.number, "&Suchen")},
    {.kind = C, .command = Search, .place = InSearch, .name = "SearchItem",
     .caption = ui::mainText(text::kSearch.number, "Suchen..."), .tools = 201,
     .icon = QStyle::SP_FileDialogContentsView, .run = [](BatchEdit &w) { w.openFind(); }},
    // The module's caption is the question "Replace?" without its question mark.
    {.kind = C, .command = Replace, .place = InSearch, .name = "ReplaceItem",
     .caption = ui::secondText(text2::kReplaceQuestion.number, "Ersetzen"),
     .run = [](BatchEdit &w) { w.openReplace(); }},
    {.kind = M, .place = Bar, .opens = InMisc, .name = "MenuMenu",
     .caption = ui::mainText(text::kMenuDefinition.number, "&Verschiedenes")},
    {.kind = C, .command = Reload, .place = InMisc, .name = "ReloadItem",
     .caption = ui::secondText(text2::kReloadMenus.number, "Reload"), .tools = 301,
     .icon = QStyle::SP_BrowserReload, .run = [](BatchEdit &w) { w.reloadMenus(); }},
    {.kind = M, .place = Bar, .opens = InHelp, .name = "HelpMenu", .caption = ui::fixedText("&?")},
    // The module's caption is "Batch", a blank and "Help".
    {.kind = C, .command = BatchHelp, .place = InHelp, .name = "BatchHelpItem",
     .caption = ui::fixedText("Batch Help"), .run = [](BatchEdit &w) { w.showHelp(false); }},
    {.kind = C, .command = About, .place = InHelp, .name = "AboutItem",
     .caption = ui::secondText(text2::kInfoAbout.number, "Über"),
     .run = [](BatchEdit &w) { w.showAbout(); }},
    // The tool bar's own commands and the text's popup menu.
    {.kind = C, .command = Undo, .name = "EditUndo1",
     .caption = ui::secondText(text2::kUndo.number, "&Rückgängig"),
     .key = key(Qt::ControlModifier, Qt::Key_Z), .tools = 202, .icon = QStyle::SP_ArrowBack,
     .run = [](BatchEdit &w) { w.textControl()->undo(); }},
    {.kind = C, .command = Redo, .name = "RedoItem", .caption = ui::fixedText("Redo"),
     .tools = 203, .icon = QStyle::SP_ArrowForward,
     .run = [](BatchEdit &w) { w.textControl()->redo(); }},
    {.kind = C, .command = RunScript, .name = "ExecuteScriptButton",
     .caption = ui::secondText(text2::kRunScript.number, "Run script"), .tools = 401,
     .icon = QStyle::SP_MediaPlay, .run = [](BatchEdit &w) { w.runScript(); }},
    {.kind = C, .command = Cut, .name = "CutMenu", .caption = ui::secondText(text2::kCut.number, "Cut"),
     .run = [](BatchEdit &w) { w.textControl()->cut(); }},
    {.kind = C, .command = Copy, .name = "CopyMenu",
     .caption = ui::secondText(text2::kCopy.number, "Copy"),
     .run = [](BatchEdit &w) { w.textControl()->copy(); }},
    {.kind = C, .command = Paste, .name = "PasteMenu",
     .caption = ui::secondText(text2::kPaste.number, "Paste"),
     .run = [](BatchEdit &w) { w.textControl()->paste(); }},
};

// Every command and menu has a name of its own (the tests and the popup
// menu find them by name).
constexpr bool namesUnique()
{
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (kRows[i].kind != S && std::string_view(kRows[i].name) == kRows[j].name)
                return false;
    return true;
}

static_assert(ui::commandsNumbered(std::span<const Row>(kRows), kCommandCount),
              "the commands' rows in the order of their numbers");
static_assert(namesUnique(), "every command and menu has its own name");

QIcon standardIcon(int pixmap)
{
    return QApplication::style()->standardIcon(QStyle::StandardPixmap(pixmap));
}

} // namespace

void BatchEdit::createActions()
{
    QFont barFont = font();
    barFont.setBold(false);
    barFont.setPixelSize(11);
    menuBar()->setFont(barFont);
    QToolBar *bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    commandTable = std::make_unique<ui::ActionTable>(*this, std::span<const Row>(kRows),
                                                     menuBar(), bar, standardIcon);
    for (QMenu *m : menuBar()->findChildren<QMenu *>())
        m->setFont(barFont);
    commandTable->setTexts(texts);

    // Ctrl+Z works wherever the window has the key.
    QAction *undo = commandTable->action(Undo);
    undo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(undo);
    for (Command c : {Undo, Redo, Reload, RunScript})
        commandTable->action(c)->setEnabled(false);
}

void BatchEdit::loadLanguageStrings()
{
    texts.load();
    if (!texts.loaded())
        return;
    commandTable->setTexts(texts);
    // Two captions the module composes: "Replace?" without its question
    // mark, and "Batch" with "Help".
    QString replace = text(text2::kReplaceQuestion);
    if (const qsizetype q = replace.indexOf(QLatin1Char('?')); q >= 0)
        replace.remove(q, 1);
    const QString batchHelp = text(text::kBatch) + QLatin1Char(' ') + text(text::kHelp);
    for (const auto &[command, caption] : {std::pair{Replace, replace}, std::pair{BatchHelp, batchHelp}}) {
        commandTable->action(command)->setText(caption);
        commandTable->action(command)->setToolTip(stripFirstAmpersand(caption));
    }
    commandTable->action(BatchHelp)->setEnabled(false);
    setCaption();
}

QStringList BatchEdit::dialogFilters() const
{
    QStringList filters;
    for (const FileKind &k : fileKinds())
        filters << (k.filter.number ? text(k.filter) : QString::fromUtf8(k.filter.english)) +
                       QStringLiteral(" (") +
                       QString::fromLatin1(k.patterns.data(), qsizetype(k.patterns.size())) +
                       QLatin1Char(')');
    return filters;
}

void BatchEdit::openWithDialog()
{
    if (!askDiscard())
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(dialogFilters());
    dialog.setDirectory(document.directory().isEmpty() ? QString::fromStdString(base::configDir())
                                                       : document.directory());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        loadFile(dialog.selectedFiles().first(), Reach::Dialog);
}

// The find dialog (replacing: the replace dialog), made on first use; "Find
// next" searches with its settings, "Replace all" replaces with them.
FindDialog *BatchEdit::searchDialog(bool replacing)
{
    QPointer<FindDialog> &dialog = replacing ? replaceDialog : findDialog;
    if (!dialog) {
        dialog = new FindDialog(replacing, this);
        FindDialog *made = dialog;
        connect(made, &FindDialog::findNext, this, [this, made] {
            lastSearch = made->request();
            searchText(lastSearch.text, lastSearch.flags());
        });
        connect(made, &FindDialog::replaceAll, this, [this, made] {
            lastSearch = made->request();
            replaceText(lastSearch);
        });
    }
    // The titles are the captions of the search menu and the replace command
    // (built-in or from the language module, as the menu shows them).
    const QString search =
        stripFirstAmpersand(findChild<QMenu *>(QStringLiteral("SearchMenu"))->title());
    const QString replace = action(QStringLiteral("ReplaceItem"))->text();
    dialog->setCaptions(replacing ? replace : search, search, replacing ? replace : QString(),
                        stripFirstAmpersand(text(text::kCancel)));
    return dialog;
}

void BatchEdit::openFind()
{
    FindDialog *dialog = searchDialog(false);
    if (!lastSearch.text.isEmpty())
        dialog->setText(lastSearch.text);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void BatchEdit::openReplace()
{
    FindDialog *dialog = searchDialog(true);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace editor
