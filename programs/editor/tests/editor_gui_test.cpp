// The editor window offscreen, driven by keys and clicks: procedure files
// opened, edited, searched, replaced, saved and read again byte for byte;
// the long-line warning; save-as of a new file; a file changed on disk;
// completion of procedure commands; printing; the kept place; and a picture
// of each mode.
#include "programs/editor/batchedit.h"
#include "programs/editor/codeedit.h"
#include "programs/editor/recordfile.h"
#include "programs/editor/tokens.h"
#include "programs/editor/vocabulary.h"

#include "base/paths.h"
#include "platform/registry.h"
#include "testsupport/instance.h"
#include "testsupport/readcases.h"
#include "testsupport/modals.h"
#include "testsupport/pump.h"
#include "programs/editor/tests/files.h"
#include "testsupport/qtapplication.h"
#include "testsupport/savecases.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtCore/QFileInfo>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolBar>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace {

using editortest::bytesOf;
using editortest::putBytes;
using editortest::record;

namespace fs = std::filesystem;
using editor::BatchEdit;
using editor::Mode;

const auto *const screen = ::testing::AddGlobalTestEnvironment(
    new quma::test::QtApplicationOnScreen("editor_gui_test", 1280, 1024));

void shoot(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS")) {
        fs::create_directories(dir);
        w.grab().save(QString::fromUtf8(dir) + "/editor-" + name + ".png");
    }
}

// Answers message boxes with the next button of `buttons` (the last one
// again when they run out), other dialogs with the handler of their name.
struct Answerer : quma::test::ModalAnswerer {
    std::vector<QMessageBox::StandardButton> buttons{QMessageBox::Ok};

    Answerer() : ModalAnswerer(5)
    {
        answerBox = [this](QMessageBox *box) {
            if (const char *dir = std::getenv("QUMA_SHOTS"))
                box->grab().save(QString(dir) + "/editor-box-" + QString::number(texts.size()) +
                                 ".png");
            QMessageBox::StandardButton b = buttons.front();
            if (buttons.size() > 1)
                buttons.erase(buttons.begin());
            if (QAbstractButton *button = box->button(b))
                button->click();
            else
                box->reject();
        };
    }
};

QString home() { return QString::fromStdString(quma::test::instance().home); }
QString configPath(const QString &name) { return home() + "/CONFIG/" + name; }

// A pixel of the text's colour (antialiased glyphs have few exact ones).
bool near(const QColor &pixel, const QColor &colour)
{
    return std::abs(pixel.red() - colour.red()) < 40 &&
           std::abs(pixel.green() - colour.green()) < 40 &&
           std::abs(pixel.blue() - colour.blue()) < 40;
}

// What the window prints, as text read back from a PDF printout.
QString printedText(BatchEdit &w)
{
    const QString pdf = QString::fromStdString(quma::test::instance().root) + "/print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    w.printTo(printer);
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(text.waitForFinished(10000));
    return QString::fromUtf8(text.readAllStandardOutput());
}

QStringList linesOf(const BatchEdit &w)
{
    return w.textControl()->toPlainText().split('\n');
}

// The command list of the installation, the user's settings key and the
// language module the editor loads.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(putBytes(configPath("Cmdlist.txt"),
                 "START port\r\nSTOP port\r\nWAIT seconds\r\nMESSAGE text x y\r\nGOTO label\r\n"));
        platform::Registry user(platform::Registry::Hive::CurrentUser);
        user.createKey(editor::settingsKey());
        user.writeString(editor::settingsKey(), "LanguageDLL", "QUMALANGENGLISH32.DLL");
        window = std::make_unique<BatchEdit>();
        window->countRunningInstances = [] { return 1; };
        window->prepare({});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        if (window) {
            window->textControl()->document()->setModified(false);
            window->close();
        }
    }
    editor::CodeEdit *edit() const { return window->textControl(); }
    // Keys go where the operator's keys go: to an open completion popup
    // (which passes what it does not take on to the text), else to the text.
    QWidget *keyTarget() const
    {
        for (QCompleter *c : {window->commandCompleter(), window->scriptCompleter()})
            if (c->popup()->isVisible())
                return c->popup();
        return edit();
    }
    void keys(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClicks(keyTarget(), QString(ch));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(keyTarget(), k, m);
    }

    std::unique_ptr<BatchEdit> window;
};

