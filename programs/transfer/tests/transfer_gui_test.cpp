// The transfer window end to end, offscreen, on the default installation:
// the core library loaded by name in this process (its first process) with
// its driver and the simulated Trovenik on port 4 (3 stored spectra, a dose
// log of 250 records, 3 alarms). The window reads the instrument, moves the
// files to a folder chosen in its folder dialog, posts the N42 files to a
// loopback HTTPS server whose authority the settings name, is refused by
// servers it cannot trust, opens a log in its viewer and a spectrum in the
// main program. The posted files validate against the project's N42 schema.
#include "programs/transfer/program.h"
#include "programs/transfer/ardimexform.h"
#include "programs/transfer/dialogue.h"
#include "programs/transfer/gradient.h"
#include "programs/transfer/preview.h"
#include "programs/transfer/reachbackform.h"
#include "programs/transfer/settings.h"
#include "programs/transfer/tests/loopbackserver.h"
#include "programs/transfer/textview.h"

#include "outside/xmlutils/tests/n42check.h"

#include "platform/bus.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/savecases.h"
#include "testsupport/modals.h"
#include "testsupport/qtapplication.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace transfer;

namespace {

// The application on an offscreen screen of 1280 x 1024, so that the
// window's kept place can be tested.
const auto *const application = ::testing::AddGlobalTestEnvironment(
    new quma::test::QtApplicationOnScreen("transfer_gui_test", 1280, 1024));

template <typename F>
bool waitUntil(F cond, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void shoot(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS")) {
        fs::create_directories(dir);
        w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
}

// Answers message boxes with the button of the given id, other modal
// windows with the handler given for their object name.
struct Answerer : quma::test::ModalAnswerer {
    int button = platform::IDOK;

    Answerer() : ModalAnswerer(10)
    {
        answerBox = [this](QMessageBox *box) {
            if (auto *b = box->findChild<QPushButton *>(QString("Button%1").arg(button)))
                b->click();
            else
                box->reject();
        };
    }
};

QStringList names(const QListWidget *list, bool red = false)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (!red || list->item(i)->foreground().color() == Qt::red)
            out << list->item(i)->text();
    return out;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

std::vector<std::string> fileLines(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(0, l.size() - (l.empty() || l.back() != '\r' ? 0 : 1)));
    return lines;
}

void clickItem(QListWidget *list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, r.center());
}

void writeUser(const char *name, const std::string &value)
{
    platform::Registry(platform::Registry::Hive::CurrentUser)
        .writeString(settings::transferKey(), name, value);
}

std::string readUser(const char *name)
{
    return platform::Registry(platform::Registry::Hive::CurrentUser)
        .readString(settings::transferKey(), name)
        .value_or("?");
}

class TransferWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
        const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
        fs::create_directories(to);
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        writeUser("LanguageDLL", "QUMALANGENGLISH32.DLL");
        // Empty for every test: what an earlier test of the process moved
        // there would stand in the way of this one's files.
        destination = QString::fromStdString(quma::test::instance().root) + "/field data";
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        form = std::make_unique<ArdimexForm>(core);
    }
    void TearDown() override
    {
        form.reset();
        core.release();
    }

    // The window as the program starts it.
    void start()
    {
        ASSERT_TRUE(form->create());
        ASSERT_TRUE(form->prepare());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    template <typename T = QWidget>
    T *child(const char *name)
    {
        T *w = form->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget *previewList() { return child<QListWidget>("PreviewListBox"); }
    QListWidget *destinationList() { return child<QListWidget>("SpectrumListBox"); }

    // Preview: reads the instrument, answering Yes to the dose log.
    void readInstrument(Answerer &answers)
    {
        answers.button = platform::IDYES;
        QPushButton *check = child<QPushButton>("CheckButton");
        ASSERT_TRUE(check->isEnabled());
        // A picture while the dose log comes in.
        QTimer during;
        QObject::connect(&during, &QTimer::timeout, [&] {
            auto *progress = static_cast<GradientProgress *>(child("ProgressBar"));
            if (child("CancelDoselogButton")->isVisible() && progress->value() == 2) {
                shoot(*form, "transfer-window-reading");
                sawProgress = progress->text();
                during.stop();
            }
        });
        during.start(20);
        QTest::mouseClick(check, Qt::LeftButton);
        answers.button = platform::IDOK;
        ASSERT_TRUE(check->isEnabled());
    }

    // The folder dialog opened on `folder` and accepted with nothing typed
    // or selected, which chooses the folder it shows. (selectFile with the
    // folder's own path would open its parent and type the name, but leaves
    // the name out while the name field has the focus: the parent was then
    // chosen whenever the dialog had become active first.)
    static void chooseFolder(QWidget *w, const QString &folder)
    {
        auto *dialog = static_cast<QFileDialog *>(w);
        dialog->setDirectory(folder);
        if (auto *list = dialog->findChild<QAbstractItemView *>("listView"))
            list->clearSelection();
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->clear();
        static_cast<QDialog *>(dialog)->accept();
    }

    // "..." and the folder dialog, then ">>".
    void moveAll(Answerer &answers)
    {
        answers.handlers["FolderDialog"] = [this](QWidget *w) { chooseFolder(w, destination); };
        QTest::mouseClick(child<QToolButton>("DirectorySelectButton"), Qt::LeftButton);
        ASSERT_EQ(form->destinationFolder(), destination);
        QTest::mouseClick(child<QToolButton>("DownloadAllButton"), Qt::LeftButton);
    }

    // The reach-back settings through their dialog.
    void configure(const QString &server, Answerer &answers)
    {
        answers.handlers["ReachbackConfigurationForm"] = [server](QWidget *w) {
            const auto type = [w](const char *name, const QString &text) {
                auto *edit = w->findChild<QLineEdit *>(name);
                edit->selectAll();
                QTest::keyClick(edit, Qt::Key_Delete);
                for (const QChar c : text) {
                    if (c.unicode() < 128)
                        QTest::keyClick(edit, c.toLatin1());
                    else
                        edit->insert(c); // typed through an input method
                }
            };
            type("ServerURLEdit", server);
            type("OperatorNameEdit", QString::fromUtf8("Jörg Field"));
            type("VoicePhoneEdit", "+49 30 1234");
            shoot(*w, "reachback-settings");
            QTest::mouseClick(w->findChild<QPushButton *>("ConfigurationOKButton"), Qt::LeftButton);
        };
        QTest::mouseClick(child<QPushButton>("ReachbackConfigurationButton"), Qt::LeftButton);
        ASSERT_TRUE(answers.handlers.empty());
    }

    void selectSpectra()
    {
        QListWidget *list = destinationList();
        list->clearSelection();
        bool first = true;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text().endsWith(".txt"))
                continue;
            clickItem(list, i, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }

    CoreLink core;
    std::unique_ptr<ArdimexForm> form;
    QString destination;
    QString sawProgress;
};

TEST_F(TransferWindow, ReadsSpectraAndLogsAndMovesThemToTheChosenFolder)
{
    Answerer answers;
    start();
    EXPECT_EQ(core.port(), 4);
    readInstrument(answers);
    EXPECT_TRUE(answers.seen("Confirm|250 entries in dose rate logfile. Start transfer?"));
    // Page 2 of 3 of the dose log was shown with its percentage.
    EXPECT_EQ(sawProgress, "66 %");
    EXPECT_EQ(child<QLabel>("StatusPanel0")->text(), "Trovenik Serial number: 12003456");

    // Three spectra, the dose log and the alarm log, all red; the first
    // spectrum is previewed.
    const QStringList read = names(previewList(), true);
    ASSERT_EQ(read.size(), 5) << read.join(", ").toStdString();
    EXPECT_TRUE(read[0].startsWith("trovenik12003456_2024-03-"));
    EXPECT_TRUE(read[3].startsWith("trovenik12003456_Alarm_Log_"));
    EXPECT_TRUE(read[4].startsWith("trovenik12003456_Dose_Log_2024-01-31_12-00-00"));
    const QImage picture = child<QLabel>("SpectrumImage")->pixmap().toImage();
    int black = 0;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            black += picture.pixelColor(x, y) == Qt::black ? 1 : 0;
    EXPECT_GT(black, picture.width());
    shoot(*form, "transfer-window");

    const QString temp = form->temporaryFolder();
    const std::vector<std::string> dose = fileLines(temp + "/" + read[4]);
    ASSERT_EQ(dose.size(), 251u);
    EXPECT_EQ(dose[1].substr(0, 25), "  250 2024-01-31 07:51:00");
    EXPECT_EQ(dose[250].substr(0, 25), "    1 2024-01-31 12:00:00");
    EXPECT_EQ(fileLines(temp + "/" + read[3]).size(), 3u);
    EXPECT_EQ(filesIn(temp).filter(".N42").size(), 3);

    // The instrument logs again every 60 s.
    CancelFlags flags;
    Dialogue d(core, flags, [] { QCoreApplication::processEvents(); });
    d.send("dlog timer");
    std::string line;
    bool error = false;
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Line);
    EXPECT_EQ(line, "dlog timer 60 s");
    d.readToEnd();

    // Moved with their N42 twins; the moved files stand red at the top of
    // the destination list.
    const QString spectrumFile =
        filesIn(temp).filter(read[0] + ".").filter(".spc", Qt::CaseInsensitive).value(0);
    ASSERT_FALSE(spectrumFile.isEmpty());
    fs::copy_file(QUMA_SOURCE_DIR "/config/CONFIG/machine.ini",
                  (destination + "/" + spectrumFile).toStdString());
    moveAll(answers);
    EXPECT_EQ(static_cast<GradientCaption *>(child("Title"))->text(), "Trovenik -> " + destination);
    EXPECT_EQ(readUser("Specform\\Spec1Path"), destination.toStdString());
    EXPECT_EQ(previewList()->count(), 0);
    EXPECT_EQ(names(destinationList(), true).size(), 5);
    EXPECT_EQ(names(destinationList()).count(read[0]), 1);
    EXPECT_EQ(filesIn(destination).size(), 8);
    EXPECT_TRUE(filesIn(temp).isEmpty());
    EXPECT_GT(QFileInfo(destination + "/" + spectrumFile).size(), 2000)
        << "the older file of the same name was replaced";
    EXPECT_TRUE(child<QPushButton>("ClearAllButton")->isEnabled());
    EXPECT_TRUE(answers.texts.size() == 1) << "no error box";
}

