// The spectrum commands of the main window's menus and buttons: clearing
// with its question, save, save-as and load through the core, on the real
// core and the simulated instruments. Questions are answered by a helper
// that presses a button of whatever message box is open.
#include "shellfixture.h"

#include "app/display/spectrumform.h"
#include "app/shell/commands.h"
#include "app/shell/menudef.h"
#include "app/shell/msgwindowview.h"
#include "app/shell/ratemeterbar.h"
#include "base/cp1252.h"
#include "base/strings.h"
#include "boxanswerer.h"
#include "include/Qumaint32.h"
#include "nucdb/nuclidetable.h"
#include "outside/xmlutils/tests/n42check.h"
#include "platform/ui.h"
#include "testsupport/folderfiles.h"
#include "testsupport/readcases.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include <sys/stat.h>

using namespace shelltest;
using shell::QumaWin;

namespace {

// Presses the button with the given id (1 OK, 2 Cancel) of every message
// box that opens while it lives, and keeps the boxes' texts.
class BoxAnswerer {
public:
    explicit BoxAnswerer(int id) : id(id)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            texts.push_back(box->text().toStdString());
            if (auto *b = box->findChild<QPushButton *>(QString("Button%1").arg(this->id)))
                b->click();
            else
                box->reject();
        });
        timer.start();
    }
    int id;
    std::vector<std::string> texts;

private:
    QTimer timer;
};

// The file dialogs answer with a fixed file and filter and keep what they
// were offered.
struct ChooserSpy {
    ChooserSpy(const std::string &file, int filter)
    {
        shell::setFileChooser(
            [this, file, filter](bool save, const std::string &folder, const std::string &name,
                                 const std::vector<std::string> &filters, int index) {
                ++calls;
                lastSave = save;
                lastFolder = folder;
                lastName = name;
                lastFilters = filters;
                lastIndex = index;
                return shell::FileChoice{file, filter};
            });
    }
    ~ChooserSpy() { shell::setFileChooser({}); }
    int calls = 0;
    bool lastSave = false;
    std::string lastFolder, lastName;
    std::vector<std::string> lastFilters;
    int lastIndex = 0;
};

// Answers the library's error window (OK) whenever it shows, keeping what
// it said, for the life of the object. Each window is answered and kept
// once: an answered window stays on the screen until the library's wait
// takes the answer, and on a loaded machine the timer may come round again
// before that.
class LibraryWindowAnswerer {
public:
    LibraryWindowAnswerer()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *m = qobject_cast<shell::MessageWindow *>(t);
                    m && m->isVisible() && !m->property("answered").toBool()) {
                    m->setProperty("answered", true);
                    // (without the breaks the window put into lines too wide for it)
                    said.push_back(m->findChild<QLabel *>("MsgPanel")
                                       ->text()
                                       .remove(QChar::LineSeparator)
                                       .toStdString());
                    lines.push_back(m->findChild<QLabel *>("MsgPanel")->text().count(QChar::LineSeparator) +
                                    1);
                    sizes.push_back(m->size());
                    if (!picture.empty())
                        shot(*m, picture.c_str());
                    QTest::mouseClick(m->button(0), Qt::LeftButton);
                }
        });
        timer.start(20);
    }
    std::vector<std::string> said;
    std::vector<QSize> sizes;
    std::vector<qsizetype> lines; // the breaks the window put in, plus one
    std::string picture; // the window is kept as this picture (see shot)

private:
    QTimer timer;
};

// A fresh folder below the test's own directory.
std::string folder(const std::string &name)
{
    const std::string dir = quma::test::instance().root + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The main window shown with spectrum window 6 active and 555 counts in
// channel 3 of its spectrum: what the tests of saves and loads write out and
// read back.
QumaWin &showCountsIn6(QumaWin &w)
{
    w.show();
    pump();
    activate(w, 6);
    SetChannel(0, 6, 3, 555);
    return w;
}

long long countsOf(int spec)
{
    long long total = 0;
    for (int c = 0; c < GetSpectrumLength(0, spec); ++c)
        total += GetChannel(0, spec, c);
    return total;
}

std::string readAll(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The menu entry of a keyword.
QAction *entry(QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

} // namespace

TEST_F(ShellTest, ClearAsksFirstAndCancelChangesNothing)
{
    QumaWin &w = start();
    w.show();
    pump();
    // Spectra of no instrument: the driver's timer copies a card's memory
    // into its port's spectrum at every tick, acquiring or not, and would
    // overwrite a channel set here.
    activate(w, 12);
    ASSERT_EQ(w.state().actualSpectrum, 12);
    struct Case {
        const char *keyword;
        int answer;
        const char *question;
        const char *logged; // nullptr: nothing logged
        bool cleared;
    } cases[] = {
        {"CLEAR", platform::IDCANCEL, "Clear actual spectrum?", nullptr, false},
        {"CLEARALL", platform::IDCANCEL, "Clear all spectra?", nullptr, false},
        {"CLEAR", platform::IDOK, "Clear actual spectrum?", "CLEARSPEC 12", true},
        {"CLEARALL", platform::IDOK, "Clear all spectra?", "CLEARALLSPEC", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.answer));
        SetChannel(0, 12, 10, 1234);
        SetChannel(0, 13, 10, 77);
        const size_t before = programEvents().size();
        BoxAnswerer answer(c.answer);
        QAction *a = entry(w, c.keyword);
        ASSERT_NE(a, nullptr);
        a->trigger();
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], c.question);
        const auto events = programEvents();
        if (c.logged) {
            ASSERT_EQ(events.size(), before + 1);
            EXPECT_EQ(events.back(), c.logged);
        } else {
            EXPECT_EQ(events.size(), before);
        }
        EXPECT_EQ(GetChannel(0, 12, 10), c.cleared ? 0 : 1234);
        // Clearing one spectrum leaves the others alone.
        const bool all = std::string(c.keyword) == "CLEARALL";
        EXPECT_EQ(GetChannel(0, 13, 10), c.cleared && all ? 0 : 77);
    }
    // With no window showing it, the question names the spectrum it clears.
    w.closeAllSpectrumWindows();
    pump(20);
    const int spec = w.state().actualSpectrum;
    BoxAnswerer answer(platform::IDCANCEL);
    entry(w, "CLEAR")->trigger();
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0], "Spectrum " + std::to_string(spec) + ": Clear actual spectrum?");
}

// CLEAR of the actual port's spectrum restarts its count-rate computation:
// the next real time after the clear is measured from 0, so a rate shows at
// once (LED 1 goes out); clearing another spectrum leaves the port's
// computation alone (the real time below the last one only restarts it).
TEST_F(ShellTest, ClearOfTheActualPortRestartsItsCountRate)
{
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 5;
    struct Case {
        int cleared;    // the actual spectrum when CLEAR runs
        bool rateShown; // a rate is computed at the first time after the clear
    } cases[] = {{port, true}, {6, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cleared);
        for (int s : {port, 6}) {
            ClearSpectrum(0, s);
            DeleteAllRois(s);
            ASSERT_TRUE(DefineROI(s, 1, 10, 20, 0x00FF00));
        }
        activate(w, c.cleared);
        w.mutableState().actualPort = port;
        w.mutableState().portAcquiring[port] = true;
        shell::RateMeterBar *meter = w.rateMeter();
        ASSERT_NE(meter, nullptr);
        w.resetRateMeter(port);
        w.updateRateMeter(port, 2.0); // first computation: no counts yet
        SetChannel(0, port, 15, 100000);
        w.updateRateMeter(port, 4.0); // 50000 cps
        ASSERT_TRUE(meter->led(1));
        BoxAnswerer answer(platform::IDOK);
        entry(w, "CLEAR")->trigger();
        ASSERT_EQ(answer.texts.size(), 1u);
        SetChannel(0, port, 15, 300);
        w.updateRateMeter(port, 1.5);
        EXPECT_EQ(meter->led(1), !c.rateShown);
        EXPECT_EQ(meter->led(2), c.rateShown);
        w.mutableState().portAcquiring[port] = false;
    }
}