TEST_F(EditorWindow, ProcedureFileOpenedEditedSearchedReplacedSavedAndReadAgain)
{
    // Seven records and the first 104 bytes of an eighth (another program
    // cut the file): 1000 bytes, eight lines.
    QByteArray bytes;
    const char *const lines[] = {"# Measure the check source", "START 12", "WAIT 10",
                                 "", "STOP 12", "MESSAGE \"done\" 1 1", "GOTO :end"};
    for (const char *l : lines)
        bytes += record(l);
    bytes += QByteArray(104, 'z');
    ASSERT_EQ(bytes.size(), 1000);
    const QString path = configPath("CHECK.KDB");
    ASSERT_TRUE(putBytes(path, bytes));

    Answerer answers;
    ASSERT_TRUE(window->openFile(path));
    EXPECT_EQ(window->mode(), Mode::Batch);
    EXPECT_EQ(linesOf(*window).size(), 8);
    EXPECT_TRUE(window->windowTitle().contains("CHECK.KDB"));
    EXPECT_EQ(window->statusPanel(0)->text(), "");
    EXPECT_EQ(window->statusPanel(1)->text(), "1:1");

    // Typing at the end of the first line marks the text modified.
    key(Qt::Key_End);
    keys(" twice");
    EXPECT_EQ(window->statusPanel(0)->text(), "*");
    EXPECT_EQ(window->statusPanel(1)->text(), "1:33");

    // Find "12" forwards with the find dialog, then F3 finds the next.
    window->action("SearchItem")->trigger();
    auto *find = window->findChild<QDialog *>("FindDialog");
    ASSERT_TRUE(find && find->isVisible());
    QTest::keyClicks(find->findChild<QLineEdit *>("FindText"), "12");
    QTest::mouseClick(find->findChild<QPushButton *>("FindNext"), Qt::LeftButton);
    shoot(*find, "find-dialog");
    EXPECT_EQ(edit()->textCursor().selectedText(), "12");
    EXPECT_EQ(edit()->caretLine(), 2);
    find->close();
    QTest::keyClick(edit(), Qt::Key_F3);
    EXPECT_EQ(edit()->caretLine(), 5);
    QTest::keyClick(edit(), Qt::Key_F3);
    EXPECT_EQ(window->statusPanel(3)->text(), "Text not found");
    EXPECT_EQ(edit()->caretLine(), 5);
    EXPECT_FALSE(edit()->textCursor().hasSelection());

    // Replace backwards from the end, asked for each: the first hit (line 5)
    // is skipped, the second (line 2) replaced.
    edit()->moveCursor(QTextCursor::End);
    answers.buttons = {QMessageBox::No, QMessageBox::Yes};
    window->action("ReplaceItem")->trigger();
    auto *replace = window->findChild<QDialog *>("ReplaceDialog");
    ASSERT_TRUE(replace);
    EXPECT_TRUE(replace->findChild<QCheckBox *>("MatchCase")->isChecked());
    EXPECT_TRUE(replace->findChild<QCheckBox *>("WholeWord")->isChecked());
    EXPECT_TRUE(replace->findChild<QRadioButton *>("Down")->isChecked());
    replace->findChild<QRadioButton *>("Up")->setChecked(true);
    QTest::keyClicks(replace->findChild<QLineEdit *>("FindText"), "12");
    QTest::keyClicks(replace->findChild<QLineEdit *>("ReplaceText"), "13");
    shoot(*replace, "replace-dialog");
    QTest::mouseClick(replace->findChild<QPushButton *>("ReplaceAll"), Qt::LeftButton);
    EXPECT_EQ(std::count_if(answers.texts.begin(), answers.texts.end(),
                            [](const QString &t) { return t.contains("Replace?"); }),
              2);
    replace->close();
    EXPECT_EQ(linesOf(*window)[1], "START 13");
    EXPECT_EQ(linesOf(*window)[4], "STOP 12");

    // Ctrl+S writes the file under its name: eight whole records, the cut
    // one kept as the last.
    answers.buttons = {QMessageBox::Ok};
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window->statusPanel(0)->text(), "");
    QByteArray expected;
    expected += record("# Measure the check source twice");
    expected += record("START 13");
    for (int i = 2; i < 7; ++i)
        expected += record(lines[i]);
    expected += record(QByteArray(104, 'z'));
    EXPECT_EQ(bytesOf(path), expected);

    // Three lines fewer: still eight records, the last three blank (1024
    // bytes).
    QTextCursor cut(edit()->document()->findBlockByNumber(4));
    cut.movePosition(QTextCursor::EndOfBlock);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    ASSERT_EQ(linesOf(*window).size(), 5);
    key(Qt::Key_S, Qt::ControlModifier);
    const QByteArray five = bytesOf(path);
    EXPECT_EQ(five.size(), 1024);
    EXPECT_EQ(five.right(3 * 128), record("") + record("") + record(""));

    // Read again by name: the same lines, the blank records as empty lines.
    ASSERT_TRUE(window->openFileByName(path));
    EXPECT_EQ(linesOf(*window), (QStringList{"# Measure the check source twice", "START 13",
                                             "WAIT 10", "", "STOP 12", "", "", ""}));
    EXPECT_EQ(editor::recordBytes(linesOf(*window), 0), five);
    EXPECT_TRUE(answers.texts.size() == 2u) << "no box but the two replace questions";
}

TEST_F(EditorWindow, LongLineIsSavedOnlyWhenTheOperatorAgrees)
{
    const QString path = configPath("LONG.KDB");
    ASSERT_TRUE(putBytes(path, record("WAIT 1")));
    Answerer answers;
    ASSERT_TRUE(window->openFile(path));
    key(Qt::Key_End);
    key(Qt::Key_Return);
    keys(QString(130, 'x'));

    answers.buttons = {QMessageBox::Cancel};
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(answers.seen("Line 2 is longer than 126 characters"));
    EXPECT_EQ(bytesOf(path), record("WAIT 1")) << "nothing written";
    EXPECT_EQ(linesOf(*window)[1].size(), 130) << "the text stays whole";
    EXPECT_EQ(edit()->caretLine(), 2) << "the caret shows the long line";
    EXPECT_EQ(window->statusPanel(0)->text(), "*");

    answers.buttons = {QMessageBox::Ok};
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(bytesOf(path), record("WAIT 1") + record(QByteArray(126, 'x')));
    EXPECT_EQ(answers.texts.size(), 2u);
}

