// The editor window's commands: one table of its menus and actions (names,
// captions before and after the language texts are set, keys, icons and what
// each runs), the tool bar, the captions from the language module, and the
// find and replace dialogs the search commands open.
#include "programs/editor/batchedit.h"

#include "programs/editor/codeedit.h"
#include "programs/editor/menutable.h"

#include "base/paths.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

namespace editor {

namespace {

using Row = MenuRow<BatchEdit>;
using K = Row::Kind;
constexpr TextTable Main = TextTable::Main;
constexpr TextTable Second = TextTable::Second;

// A row of a text of the main or second table.
constexpr Row action(const char *name, const char *builtin, MainText t, void (*run)(BatchEdit &),
                     QKeyCombination key = {},
                     QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    return {K::Action, name, builtin, Main, t.number, t.english, nullptr, key, icon, run};
}
constexpr Row action(const char *name, const char *builtin, SecondText t,
                     void (*run)(BatchEdit &), QKeyCombination key = {},
                     QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    return {K::Action, name, builtin, Second, t.number, t.english, nullptr, key, icon, run};
}
constexpr Row menu(const char *name, const char *builtin, MainText t)
{
    return {K::Menu, name, builtin, Main, t.number, t.english};
}
constexpr Row menu(const char *name, const char *builtin, SecondText t)
{
    return {K::Menu, name, builtin, Second, t.number, t.english};
}
constexpr Row end() { return {K::End}; }

// The captions before the language texts are set are the built-in German
// ones; the language text replaces them when a module is loaded.
constexpr Row kRows[] = {
    menu("FileMenu", "&Datei", text2::kFile),
    action("FileOpen1", "Ö&ffnen...", text::kLoad, [](BatchEdit &w) { w.openWithDialog(); },
           Qt::CTRL | Qt::Key_O, QStyle::SP_DialogOpenButton),
    menu("NewItem", "&New", text::kNew),
    action("BatchItem", "Batch", text::kBatch, [](BatchEdit &w) { w.newFile(Mode::Batch); }),
    action("MenuItem", "Menudefinition", text::kMenuDefinition,
           [](BatchEdit &w) { w.newFile(Mode::Menu); }),
    action("TextItem", "Textfile", text::kTextFile, [](BatchEdit &w) { w.newFile(Mode::Text); }),
    {K::Action, "VBScriptItem", "VBScript", TextTable::None, 0, "", nullptr, {},
     QStyle::SP_CustomBase, [](BatchEdit &w) { w.newFile(Mode::VBScript); }},
    {K::Action, "JScriptItem", "JScript", TextTable::None, 0, "", nullptr, {},
     QStyle::SP_CustomBase, [](BatchEdit &w) { w.newFile(Mode::JScript); }},
    end(),
    action("FileSaveAs1", "Speichern &unter...", text::kSave, [](BatchEdit &w) { w.saveAs(); },
           {}, QStyle::SP_DialogSaveButton),
    action("FilePrintSetup", "Drucken", text::kPrint, [](BatchEdit &w) { w.print(); }),
    {K::Separator},
    action("FileExit1", "&Beenden", text::kExit, [](BatchEdit &w) { w.close(); }),
    end(),
    menu("SearchMenu", "&Suchen", text::kSearch),
    action("SearchItem", "Suchen...", text::kSearch, [](BatchEdit &w) { w.openFind(); }, {},
           QStyle::SP_FileDialogContentsView),
    // Its caption: the question "Replace?" without its question mark.
    {K::Action, "ReplaceItem", "Ersetzen", Second, text2::kReplaceQuestion.number,
     text2::kReplaceQuestion.english,
     [](const BatchEdit &w) {
         QString caption = w.text(text2::kReplaceQuestion);
         if (const qsizetype q = caption.indexOf(QLatin1Char('?')); q >= 0)
             caption.remove(q, 1);
         return caption;
     },
     {}, QStyle::SP_CustomBase, [](BatchEdit &w) { w.openReplace(); }},
    end(),
    menu("MenuMenu", "&Verschiedenes", text::kMenuDefinition),
    action("ReloadItem", "Reload", text2::kReloadMenus, [](BatchEdit &w) { w.reloadMenus(); },
           {}, QStyle::SP_BrowserReload),
    end(),
    {K::Menu, "HelpMenu", "&?"},
    // Its caption: "Batch" and "Help".
    {K::Action, "BatchHelpItem", "Batch Help", Main, text::kHelp.number, text::kHelp.english,
     [](const BatchEdit &w) {
         return w.text(text::kBatch) + QLatin1Char(' ') + w.text(text::kHelp);
     },
     {}, QStyle::SP_CustomBase, [](BatchEdit &w) { w.showHelp(false); }},
    action("AboutItem", "Über", text2::kInfoAbout, [](BatchEdit &w) { w.showAbout(); }),
    end(),
    // The window's own actions: tool bar, keys and the text's popup menu.
    action("EditUndo1", "&Rückgängig", text2::kUndo, [](BatchEdit &w) { w.textControl()->undo(); },
           Qt::CTRL | Qt::Key_Z, QStyle::SP_ArrowBack),
    {K::Action, "RedoItem", "Redo", TextTable::None, 0, "", nullptr, {}, QStyle::SP_ArrowForward,
     [](BatchEdit &w) { w.textControl()->redo(); }},
    action("ExecuteScriptButton", "Run script", text2::kRunScript,
           [](BatchEdit &w) { w.runScript(); }, {}, QStyle::SP_MediaPlay),
    action("CutMenu", "Cut", text2::kCut, [](BatchEdit &w) { w.textControl()->cut(); }),
    action("CopyMenu", "Copy", text2::kCopy, [](BatchEdit &w) { w.textControl()->copy(); }),
    action("PasteMenu", "Paste", text2::kPaste, [](BatchEdit &w) { w.textControl()->paste(); }),
};

// The tool bar, a divider for each null.
constexpr const char *kToolBar[] = {"FileOpen1",  "FileSaveAs1", nullptr,    "SearchItem",
                                    "EditUndo1",  "RedoItem",    nullptr,    "ReloadItem",
                                    nullptr,      "ExecuteScriptButton"};

static_assert(menusNest<BatchEdit>(kRows), "menus open and close in pairs");
static_assert(namesAreUnique<BatchEdit>(kRows), "every action and menu has its own name");
static_assert(namesAreActions<BatchEdit>(kToolBar, kRows), "the tool bar shows actions of the table");

} // namespace

void BatchEdit::createActions()
{
    QFont barFont = font();
    barFont.setBold(false);
    barFont.setPixelSize(11);
    menuBar()->setFont(barFont);
    buildMenus<BatchEdit>(*this, menuBar(), kRows, barFont);

    QToolBar *bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    fillToolBar<BatchEdit>(*this, bar, kToolBar);

    QAction *undo = action(QStringLiteral("EditUndo1"));
    undo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(undo);
    for (const char *name : {"EditUndo1", "RedoItem", "ReloadItem", "ExecuteScriptButton"})
        action(QString::fromLatin1(name))->setEnabled(false);
}

void BatchEdit::loadLanguageStrings()
{
    texts.load();
    if (!texts.loaded())
        return;
    setCaptions<BatchEdit>(*this, kRows, [this](TextTable table, int number, const char *english) {
        return table == TextTable::Main ? text(MainText{number, english})
                                        : text(SecondText{number, english});
    });
    action(QStringLiteral("BatchHelpItem"))->setEnabled(false);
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