TEST_F(ShellTest, SaveOfAnUnnamedSpectrumWritesNonameInItsFolder)
{
    QumaWin &w = start();
    w.show();
    pump();
    activate(w, 4);
    const std::string dir = folder("plainsave");
    SetSpectrumPath(4, dir.c_str());
    SetSpectrumName(4, "");
    SetChannel(0, 4, 7, 4321);
    BoxAnswerer answer(platform::IDCANCEL);
    entry(w, "SAVE")->trigger();
    EXPECT_TRUE(answer.texts.empty()); // a new file needs no question
    ASSERT_TRUE(fs::exists(dir + "/NONAME.SPC"));
    char name[256] = {0};
    GetSpectrumName(4, name);
    EXPECT_STREQ(name, "NONAME.SPC");
    EXPECT_EQ(programEvents().back(), "SAVE");

    // Saving again asks before the file is overwritten; Cancel keeps it.
    const std::string first = readAll(dir + "/NONAME.SPC");
    SetChannel(0, 4, 7, 99);
    entry(w, "SAVE")->trigger();
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0], "Overwrite File " + dir + "/NONAME.SPC?");
    EXPECT_EQ(readAll(dir + "/NONAME.SPC"), first);
}

// A spectrum whose record holds no folder (its default folder, the program
// folder's SPECTRUM, could not be made or was too long for the record) is
// saved into that default folder by name, never into the file system's root
// or the working folder: where the folder cannot be written the save is
// refused with the file's whole name.
TEST_F(ShellTest, ASaveOfASpectrumWithoutFolderAimsAtTheDefaultFolderOnly)
{
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 3;
    activate(w, port);
    std::vector<std::string> said;
    std::string spectrumFolder;
    bool atRoot = false;
    {
        const SpectrumWithoutFolder without(port);
        spectrumFolder = without.folder;
        char path[256] = {0};
        GetSpectrumPath(port, path);
        EXPECT_STREQ(path, "") << "the record keeps no folder it could not make";
        SetSpectrumName(port, "NOFOLDER.CHN");
        BoxAnswerer ok(1);
        LibraryWindowAnswerer library;
        entry(w, "SAVE")->trigger();
        pump(20);
        said = library.said.empty() ? ok.texts : library.said;
        atRoot = SpectrumWithoutFolder::removedFromRoot("NOFOLDER.CHN");
    }
    EXPECT_FALSE(atRoot) << "written into the file system's root";
    EXPECT_FALSE(fs::exists("NOFOLDER.CHN")) << "written into the working folder";
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(spectrumFolder + "/NOFOLDER.CHN"), std::string::npos) << said[0];
}

TEST_F(ShellTest, SaveAsChoosesTheWriterByTheNameThenTheFilter)
{
    QumaWin &w = showCountsIn6(start());
    struct Case {
        const char *chosen;
        int filter;
        const char *written;
        bool chn; // the binary Dravik format, else the text format
    } cases[] = {
        {"test", 2, "test.CHN", true},
        {"test", 1, "test.SPC", false},
        {"other.chn", 1, "other.CHN", true}, // the name's format wins over the filter
        {"same", 4, "same", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string dir =
            folder(std::string("saveas_") + std::to_string(c.filter) + c.chosen);
        ChooserSpy chooser(dir + "/" + c.chosen, c.filter);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "SAVEAS")->trigger();
        ASSERT_EQ(chooser.calls, 1);
        EXPECT_TRUE(chooser.lastSave);
        ASSERT_EQ(chooser.lastFilters.size(), 4u);
        EXPECT_EQ(chooser.lastFilters[1], "Dravik|*.chn");
        ASSERT_TRUE(fs::exists(dir + "/" + c.written));
        const std::string content = readAll(dir + "/" + c.written);
        ASSERT_GE(content.size(), 2u);
        // The Dravik file starts with the 16-bit value -1; the text format
        // starts with printable text.
        EXPECT_EQ(static_cast<unsigned char>(content[0]) == 0xFF &&
                      static_cast<unsigned char>(content[1]) == 0xFF,
                  c.chn);
        // The spectrum now lives in the chosen folder under the chosen name.
        char name[256] = {0}, path[256] = {0};
        GetSpectrumName(6, name);
        GetSpectrumPath(6, path);
        EXPECT_EQ(std::string(name), c.written);
        EXPECT_EQ(fs::path(path).lexically_normal().string() + "/",
                  fs::path(dir + "/").lexically_normal().string());
    }
    // A later plain save writes into the folder chosen last, over the file
    // after the question.
    BoxAnswerer answer(platform::IDOK);
    const std::string last = quma::test::instance().root + "/saveas_4same/same";
    fs::remove(last);
    entry(w, "SAVE")->trigger();
    EXPECT_TRUE(answer.texts.empty());
    EXPECT_TRUE(fs::exists(last));
    EXPECT_EQ(programEvents().back(), "SAVE");
}

// A plain save writes the format that the spectrum's name says, so a file
// saved as ".CHN" is not overwritten with text by the next SAVE; a matrix
// (text only) goes to a name of the text format.
TEST_F(ShellTest, SaveWritesTheFormatOfTheSpectrumsName)
{
    QumaWin &w = showCountsIn6(start());
    SetRealTime(0, 6, 10); // an N42 file needs the measurement's duration
    SetLiveTime(0, 6, 9);
    enum Kind { Text, Chn, Xml };
    struct Case {
        const char *name;
        const char *keyword;
        const char *written; // the file written, and the spectrum's name after
        Kind kind;
    } cases[] = {
        {"trov3.CHN", "SAVE", "trov3.CHN", Chn},
        {"cs1.n42", "SAVE", "cs1.n42", Xml},
        {"plain.spc", "SAVE", "plain.spc", Text},
        {"odd.dat", "SAVE", "odd.dat", Text},
        {"matrix.CHN", "SAVEMATRIX", "matrix.SPC", Text},
        {"lower.chn", "SAVE", "lower.CHN", Chn}, // the Dravik writer's spelling
    };
    const std::string dir = folder("plainformats");
    SetSpectrumPath(6, dir.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file exists already: the question names it as it is spelt
        // (another spelling would be another file), OK writes it.
        std::ofstream(dir + "/" + c.written) << "old";
        SetSpectrumName(6, c.name);
        BoxAnswerer answer(platform::IDOK);
        entry(w, c.keyword)->trigger();
        ASSERT_EQ(answer.texts.size(), 1u) << ::testing::PrintToString(answer.texts);
        EXPECT_EQ(answer.texts[0], "Overwrite File " + dir + "/" + c.written + "?");
        const std::string content = readAll(dir + "/" + c.written);
        ASSERT_GE(content.size(), 8u);
        const Kind kind = static_cast<unsigned char>(content[0]) == 0xFF &&
                                  static_cast<unsigned char>(content[1]) == 0xFF
                              ? Chn
                          : content.find("<RadInstrumentData") != std::string::npos ? Xml
                                                                                    : Text;
        EXPECT_EQ(kind, c.kind);
        char name[256] = {0};
        GetSpectrumName(6, name);
        EXPECT_EQ(std::string(name), c.written);
    }
}

// On this file system names that differ in letter case are different files
// and folders: Save as writes the exact name chosen beside a file of another
// spelling, which keeps its bytes, and a load or save from a folder "Run"
// makes "Run" the spectrum's folder while "run" is its folder now, so the
// next plain save goes there and no other spectrum is replaced.
TEST_F(ShellTest, NamesAndFoldersInAnotherLetterCaseAreOtherFiles)
{
    QumaWin &w = showCountsIn6(start());
    const std::string root = folder("lettercase");
    const std::string lower = root + "/run", upper = root + "/Run";
    fs::create_directories(lower);
    fs::create_directories(upper);
    auto folderOf = [] {
        char path[256] = {0};
        GetSpectrumPath(6, path);
        return std::string(path);
    };
    struct Case {
        const char *label;
        const char *command;   // SAVEAS or LOAD, from folder "Run"
        const char *chosen;    // the name chosen in "Run"
        const char *beside;    // a file of another spelling there, which stays
    } cases[] = {
        {"save as beside another spelling", "SAVEAS", "T.SPC", "t.spc"},
        {"load", "LOAD", "a.spc", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SetSpectrumPath(6, lower.c_str());
        SetSpectrumName(6, "a.spc");
        std::ofstream(lower + "/a.spc") << "another spectrum";
        if (c.beside)
            std::ofstream(upper + "/" + c.beside) << "old";
        if (std::string(c.command) == "LOAD") {
            ASSERT_EQ(SaveWinQUMASpectrum(6, (upper + "/" + c.chosen).c_str(), 0, 0, 1, 0, nullptr,
                                          nullptr),
                      0);
        }
        {
            ChooserSpy chooser(upper + "/" + c.chosen, 1);
            BoxAnswerer answer(platform::IDOK);
            entry(w, c.command)->trigger();
            ASSERT_EQ(chooser.calls, 1);
            // (A load asks before it replaces the counts; nothing is
            // overwritten.)
            for (const std::string &text : answer.texts)
                EXPECT_EQ(text.find("Overwrite"), std::string::npos) << text;
        }
        EXPECT_TRUE(fs::exists(upper + "/" + c.chosen));
        if (c.beside) {
            EXPECT_EQ(readAll(upper + "/" + c.beside), "old");
        }
        EXPECT_EQ(fs::path(folderOf()).lexically_normal(), fs::path(upper).lexically_normal());
        // The next plain save writes into "Run", after the question that
        // names the whole file; the spectrum in "run" keeps its bytes.
        SetSpectrumName(6, c.chosen);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "SAVE")->trigger();
        ASSERT_EQ(answer.texts.size(), 1u) << ::testing::PrintToString(answer.texts);
        EXPECT_EQ(answer.texts[0], "Overwrite File " + folderOf() + "/" + c.chosen + "?");
        EXPECT_EQ(readAll(lower + "/a.spc"), "another spectrum");
        EXPECT_EQ(std::distance(fs::directory_iterator(lower), fs::directory_iterator()), 1);
        fs::remove_all(upper);
        fs::create_directories(upper);
    }
}