TEST_F(EditorWindow, NewProcedureIsSavedAsWithTheFirstFilterAndItsExtension)
{
    Answerer answers;
    window->action("BatchItem")->trigger();
    EXPECT_EQ(window->fileName(), "*.KDB");
    EXPECT_TRUE(edit()->isEnabled());
    keys("WAIT 2");
    QString filter, proposed;
    answers.handlers["SaveDialog"] = [&](QWidget *w) {
        auto *dialog = static_cast<QFileDialog *>(w);
        filter = dialog->selectedNameFilter();
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        proposed = name ? name->text() : QString();
        dialog->selectFile(configPath("NEWPROC"));
        static_cast<QDialog *>(dialog)->accept();
    };
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(filter.startsWith("Batch ")) << filter.toStdString();
    EXPECT_EQ(proposed, "*.KDB");
    EXPECT_EQ(bytesOf(configPath("NEWPROC.KDB")), record("WAIT 2"));
    EXPECT_EQ(window->fileName(), configPath("NEWPROC.KDB"));

    // The name known now, Ctrl+S saves without a dialog.
    keys(" 3");
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(bytesOf(configPath("NEWPROC.KDB")), record("WAIT 2 3"));
}

// Save as and the PDF printout onto a name that stands for no regular file
// its user may write (a FIFO, a read-only file, a link to a FIFO, a
// folder): refused with the name and the reason in the window's box,
// nothing there replaced, the text and the document's name as they were.
TEST_F(EditorWindow, SaveAsAndPdfOntoWhatIsNoWritableFileAreRefusedWithTheReason)
{
    const QString kept = configPath("KEPT.KDB");
    ASSERT_TRUE(putBytes(kept, record("WAIT 1")));
    ASSERT_TRUE(window->openFile(kept));
    key(Qt::Key_End);
    keys(" 2");
    const QString root = QString::fromStdString(quma::test::instance().root);
    int n = 0;
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const QString folder = root + "/cases" + QString::number(++n);
        fs::create_directories(folder.toStdString());
        for (const QString &name : {QString("TARGET.KDB"), QString("TARGET.pdf")}) {
            const bool pdf = name.endsWith(".pdf");
            SCOPED_TRACE(name.toStdString());
            const quma::test::SaveCaseNode node(c, (folder + "/" + name).toStdString());
            ASSERT_TRUE(node.made());
            const QString target = QString::fromStdString(node.path());
            Answerer answers;
            answers.buttons = {QMessageBox::Yes, QMessageBox::Ok};
            bool asked = false;
            answers.handlers[pdf ? "PdfFile" : "SaveDialog"] = [&](QWidget *w) {
                asked = true;
                auto *dialog = static_cast<QFileDialog *>(w);
                dialog->selectFile(target);
                // The name as typed reaches the program, past the dialog's
                // own look at it (a folder's name would open the folder).
                dialog->QDialog::accept();
            };
            {
                const quma::test::OtherUser nobody;
                if (pdf)
                    window->printToPdf();
                else
                    window->action("FileSaveAs1")->trigger();
            }
            EXPECT_TRUE(asked);
            ASSERT_FALSE(answers.texts.empty());
            const QString said = answers.texts.back();
            EXPECT_TRUE(said.contains(target + " " + QString::fromStdString(node.reason())) ||
                        (c == quma::test::SaveCase::LinkToFifo &&
                         said.contains(QString::fromStdString(node.reason()))))
                << said.toStdString();
            EXPECT_EQ(node.changes(), "");
            EXPECT_EQ(window->fileName(), kept);
            EXPECT_EQ(window->statusPanel(0)->text(), "*") << "the text is still unsaved";
            EXPECT_EQ(linesOf(*window)[0], "WAIT 1 2");
        }
    }
    EXPECT_EQ(bytesOf(kept), record("WAIT 1"));
}

// A name that stands for no regular file (a FIFO, a link to one, a folder,
// a device) is refused by Load at once with one box that names it and says
// what it is; the open document and its text stay, and a FIFO is never
// opened. A typed name with a wildcard is never saved.
TEST_F(EditorWindow, LoadRefusesWhatIsNoRegularFileAndSaveAWildcard)
{
    const QString kept = configPath("KEPT.KDB");
    ASSERT_TRUE(putBytes(kept, record("WAIT 1")));
    ASSERT_TRUE(window->openFile(kept));
    const QString root = QString::fromStdString(quma::test::instance().root);
    int n = 0;
    for (const quma::test::ReadCase c : quma::test::kReadCases) {
        SCOPED_TRACE(quma::test::readCaseName(c));
        const QString folder = root + "/readcases" + QString::number(++n);
        fs::create_directories(folder.toStdString());
        const quma::test::ReadCaseNode node(c, (folder + "/OTHER.KDB").toStdString());
        ASSERT_TRUE(node.made());
        Answerer answers;
        answers.buttons = {QMessageBox::Ok};
        EXPECT_FALSE(window->openFile(QString::fromStdString(node.path())));
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_TRUE(answers.texts.back().endsWith(
            "|" + QString::fromStdString(node.path() + " " + node.reason())))
            << answers.texts.back().toStdString();
        EXPECT_EQ(window->fileName(), kept);
        EXPECT_EQ(linesOf(*window), QStringList{"WAIT 1"});
        EXPECT_FALSE(node.opened()) << "the FIFO was opened";
    }
    const QString folder = root + "/wildcards";
    fs::create_directories(folder.toStdString());
    for (const QString &typed : {QString("*.DEF"), QString("cl*an.KDB"), QString("a?.KDB")}) {
        SCOPED_TRACE(typed.toStdString());
        Answerer answers;
        answers.buttons = {QMessageBox::Ok};
        answers.handlers["SaveDialog"] = [&](QWidget *w) {
            auto *dialog = static_cast<QFileDialog *>(w);
            dialog->selectFile(folder + "/" + typed);
            dialog->QDialog::accept();
        };
        window->action("FileSaveAs1")->trigger();
        ASSERT_FALSE(answers.texts.empty());
        EXPECT_TRUE(answers.texts.back().contains("a file name may not hold * or ?"))
            << answers.texts.back().toStdString();
        EXPECT_TRUE(fs::is_empty(folder.toStdString()));
        EXPECT_EQ(window->fileName(), kept);
    }
}