// ">>" onto a spectrum's name in the destination that stands for no regular
// file its user may write: the window says why, the spectrum stays in the
// preview list and in the temporary folder, and what stood there is as it
// was; with the name free again, ">>" moves it.
TEST_F(TransferWindow, MovingOntoWhatIsNoWritableFileSaysWhyAndKeepsTheSpectrum)
{
    Answerer answers;
    start();
    readInstrument(answers);
    const QStringList read = names(previewList(), true);
    ASSERT_FALSE(read.isEmpty());
    const QString temp = form->temporaryFolder();
    // The program's own folder, which the other user reaches as its owner would.
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString spectrumFile =
        filesIn(temp).filter(read[0] + ".").filter(".spc", Qt::CaseInsensitive).value(0);
    ASSERT_FALSE(spectrumFile.isEmpty());
    answers.handlers["FolderDialog"] = [this](QWidget *w) { chooseFolder(w, destination); };
    QTest::mouseClick(child<QToolButton>("DirectorySelectButton"), Qt::LeftButton);
    ASSERT_EQ(form->destinationFolder(), destination);
    // The other files moved first with ">", so that ">>" below meets the
    // blocked name alone (it moves every file it can).
    for (int i = 0; i < previewList()->count(); ++i)
        previewList()->item(i)->setSelected(previewList()->item(i)->text() != read[0]);
    QTest::mouseClick(child<QToolButton>("DownLoadSelectedButton"), Qt::LeftButton);
    ASSERT_EQ(names(previewList()), QStringList{read[0]});
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const quma::test::SaveCaseNode node(c, (destination + "/" + spectrumFile).toStdString());
        ASSERT_TRUE(node.made());
        const size_t before = answers.texts.size();
        {
            const quma::test::OtherUser nobody;
            QTest::mouseClick(child<QToolButton>("DownloadAllButton"), Qt::LeftButton);
        }
        ASSERT_EQ(answers.texts.size(), before + 1) << "one box with the reason";
        EXPECT_TRUE(answers.texts.back().contains(QString::fromStdString(node.reason())))
            << answers.texts.back().toStdString();
        EXPECT_EQ(node.changes(), "");
        EXPECT_TRUE(names(previewList()).contains(read[0]));
        EXPECT_TRUE(QFileInfo::exists(temp + "/" + spectrumFile));
    }
    const size_t before = answers.texts.size();
    QTest::mouseClick(child<QToolButton>("DownloadAllButton"), Qt::LeftButton);
    EXPECT_EQ(answers.texts.size(), before) << "no error box";
    EXPECT_EQ(previewList()->count(), 0);
    EXPECT_GT(QFileInfo(destination + "/" + spectrumFile).size(), 2000);
}