TEST_F(ShellTest, StartStopSaveAndLoadIntoAnotherWindow)
{
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 3;
    activate(w, port);
    ASSERT_EQ(w.state().actualPort, port);
    ASSERT_EQ(w.state().actualSpectrum, port);
    ClearSpectrum(port, 0);
    PresetRealTime(port, 0, 5, 0);
    shell::MenuDefinitions *d = w.menuDefinitions();
    ASSERT_TRUE(d->startButton() && d->stopButton());

    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    EXPECT_EQ(programEvents().back(), "START 3");
    EXPECT_EQ(AcquisitionStatus(port, 0), 1);
    ASSERT_TRUE(pumpUntil([&] { return countsOf(port) > 500; }, 10000));
    QTest::mouseClick(d->stopButton(), Qt::LeftButton);
    EXPECT_EQ(programEvents().back(), "STOP 3");
    EXPECT_NE(AcquisitionStatus(port, 0), 1);
    pump(150); // the driver's last tick after the stop
    const long long total = countsOf(port);
    const int length = GetSpectrumLength(0, port);

    const std::string dir = folder("endtoend");
    SetSpectrumPath(port, dir.c_str());
    SetSpectrumName(port, "RUN3.SPC");
    QTest::mouseClick(d->button(5), Qt::LeftButton); // the bar's SAVE
    ASSERT_TRUE(fs::exists(dir + "/RUN3.SPC"));
    EXPECT_EQ(countsOf(port), total);

    // Window 5 becomes the actual one; LOAD reads the file into its spectrum.
    activate(w, 5);
    ASSERT_EQ(w.state().actualSpectrum, 5);
    ClearSpectrum(0, 5);
    ChooserSpy chooser(dir + "/RUN3.SPC", 1);
    QTest::mouseClick(d->button(6), Qt::LeftButton); // the bar's LOAD
    ASSERT_EQ(chooser.calls, 1);
    EXPECT_FALSE(chooser.lastSave);
    EXPECT_EQ(GetSpectrumLength(0, 5), length);
    for (int c = 0; c < length; ++c)
        ASSERT_EQ(GetChannel(0, 5, c), GetChannel(0, port, c)) << "channel " << c;
    EXPECT_EQ(countsOf(5), total);
    char path[256] = {0};
    GetSpectrumPath(5, path);
    EXPECT_EQ(fs::path(path).lexically_normal().string(),
              fs::path(dir).lexically_normal().string());
}

// LOAD replaces the spectrum's counts and stops an acquisition running on
// it: with something to lose the operator is asked first, and Cancel keeps
// the acquisition and its counts.
TEST_F(ShellTest, LoadAsksBeforeReplacingCountsOrStoppingAnAcquisition)
{
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 3;
    activate(w, port);
    const std::string dir = folder("loadover");
    SetSpectrumLength(0, 9, GetSpectrumLength(0, port));
    ClearSpectrum(0, 9);
    SetChannel(0, 9, 10, 777);
    ASSERT_EQ(SaveSpectrum(9, (dir + "/nine.spc").c_str(), 0, 0), 0);
    shell::MenuDefinitions *d = w.menuDefinitions();
    struct Case {
        const char *what;
        bool acquiring, counts;
        int answer;
        const char *question; // nullptr: none expected
        bool loaded;
    } cases[] = {
        {"acquiring, Cancel", true, true, platform::IDCANCEL,
         "Spectrum 3 is acquiring: stop the acquisition and load the file?", false},
        {"acquiring, OK", true, true, platform::IDOK,
         "Spectrum 3 is acquiring: stop the acquisition and load the file?", true},
        {"counts, Cancel", false, true, platform::IDCANCEL,
         "Loading nine.spc replaces the counts of spectrum 3. Go on?", false},
        {"counts, OK", false, true, platform::IDOK,
         "Loading nine.spc replaces the counts of spectrum 3. Go on?", true},
        {"empty", false, false, platform::IDCANCEL, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartStopAcquisition(port, 0, 0);
        ClearSpectrum(port, 0);
        PresetRealTime(port, 0, 1000, 0);
        if (c.counts) {
            StartStopAcquisition(port, 0, 1);
            ASSERT_TRUE(pumpUntilBetweenReadings([&] { return countsOf(port) > 0; }, 10000));
            if (!c.acquiring)
                StartStopAcquisition(port, 0, 0);
        }
        ChooserSpy chooser(dir + "/nine.spc", 1);
        BoxAnswerer answer(c.answer);
        QTest::mouseClick(d->button(6), Qt::LeftButton); // the bar's LOAD
        ASSERT_EQ(chooser.calls, 1);
        if (c.question) {
            ASSERT_EQ(answer.texts.size(), 1u);
            EXPECT_EQ(answer.texts[0], c.question);
        } else {
            EXPECT_TRUE(answer.texts.empty());
        }
        EXPECT_EQ(GetChannel(0, port, 10) == 777 && countsOf(port) == 777, c.loaded);
        EXPECT_EQ(AcquisitionStatus(port, 0) == 1, c.acquiring && !c.loaded);
    }
    StartStopAcquisition(port, 0, 0);
}

// A shorter spectrum loaded into a window brings the window's cursor onto
// it: the cursor of an 8,192-channel spectrum at channel 4,846 stands on the
// last of the 2,048 channels loaded from a Dravik file, in the window, its
// read-out and the core (it stayed at 4,846, drawn at the right edge).
TEST_F(ShellTest, LoadOfAShorterSpectrumBringsTheCursorOntoIt)
{
    QumaWin &w = start();
    w.show();
    pump();
    activate(w, 14);
    SetSpectrumLength(0, 14, 2048);
    for (int c = 0; c < 2048; ++c)
        SetChannel(0, 14, c, c % 50);
    const std::string dir = folder("shorter");
    {
        ChooserSpy chooser(dir + "/short", 2);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "SAVEAS")->trigger();
    }
    ASSERT_TRUE(fs::exists(dir + "/short.CHN"));
    activate(w, 1);
    SetSpectrumLength(0, 1, 8192);
    SetChannel(0, 1, 100, 5);
    display::TSpectrumForm *form = w.spectrumForm(1);
    ASSERT_NE(form, nullptr);
    SetCursorPosition(1, 4846);
    form->Refr();
    ASSERT_EQ(form->cursorChannel(), 4846);
    const auto readout = [&] {
        for (QLabel *l : form->findChildren<QLabel *>())
            if (l->text().startsWith("X("))
                return l->text();
        return QString();
    };
    ASSERT_TRUE(readout().endsWith("4846")) << readout().toStdString();
    {
        ChooserSpy chooser(dir + "/short.CHN", 1);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "LOAD")->trigger();
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], "Loading short.CHN replaces the counts of spectrum 1. Go on?");
    }
    ASSERT_EQ(GetSpectrumLength(0, 1), 2048);
    form->Refr();
    form->Refr();
    EXPECT_EQ(form->cursorChannel(), 2047);
    EXPECT_EQ(GetCursorPosition(1), 2047);
    EXPECT_TRUE(readout().endsWith("2047")) << readout().toStdString();
    EXPECT_EQ(form->lastChannel(), 2047);
    shot(*form, "cursor_after_shorter_spectrum");
}