TEST_F(EditorWindow, ModeFollowsHowTheFileIsReached)
{
    ASSERT_TRUE(putBytes(configPath("test.vbs"), "MsgBox 1\r\n"));
    ASSERT_TRUE(putBytes(configPath("Gains.gtb"), "1 2\r\n"));
    ASSERT_TRUE(putBytes(configPath("m.def"), "1 Start_S START\r\n"));
    const struct {
        const char *name;
        bool dialog;
        Mode mode;
    } cases[] = {
        {"test.vbs", false, Mode::Text}, {"test.vbs", true, Mode::VBScript},
        {"Gains.gtb", true, Mode::Text}, {"m.def", false, Mode::Menu},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.dialog ? window->openFile(configPath(c.name))
                             : window->openFileByName(configPath(c.name)));
        EXPECT_EQ(window->mode(), c.mode) << c.name << " " << c.dialog;
        EXPECT_EQ(window->action("ReloadItem")->isEnabled(), c.mode == Mode::Menu);
        EXPECT_EQ(window->action("BatchHelpItem")->isEnabled(), c.mode == Mode::Batch);
    }
    // A file that cannot be read says why and starts no watch.
    Answerer answers;
    EXPECT_FALSE(window->openFileByName(configPath("missing.txt")));
    EXPECT_EQ(answers.texts.size(), 1u);
    EXPECT_FALSE(window->findChild<QTimer *>("Timer1")->isActive());
    // A read-only file is shown as such and saved through save-as.
    ASSERT_TRUE(putBytes(configPath("RO.KDB"), record("WAIT 1")));
    ::chmod(QFile::encodeName(configPath("RO.KDB")).constData(), 0444);
    ASSERT_TRUE(window->openFileByName(configPath("RO.KDB")));
    EXPECT_TRUE(edit()->isReadOnly());
    EXPECT_EQ(window->statusPanel(2)->text(), "(r)");
}

TEST_F(EditorWindow, FileChangedOnDiskIsOfferedForReloadOnce)
{
    const QString path = configPath("WATCH.KDB");
    ASSERT_TRUE(putBytes(path, record("WAIT 1")));
    ASSERT_TRUE(window->openFile(path));
    auto *watch = window->findChild<QTimer *>("Timer1");
    ASSERT_TRUE(watch && watch->isActive());
    watch->setInterval(10);

    Answerer answers;
    answers.buttons = {QMessageBox::Yes};
    ASSERT_TRUE(putBytes(path, record("WAIT 2")));
    struct utimbuf later {};
    later.actime = later.modtime = ::time(nullptr) + 60;
    ::utime(QFile::encodeName(path).constData(), &later);
    ASSERT_TRUE(quma::test::pumpUntil([&] { return !answers.texts.empty(); }, 3000));
    EXPECT_TRUE(answers.texts[0].contains("File was changed! (WATCH.KDB: "));
    EXPECT_TRUE(quma::test::pumpUntil([&] { return linesOf(*window) == QStringList{"WAIT 2"}; }, 3000));
    EXPECT_FALSE(answers.texts[0].contains("will be lost")) << "nothing was edited";

    // With edits not saved, the question says that they will be lost; Yes
    // loads the file's text.
    keys("x");
    ASSERT_TRUE(edit()->document()->isModified());
    watch = window->findChild<QTimer *>("Timer1");
    watch->setInterval(10);
    answers.buttons = {QMessageBox::Yes};
    ASSERT_TRUE(putBytes(path, record("WAIT 4")));
    later.actime = later.modtime = ::time(nullptr) + 180;
    ::utime(QFile::encodeName(path).constData(), &later);
    ASSERT_TRUE(quma::test::pumpUntil([&] { return answers.texts.size() == 2u; }, 3000))
        << "the question for the changed file";
    EXPECT_TRUE(answers.texts[1].endsWith("Load?\nThe changes made here and not saved will be lost."))
        << answers.texts[1].toStdString();
    EXPECT_TRUE(quma::test::pumpUntil([&] { return linesOf(*window) == QStringList{"WAIT 4"}; }, 3000));

    // Declined: the text stays, and no second message comes for that change.
    watch = window->findChild<QTimer *>("Timer1");
    watch->setInterval(10);
    answers.buttons = {QMessageBox::No};
    ASSERT_TRUE(putBytes(path, record("WAIT 3")));
    later.actime = later.modtime = ::time(nullptr) + 240;
    ::utime(QFile::encodeName(path).constData(), &later);
    ASSERT_TRUE(quma::test::pumpUntil([&] { return answers.texts.size() == 3u; }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(answers.texts.size(), 3u);
    EXPECT_EQ(linesOf(*window), QStringList{"WAIT 4"});

    // After a save the watch is off.
    keys("x");
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(watch->isActive());
}

TEST_F(EditorWindow, CommandPopupAndParameterHintWhileTyping)
{
    window->action("BatchItem")->trigger();
    QAbstractItemView *popup = window->commandCompleter()->popup();
    keys("ST");
    EXPECT_FALSE(popup->isVisible());
    keys("A");
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(window->commandCompleter()->currentCompletion(), "START");
    shoot(*window, "completion");
    shoot(*popup, "completion-popup");
    key(Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(linesOf(*window)[0], "START");

    keys(" ");
    ASSERT_TRUE(window->parameterHint()->isVisible());
    shoot(*window->parameterHint(), "parameter-hint");
    shoot(*window, "parameter-hint-in-window");
    // The hint belongs to the editor's window, inside it: no window of its
    // own that would stay above other programs once the editor is minimised
    // or gone.
    EXPECT_FALSE(window->parameterHint()->isWindow());
    EXPECT_EQ(window->parameterHint()->window(), window.get());
    EXPECT_TRUE(window->rect().contains(window->parameterHint()->geometry()));
    window->hide();
    EXPECT_FALSE(window->parameterHint()->isVisible());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->parameterHint()->isVisible());
    EXPECT_EQ(window->parameterHint()->property("currentParameter").toInt(), 0);
    keys("12 ");
    EXPECT_FALSE(window->parameterHint()->isVisible()) << "START has one parameter";

    // Another line closes the popup.
    key(Qt::Key_Return);
    keys("STO");
    ASSERT_TRUE(popup->isVisible());
    edit()->moveCursor(QTextCursor::Start);
    EXPECT_FALSE(popup->isVisible());
    edit()->moveCursor(QTextCursor::End);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);

    // Below the line "Variables" no command is offered.
    key(Qt::Key_Return);
    keys("Variables");
    key(Qt::Key_Return);
    keys("STA");
    EXPECT_FALSE(popup->isVisible());
}

// Without a printer, Print offers a PDF file: No leaves it, Yes asks for the
// file, writes the text there and says where.
TEST_F(EditorWindow, PrintingWithoutAPrinterOffersAPdfAndPrintsHeaderAndPages)
{
    window->action("BatchItem")->trigger();
    QStringList many;
    for (int i = 1; i <= 120; ++i)
        many << QString("WAIT %1").arg(i);
    edit()->setPlainText(many.join('\n'));
    const QString pdf = QString::fromStdString(quma::test::instance().root) + "/offered.pdf";
    QFile::remove(pdf);
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        {
            Answerer answers;
            answers.buttons = {QMessageBox::No};
            window->action("FilePrintSetup")->trigger();
            ASSERT_EQ(answers.texts.size(), 1u);
            EXPECT_EQ(answers.texts[0], "Print|Print: no printer. PDF?");
        }
        Answerer answers;
        answers.buttons = {QMessageBox::Yes, QMessageBox::Ok};
        bool asked = false;
        answers.handlers["PdfFile"] = [&](QWidget *d) {
            asked = true;
            auto *dialog = static_cast<QFileDialog *>(d);
            dialog->selectFile(pdf);
            static_cast<QDialog *>(dialog)->accept();
        };
        // A dialog left open is closed, so that the test ends with a failure.
        QTimer::singleShot(20000, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                d && d->objectName() == "PdfFile") {
                ADD_FAILURE() << "the PDF file dialog stayed open";
                d->reject();
            }
        });
        window->action("FilePrintSetup")->trigger();
        EXPECT_TRUE(asked) << "no file dialog for the PDF";
        ASSERT_EQ(answers.texts.size(), 2u);
        EXPECT_EQ(answers.texts[1], "Print|Written to " + pdf);
        EXPECT_GT(QFileInfo(pdf).size(), 0);
    }
    const QString out = printedText(*window);
    EXPECT_TRUE(out.contains("*.KDB")) << out.left(300).toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("1 ?/ ?3"))) << out.left(300).toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("3 ?/ ?3")));
    EXPECT_TRUE(out.contains("WAIT 1\n") || out.contains("WAIT 1 "));
    EXPECT_TRUE(out.contains("WAIT 120"));
}