// The instrument lets go of a spectrum once it has sent it: the spectra read
// and not moved are their only copies. Quit asks before they go (No keeps
// the window and the files), a second Preview lists them again, ">>" moves
// every other file past one it cannot move, and Yes lets the window close.
TEST_F(TransferWindow, UnmovedSpectraAreKeptUntilTheOperatorSaysYes)
{
    Answerer answers;
    start();
    readInstrument(answers);
    QStringList spectra = names(previewList());
    spectra.removeIf([](const QString &n) { return n.endsWith(".txt"); });
    ASSERT_EQ(spectra.size(), 3) << names(previewList()).join(", ").toStdString();
    const QString temp = form->temporaryFolder();
    const QStringList read = filesIn(temp);

    answers.button = platform::IDNO;
    QTest::mouseClick(child<QPushButton>("QuitButton"), Qt::LeftButton);
    EXPECT_TRUE(answers.seen("Warning|3 spectra read from the instrument are not in the "
                             "destination folder yet. Quit and delete them?"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(filesIn(temp), read);

    // The instrument holds none now; the preview still lists the three.
    readInstrument(answers);
    for (const QString &name : spectra)
        EXPECT_TRUE(names(previewList()).contains(name)) << name.toStdString();

    // A FIFO under the first spectrum's name in the destination: that one
    // stays, the others move.
    const QString blocked =
        filesIn(temp).filter(spectra[0] + ".").filter(".spc", Qt::CaseInsensitive).value(0);
    ASSERT_FALSE(blocked.isEmpty());
    const quma::test::SaveCaseNode node(quma::test::SaveCase::Fifo,
                                        (destination + "/" + blocked).toStdString());
    ASSERT_TRUE(node.made());
    const size_t before = answers.texts.size();
    answers.button = platform::IDOK;
    moveAll(answers);
    ASSERT_EQ(answers.texts.size(), before + 1) << "one box with the reason";
    EXPECT_TRUE(answers.texts.back().contains("is a FIFO, not a regular file"))
        << answers.texts.back().toStdString();
    EXPECT_EQ(names(previewList()), QStringList{spectra[0]});
    for (const QString &name : spectra.mid(1))
        EXPECT_TRUE(names(destinationList()).contains(name)) << name.toStdString();
    EXPECT_EQ(form->temporaryFolder(), temp);
    EXPECT_EQ(TransferSession::listing(temp), QStringList{spectra[0]});
    EXPECT_EQ(fs::status(node.path()).type(), fs::file_type::fifo);

    answers.button = platform::IDYES;
    QTest::mouseClick(child<QPushButton>("QuitButton"), Qt::LeftButton);
    EXPECT_TRUE(answers.seen("Warning|1 spectra read from the instrument"));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TransferWindow, PostsToTheTrustedServerAndRefusesAStranger)
{
    const QString certs = loopback::certificates();
    writeUser("ReachbackCAFile", (certs + "/trusted.pem").toStdString());
    loopback::Server trusted, stranger;
    ASSERT_TRUE(trusted.start(certs + "/server.pem", certs + "/server.key"));
    ASSERT_TRUE(stranger.start(certs + "/strangers.pem", certs + "/strangers.key"));
    Answerer answers;
    start();
    readInstrument(answers);
    moveAll(answers);
    QPushButton *send = child<QPushButton>("ReachbackSendDataButton");

    // Without the settings the send button stays off.
    selectSpectra();
    EXPECT_FALSE(send->isEnabled());
    configure(trusted.url().toUpper(), answers);
    EXPECT_EQ(readUser("OperatorName"), "J\xF6rg Field");
    EXPECT_EQ(readUser("ServerURI"), trusted.url().toUpper().toStdString());
    EXPECT_TRUE(send->isEnabled());

    form->checkIntervalMs = 100;
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !form->sending(); }, 60000));
    EXPECT_TRUE(answers.seen("Message|Data transmitted successfully!"));
    ASSERT_EQ(trusted.requests.size(), 3u);
    for (const loopback::Request &r : trusted.requests) {
        SCOPED_TRACE(r.parts.size() > 1 ? r.parts[1].fileName.toStdString() : "?");
        EXPECT_TRUE(r.encrypted);
        EXPECT_EQ(r.path, "/reachback");
        ASSERT_EQ(r.parts.size(), 2u);
        EXPECT_EQ(r.parts[0].name, "serialnumber");
        EXPECT_EQ(r.parts[0].body, "12003456");
        EXPECT_EQ(r.parts[1].name, "reachbackfile");
        EXPECT_EQ(r.parts[1].contentType, "application/vnd.ANSI-N42.42+xml");
        QFile file(destination + "/" + QString::fromUtf8(r.parts[1].fileName));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.parts[1].body, file.readAll());
        // The schema the N42 writer is tested with.
        EXPECT_EQ(xmlcheck::n42Errors(r.parts[1].body.toStdString()), "");
    }

    // A server whose certificate no configured authority signed gets
    // nothing; the box says why and names every file.
    configure(stranger.url(), answers);
    selectSpectra();
    answers.texts.clear();
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form->sending(); }, 60000));
    ASSERT_EQ(answers.texts.size(), 1u);
    const QString box = answers.texts.front();
    EXPECT_TRUE(box.startsWith("Error|SSL handshake failed")) << box.toStdString();
    EXPECT_TRUE(box.contains("issuer certificate")) << box.toStdString();
    EXPECT_EQ(box.count("\nAffected:\n"), 1);
    EXPECT_EQ(box.count("trovenik12003456_2024-03-"), 3);
    EXPECT_TRUE(stranger.requests.empty());
    EXPECT_TRUE(send->isEnabled());
}