// N42 through the File menu: a spectrum with a cubic calibration saved as
// N42 (a file valid against the published schema) loads into another
// spectrum with every count, its times and its calibration; another
// writer's file loads too; a damaged one is refused with its reason and
// changes nothing.
TEST_F(ShellTest, N42FilesOfThisAndAnotherWriterLoadThroughTheFileMenu)
{
    QumaWin &w = start();
    w.show();
    pump();
    activate(w, 12);
    SetSpectrumLength(0, 12, 2048);
    for (int c = 0; c < 2048; ++c)
        SetChannel(0, 12, c, (c * 7919) % 1000 + (c == 700 ? 100000 : 0));
    SetRealTime(0, 12, 600.25);
    SetLiveTime(0, 12, 590.5);
    SpecifyStartDateTime(12, 45000.5);
    SetEnergyCalibration(12, 3e-10, 2e-7, 0.5, 1.5);
    const std::string dir = folder("n42menu");
    {
        ChooserSpy chooser(dir + "/cubic", 3);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "SAVEAS")->trigger();
    }
    ASSERT_TRUE(fs::exists(dir + "/cubic.n42"));
    EXPECT_EQ(xmlcheck::n42FileErrors(dir + "/cubic.n42"), "");

    activate(w, 13);
    ClearSpectrum(0, 13);
    {
        ChooserSpy chooser(dir + "/cubic.n42", 3);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "LOAD")->trigger();
        EXPECT_TRUE(answer.texts.empty());
        EXPECT_EQ(chooser.lastFilters[2], "ANSI N42.42|*.xml;*.n42");
    }
    ASSERT_EQ(GetSpectrumLength(0, 13), 2048);
    for (int c = 0; c < 2048; ++c)
        ASSERT_EQ(GetChannel(0, 13, c), GetChannel(0, 12, c)) << "channel " << c;
    EXPECT_DOUBLE_EQ(GetRealTime(0, 13), 600.25);
    EXPECT_DOUBLE_EQ(GetLiveTime(0, 13), 590.5);
    double a = 0, b = 0, c2 = 0, d = 0;
    GetEnergyCalibration(13, &a, &b, &c2, &d);
    EXPECT_NEAR(a, 3e-10, 1e-15);
    EXPECT_NEAR(b, 2e-7, 1e-11);
    EXPECT_NEAR(c2, 0.5, 1e-8);
    EXPECT_NEAR(d, 1.5, 1e-5);
    char path[256] = {0};
    GetSpectrumPath(13, path);
    EXPECT_EQ(fs::path(path).lexically_normal().string(), fs::path(dir).lexically_normal().string());

    // Another writer's survey: its foreground gamma spectrum.
    {
        ChooserSpy chooser(std::string(QUMA_SOURCE_DIR) + "/outside/xmlutils/tests/data/otherwriter.n42", 3);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "LOAD")->trigger();
        // Spectrum 13 holds the counts loaded before: asked, and OK.
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0],
                  "Loading otherwriter.n42 replaces the counts of spectrum 13. Go on?");
    }
    ASSERT_EQ(GetSpectrumLength(0, 13), 64);
    EXPECT_EQ(GetChannel(0, 13, 37), 907);
    EXPECT_DOUBLE_EQ(GetRealTime(0, 13), 300.5);
    EXPECT_DOUBLE_EQ(GetLiveTime(0, 13), 298.25);
    GetEnergyCalibration(13, &a, &b, &c2, &d);
    EXPECT_DOUBLE_EQ(b, 0.0001);
    EXPECT_DOUBLE_EQ(c2, 2.9);
    EXPECT_DOUBLE_EQ(d, -1.5);

    // A damaged file: its reason, nothing changed.
    std::ofstream(dir + "/damaged.n42") << "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"><RadMeasurement>";
    {
        ChooserSpy chooser(dir + "/damaged.n42", 3);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "LOAD")->trigger();
        ASSERT_EQ(answer.texts.size(), 2u);
        EXPECT_EQ(answer.texts[0],
                  "Loading damaged.n42 replaces the counts of spectrum 13. Go on?");
        EXPECT_NE(answer.texts[1].find("damaged.n42 (ANSI N42.42): line "), std::string::npos)
            << answer.texts[1];
    }
    EXPECT_EQ(GetSpectrumLength(0, 13), 64);
    EXPECT_EQ(GetChannel(0, 13, 37), 907);
}

// LOAD reads a file with the reader its content names, whatever filter the
// dialog shows (the last one chosen stays selected), and the spectrum keeps
// the loaded file's name. A file that cannot be read names itself, its
// format and the reason.
TEST_F(ShellTest, LoadReadsEveryFormatByItsContentAndKeepsTheFilesName)
{
    if (!onAFirstCore())
        return;
    QumaWin &w = start();
    w.show();
    pump();
    activate(w, 14);
    SetSpectrumLength(0, 14, 1024);
    for (int c = 0; c < 1024; ++c)
        SetChannel(0, 14, c, (c * 31) % 97 + (c == 500 ? 5000 : 0));
    SetRealTime(0, 14, 120.5);
    SetEnergyCalibration(14, 0, 0, 0.5, 2.0);
    const std::string dir = folder("loadformats");
    const struct {
        const char *file;
        int saveFilter;
    } saved[] = {{"cs1", 3}, {"trov3", 2}, {"cs1", 1}};
    for (const auto &f : saved) {
        ChooserSpy chooser(dir + "/" + f.file, f.saveFilter);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "SAVEAS")->trigger();
    }
    ASSERT_TRUE(fs::exists(dir + "/cs1.n42") && fs::exists(dir + "/trov3.CHN") &&
                fs::exists(dir + "/cs1.SPC"));
    activate(w, 15);
    struct Case {
        const char *file;
        int filter; // the filter the dialog shows
    } cases[] = {
        {"cs1.n42", 1}, {"cs1.SPC", 3}, {"trov3.CHN", 1}, {"trov3.CHN", 5}, {"cs1.n42", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " filter " + std::to_string(c.filter));
        ClearSpectrum(0, 15);
        SetSpectrumName(15, "OTHER.SPC");
        ChooserSpy chooser(dir + "/" + c.file, c.filter);
        BoxAnswerer answer(platform::IDOK);
        QTest::mouseClick(w.menuDefinitions()->button(6), Qt::LeftButton); // the bar's LOAD
        EXPECT_TRUE(answer.texts.empty()) << answer.texts.front();
        ASSERT_EQ(GetSpectrumLength(0, 15), 1024);
        for (int ch = 0; ch < 1024; ++ch)
            ASSERT_EQ(GetChannel(0, 15, ch), GetChannel(0, 14, ch)) << "channel " << ch;
        double a = 0, b = 0, q = 0, d = 0;
        GetEnergyCalibration(15, &a, &b, &q, &d);
        EXPECT_NEAR(d, 2.0, 1e-5);
        char name[256] = {0};
        GetSpectrumName(15, name);
        EXPECT_EQ(std::string(name), c.file);
    }

    // Files that cannot be read: named with their format and the reason; a
    // Dravik file cut short, by the library's error window with the file and
    // why.
    std::ofstream(dir + "/cut.CHN", std::ios::binary) << std::string("\xFF\xFF\x01\x00", 4);
    {
        ClearSpectrum(0, 15);
        ChooserSpy chooser(dir + "/cut.CHN", 1);
        BoxAnswerer none(platform::IDOK);
        LibraryWindowAnswerer library;
        entry(w, "LOAD")->trigger();
        EXPECT_EQ(library.said, std::vector<std::string>{dir + "/cut.CHN: the file ends inside "
                                                               "its 32 bytes header (it has 4 "
                                                               "bytes): it is cut short"});
        EXPECT_TRUE(none.texts.empty());
        // The log records the refusal as one, not the load as done.
        EXPECT_EQ(programEvents().back(), "LOAD refused: " + dir + "/cut.CHN (Dravik)");
    }
    std::ofstream(dir + "/words.spc", std::ios::binary) << "nothing of a spectrum\r\n";
    const struct {
        const char *file;
        const char *told;
    } refused[] = {
        {"words.spc", "words.spc (Spectrum): No values found"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.file);
        ClearSpectrum(0, 15);
        ChooserSpy chooser(dir + "/" + r.file, 1);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "LOAD")->trigger();
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], dir + "/" + r.told);
        EXPECT_EQ(programEvents().back(), "LOAD refused: " + dir + "/" + r.told);
    }
}