TEST_F(EditorWindow, HelpAndAboutSayWhatTheyHave)
{
    window->action("BatchItem")->trigger();
    Answerer answers;
    // No help file in the installation: F1 says which file is missing.
    key(Qt::Key_F1);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].contains("winQUMA32english.chm")) << answers.texts[0].toStdString();
    bool shown = false;
    answers.handlers["InfoForm"] = [&](QWidget *about) {
        shown = true;
        EXPECT_EQ(about->windowTitle(), "Info about winQUMAEdit");
        shoot(*about, "about");
        static_cast<QDialog *>(about)->accept();
    };
    window->action("AboutItem")->trigger();
    EXPECT_TRUE(shown);
    // Reload with no main program running shows nothing.
    window->newFile(Mode::Menu);
    window->action("ReloadItem")->trigger();
    EXPECT_EQ(answers.texts.size(), 1u);
}

TEST_F(EditorWindow, PlaceIsKeptOnlyByASingleEditor)
{
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const std::string key = editor::settingsKey();
    user.writeString(key, "EditX", "100");
    user.writeString(key, "EditY", "120");
    user.writeString(key, "EditDX", "500");
    user.writeString(key, "EditDY", "600");

    BatchEdit second;
    second.countRunningInstances = [] { return 2; };
    second.prepare({});
    EXPECT_EQ(second.pos(), QPoint(90, 130));
    EXPECT_EQ(second.size(), QSize(500, 600));
    second.move(300, 300);
    second.close();
    EXPECT_EQ(user.readString(key, "EditX"), "100") << "two editors: neither keeps its place";

    // A place off the screen is not taken.
    user.writeString(key, "EditX", "5000");
    BatchEdit alone;
    alone.countRunningInstances = [] { return 1; };
    alone.prepare({});
    EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(alone.frameGeometry()));
    alone.move(200, 210);
    alone.close();
    EXPECT_EQ(user.readString(key, "EditX"), "200");
    EXPECT_EQ(user.readString(key, "EditY"), "210");
}