// A sending whose posts fail says so in its box over a progress bar that no
// longer stands at 100 %: every file had its turn, none arrived. A sending
// that succeeds shows its box over the full bar.
TEST_F(TransferWindow, AFailedSendingShowsNoFullProgressUnderItsBox)
{
    loopback::Server served, closed;
    ASSERT_TRUE(served.start());
    ASSERT_TRUE(closed.start());
    const QString closedUrl = closed.url();
    closed.close();
    Answerer answers;
    start();
    readInstrument(answers);
    moveAll(answers);
    auto *progress = child<GradientProgress>("ProgressBar");
    auto *label = child<QLabel>("logLabel");
    ASSERT_TRUE(progress && label);
    form->checkIntervalMs = 100;
    struct Case {
        const char *name;
        QString url;
        const char *box;      // how the box begins
        const char *underBox; // the bar's text and the progress label then
    };
    const Case cases[] = {
        {"refused", closedUrl, "Error|Connection refused", "|"},
        {"served", served.url(), "Message|Data transmitted successfully!", "100 %|Sending"},
    };
    const auto answer = answers.answerBox;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.url, answers);
        selectSpectra();
        QStringList seen;
        answers.answerBox = [&](QMessageBox *box) {
            seen << progress->text() + "|" + label->text().left(7);
            shoot(*form, (std::string("reachback-") + c.name + "-under-box").c_str());
            answer(box);
        };
        answers.texts.clear();
        QTest::mouseClick(child<QPushButton>("ReachbackSendDataButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !form->sending(); }, 60000))
            << "waited for the sending to end";
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_TRUE(answers.texts.front().startsWith(c.box)) << answers.texts.front().toStdString();
        EXPECT_EQ(seen, QStringList{c.underBox});
        // Afterwards the bar is empty in either case.
        EXPECT_EQ(progress->text(), "");
        EXPECT_EQ(progress->value(), 0);
        answers.answerBox = answer;
    }
}