// The Program menu's nuclide database: chosen in the nuclide folder (".DB"
// added to a bare name), kept by the core, shown in the third status panel
// and used by the spectrum windows opened afterwards. Cancel and a file of
// another folder (whose name would open another table) change nothing.
// What is no regular file (a FIFO, a link to one, a folder, a device) is
// refused by the commands that read a file the operator chose, at once and
// with one box that names it and says what it is: the spectrum, its name
// and the nuclide table stay as they were, and a FIFO is never opened.
TEST_F(ShellTest, ChosenFilesThatAreNoRegularFilesAreRefusedWithTheirReason)
{
    namespace qt = quma::test;
    QumaWin &w = showCountsIn6(start());
    SetSpectrumName(6, "KEPT.SPC");
    const std::string nucdata = fs::path(base::nucdataDir()).parent_path().string();
    fs::create_directories(nucdata);
    SetNuclideDatabaseName("Alpha.db");
    auto *select = w.findChild<QAction *>("SelectDBFileMenu");
    ASSERT_NE(select, nullptr);
    const struct {
        const char *command; // a menu entry's keyword, or the nuclide table's choice
        std::string folder;
        const char *name;
    } readers[] = {
        {"LOAD", folder("readcases"), "x.spc"},
        {"LOAD", folder("readcases"), "x.CHN"},
        {"LOAD", folder("readcases"), "x.n42"},
        {"SIMULATESPECTRUMACQUISITION", folder("readcases"), "x.spc"},
        {"SELECTNUCLIDEDATABASE", nucdata, "X.DB"},
    };
    for (const auto &reader : readers)
        for (const qt::ReadCase c : qt::kReadCases) {
            SCOPED_TRACE(std::string(reader.command) + " " + reader.name + ", " +
                         qt::readCaseName(c));
            const qt::ReadCaseNode node(c, reader.folder + "/" + reader.name);
            ASSERT_TRUE(node.made());
            ChooserSpy chooser(node.path(), 1);
            BoxAnswerer answer(platform::IDOK);
            if (std::string(reader.command) == "SELECTNUCLIDEDATABASE") {
                select->trigger();
            } else {
                QAction *action = entry(w, reader.command);
                ASSERT_NE(action, nullptr);
                action->trigger();
            }
            ASSERT_EQ(chooser.calls, 1);
            ASSERT_EQ(answer.texts.size(), 1u) << ::testing::PrintToString(answer.texts);
            EXPECT_EQ(answer.texts[0], node.path() + " " + node.reason());
            EXPECT_EQ(GetChannel(0, 6, 3), 555);
            char name[256] = {0};
            GetSpectrumName(6, name);
            EXPECT_STREQ(name, "KEPT.SPC");
            GetNuclideDatabaseName(name);
            EXPECT_STREQ(name, "Alpha.db");
            EXPECT_FALSE(node.opened()) << "the FIFO was opened";
        }
}

// A typed name with a wildcard is a pattern, never a file: Save as refuses
// it with one box and writes nothing; the spectrum keeps its name.
TEST_F(ShellTest, SaveAsNeverWritesANameWithAWildcard)
{
    QumaWin &w = showCountsIn6(start());
    SetSpectrumName(6, "KEPT.SPC");
    const std::string dir = folder("wildcards");
    for (const char *typed : {"cl*an.spc", "a?.spc", "*.CHN"}) {
        SCOPED_TRACE(typed);
        ChooserSpy chooser(dir + "/" + typed, 1);
        BoxAnswerer answer(platform::IDOK);
        entry(w, "SAVEAS")->trigger();
        ASSERT_EQ(chooser.calls, 1);
        ASSERT_EQ(answer.texts.size(), 1u) << ::testing::PrintToString(answer.texts);
        EXPECT_NE(answer.texts[0].find("a file name may not hold * or ?"), std::string::npos)
            << answer.texts[0];
        EXPECT_TRUE(fs::is_empty(dir));
        char name[256] = {0};
        GetSpectrumName(6, name);
        EXPECT_STREQ(name, "KEPT.SPC");
    }
}

TEST_F(ShellTest, SelectNuclideDatabaseFromTheNuclideFolder)
{
    QumaWin &w = start();
    w.show();
    pump();
    const std::string nucdata = base::nucdataDir();
    fs::create_directories(nucdata);
    for (const auto &[table, nuclide] : {std::pair{"Alpha", "Cs137"}, {"Beta", "Xx661"}}) {
        auto t = nucdb::NuclideTable::create(table, nucdata);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->insert({661.657, nuclide, 9.49e8, 30.0, 85.1, 100, true, 0}));
    }
    fs::copy_file(nucdata + "/Beta.db", folder("elsewhere") + "/Alpha.db");
    SetNuclideDatabaseName("Alpha.db");
    auto *select = w.findChild<QAction *>("SelectDBFileMenu");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->text().toStdString(), "Select &Nuclide Database");
    auto *panel = w.findChild<QLabel *>("StatusPanel2");
    ASSERT_NE(panel, nullptr);

    struct Case {
        std::string chosen; // "" cancels
        const char *kept;   // the core's name afterwards
        bool refused;       // an error is shown
    } cases[] = {
        {"", "Alpha.db", false},
        {quma::test::instance().root + "/elsewhere/Alpha.db", "Alpha.db", true},
        {nucdata + "Beta", "Beta.DB", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        const size_t before = programEvents().size();
        ChooserSpy chooser(c.chosen, 1);
        BoxAnswerer answer(platform::IDOK);
        select->trigger();
        ASSERT_EQ(chooser.calls, 1);
        EXPECT_FALSE(chooser.lastSave);
        EXPECT_EQ(fs::path(chooser.lastFolder).lexically_normal(),
                  fs::path(nucdata).parent_path().lexically_normal());
        EXPECT_EQ(chooser.lastName, "Alpha.db");
        EXPECT_EQ(chooser.lastFilters, std::vector<std::string>{"DB|*.DB"});
        EXPECT_EQ(chooser.lastIndex, 1);
        const auto events = programEvents();
        ASSERT_GT(events.size(), before);
        EXPECT_EQ(events[before], "SELECTNUCLIDEDATABASE");
        char name[256] = {0};
        GetNuclideDatabaseName(name);
        EXPECT_STREQ(name, c.kept);
        ASSERT_EQ(answer.texts.size(), c.refused ? 1u : 0u);
        if (c.refused)
            EXPECT_EQ(answer.texts[0].rfind("No valid foldername!", 0), 0u) << answer.texts[0];
        else if (!c.chosen.empty()) {
            EXPECT_EQ(panel->text(), "BETA.DB");
            EXPECT_EQ(panel->width(), panel->fontMetrics().horizontalAdvance("BETA.DB") + 30);
        }
    }

    // A window opened now labels the cursor's line from the chosen table.
    const int n = 9;
    SetSpectrumLength(0, n, 4096);
    SetEnergyCalibration(n, 0, 0, 0.4, 0);
    SetXUnit(n, "keV");
    w.openSpectrumWindow(n);
    pump(20);
    display::TSpectrumForm *form = w.spectrumForm(n);
    ASSERT_NE(form, nullptr);
    SetCursorPosition(n, 1654);
    form->Refr();
    auto *label = form->findChild<QLabel *>("NuclideBevel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), "Xx661");
    w.closeSpectrumWindow(n);
    SetNuclideDatabaseName("Nuclide.db");
}

// A handheld command on a port without a handheld (port 1's instrument is
// an ISA card) is refused with that reason before anything is asked or
// sent; the spectrum keeps its counts and name, and only the command is
// logged.
TEST_F(ShellTest, AFailedHandheldTransferIsReportedAndChangesNothing)
{
    QumaWin &w = start();
    w.show();
    pump();
    activate(w, 1);
    w.mutableState().actualPort = 1;
    ASSERT_EQ(w.state().actualSpectrum, 1);
    ASSERT_EQ(GetCardType(1, 0), 'I');
    struct Case {
        const char *keyword;
        const char *logged;
    } cases[] = {
        {"LOADVELKRINACT", "LOADVELKRINACTSPEC 1"},
        {"LOADVELKRINTOP", "LOADVELKRINTOPSPEC 1"},
        {"REMOVEVELKRINTOP", "REMOVEVELKRINTOPSPEC"},
        {"SENDVELKRINSPEC", "SENDVELKRINSPEC 1"},
        {"LOADVELKRINALL", "LOADVELKRINALLSPECS 1"},
    };
    const std::vector<std::string> refused{
        "Port 1 has no handheld: the handheld's commands work on the port of a handheld; choose "
        "its window first."};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword);
        SetSpectrumName(1, "KEEP.SPC");
        SetChannel(0, 1, 100, 4242);
        const size_t before = programEvents().size();
        BoxAnswerer answer(platform::IDOK);
        QAction *a = entry(w, c.keyword);
        ASSERT_NE(a, nullptr);
        a->trigger();
        EXPECT_EQ(answer.texts, refused);
        const auto events = programEvents();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back(), c.logged);
        EXPECT_EQ(GetChannel(0, 1, 100), 4242);
        char name[256] = {0};
        GetSpectrumName(1, name);
        EXPECT_STREQ(name, "KEEP.SPC");
    }
    // The refusal in each language, as a picture for the eye.
    for (const char *label : {"deutsch", "fran\u00e7ais", "italiano", "english"}) {
        SCOPED_TRACE(label);
        w.chooseValue = [&](const QString &, const QStringList &labels, int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
        };
        w.selectLanguageMenuClick();
        BoxTexts boxes;
        boxes.picture = std::string("no_handheld_") + label;
        entry(w, "LOADVELKRINTOP")->trigger();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find(" 1 "), std::string::npos) << "names port 1";
    }
}