// Every menu key and every command word of the installation's own menu and
// button files is highlighted as such: as a key (a caption the language
// module gives) or as a command of the main program, never as a plain word.
TEST(MenuVocabulary, KnowsEveryKeyAndCommandOfTheInstallationsFiles)
{
    QStringList words = editor::menuVocabulary();
    EXPECT_EQ(words.removeDuplicates(), 0);
    const editor::MenuScanner scanner(editor::menuVocabulary());
    const auto kindOf = [&](const QString &word) {
        const std::vector<editor::Token> t = scanner.scan(word);
        return t.size() == 1 ? t[0].kind : editor::TokenKind::Symbol;
    };
    const QString source = QString::fromUtf8(QUMA_SOURCE_DIR) + "/config/CONFIG/";
    int keys = 0, commands = 0;
    for (const char *name : {"Menu.def", "Button.def"}) {
        QFile file(source + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const bool buttons = QString(name) == "Button.def";
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QStringList parts = QString::fromLatin1(raw).simplified().split(' ');
            if (parts.size() < 2)
                continue;
            // Menu: place, key, command; button: number, picture, command, hint key.
            const QString key = buttons ? parts.value(3) : parts[1];
            const QString command = parts.value(2);
            if (key.endsWith("_S")) {
                EXPECT_EQ(kindOf(key), editor::TokenKind::Keyword) << name << ": " << raw.data();
                ++keys;
            }
            // Quoted commands are procedure, script or program lines; ISOTABEL
            // starts the nuclide-table program.
            if (!command.isEmpty() && !command.startsWith('"') &&
                command.compare("ISOTABEL", Qt::CaseInsensitive) != 0) {
                EXPECT_EQ(kindOf(command), editor::TokenKind::InternalCommand)
                    << name << ": " << raw.data();
                ++commands;
            }
        }
    }
    EXPECT_GT(keys, 50) << "the files were read";
    EXPECT_GT(commands, 50);
}

// A script another editor saved in UTF-8 shows its characters, and an edit
// saved with Ctrl+S keeps the file in UTF-8.
TEST_F(EditorWindow, AUtf8ScriptShowsItsCharactersAndStaysUtf8)
{
    const QByteArray bytes = "' Gr\xc3\xbc\xc3\x9f" "e \xce\xbcSv/h\r\nMsgBox \"\xe2\x82\xac\"\r\n";
    ASSERT_TRUE(putBytes(configPath("dose.vbs"), bytes));
    ASSERT_TRUE(window->openFile(configPath("dose.vbs")));
    EXPECT_EQ(edit()->toPlainText(), QString::fromUtf8("' Grüße μSv/h\nMsgBox \"€\""));
    shoot(*window, "utf8_script");
    QTextCursor end(edit()->document());
    end.movePosition(QTextCursor::End);
    edit()->setTextCursor(end);
    keys(" ' ");
    QTest::sendKeyEvent(QTest::Click, edit(), Qt::Key_Eacute, QString::fromUtf8("\u00e9"),
                        Qt::NoModifier);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(bytesOf(configPath("dose.vbs")),
              QByteArray("' Gr\xc3\xbc\xc3\x9f" "e \xce\xbcSv/h\r\nMsgBox \"\xe2\x82\xac\" ' \xc3\xa9\r\n"));
}

TEST_F(EditorWindow, EachModeHighlightsItsOwnWords)
{
    const QString source = QString::fromUtf8(QUMA_SOURCE_DIR);
    ASSERT_TRUE(putBytes(configPath("Menu.def"), bytesOf(source + "/config/CONFIG/Menu.def")));
    const struct {
        Mode mode;
        const char *name;
        QString text;
        QString word;     // a word drawn in `colour` (or bold when none)
        QColor colour;
    } cases[] = {
        {Mode::Batch, "procedure",
         "# Check source\r\nVariables\nSTART 12\nWAIT 1.5e-3\n:end\nMESSAGE \"done\" $PORT",
         "1.5e-3", QColor(255, 0, 0)},
        {Mode::Menu, "menu", "", "START", QColor(255, 0, 0)},
        {Mode::Text, "text", "1 2 3\nSTART \"x\"", "", QColor()},
        {Mode::VBScript, "vbscript",
         "' a script\nDim n\nn = winQUMA.Spectrum(12).Length\nMsgBox \"Length \" & n",
         "12", QColor(255, 0, 0)},
        {Mode::JScript, "jscript",
         "/* a script */\nvar n = winQUMA.Spectrum(12).Length;\nwinQUMA.MsgBox(\"n=\" + n);",
         "\"n=\"", QColor(0, 0, 255)},
    };
    for (const auto &c : cases) {
        if (c.mode == Mode::Menu) {
            ASSERT_TRUE(window->openFile(configPath("Menu.def")));
        } else {
            window->newFile(c.mode);
            edit()->setPlainText(c.text);
        }
        ASSERT_EQ(window->mode(), c.mode);
        QTest::qWait(20);
        shoot(*window, c.name);
        if (c.word.isEmpty()) {
            for (QTextBlock b = edit()->document()->begin(); b.isValid(); b = b.next())
                EXPECT_TRUE(b.layout()->formats().isEmpty()) << "text files stay plain";
            continue;
        }
        // The word's colour, in the document's formats and on the screen.
        const QTextCursor at = edit()->document()->find(c.word, 0, QTextDocument::FindCaseSensitively);
        ASSERT_FALSE(at.isNull()) << c.name;
        bool coloured = false;
        for (const QTextLayout::FormatRange &r : at.block().layout()->formats())
            if (r.start <= at.selectionStart() - at.block().position() &&
                r.format.foreground().color() == c.colour)
                coloured = true;
        EXPECT_TRUE(coloured) << c.name;
        QTextCursor middle = at;
        middle.setPosition(at.selectionStart() + 1);
        const QRect r = edit()->cursorRect(middle);
        const QImage image = edit()->viewport()->grab().toImage();
        bool pixel = false;
        for (int y = r.top(); y <= r.bottom() && !pixel; ++y)
            for (int x = r.left(); x < r.left() + 4 * r.height() && !pixel; ++x)
                pixel = near(image.pixelColor(x, y), c.colour);
        EXPECT_TRUE(pixel) << c.name;
    }
}