TEST_F(TransferWindow, OpensLogsInTheViewerErasesAndStartsTheMainProgram)
{
    Answerer answers;
    start();
    readInstrument(answers);
    moveAll(answers);
    QListWidget *list = destinationList();

    // Enter on a log opens the viewer with its lines.
    QString shown;
    answers.handlers["TextViewForm"] = [&](QWidget *w) {
        shown = w->findChild<QPlainTextEdit *>("TextMemo")->toPlainText();
        shoot(*w, "text-viewer");
        QTest::mouseClick(w->findChild<QPushButton *>("QuitButton"), Qt::LeftButton);
    };
    const int log = static_cast<int>(names(list).indexOf(QRegularExpression(".*_Dose_Log_.*")));
    clickItem(list, log);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("#     yyyy-mm-dd hh:mm:ss µSv/h n-cps\n")))
        << shown.left(80).toStdString();

    // Erasing asks first, then the instrument takes "!es".
    answers.texts.clear();
    answers.button = platform::IDCANCEL;
    QTest::mouseClick(child<QPushButton>("ClearAllButton"), Qt::LeftButton);
    EXPECT_TRUE(child<QPushButton>("ClearAllButton")->isEnabled());
    answers.button = platform::IDOK;
    QTest::mouseClick(child<QPushButton>("ClearAllButton"), Qt::LeftButton);
    EXPECT_EQ(answers.texts,
              (std::vector<QString>{"Warning|Clear all stored spectra on the device?",
                                    "Warning|Clear all stored spectra on the device?"}));
    EXPECT_FALSE(child<QPushButton>("ClearAllButton")->isEnabled());

    // A double click on a spectrum starts the main program with its file,
    // given whole as one argument, after this program let go of the core.
    QString program;
    QStringList arguments;
    bool coreHeld = true;
    form->startProgram = [&](const QString &p, const QStringList &a, QString &) {
        program = p;
        arguments = a;
        coreHeld = core.loaded();
        return true;
    };
    const int spectrum = static_cast<int>(names(list).indexOf(QRegularExpression(".*-00[0-9]$")));
    ASSERT_GE(spectrum, 0);
    const QRect r = list->visualItemRect(list->item(spectrum));
    clickItem(list, spectrum);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_TRUE(program.endsWith("/winQUMA32")) << program.toStdString();
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_TRUE(QFileInfo(arguments[0]).isAbsolute());
    EXPECT_TRUE(QFileInfo::exists(arguments[0])) << arguments[0].toStdString();
    EXPECT_TRUE(arguments[0].startsWith(destination + "/"));
    EXPECT_FALSE(coreHeld);
    EXPECT_TRUE(waitUntil([&] { return !form->isVisible(); }, 5000));
}

TEST_F(TransferWindow, CaptionCarriesTheVersion)
{
    const std::pair<const char *, const char *> languages[] = {
        {"QUMALANGENGLISH32.DLL", "Trovenik transfer Version "},
        {"QUMALANGITALIANO32.DLL", "Trovenik transfer Versione "},
        {"QUMALANGDEUTSCH32.DLL", "Trovenik transfer Version "},
    };
    for (const auto &[module, caption] : languages) {
        SCOPED_TRACE(module);
        writeUser("LanguageDLL", module);
        form = std::make_unique<ArdimexForm>(core);
        start();
        EXPECT_EQ(form->windowTitle(), QString(caption) + transfer::kVersion);
        shoot(*form, (std::string("transfer-window-") + module).c_str());
        form->close();
        form.reset();
        core.release();
    }
}

TEST_F(TransferWindow, KeepsItsPlaceOnTheScreen)
{
    start();
    form->move(120, 90);
    form->close();
    EXPECT_EQ(readUser("ArdimexFormX"), "120");
    form.reset();
    core.release();

    form = std::make_unique<ArdimexForm>(core);
    start();
    EXPECT_EQ(form->pos(), QPoint(120, 90));
    form->close();
    form.reset();
    core.release();

    // A place off every screen: centred instead.
    writeUser("ArdimexFormX", "-5000");
    form = std::make_unique<ArdimexForm>(core);
    start();
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(form->frameGeometry()))
        << form->x() << "," << form->y() << " " << form->frameGeometry().width() << "x"
        << form->frameGeometry().height() << " in " << screen.width() << "x" << screen.height();
}