// The name of a file the spectrum was loaded from or saved to (Load, Save
// as, Save matrix as) stays while the spectrum holds those counts: an
// acquisition that starts on it (from the menu or from a procedure, which
// the 0.25 s job sees, also while no window shows the spectrum) or a clear
// drops the name, so that SAVE never offers that file for counts of another
// measurement. A name given after the load or save stays.
TEST_F(ShellTest, NewCountsDropTheNameOfTheLoadedOrSavedFile)
{
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 1;
    activate(w, port);
    ASSERT_EQ(w.state().actualSpectrum, port);
    const std::string dir = folder("loadedname");
    SetSpectrumPath(port, dir.c_str());
    SetSpectrumName(port, "CS3.SPC");
    ASSERT_EQ(SaveSpectrum(port, "", 0, 0), 0);
    ASSERT_TRUE(fs::exists(dir + "/CS3.SPC"));
    auto name = [&] {
        char n[256] = {0};
        GetSpectrumName(port, n);
        return std::string(n);
    };
    // How the spectrum came to its file's name, and the name it then has.
    struct Given {
        const char *keyword;
        const char *file;
    } givens[] = {
        {"LOAD", "CS3.SPC"},
        {"SAVEAS", "SAVED4.SPC"},
        {"SAVEMATRIXAS", "MATRIX4.SPC"},
    };
    struct Case {
        const char *name;
        std::function<void()> newCounts;
        bool renamed; // a name given after the load or save
    } cases[] = {
        {"procedure start",
         [&] {
             StartStopAcquisition(port, 0, 1);
             w.timer3Timer();
         },
         false},
        {"procedure start, window showing another spectrum",
         [&] {
             SetWindowSpectrumNumber(port, 2);
             StartStopAcquisition(port, 0, 1);
             w.timer3Timer();
             SetWindowSpectrumNumber(port, port);
         },
         false},
        {"START", [&] { entry(w, "START")->trigger(); }, false},
        {"CLR",
         [&] {
             BoxAnswerer ok(1);
             entry(w, "CLEAR")->trigger();
         },
         false},
        {"a name given after the load",
         [&] {
             StartStopAcquisition(port, 0, 1);
             w.timer3Timer();
         },
         true},
    };
    for (const Given &g : givens)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(g.keyword) + ", " + c.name);
            StartStopAcquisition(port, 0, 0);
            w.timer3Timer();
            SetSpectrumName(port, "");
            {
                BoxAnswerer ok(1);
                ChooserSpy chooser(dir + "/" + g.file, 1);
                entry(w, g.keyword)->trigger();
                ASSERT_EQ(chooser.calls, 1);
            }
            ASSERT_EQ(name(), g.file);
            if (c.renamed)
                SetSpectrumName(port, "SAMPLE7.SPC");
            c.newCounts();
            pump(30);
            EXPECT_EQ(name(), c.renamed ? "SAMPLE7.SPC" : "");
            StartStopAcquisition(port, 0, 0);
            w.timer3Timer();
            if (c.renamed)
                continue;
            // SAVE now offers no file of the earlier measurement.
            const bool there = fs::exists(dir + "/NONAME.SPC");
            BoxAnswerer cancel(2);
            entry(w, "SAVE")->trigger();
            pump(20);
            for (const std::string &t : cancel.texts)
                EXPECT_EQ(t.find(g.file), std::string::npos) << t;
            // A save of NONAME.SPC where one is there asks first, and its
            // cancel leaves the spectrum's name as it was.
            EXPECT_EQ(name(), there ? "" : "NONAME.SPC");
        }
}

// A Save as that writes nothing (its target is a FIFO, which no save
// replaces, or it lies in a folder longer than the spectrum's record holds)
// keeps the spectrum's name and folder: the window's title and the next
// SAVE stay with the file the spectrum was last written to. A Load from such
// a folder is refused as well, before it reads.
TEST_F(ShellTest, ARefusedSaveAsKeepsTheSpectrumsNameAndFolder)
{
    if (!onAFirstCore())
        return;
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 1;
    activate(w, port);
    const std::string dir = folder("refusedsaveas"), other = folder("refusedsaveas/other");
    const std::string longFolder = dir + "/" + std::string(256 - dir.size() - 1, 'l');
    fs::create_directories(longFolder);
    SetSpectrumPath(port, dir.c_str());
    SetSpectrumName(port, "KEPT.SPC");
    ASSERT_EQ(::mkfifo((other + "/FIFO.SPC").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((other + "/FIFO.CHN").c_str(), 0644), 0);
    const std::string fifo = "is a FIFO, not a regular file";
    const std::string tooLong = "is longer than the 255 characters a spectrum's folder may have";
    const struct {
        const char *keyword;
        std::string file, reason;
    } saves[] = {
        {"SAVEAS", other + "/FIFO.SPC", "FIFO.SPC " + fifo},
        {"SAVEMATRIXAS", other + "/FIFO.SPC", "FIFO.SPC " + fifo},
        {"SAVEAS", other + "/FIFO.CHN", "FIFO.CHN " + fifo},
        {"SAVEAS", longFolder + "/LONG.SPC", tooLong},
        {"LOAD", longFolder + "/LONG.SPC", tooLong},
    };
    for (const auto &[keyword, target, reason] : saves) {
        SCOPED_TRACE(std::string(keyword) + " " + target.substr(target.size() - 8));
        {
            BoxAnswerer ok(1);
            LibraryWindowAnswerer library;
            ChooserSpy chooser(target, 1);
            entry(w, keyword)->trigger();
            ASSERT_EQ(chooser.calls, 1);
            pump(20);
            const std::vector<std::string> said = library.said.empty() ? ok.texts : library.said;
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find(reason), std::string::npos) << said[0];
            // The log records the refusal as one, with the file (an event
            // longer than the log's record keeps its start and its end).
            const std::string logged = programEvents().back();
            const std::string word = keyword == std::string("LOAD") ? "LOAD" : "SAVEAS";
            EXPECT_EQ(logged.rfind((word + " refused: " + target).substr(0, 80), 0), 0u) << logged;
        }
        char name[256] = {0}, path[256] = {0};
        GetSpectrumName(port, name);
        GetSpectrumPath(port, path);
        EXPECT_STREQ(name, "KEPT.SPC");
        EXPECT_EQ(std::string(path), dir);
    }
    EXPECT_TRUE(fs::is_fifo(other + "/FIFO.SPC"));
    EXPECT_TRUE(fs::is_fifo(other + "/FIFO.CHN"));
    EXPECT_TRUE(fs::is_empty(longFolder));
}