// Opening a file the operator has not changed asks nothing, whatever came
// before it: the window as it starts, another file of each kind, a new file.
TEST_F(EditorWindow, OpeningAnUnchangedTextAsksNothing)
{
    ASSERT_TRUE(putBytes(configPath("FIRST.KDB"), record("WAIT 1")));
    ASSERT_TRUE(putBytes(configPath("second.vbs"), "MsgBox 1\r\n"));
    ASSERT_TRUE(putBytes(configPath("third.def"), "1 Start_S START\r\n"));
    ASSERT_TRUE(putBytes(configPath("fourth.txt"), "\tone\r\ntwo\r\n"));
    Answerer answers;
    // Through the open command and its dialog, as the operator opens files.
    auto openThroughDialog = [&](const QString &path) {
        bool chosen = false;
        answers.handlers["OpenDialog"] = [&, path](QWidget *w) {
            auto *dialog = static_cast<QFileDialog *>(w);
            dialog->selectFile(path);
            chosen = true;
            static_cast<QDialog *>(dialog)->accept();
        };
        window->action("FileOpen1")->trigger();
        EXPECT_TRUE(quma::test::pumpUntil([&] { return chosen; }, 3000)) << path.toStdString();
        EXPECT_EQ(window->fileName(), path);
        EXPECT_EQ(window->statusPanel(0)->text(), "") << path.toStdString();
    };
    openThroughDialog(configPath("FIRST.KDB"));
    for (const char *name : {"second.vbs", "third.def", "fourth.txt", "FIRST.KDB"})
        openThroughDialog(configPath(name));
    window->action("BatchItem")->trigger();
    openThroughDialog(configPath("second.vbs"));
    window->action("TextItem")->trigger();
    openThroughDialog(configPath("third.def"));
    EXPECT_TRUE(answers.texts.empty()) << answers.texts.front().toStdString();

    // A changed text still asks what is true: before another file or a new
    // one whether to discard its changes, before closing whether to exit
    // anyway. Cancel keeps the text.
    keys("x");
    answers.buttons = {QMessageBox::Cancel};
    struct Case {
        const char *what;
        std::function<void()> command;
        const char *asked;
    } cases[] = {
        {"Load", [&] { window->action("FileOpen1")->trigger(); },
         "Warning|Discard the changes to third.def?"},
        {"New", [&] { window->action("BatchItem")->trigger(); },
         "Warning|Discard the changes to third.def?"},
        {"Exit", [&] { window->close(); }, "Warning|File has been changed! Exit anyway?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answers.texts.clear();
        c.command();
        quma::test::pumpUntil([&] { return !answers.texts.empty(); }, 3000);
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], c.asked);
        EXPECT_EQ(window->fileName(), configPath("third.def"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->textControl()->document()->isModified());
    }
}

TEST_F(EditorWindow, RunScriptWithoutAMainProgramSaysWhy)
{
    window->newFile(Mode::VBScript);
    keys("MsgBox 1");
    QAction *run = window->action("ExecuteScriptButton");
    ASSERT_TRUE(run->isEnabled()) << "this editor holds the script channel";
    Answerer answers;
    run->trigger();
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], "Warning|Run script: no main program is running to run the "
                                "script. Start winQUMA32 first.");
}

// A procedure file does not run from the editor: Run script says so and
// where it runs, whether a main program runs or not (it used to lie dead).
TEST_F(EditorWindow, RunScriptOfAProcedureFileSaysWhereItRuns)
{
    window->newFile(Mode::Batch);
    keys("WAIT 1");
    QAction *run = window->action("ExecuteScriptButton");
    ASSERT_TRUE(run->isEnabled());
    Answerer answers;
    run->trigger();
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], "Warning|Run script runs VBScript and JScript files. A procedure "
                                "file runs in winQUMA32: save it in the configuration folder and "
                                "start it from the Procedures menu or with KORDEL.");
    // Menu definitions and texts have nothing to run.
    window->newFile(Mode::Menu);
    EXPECT_FALSE(run->isEnabled());
    window->newFile(Mode::Text);
    EXPECT_FALSE(run->isEnabled());
}

// A script opened from the command line is shown as text, and Run runs it as
// the script its extension names (here: no main program, so it says so,
// rather than doing nothing); a text file has nothing to run.
TEST_F(EditorWindow, RunScriptOfAScriptOpenedFromTheCommandLine)
{
    QAction *run = window->action("ExecuteScriptButton");
    struct Case {
        const char *name;
        bool runs;
    } cases[] = {{"CMD.VBS", true}, {"cmd.js", true}, {"CMD.TXT", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(putBytes(configPath(c.name), "MsgBox 1\r\n"));
        ASSERT_TRUE(window->openFileByName(configPath(c.name)));
        EXPECT_EQ(window->mode(), Mode::Text);
        EXPECT_EQ(run->isEnabled(), c.runs);
        if (!c.runs)
            continue;
        Answerer answers;
        run->trigger();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Warning|Run script: no main program is running to run the "
                                    "script. Start winQUMA32 first.");
    }
}