// Another process that holds the core library (here a second transfer
// program) makes this one refuse to start.
TEST_F(TransferWindow, SecondProcessOfTheCoreLibraryIsRefused)
{
    quma::test::ChildProcesses children;
    // The other program's traces tell when its window is up (after it took
    // the core library).
    form.reset();
    std::vector<std::string> traces;
    const platform::TargetId viewer = platform::bus().registerTarget(
        "TDebugViewer", platform::kDebugViewerTitle,
        platform::Handler([&](const platform::Message &m) -> int64_t {
            traces.push_back(m.text);
            return 0;
        }));
    const int pid =
        platform::startProcess(quma::test::instance().moduleDir + "/TrovenikTransfer", {});
    ASSERT_GT(pid, 0);
    const bool up = waitUntil(
        [&] { return std::find(traces.begin(), traces.end(), "OnPaint") != traces.end(); }, 60000);
    platform::bus().unregisterTarget(viewer);
    form = std::make_unique<ArdimexForm>(core);
    Answerer answers;
    EXPECT_TRUE(up);
    EXPECT_FALSE(form->create());
    EXPECT_FALSE(core.loaded());
    EXPECT_EQ(answers.texts,
              std::vector<QString>{"Error|Qumaint32.dll already loaded!\nwinQUMA32 or another "
                                   "program of this installation is running: close it first, "
                                   "then start the transfer again."});
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(platform::waitProcess(pid, 20000), std::optional<int>(0))
        << "the other transfer program did not end on SIGTERM";
}

// The ends of a session and a stop from outside: the program started as the
// operator starts it closes its window as Quit does (its place written), lets
// the core library go, removes the temporary folder the instrument's files
// arrive in and ends with success.
TEST_F(TransferWindow, EndsInOrderOnTheSignalsThatEndASession)
{
    form.reset();
    quma::test::ChildProcesses children;
    const QString temp = QString::fromStdString(quma::test::instance().root) + "/transfer-temp";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QDir(temp).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(temp));
        platform::Registry(platform::Registry::Hive::CurrentUser)
            .deleteValue(settings::transferKey(), "ArdimexFormX");
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temp);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QString::fromStdString(quma::test::instance().moduleDir) +
                      "/TrovenikTransfer");
        ASSERT_TRUE(program.waitForStarted(20000)) << "the transfer program did not start";
        // The window is up once its temporary folder exists.
        const auto made = [&] { return QDir(temp).entryList({"TrovenikTransfer-*"}, QDir::Dirs); };
        ASSERT_TRUE(waitUntil([&] { return !made().isEmpty(); }, 60000))
            << "the transfer program made no temporary folder";
        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(30000)) << "the transfer program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList())
            << "the temporary folder stayed";
        EXPECT_NE(readUser("ArdimexFormX"), "?") << "the window's place was not written";
        // The core library is free again: this process may take it.
        {
            ArdimexForm next(core);
            Answerer answers;
            EXPECT_TRUE(next.create()) << "the core library was not let go";
            EXPECT_TRUE(answers.texts.empty());
        }
        core.release();
    }
}

TEST(TransferPreview, SpectrumAndTextPictures)
{
    const QSize size(185, 89);
    // One peak: its column reaches near the top, the rest lies on the bottom.
    std::vector<double> channels(2048, 0);
    channels[1100] = 1000;
    const QImage peak = drawSpectrumPreview(channels, size);
    const int column = 1100 / 11;
    EXPECT_EQ(peak.pixelColor(column, 4), Qt::black);
    EXPECT_EQ(peak.pixelColor(column + 20, 4), Qt::white);
    EXPECT_EQ(peak.pixelColor(column + 20, 88), Qt::black);
    // Nothing counted, or a short spectrum: white, or drawn without gaps.
    const QImage empty = drawSpectrumPreview(std::vector<double>(2048, 0), size);
    EXPECT_EQ(empty.pixelColor(0, 88), Qt::white);
    EXPECT_EQ(drawSpectrumPreview({5, 5, 5}, size).pixelColor(1, 3), Qt::black);

    const QImage text = drawTextPreview({"#     yyyy-mm-dd", "  250 2024-01-31 07:51:00"}, size);
    int dark = 0, border = 0;
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y) {
            const bool ink = text.pixelColor(x, y).lightness() < 128;
            dark += ink ? 1 : 0;
            border += ink && (x < 2 || y < 2 || x >= size.width() - 2) ? 1 : 0;
        }
    EXPECT_GT(dark, 20);
    EXPECT_EQ(border, 0);
}

} // namespace