// Save as through the real file dialog: the operator types a name, then
// chooses a file type, and presses Enter. The format comes from the typed
// extension or the chosen type, and no name with a wildcard is written
// ("All Files" used to turn clean1.spc into a file named "clean1.*").
TEST_F(ShellTest, SaveAsDialogsFileTypeNeverWritesAWildcardName)
{
    QumaWin &w = showCountsIn6(start());
    struct Case {
        const char *typed;
        int type; // the type chosen after typing, 0-based; -1 the last ("All Files")
        const char *written;
    } cases[] = {
        {"clean1.spc", -1, "clean1.spc"},
        {"clean2.*", -1, "clean2"},
        {"clean3", 1, "clean3.CHN"},
        {"clean4.chn", 0, "clean4.spc"}, // the type changes the typed extension
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string dir = folder(std::string("saveasdialog_") + c.written);
        SetSpectrumPath(6, dir.c_str());
        SetSpectrumName(6, "");
        bool answered = false;
        std::string failure = "no file dialog opened";
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d || answered)
                return;
            answered = true;
            auto *name = d->findChild<QLineEdit *>("fileNameEdit");
            auto *types = d->findChild<QComboBox *>("fileTypeCombo");
            if (!name || !types) {
                failure = "the dialog has no name edit or type box";
                d->reject();
                return;
            }
            name->selectAll();
            QTest::keyClicks(name, c.typed);
            types->setFocus();
            if (c.type < 0) {
                QTest::keyClick(types, Qt::Key_End);
            } else {
                QTest::keyClick(types, Qt::Key_Home);
                for (int i = 0; i < c.type; ++i)
                    QTest::keyClick(types, Qt::Key_Down);
            }
            failure.clear();
            QTest::keyClick(name, Qt::Key_Return);
        });
        driver.start();
        BoxAnswerer ok(platform::IDOK);
        entry(w, "SAVEAS")->trigger();
        driver.stop();
        ASSERT_TRUE(failure.empty()) << failure;
        std::vector<std::string> files;
        for (const auto &e : fs::directory_iterator(dir))
            files.push_back(e.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{c.written});
        char name[256] = {0};
        GetSpectrumName(6, name);
        EXPECT_STREQ(name, c.written);
    }
}

// Save as and Load through the real file dialogs with a name beyond ASCII:
// the file is written under its UTF-8 name, the Load dialog lists it, and
// choosing it there loads it into another window; the spectrum takes the
// name. A name that code page 1252 cannot hold (Greek) is refused with that
// reason, nothing is written and the spectrum keeps its name.
TEST_F(ShellTest, ANameBeyondAsciiIsSavedAndListedAndLoadedAsItsUtf8File)
{
    QumaWin &w = showCountsIn6(start());
    const std::string dir = folder("names");
    SetSpectrumPath(6, dir.c_str());
    SetSpectrumName(6, "");
    // Types the name into the dialog and presses Enter; listed gets the
    // names the dialog lists.
    QStringList listed;
    auto answerWith = [&](const QString &typed, std::string &failure) {
        failure = "no file dialog opened";
        auto *driver = new QTimer(&w);
        driver->setInterval(10);
        QObject::connect(driver, &QTimer::timeout, [&, driver, typed] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            driver->stop();
            driver->deleteLater();
            d->setDirectory(QString::fromStdString(dir));
            auto *name = d->findChild<QLineEdit *>("fileNameEdit");
            auto *view = d->findChild<QAbstractItemView *>("listView");
            if (!name || !view) {
                failure = "the dialog has no name edit or list";
                d->reject();
                return;
            }
            // The folder's listing is read in the background (and selects
            // the proposed name when it comes): the name is typed after it.
            const int files = int(quma::test::fileNames(dir).size());
            QElapsedTimer waited;
            waited.start();
            while (view->model()->rowCount(view->rootIndex()) < files && waited.elapsed() < 10000)
                QTest::qWait(20);
            QTest::qWait(50);
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
            name->selectAll();
            name->insert(typed); // typed through an input method
            failure.clear();
            QTest::keyClick(name, Qt::Key_Return);
        });
        driver->start();
    };
    const QString named = QString::fromUtf8("Probe \xC3\xB8 1.spc");
    std::string failure;
    {
        BoxAnswerer ok(platform::IDOK);
        answerWith(named, failure);
        entry(w, "SAVEAS")->trigger();
    }
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(quma::test::fileNames(dir), std::vector<std::string>{named.toStdString()});
    char name[256] = {0};
    GetSpectrumName(6, name);
    EXPECT_EQ(base::fromCp1252(name), named);

    activate(w, 5);
    ClearSpectrum(0, 5);
    {
        BoxAnswerer ok(platform::IDOK);
        LibraryWindowAnswerer library;
        answerWith(named, failure);
        entry(w, "LOAD")->trigger();
        pump(20);
        EXPECT_TRUE(library.said.empty()) << library.said[0];
    }
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(listed.contains(named)) << listed.join(", ").toStdString();
    EXPECT_EQ(GetChannel(0, 5, 3), 555);

    activate(w, 6);
    const QString greek = QString::fromUtf8("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1.spc");
    {
        BoxAnswerer ok(platform::IDOK);
        answerWith(greek, failure);
        entry(w, "SAVEAS")->trigger();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_FALSE(ok.texts.empty());
        EXPECT_NE(ok.texts.back().find("code page 1252 cannot hold"), std::string::npos)
            << ok.texts.back();
        EXPECT_NE(ok.texts.back().find(greek.toStdString()), std::string::npos) << ok.texts.back();
    }
    EXPECT_EQ(quma::test::fileNames(dir), std::vector<std::string>{named.toStdString()});
    GetSpectrumName(6, name);
    EXPECT_EQ(base::fromCp1252(name), named);
}

namespace {

// The counts of sub-spectrum sub of spectrum spec, as the window reads them.
std::vector<int32_t> subSpectrumCounts(int spec, int sub)
{
    std::vector<int32_t> out(size_t(std::max(GetSpectrumLength(0, spec), 0)));
    for (size_t c = 0; c < out.size(); ++c)
        out[c] = GetSubSpectraChannel(0, spec, int32_t(c), sub);
    return out;
}

long long totalOf(const std::vector<int32_t> &counts)
{
    long long total = 0;
    for (const int32_t c : counts)
        total += c;
    return total;
}

} // namespace

// Save as and Save matrix as of a spectrum with sub-spectra write what the
// window shows, on every family that acquires into sub-spectra: the file
// saved as holds the counts of the sub-spectrum the window draws, the matrix
// every sub-spectrum; both load back as they were.
TEST_F(ShellTest, SavesOfSubSpectraHoldTheWindowsCounts)
{
    struct Case {
        const char *family;
        int port;
        int subSpectra;
        int shown; // the sub-spectrum selected before the acquisition
    } cases[] = {
        {"ISA card", 1, 2, 1},  {"ISA card", 1, 4, 2},  {"Zemx card", 5, 2, 1},
        {"Zemx card", 5, 4, 3}, {"USB spectrometer", 8, 2, 1}, {"USB spectrometer", 8, 4, 2},
    };
    QumaWin &w = start();
    w.show();
    pump(50);
    w.scrollWindowButtons(-1);
    const int single = 12, matrix = 13; // spectra of no instrument, to load into
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " port " + std::to_string(c.port) + ", " +
                     std::to_string(c.subSpectra) + " sub-spectra");
        ASSERT_TRUE(CheckPortAvailable(c.port));
        StartStopAcquisition(c.port, 0, 0);
        ResetService(c.port, 0);
        SetNumberOfSubSpectra(0, c.port, c.subSpectra);
        ASSERT_EQ(GetNumberOfSubSpectra(0, c.port), c.subSpectra);
        for (int sub = 0; sub < c.subSpectra; ++sub)
            ClearSubSpectrum(0, c.port, sub);
        SetSubSpectrumNumber(0, c.port, c.shown);
        activate(w, c.port);
        ASSERT_EQ(w.state().actualSpectrum, c.port);
        display::TSpectrumForm *form = w.spectrumForm(c.port);
        ASSERT_NE(form, nullptr);

        QTest::mouseClick(w.menuDefinitions()->startButton(), Qt::LeftButton);
        ASSERT_EQ(AcquisitionStatus(c.port, 0), 1);
        // The window refreshes meanwhile, as it does on the screen.
        const bool counted = pumpUntilBetweenReadings(
            [&] {
                w.refreshSpectra();
                w.timer3Timer();
                return totalOf(subSpectrumCounts(c.port, form->shownSubSpectrum())) > 2000;
            },
            20000);
        QTest::mouseClick(w.menuDefinitions()->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(counted) << "no counts in the sub-spectrum the window shows";
        // The driver's last tick after the stop, and a refresh that reads it.
        pump(200);
        w.refreshSpectra();
        w.timer3Timer();
        pump(50);
        const int shown = form->shownSubSpectrum();
        EXPECT_EQ(shown, c.shown);
        const std::vector<int32_t> counts = subSpectrumCounts(c.port, shown);
        std::vector<std::vector<int32_t>> all;
        for (int sub = 0; sub < c.subSpectra; ++sub)
            all.push_back(subSpectrumCounts(c.port, sub));
        ASSERT_GT(totalOf(counts), 2000);

        const std::string dir = folder("subsave" + std::to_string(c.port) + "_" +
                                       std::to_string(c.subSpectra));
        {
            BoxAnswerer ok(platform::IDOK);
            ChooserSpy chooser(dir + "/ONE.SPC", 1);
            entry(w, "SAVEAS")->trigger();
            ASSERT_EQ(chooser.calls, 1);
        }
        {
            BoxAnswerer ok(platform::IDOK);
            ChooserSpy chooser(dir + "/ALL.SPC", 1);
            entry(w, "SAVEMATRIXAS")->trigger();
            ASSERT_EQ(chooser.calls, 1);
        }
        ASSERT_TRUE(fs::exists(dir + "/ONE.SPC"));
        ASSERT_TRUE(fs::exists(dir + "/ALL.SPC"));

        // The file saved as holds the one sub-spectrum as the block of its
        // number: loaded, it is that sub-spectrum again.
        ASSERT_EQ(LoadSpectrum(single, (dir + "/ONE.SPC").c_str()), 0);
        ASSERT_EQ(GetNumberOfSubSpectra(0, single), c.subSpectra);
        EXPECT_EQ(subSpectrumCounts(single, shown), counts) << "Save as";
        ASSERT_EQ(LoadSpectrum(matrix, (dir + "/ALL.SPC").c_str()), 0);
        ASSERT_EQ(GetNumberOfSubSpectra(0, matrix), c.subSpectra);
        for (int sub = 0; sub < c.subSpectra; ++sub)
            EXPECT_EQ(subSpectrumCounts(matrix, sub), all[size_t(sub)])
                << "Save matrix as, sub-spectrum " << sub;

        SetNumberOfSubSpectra(0, single, 1);
        SetNumberOfSubSpectra(0, matrix, 1);
        SetNumberOfSubSpectra(0, c.port, 1);
        w.closeSpectrumWindow(c.port);
        pump(20);
    }
}