TEST_F(EditorWindow, HelpOpensTheTopicOfTheProcedureCommands)
{
    std::vector<QUrl> opened;
    window->openUrl = [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    };
    const QString dir = QString::fromStdString(base::programDir());
    const QString chm = dir + "winQUMA32english.chm";
    const QString pages = dir + "winQUMA32english";
    ASSERT_TRUE(putBytes(chm, "ITSF"));
    window->action("BatchItem")->trigger();
    Answerer answers;
    // The help file alone: the topic's page in it.
    key(Qt::Key_F1);
    // Its pages unpacked beside it: the topic's page among them.
    fs::create_directories(pages.toStdString());
    ASSERT_TRUE(putBytes(pages + "/BatchCommands2.htm", "<html></html>"));
    window->action("BatchHelpItem")->trigger();
    QTest::mouseDClick(edit()->viewport(), Qt::LeftButton);
    fs::remove_all(pages.toStdString());
    QFile::remove(chm);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].toLocalFile(), chm);
    EXPECT_EQ(opened[0].fragment(), "BatchCommands2.htm");
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(pages + "/BatchCommands2.htm"));
    EXPECT_EQ(opened[2], opened[1]);
    EXPECT_TRUE(answers.texts.empty());
}

// Printed lines carry their numbers, also when only a selection is printed.
TEST_F(EditorWindow, PrintoutNumbersItsLines)
{
    window->action("BatchItem")->trigger();
    QStringList many;
    for (int i = 1; i <= 120; ++i)
        many << QString("WAIT %1").arg(i);
    edit()->setPlainText(many.join('\n'));
    const QString whole = printedText(*window);
    for (int n : {1, 9, 10, 99, 120})
        EXPECT_TRUE(whole.contains(QRegularExpression(QString("(^|\\n) *%1 +WAIT %1\\b").arg(n))))
            << n << "\n" << whole.left(400).toStdString();

    QTextCursor lines(edit()->document()->findBlockByNumber(99));
    lines.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    lines.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit()->setTextCursor(lines);
    const QString part = printedText(*window);
    EXPECT_TRUE(part.contains(QRegularExpression("(^|\\n) *100 +WAIT 100\\b"))) << part.toStdString();
    EXPECT_TRUE(part.contains(QRegularExpression("(^|\\n) *101 +WAIT 101\\b"))) << part.toStdString();
    EXPECT_FALSE(part.contains("WAIT 99")) << part.toStdString();
    EXPECT_FALSE(part.contains("WAIT 102")) << part.toStdString();
}

// With the installation's command list every command's parameters show as
// the hint, the current one marked.
TEST_F(EditorWindow, ShippedCommandListShowsEachCommandsParameters)
{
    const QString source = QString::fromUtf8(QUMA_SOURCE_DIR);
    ASSERT_TRUE(putBytes(configPath("Cmdlist.txt"), bytesOf(source + "/config/CONFIG/Cmdlist.txt")));
    window->action("BatchItem")->trigger();
    keys("SetHV ");
    ASSERT_TRUE(window->parameterHint()->isVisible());
    EXPECT_EQ(window->parameterHint()->property("currentParameter").toInt(), 0);
    EXPECT_EQ(static_cast<QLabel *>(window->parameterHint())->text(), "<b>port</b> volts");
    keys("1 ");
    EXPECT_EQ(static_cast<QLabel *>(window->parameterHint())->text(), "port <b>volts</b>");
    shoot(*window, "parameter-hint-shipped");
    shoot(*window->parameterHint(), "parameter-hint-shipped-hint");
    keys("1000 ");
    EXPECT_FALSE(window->parameterHint()->isVisible());
}

// The menus and the tool bar hold the commands in the window's order, with
// the captions of the language module (English here).
TEST_F(EditorWindow, MenusAndToolBarHoldTheirCommandsInOrder)
{
    // A menu or bar as names: an action by its object name (a submenu by its
    // menu's), "-" for a divider.
    const auto names = [](const QList<QAction *> &actions) {
        QStringList out;
        for (QAction *a : actions)
            out << (a->isSeparator() ? QString("-")
                    : a->menu()      ? a->menu()->objectName()
                                     : a->objectName());
        return out;
    };
    const struct {
        const char *menu;
        QStringList entries;
        const char *title;
    } menus[] = {
        {"FileMenu", {"FileOpen1", "NewItem", "FileSaveAs1", "FilePrintSetup", "-", "FileExit1"},
         "&File"},
        {"NewItem", {"BatchItem", "MenuItem", "TextItem", "VBScriptItem", "JScriptItem"}, "&New"},
        {"SearchMenu", {"SearchItem", "ReplaceItem"}, "Search"},
        {"MenuMenu", {"ReloadItem"}, "Menudefinition"},
        {"HelpMenu", {"BatchHelpItem", "AboutItem"}, "&?"},
    };
    EXPECT_EQ(names(window->menuBar()->actions()),
              (QStringList{"FileMenu", "SearchMenu", "MenuMenu", "HelpMenu"}));
    for (const auto &m : menus) {
        auto *menu = window->findChild<QMenu *>(m.menu);
        ASSERT_TRUE(menu) << m.menu;
        EXPECT_EQ(names(menu->actions()), m.entries) << m.menu;
        EXPECT_EQ(menu->title(), m.title) << m.menu;
    }
    EXPECT_EQ(window->action("ReplaceItem")->text(), "Replace");
    EXPECT_EQ(window->action("BatchHelpItem")->text(), "Batch Help");
    EXPECT_EQ(names(window->findChild<QToolBar *>("ToolBar1")->actions()),
              (QStringList{"FileOpen1", "FileSaveAs1", "-", "SearchItem", "EditUndo1", "RedoItem",
                           "-", "ReloadItem", "-", "ExecuteScriptButton"}));
    EXPECT_EQ(window->action("FileOpen1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
}

} // namespace
