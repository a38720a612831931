#pragma once
// The editor window: one file at a time in a highlighting text control, in
// one of five modes (procedure, menu definition, text, VBScript, JScript)
// that decide highlighter, completion and the commands available.
#include "programs/editor/document.h"
#include "programs/editor/finddialogs.h"
#include "programs/editor/highlighter.h"
#include "programs/editor/scriptlink.h"
#include "programs/editor/textids.h"
#include "programs/editor/texts.h"
#include "programs/editor/vocabulary.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QUrl;

namespace ui {
class ActionTable;
}
class QCompleter;
class QLabel;
class QMenu;
class QPrinter;
class QStandardItemModel;

namespace editor {

// The program's version, shown by the about window.
inline constexpr const char *kVersion = "1.0";

class CodeEdit;

class BatchEdit : public QMainWindow {
    Q_OBJECT
public:
    explicit BatchEdit(QWidget *parent = nullptr);
    ~BatchEdit() override;

    // Puts the window at its kept place and opens the file named on the
    // command line, if any (the window's first show).
    void prepare(const QString &commandLineFile);

    void setFileType(Mode mode);
    Mode mode() const { return document.mode(); }
    // The script language of the text (true VBScript), none for another file.
    std::optional<bool> scriptLanguage() const;
    // Opens a file as the open dialog does (asking first when the text is
    // modified) or as named on the command line.
    bool openFile(const QString &path);
    bool openFileByName(const QString &path);
    // The open command: asks first when the text is modified, then the open
    // dialog.
    void openWithDialog();
    // Begins a new file of the mode (asking first when the text is modified).
    void newFile(Mode mode);
    // Writes the text under that name; false when it was not written.
    bool saveFile(const QString &name);
    // Ctrl+S: save under the current name, or save as for a new file.
    void save();
    void saveAs();
    // One search step from the caret; false when nothing was found.
    bool searchText(const QString &text, QTextDocument::FindFlags flags);
    // Replaces from the caret in the search direction, asking before each.
    void replaceText(const SearchRequest &request);
    // The find and the replace dialog.
    void openFind();
    void openReplace();
    void reloadMenus();
    void runScript();
    void print();
    // Writes the text (or the selection) to the printer with a header of
    // title and page numbers.
    void printTo(QPrinter &printer);
    void printToPdf();
    void showHelp(bool quietWhenMissing);
    void showAbout();

    // A text of the language module (its English text without a module).
    QString text(MainText t) const;
    QString text(SecondText t) const;
    QString text(ProcText t) const;

    QString fileName() const { return document.name(); }
    CodeEdit *textControl() const { return edit; }
    QLabel *statusPanel(int n) const { return panels[std::size_t(n)]; }
    QAction *action(const QString &name) const;
    QCompleter *commandCompleter() const { return commands; }
    QCompleter *scriptCompleter() const { return scripts; }
    QWidget *parameterHint() const { return hint; }
    const ScriptLink &scriptLink() const { return link; }

    // The number of editors running (the window moves by 10 pixels for
    // each further one and keeps its place only when it is alone).
    std::function<int()> countRunningInstances;
    // Shows a help page (the desktop's viewer for the address).
    std::function<bool(const QUrl &)> openUrl;
    // How long the popup of a script object waits for the main program's
    // list of members (the operator types on meanwhile).
    int scriptMembersWaitMs = 1000;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void loadLanguageStrings();
    QStringList dialogFilters() const;
    void setCaption();
    void showColumnAndRow();
    void textChanged();
    // Asks before unsaved changes are lost: on closing whether to exit
    // anyway, before another file or a new one whether to discard the
    // changes to this file. True to go on.
    bool askDiscard(bool closing = false);
    bool loadFile(const QString &path, Reach reach);
    void startWatch();
    void checkFileChanged();
    void notFound(bool backwards);
    void showContextMenu(const QPoint &at);
    FindDialog *searchDialog(bool replacing);
    int showBox(const QString &caption, const QString &message, int icon, int buttons);
    // The completion popups (completionpopups.cpp).
    void setUpCompletion(const QFont &hintFont);
    void readCommandList();
    void evaluateCompletion();
    void takeCommand(const QString &insert);
    void openScriptCompletion();
    uint64_t scriptRequests = 0;
    void updateScriptPrefix();
    void takeScriptMember(const QString &insert);
    void placeOnScreen();
    bool handleKey(QKeyEvent *key);

    // The status bar's panels: the modified mark, caret line and column, the
    // read-only mark, and messages.
    enum Panel { ModifiedPanel, PlacePanel, ReadOnlyPanel, MessagePanel, kPanelCount };

    Texts texts;
    std::unique_ptr<ui::ActionTable> commandTable;
    ScriptLink link;
    Document document;
    CodeEdit *edit;
    Highlighter *highlighter;
    std::array<QLabel *, kPanelCount> panels{};
    QTimer watch;
    QTimer statusLineTimer;
    QPointer<FindDialog> findDialog;
    QPointer<FindDialog> replaceDialog;
    QCompleter *commands;
    QStandardItemModel *commandModel;
    QCompleter *scripts;
    QStandardItemModel *scriptModel;
    QLabel *hint;

    SearchRequest lastSearch;
    bool closing = false;
    int caretLine = 1; // the caret's line as last seen
    CommandList commandLists;
};

} // namespace editor