namespace {

// An N42 document of another writer: one foreground gamma spectrum of n
// channels of 5 counts, its calibration given by the energies of its n + 1
// channel boundaries.
std::string boundaryDocument(int n, double (*energy)(double))
{
    std::string boundaries, counts;
    for (int k = 0; k <= n; ++k) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, energy(k)).ptr;
        boundaries += std::string(number, end) + " ";
        if (k < n)
            counts += "5 ";
    }
    return R"(<?xml version="1.0"?>
<RadInstrumentData xmlns="http://physics.nist.gov/N42/2011/N42">
<RadInstrumentInformation id="I"><RadInstrumentManufacturerName>M</RadInstrumentManufacturerName>
<RadInstrumentModelName>X</RadInstrumentModelName><RadInstrumentClassCode>Other</RadInstrumentClassCode>
<RadInstrumentVersion><RadInstrumentComponentName>A</RadInstrumentComponentName>
<RadInstrumentComponentVersion>1</RadInstrumentComponentVersion></RadInstrumentVersion></RadInstrumentInformation>
<RadDetectorInformation id="G"><RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode><RadDetectorKindCode>NaI</RadDetectorKindCode></RadDetectorInformation>
<EnergyCalibration id="C"><EnergyBoundaryValues>)" +
           boundaries + R"(</EnergyBoundaryValues></EnergyCalibration>
<RadMeasurement id="F"><MeasurementClassCode>Foreground</MeasurementClassCode><StartDateTime>2020-01-01T00:00:00Z</StartDateTime>
<RealTimeDuration>PT10S</RealTimeDuration><Spectrum id="FS" radDetectorInformationReference="G" energyCalibrationReference="C">
<LiveTimeDuration>PT9S</LiveTimeDuration><ChannelData>)" +
           counts + "</ChannelData></Spectrum></RadMeasurement>\n</RadInstrumentData>\n";
}

} // namespace

// An N42 calibration that the spectrum's cubic cannot hold (another writer's
// channel boundaries on a square-root scale) is kept as the nearest cubic,
// and the operator is told how far that departs from the file's; a file
// whose calibration a cubic holds loads without a word.
TEST_F(ShellTest, AnN42CalibrationTheCubicCannotHoldIsTold)
{
    QumaWin &w = start();
    w.show();
    pump();
    activate(w, 13);
    const std::string dir = folder("n42departure");
    const int n = 1024;
    const std::string told =
        ": the energy calibration is kept as a cubic that departs from the file's by up to ";
    struct Case {
        const char *file;
        double (*energy)(double);
        bool told;
    } cases[] = {
        {"sqrt.n42", [](double k) { return 100 * std::sqrt(k); }, true},
        {"cubic.n42", [](double k) { return 1.5 + k * (0.5 + k * (2e-7 + k * 3e-10)); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string doc = boundaryDocument(n, c.energy);
        ASSERT_EQ(xmlcheck::n42Errors(doc), "");
        std::ofstream(dir + "/" + c.file, std::ios::binary) << doc;
        ClearSpectrum(0, 13);
        SetEnergyCalibration(13, 0, 0, 0, 0);
        ChooserSpy chooser(dir + "/" + c.file, 3);
        BoxTexts boxes;
        boxes.picture = std::string("n42_departure_") + c.file;
        entry(w, "LOAD")->trigger();
        pump(20);
        ASSERT_EQ(GetSpectrumLength(0, 13), n);
        EXPECT_EQ(GetChannel(0, 13, 100), 5);
        double cubic = 0, quadratic = 0, linear = 0, offset = 0;
        GetEnergyCalibration(13, &cubic, &quadratic, &linear, &offset);
        EXPECT_GT(linear, 0) << "a calibration is kept";
        if (!c.told) {
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
            EXPECT_NEAR(offset, 1.5, 1e-6);
            EXPECT_NEAR(cubic, 3e-10, 1e-15);
            continue;
        }
        ASSERT_EQ(boxes.texts.size(), 1u);
        const std::string &text = boxes.texts[0];
        ASSERT_EQ(text.rfind(c.file + told, 0), 0u) << text;
        // "... by up to 100.7 keV (32.0 channels)."
        double keV = 0, channels = 0;
        const char *at = text.c_str() + std::strlen(c.file) + told.size(), *end = text.c_str() + text.size();
        const auto first = std::from_chars(at, end, keV);
        const std::string between = " keV (";
        ASSERT_EQ(std::string(first.ptr, std::min<size_t>(between.size(), size_t(end - first.ptr))),
                  between)
            << text;
        const auto second = std::from_chars(first.ptr + between.size(), end, channels);
        EXPECT_EQ(std::string(second.ptr), " channels).") << text;
        // At channel 0 the file says 0 keV: the cubic kept is off by its offset.
        EXPECT_GE(keV, std::abs(offset) - 0.05);
        const double width = (offset + n * (linear + n * (quadratic + n * cubic)) - offset) / n;
        EXPECT_NEAR(channels, keV / width, 0.1);
        EXPECT_GT(channels, 1);
        EXPECT_EQ(programEvents().back(), "LOAD " + text);
    }
}

// A save whose file name is longer than a name may be is refused in the
// library's error window, which shows the whole name: broken into lines of
// the window's width, the window taller and no wider than the screen wants,
// not cut after 255 characters.
TEST_F(ShellTest, ARefusedSaveShowsItsWholeLongName)
{
    if (!onAFirstCore())
        return;
    QumaWin &w = showCountsIn6(start());
    const std::string dir = folder("longname");
    // (A folder the spectrum's record holds, a name longer than it.)
    const std::string file = dir + "/" + std::string(100, 'a') + "/" + std::string(100, 'b') +
                             "/the-end-of-the-name.SPC";
    ASSERT_GT(file.size(), 255u);
    ASSERT_LE(fs::path(file).parent_path().string().size(), 255u);
    BoxAnswerer ok(platform::IDOK);
    LibraryWindowAnswerer library;
    library.picture = "library_error_long_name";
    ChooserSpy chooser(file, 1);
    entry(w, "SAVEAS")->trigger();
    ASSERT_EQ(chooser.calls, 1);
    pump(20);
    ASSERT_EQ(library.said.size(), 1u) << testing::PrintToString(library.said);
    const std::string &shown = library.said[0];
    EXPECT_EQ(shown, " File cannot be created: " + file);
    EXPECT_GE(library.lines[0], 3); // in lines
    EXPECT_LE(library.sizes[0].width(), 640 + 90);
    EXPECT_FALSE(fs::exists(file));
}
