// The editor's windows offscreen, driven by keys and clicks, on a copy of the
// default installation's nuclide table.
#include "programs/isotabel/dbform.h"
#include "programs/isotabel/impform.h"
#include "programs/isotabel/isotabel.h"
#include "programs/isotabel/paradox.h"
#include "programs/isotabel/searchform.h"
#include "programs/isotabel/tests/paradoxfixture.h"

#include "nucdb/nuclidetable.h"
#include "platform/registry.h"
#include "testsupport/instance.h"
#include "testsupport/readcases.h"
#include "testsupport/modals.h"
#include "testsupport/qtapplication.h"
#include "testsupport/savecases.h"
#include "ui/messagebox.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QSysInfo>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using isotabel::DBForm;
using isotabel::LineModel;

// Answers every message box: questions as told (No when nothing is left to
// say), messages with their only button; keeps the texts.
struct Boxes {
    std::vector<std::string> texts;
    std::deque<bool> answers;
    QTimer timer;
    // Any other modal window that nothing answers fails the test and closes.
    quma::test::ModalBound bound;
    Boxes()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts.push_back(box->text().toStdString());
            if (const char *dir = std::getenv("QUMA_SHOTS"))
                box->grab().save(QString(dir) + "/isotabel-box-" + box->objectName() + ".png");
            if (auto *yes = box->findChild<QPushButton *>("YesButton")) {
                const bool answer = !answers.empty() && answers.front();
                if (!answers.empty())
                    answers.pop_front();
                (answer ? yes : box->findChild<QPushButton *>("NoButton"))->click();
            } else {
                box->done(0);
            }
        });
        timer.start();
    }
    bool has(const std::string &part) const
    {
        for (const std::string &t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

void shot(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        w.grab().save(QString(dir) + "/" + name + ".png");
}

std::string nucdata() { return quma::test::instance().home + "/NUCDATA/"; }

class IsotabelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(nucdata());
        fs::create_directories(nucdata());
        fs::copy_file(std::string(QUMA_SOURCE_DIR) + "/config/NUCDATA/Nuclide.db",
                      nucdata() + "Nuclide.db");
        platform::Registry(platform::Registry::Hive::CurrentUser)
            .deleteKey(isotabel::settingsKey());
    }
    void TearDown() override
    {
        if (form) {
            form->lines()->cancelNewLine();
            form->close();
        }
        form.reset();
    }
    void show(const std::vector<std::string> &args = {"-d=Nuclide.db"})
    {
        form = std::make_unique<DBForm>();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->start(isotabel::tableArgument(args));
        QTest::qWait(10);
    }
    QTableView *grid() { return form->grid(); }
    LineModel *model() { return form->lines(); }
    QString cell(int row, int column)
    {
        return model()->data(model()->index(row, column)).toString();
    }
    // Types text into a cell as an operator does: the cell becomes current,
    // the typing opens its editor, the closing key leaves it.
    void type(int row, int column, const QString &text, Qt::Key leave = Qt::Key_Tab)
    {
        const QModelIndex at = model()->index(row, column);
        // Tab leaves a cell for the next one's editor; elsewhere F2 opens it.
        auto *open = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!open || !grid()->isAncestorOf(open) || grid()->currentIndex() != at) {
            // A message box that was answered may have taken the activation.
            QApplication::setActiveWindow(form.get());
            grid()->setFocus();
            grid()->setCurrentIndex(at);
            QTest::keyClick(grid(), Qt::Key_F2);
        }
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_TRUE(editor && grid()->isAncestorOf(editor));
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, leave);
        QTest::qWait(20);
    }
    void chooseNuclide(const QString &name)
    {
        form->nuclideBox()->setCurrentIndex(form->nuclideBox()->findText(name));
        QTest::qWait(10);
    }
    std::vector<nucdb::NuclideLine> stored(const char *nuclide)
    {
        return nucdb::NuclideTable::open("Nuclide.db", nucdata(), true)->linesOf(nuclide);
    }
    QAction *command(const char *name) { return form->findChild<QAction *>(name); }

    std::unique_ptr<DBForm> form;
};

TEST_F(IsotabelWindow, CommandLineNamesTheTableOfTheDataFolder)
{
    show({"-d=\"Nuclide.db\""});
    EXPECT_TRUE(form->windowTitle().contains("NUCLIDE.DB")) << form->windowTitle().toStdString();
    const QStringList names = form->nuclideNames();
    EXPECT_TRUE(names.contains("Cs-137"));
    EXPECT_EQ(form->nuclideBox()->currentIndex(), 0);
    EXPECT_EQ(form->nuclideBox()->currentText(), names.front());
    EXPECT_TRUE(grid()->isVisible());
    EXPECT_EQ(cell(0, LineModel::PeakColumn), "911.20"); // Ac-228, first in the list
    EXPECT_TRUE(grid()->isColumnHidden(LineModel::NameColumn));
    EXPECT_FALSE(grid()->isColumnHidden(LineModel::LimitColumn));
    shot(*form, "isotabel-main");
    // Previous and next walk the list and stop at its ends.
    EXPECT_FALSE(command("PrevDataItem")->isEnabled());
    command("NextDataItem")->trigger();
    EXPECT_EQ(form->nuclideBox()->currentText(), names[1]);
    command("PrevDataItem")->trigger();
    EXPECT_EQ(form->nuclideBox()->currentIndex(), 0);
    form->nuclideBox()->setCurrentIndex(names.size() - 1);
    EXPECT_FALSE(command("NextDataItem")->isEnabled());

    // "-d=" alone names no table: the open fails and says so.
    form->close();
    Boxes boxes;
    show({"-d="});
    EXPECT_FALSE(form->table());
    EXPECT_TRUE(boxes.has("table")) << (boxes.texts.empty() ? "" : boxes.texts[0]);
}

TEST_F(IsotabelWindow, TextsComeFromTheChosenLanguageModule)
{
    platform::Registry(platform::Registry::Hive::CurrentUser)
        .writeString(isotabel::settingsKey(), "LanguageDLL", "QUMALANGDEUTSCH32.DLL");
    show();
    EXPECT_TRUE(form->windowTitle().startsWith("Nukliddatenbank-Editor  NUCLIDE.DB"))
        << form->windowTitle().toStdString();
    EXPECT_EQ(cell(0, LineModel::CheckColumn), "Ja");
    // The command table's menu titles and hints are the module's too.
    ASSERT_TRUE(form->findChild<QMenu *>("Main"));
    EXPECT_EQ(form->findChild<QMenu *>("Main")->title(), "Datenbank");
    EXPECT_EQ(command("OpenItem")->toolTip(), command("OpenItem")->text().remove('&'));
    EXPECT_EQ(command("SaveItem")->toolTip(), "Speichern");
    shot(*form, "isotabel-deutsch");
}

TEST_F(IsotabelWindow, NewNuclideTypedInLowerCaseIsStoredCapitalised)
{
    show();
    Boxes boxes;
    // One or two characters leave the grid and the new-line command off.
    form->nuclideBox()->setEditText("i-");
    EXPECT_FALSE(command("NewPeakItem")->isEnabled());
    form->nuclideBox()->setEditText("i-125");
    ASSERT_TRUE(command("NewPeakItem")->isEnabled());
    command("NewPeakItem")->trigger();
    const int row = model()->newLineRow();
    ASSERT_EQ(row, 0);
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_EQ(cell(row, LineModel::CheckColumn), "Yes");
    type(row, LineModel::PeakColumn, "35.4922");
    type(row, LineModel::HalfLifeColumn, "5132160");
    type(row, LineModel::ProbabilityColumn, "6.68");
    // Leaving the probability filled in the efficiency (no fit: 100) and
    // stored the complete line.
    EXPECT_FALSE(model()->editingNewLine());
    const auto lines = stored("I-125");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nuclideName, "I-125");
    EXPECT_EQ(lines[0].peakEnergy, 35.4922);
    EXPECT_EQ(lines[0].detectorEfficiency, 100);
    EXPECT_EQ(lines[0].hlt, 5132160);
    EXPECT_TRUE(lines[0].test);
    EXPECT_EQ(lines[0].activityLimit, 0);
    EXPECT_TRUE(form->nuclideNames().contains("I-125"));
    EXPECT_EQ(form->nuclideBox()->currentText(), "I-125");
    // A name typed in lower case reaches the nuclide written with a capital.
    form->nuclideBox()->setEditText("cs-137");
    EXPECT_EQ(model()->nuclide(), "Cs-137");
    ASSERT_EQ(model()->storedRows(), 1);
    EXPECT_EQ(cell(0, LineModel::PeakColumn), "661.66");
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

TEST_F(IsotabelWindow, TakenEnergyIsStoredHigherAndTheOperatorIsTold)
{
    show();
    Boxes boxes;
    chooseNuclide("Ag-110m");
    command("NewPeakItem")->trigger();
    const int row = model()->newLineRow();
    // A new line of a nuclide with lines inherits its half-life.
    EXPECT_EQ(cell(row, LineModel::HalfLifeColumn), cell(0, LineModel::HalfLifeColumn));
    type(row, LineModel::PeakColumn, "661.657");
    type(row, LineModel::ProbabilityColumn, "1.5");
    QTest::qWait(50);
    const auto lines = stored("Ag-110m");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].peakEnergy, 661.657 + 0.000001);
    EXPECT_TRUE(boxes.has("Peak [keV]: 661.657 (Cs-137) -> 661.657001"))
        << (boxes.texts.empty() ? "no message" : boxes.texts[0]);
    // Cs-137 keeps its line.
    EXPECT_EQ(stored("Cs-137")[0].peakEnergy, 661.657);
}

TEST_F(IsotabelWindow, EfficiencyComesFromTheTablesFit)
{
    std::ofstream(nucdata() + "Nuclide.FIT", std::ios::binary)
        << "1.00000E-003\r\n0.00000E+000\r\n1.00000E-001\r\n0.00000E+000\r\n";
    show();
    Boxes boxes;
    chooseNuclide("Cs-137");
    command("NewPeakItem")->trigger();
    const int row = model()->newLineRow();
    type(row, LineModel::PeakColumn, "500");
    type(row, LineModel::ProbabilityColumn, "2");
    EXPECT_EQ(cell(row, LineModel::EfficiencyColumn), "60.00000");
    const auto lines = stored("Cs-137");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].detectorEfficiency, 60.0);

    // A table opened from another folder still takes its fit from the data
    // folder.
    const std::string elsewhere = quma::test::instance().root + "/elsewhere/";
    fs::create_directories(elsewhere);
    fs::copy_file(std::string(QUMA_SOURCE_DIR) + "/config/NUCDATA/Nuclide.db",
                  elsewhere + "Nuclide.db", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(form->openTable(elsewhere, "Nuclide.db"));
    chooseNuclide("Co-60");
    command("NewPeakItem")->trigger();
    type(model()->newLineRow(), LineModel::PeakColumn, "1000");
    EXPECT_EQ(cell(model()->newLineRow(), LineModel::EfficiencyColumn), "110.00000");
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

TEST_F(IsotabelWindow, RefusedInputIsUndoneForItsCellOnly)
{
    show();
    Boxes boxes;
    chooseNuclide("Cs-137");
    type(0, LineModel::ProbabilityColumn, "8x5", Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(boxes.has("Decay probability [%]: No valid value: \"8x5\""));
    EXPECT_EQ(cell(0, LineModel::ProbabilityColumn), "85.10");
    EXPECT_EQ(model()->rejectedInput(), "8x5");
    // The same line takes a good value in the next cell.
    type(0, LineModel::EfficiencyColumn, "42.5", Qt::Key_Return);
    EXPECT_EQ(cell(0, LineModel::EfficiencyColumn), "42.50000");
    EXPECT_TRUE(model()->rejectedInput().isEmpty());
    // A wrong Test value: only that cell refuses it.
    type(0, LineModel::CheckColumn, "maybe", Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(boxes.has("Check: No valid value: \"maybe\""));
    EXPECT_EQ(cell(0, LineModel::CheckColumn), "Yes");
    type(0, LineModel::CheckColumn, "n", Qt::Key_Return);
    const auto lines = stored("Cs-137");
    EXPECT_FALSE(lines[0].test);
    EXPECT_DOUBLE_EQ(lines[0].decayProbability, 85.1);
    EXPECT_DOUBLE_EQ(lines[0].detectorEfficiency, 42.5);
    // Space turns the flag back.
    grid()->setCurrentIndex(model()->index(0, LineModel::CheckColumn));
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_TRUE(stored("Cs-137")[0].test);
}

TEST_F(IsotabelWindow, DeletingAsksFirst)
{
    show();
    Boxes boxes;
    chooseNuclide("Co-60");
    const int at = form->nuclideBox()->currentIndex();
    boxes.answers = {false};
    command("DeleteDataItem")->trigger();
    EXPECT_TRUE(boxes.has("Delete Co-60?"));
    EXPECT_EQ(stored("Co-60").size(), 2u);

    // Deleting a line asks as well.
    grid()->setCurrentIndex(model()->index(0, LineModel::PeakColumn));
    boxes.answers = {true};
    command("DeletePeakItem")->trigger();
    EXPECT_TRUE(boxes.has("Delete peak Co-60 1173.228 keV?"));
    EXPECT_EQ(stored("Co-60").size(), 1u);

    boxes.answers = {true};
    command("DeleteDataItem")->trigger();
    EXPECT_TRUE(stored("Co-60").empty());
    EXPECT_FALSE(form->nuclideNames().contains("Co-60"));
    // The entry at the same place is chosen now.
    EXPECT_EQ(form->nuclideBox()->currentIndex(), at);
    EXPECT_EQ(form->nuclideBox()->currentText(), "Cr-51");
    EXPECT_EQ(cell(0, LineModel::PeakColumn), "320.08");
}

TEST_F(IsotabelWindow, UnfinishedLineIsNotDroppedWithoutAQuestion)
{
    show();
    Boxes boxes;
    chooseNuclide("Co-60");
    command("NewPeakItem")->trigger();
    type(model()->newLineRow(), LineModel::PeakColumn, "1500");
    // Another nuclide: the line cannot be stored yet, so the choice stays.
    form->nuclideBox()->setCurrentIndex(0);
    QTest::qWait(30);
    EXPECT_EQ(form->nuclideBox()->currentText(), "Co-60");
    EXPECT_TRUE(model()->editingNewLine());
    EXPECT_TRUE(boxes.has("Decay probability [%]: No valid value"));
    boxes.answers = {false};
    form->close();
    EXPECT_TRUE(boxes.has("File has been changed! Exit anyway?"));
    EXPECT_TRUE(form->isVisible());
    // Escape drops the line; closing asks nothing then.
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Escape);
    EXPECT_FALSE(model()->editingNewLine());
    boxes.texts.clear();
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(stored("Co-60").size(), 2u);
}

TEST_F(IsotabelWindow, EnterAnywhereInTheWindowStoresTheLine)
{
    show();
    Boxes boxes;
    chooseNuclide("Co-60");
    const size_t before = stored("Co-60").size();
    // The key goes to the window (or a bar of it), not to the grid that has
    // the focus: leaving the grid would store the line by itself.
    struct Case {
        const char *where;
        QWidget *receiver;
        Qt::Key key;
    };
    const Case cases[] = {
        {"the window itself", form.get(), Qt::Key_Return},
        {"the window, keypad", form.get(), Qt::Key_Enter},
        {"the tool bar", form->findChild<QToolBar *>(), Qt::Key_Return},
    };
    double energy = 1500.25;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_TRUE(c.receiver);
        command("NewPeakItem")->trigger();
        const int row = model()->newLineRow();
        ASSERT_GE(row, 0);
        // The values are in, but no cell was left: nothing stored yet.
        for (const auto &[column, value] :
             {std::pair{int(LineModel::PeakColumn), QString::number(energy)},
              std::pair{int(LineModel::HalfLifeColumn), QString("166344192")},
              std::pair{int(LineModel::ProbabilityColumn), QString("1.5")},
              std::pair{int(LineModel::EfficiencyColumn), QString("2.5")}})
            ASSERT_TRUE(model()->setData(model()->index(row, column), value, Qt::EditRole));
        ASSERT_TRUE(model()->editingNewLine());
        QTest::keyClick(c.receiver, c.key);
        QTest::qWait(20);
        EXPECT_FALSE(model()->editingNewLine());
        energy += 1;
    }
    EXPECT_EQ(stored("Co-60").size(), before + std::size(cases));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];

    // An incomplete line is not stored and not lost: the operator is told
    // what is missing and stays on it.
    command("NewPeakItem")->trigger();
    ASSERT_TRUE(model()->setData(model()->index(model()->newLineRow(), LineModel::PeakColumn),
                                 "1700", Qt::EditRole));
    QTest::keyClick(form.get(), Qt::Key_Return);
    QTest::qWait(30);
    EXPECT_TRUE(model()->editingNewLine());
    EXPECT_TRUE(boxes.has("No valid value"));
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(stored("Co-60").size(), before + std::size(cases));
    // Without a line being entered Enter changes nothing.
    model()->cancelNewLine();
    QTest::qWait(30);
    boxes.texts.clear();
    QTest::keyClick(form.get(), Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    EXPECT_EQ(form->nuclideBox()->currentText(), "Co-60");
}

TEST_F(IsotabelWindow, AboutShowsVersionAndSystem)
{
    platform::Registry(platform::Registry::Hive::CurrentUser)
        .writeString(isotabel::settingsKey(), "LanguageDLL", "QUMALANGDEUTSCH32.DLL");
    show();
    QString version, system, title;
    bool seen = false;
    quma::test::ModalHand<QDialog> hand(
        "the about window",
        [&](QDialog &about) {
            seen = true;
            title = about.windowTitle();
            version = about.findChild<QLabel *>("VersionText")->text();
            system = about.findChild<QLabel *>("WindowsText")->text();
            shot(about, "isotabel-about-deutsch");
            about.accept();
        },
        20000, "AboutForm");
    command("AboutMenu")->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, "Info über Isotabel");
    EXPECT_EQ(version, QString("Version: ") + isotabel::kVersion);
    EXPECT_EQ(system.trimmed(), QSysInfo::prettyProductName());
}

TEST_F(IsotabelWindow, WithoutAPrinterTheReportIsOfferedAsPdfInTheOperatorsLanguage)
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer";
    const std::pair<const char *, const char *> languages[] = {
        {"QUMALANGENGLISH32.DLL", "no printer. PDF?"},
        {"QUMALANGDEUTSCH32.DLL", "kein Drucker. PDF?"},
        {"QUMALANGFRANCAIS32.DLL", "pas d'imprimante. PDF ?"},
        {"QUMALANGITALIANO32.DLL", "nessuna stampante. PDF?"},
    };
    for (const auto &[module, question] : languages) {
        SCOPED_TRACE(module);
        platform::Registry(platform::Registry::Hive::CurrentUser)
            .writeString(isotabel::settingsKey(), "LanguageDLL", module);
        show();
        chooseNuclide("Cs-137");
        Boxes boxes;
        boxes.answers = {false};
        command("PrintItem")->trigger();
        EXPECT_TRUE(boxes.has(question)) << (boxes.texts.empty() ? "" : boxes.texts[0]);
        form->close();
    }
}

// A box with a short text is as wide as its title needs (the title bar
// would cut the window's long caption otherwise), in every language.
TEST_F(IsotabelWindow, BoxTitlesShowWholeInEveryLanguage)
{
    const char *modules[] = {"QUMALANGENGLISH32.DLL", "QUMALANGDEUTSCH32.DLL",
                             "QUMALANGFRANCAIS32.DLL", "QUMALANGITALIANO32.DLL"};
    for (const char *module : modules) {
        SCOPED_TRACE(module);
        platform::Registry(platform::Registry::Hive::CurrentUser)
            .writeString(isotabel::settingsKey(), "LanguageDLL", module);
        show();
        chooseNuclide("Cs-137");
        struct Seen {
            QString name, title;
            int width = 0, needed = 0;
        };
        std::vector<Seen> seen;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.push_back({box->objectName(), box->windowTitle(), box->width(),
                            ui::captionWidth(box->windowTitle(), box->font())});
            shot(*box, ("isotabel-" + box->objectName() + "-" + QString(module).toLower())
                           .toLatin1()
                           .constData());
            if (auto *no = box->findChild<QPushButton *>("NoButton"))
                no->click();
            else
                box->reject();
        });
        timer.start();
        command("DeleteDataItem")->trigger(); // a question
        form->message("!");                   // a message
        command("AboutMenu")->trigger();
        timer.stop();
        ASSERT_EQ(seen.size(), 3u);
        for (const Seen &s : seen) {
            SCOPED_TRACE(s.name.toStdString() + ": " + s.title.toStdString());
            EXPECT_GE(s.width, s.needed);
        }
        EXPECT_TRUE(seen[0].title.contains("NUCLIDE.DB"));
        form->close();
    }
}

TEST_F(IsotabelWindow, HalfLifeTitleCyclesTheUnit)
{
    show();
    chooseNuclide("Cs-137");
    const double hlt = stored("Cs-137")[0].hlt;
    QHeaderView *header = grid()->horizontalHeader();
    const int x = header->sectionViewportPosition(LineModel::HalfLifeColumn) + 10;
    struct Step {
        const char *title;
        const char *shown;
    } steps[] = {{"Halflifetime [h]", "2.6368E+05"},
                 {"Halflifetime [d]", "1.0987E+04"},
                 // A year of 365.25 days.
                 {"Halflifetime [a]", "3.0080E+01"},
                 {"Halflifetime [s]", "9.4925E+08"}};
    for (const auto &s : steps) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
        EXPECT_EQ(model()->headerData(LineModel::HalfLifeColumn, Qt::Horizontal).toString().trimmed(),
                  s.title);
        EXPECT_EQ(cell(0, LineModel::HalfLifeColumn), s.shown) << s.title;
        if (std::string(s.title).find("[a]") != std::string::npos)
            shot(*form, "isotabel-years");
    }
    const auto lines = stored("Cs-137");
    EXPECT_EQ(lines[0].hlt, hlt);
    EXPECT_EQ(lines[0].hltTemp, hlt);
    // Typed in hours, kept in seconds.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    type(0, LineModel::HalfLifeColumn, "24", Qt::Key_Return);
    EXPECT_NEAR(stored("Cs-137")[0].hlt, 86399.99, 0.01);
}

TEST_F(IsotabelWindow, SearchShowsEveryLineNearAnEnergyAndReturns)
{
    show();
    chooseNuclide("Co-60");
    command("SearchDataItem")->trigger();
    auto *search = form->findChild<isotabel::SearchForm *>();
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->isVisible());
    QTest::keyClicks(search->energyEdit()->lineEdit(), "661.7");
    QTest::keyClick(search->energyEdit()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(grid()->isColumnHidden(LineModel::NameColumn));
    EXPECT_FALSE(form->findChild<QToolBar *>("MenuBar")->isEnabled());
    EXPECT_EQ(form->nuclideBox()->currentIndex(), -1);
    QStringList hits;
    for (int r = 0; r < model()->rowCount(); ++r)
        hits << cell(r, LineModel::NameColumn) + " " + cell(r, LineModel::PeakColumn);
    EXPECT_EQ(hits, (QStringList{"Ag-110m 657.76", "Cs-137 661.66"}));
    EXPECT_EQ(search->energyEdit()->count(), 1) << search->energyEdit()->itemText(0).toStdString() << "|" << search->energyEdit()->itemText(1).toStdString();
    shot(*form, "isotabel-search-hits");
    shot(*search, "isotabel-search");
    // The keyboard's keys go to the window, which hands them to its focus.
    search->activateWindow();
    QApplication::setActiveWindow(search);
    QWindow *window = search->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const char c : std::string("1332.5"))
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    QStringList second;
    for (int r = 0; r < model()->rowCount(); ++r)
        second << cell(r, LineModel::NameColumn) + " " + cell(r, LineModel::PeakColumn);
    EXPECT_TRUE(second.contains("Co-60 1332.49")) << second.join(", ").toStdString();
    EXPECT_EQ(search->energyEdit()->count(), 2);
    // Enter in the search window never closes it.
    EXPECT_TRUE(search->isVisible());
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_FALSE(search->isVisible());
    EXPECT_EQ(form->nuclideBox()->currentText(), "Co-60");
    EXPECT_TRUE(grid()->isColumnHidden(LineModel::NameColumn));
    EXPECT_TRUE(form->findChild<QToolBar *>("MenuBar")->isEnabled());
    EXPECT_EQ(cell(0, LineModel::PeakColumn), "1173.23");
}

TEST_F(IsotabelWindow, SelectAllReachesEveryLineOfEveryNuclide)
{
    show();
    command("ClearAllTestItem")->trigger();
    auto t = nucdb::NuclideTable::open("Nuclide.db", nucdata(), true);
    for (const auto &l : t->allLines())
        EXPECT_FALSE(l.test) << l.nuclideName;
    EXPECT_EQ(cell(0, LineModel::CheckColumn), "No");
    command("SetAllTestItem")->trigger();
    for (const auto &l : t->allLines())
        EXPECT_TRUE(l.test) << l.nuclideName;
}

TEST_F(IsotabelWindow, CopyTakesNuclidesFromAnotherTable)
{
    {
        // A seven-field source: copied lines get the activity limit 1.0.
        auto source = nucdb::NuclideTable::create("Other", nucdata(), nullptr, false);
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->store({80.9971, "Xe-133", 452995, 0, 36.9, 12, true, 0}));
        ASSERT_TRUE(source->store({160.6, "Xe-133", 452995, 0, 0.066, 12, false, 0}));
        ASSERT_TRUE(source->store({1460.82, "K-40b", 1, 1, 10, 12, true, 0}));
        ASSERT_TRUE(source->store({661.657, "Cs-137", 1, 1, 85, 12, true, 0}));
    }
    show();
    Boxes boxes;
    auto source = nucdb::NuclideTable::open("Other", nucdata(), true);
    ASSERT_TRUE(source);
    // The open table itself as the source does nothing.
    EXPECT_FALSE(form->copyFrom(nucdata() + "NUCLIDE.DB"));

    isotabel::ImpForm copy(form.get(), *source);
    copy.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&copy));
    QListWidget *list = copy.sourceList();
    ASSERT_EQ(list->count(), 3);
    shot(copy, "isotabel-copy-before");
    // Cs-137 is in the destination: skipped without counting.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(list->item(i)->text() != "K-40b");
    copy.findChild<QPushButton *>("CopySeveralButton")->click();
    EXPECT_EQ(copy.copied(), 1);
    EXPECT_EQ(copy.findChild<QLabel *>("DonePanel")->text(), "1/2");
    EXPECT_EQ(copy.findChild<QProgressBar *>("Gauge")->value(), 50);
    shot(copy, "isotabel-copy");
    const auto xe = stored("Xe-133");
    ASSERT_EQ(xe.size(), 2u);
    for (const auto &l : xe) {
        EXPECT_EQ(l.activityLimit, 1.0);
        EXPECT_EQ(l.detectorEfficiency, 100); // no fit: 100, not the source's 12
        EXPECT_EQ(l.hlt, 452995);
    }
    EXPECT_FALSE(xe[1].test);
    EXPECT_EQ(stored("Cs-137").size(), 1u);
    EXPECT_TRUE(form->nuclideNames().contains("Xe-133"));
    EXPECT_TRUE(boxes.texts.empty());

    // Exit during a copy stops after the nuclide at hand.
    ASSERT_TRUE(nucdb::NuclideTable::open("Other", nucdata())->store({10, "Aa-1", 1, 1, 1, 1, true, 0}));
    isotabel::ImpForm again(form.get(), *source);
    again.show();
    QTimer::singleShot(0, &again, [&] { again.findChild<QPushButton *>("ExitButton")->click(); });
    again.copyAllClick();
    EXPECT_EQ(again.copied(), 1);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(stored("Aa-1").size(), 1u);
    EXPECT_TRUE(stored("K-40b").empty());
}

TEST_F(IsotabelWindow, ReportOfTheChosenNuclideAsPdf)
{
    show();
    chooseNuclide("Cs-137");
    const QString pdf = QString::fromStdString(quma::test::instance().root + "/Cs-137.pdf");
    ASSERT_TRUE(form->writeReport(pdf));
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        QFile::copy(pdf, QString(dir) + "/isotabel-report.pdf");
    for (const char *part : {"Cs-137", "Peak [keV]", "Decay probability [%]", "Efficiency [%]",
                             "661.66", "85.10", "100.00000", "Halflifetime [s]:", "9.4925E+08"})
        EXPECT_TRUE(out.contains(part)) << part << "\n" << out.toStdString();
}

// New (a table) and the report as PDF onto a name that stands for no
// regular file its user may write: refused with the name and the reason,
// before any question; nothing there replaced, and the open table stays
// open with its nuclides, under its name.
TEST_F(IsotabelWindow, NewTableAndReportOntoWhatIsNoWritableFileAreRefusedWithTheReason)
{
    show();
    chooseNuclide("Cs-137");
    const std::string open = form->tablePath();
    const QString caption = form->windowTitle();
    ASSERT_FALSE(open.empty());
    int n = 0;
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const std::string folder = quma::test::instance().root + "/cases" + std::to_string(++n);
        fs::create_directories(folder);
        for (const char *name : {"Target.db", "Target.pdf"}) {
            SCOPED_TRACE(name);
            const quma::test::SaveCaseNode node(c, folder + "/" + name);
            ASSERT_TRUE(node.made());
            Boxes boxes;
            boxes.answers = {true, true};
            bool done = true;
            QString why;
            {
                const quma::test::OtherUser nobody;
                done = std::string(name).ends_with(".db")
                           ? form->newTable(node.path())
                           : form->writeReport(QString::fromStdString(node.path()), &why);
            }
            QTest::qWait(20);
            EXPECT_FALSE(done);
            if (!why.isEmpty())
                boxes.texts.push_back(why.toStdString());
            ASSERT_EQ(boxes.texts.size(), 1u) << "one box: the reason, no question";
            EXPECT_TRUE(boxes.has(node.reason())) << boxes.texts[0];
            EXPECT_TRUE(boxes.has(folder)) << boxes.texts[0];
            EXPECT_EQ(node.changes(), "");
            ASSERT_NE(form->table(), nullptr) << "the open table was closed";
            EXPECT_EQ(form->tablePath(), open);
            EXPECT_EQ(form->windowTitle(), caption);
            EXPECT_TRUE(form->nuclideNames().contains("Cs-137"));
        }
    }
}

// Opening what is no regular file (a FIFO, a link to one, a folder, a
// device) and a new table in a folder that may not be written are refused
// at once, with one box that names the file and says why; the open table
// stays open and a FIFO is never opened.
TEST_F(IsotabelWindow, OpenAndNewRefuseWhatCannotBeReadOrWritten)
{
    show();
    chooseNuclide("Cs-137");
    const std::string open = form->tablePath();
    ASSERT_FALSE(open.empty());
    int n = 0;
    for (const quma::test::ReadCase c : quma::test::kReadCases) {
        SCOPED_TRACE(quma::test::readCaseName(c));
        const std::string folder = quma::test::instance().root + "/reads" + std::to_string(++n);
        fs::create_directories(folder);
        const quma::test::ReadCaseNode node(c, folder + "/Other.db");
        ASSERT_TRUE(node.made());
        Boxes boxes;
        EXPECT_FALSE(form->openTable(folder, "Other.db"));
        QTest::qWait(20);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], node.path() + " " + node.reason());
        EXPECT_EQ(form->tablePath(), open) << "the open table was closed";
        EXPECT_TRUE(form->nuclideNames().contains("Cs-137"));
        EXPECT_FALSE(node.opened()) << "the FIFO was opened";
    }
    const std::string locked = quma::test::instance().root + "/locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    Boxes boxes;
    bool made = true;
    {
        const quma::test::OtherUser nobody; // (root may write any folder)
        made = form->newTable(locked + "/New.db");
    }
    QTest::qWait(20);
    EXPECT_FALSE(made);
    ASSERT_EQ(boxes.texts.size(), 1u) << "one box: the reason, no question";
    // (The system's words for the error follow the process locale.)
    EXPECT_EQ(boxes.texts[0].rfind(locked + " may not be written (", 0), 0u) << boxes.texts[0];
    EXPECT_EQ(form->tablePath(), open) << "the open table was closed";
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(IsotabelWindow, PlaceIsKeptAndBroughtBackOnScreen)
{
    show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form->resize(700, 420);
    form->move(screen.left() + 40, screen.top() + 30);
    QTest::qWait(10);
    const QPoint place = form->pos();
    form->close();
    show();
    EXPECT_EQ(form->pos(), place);
    EXPECT_EQ(form->size(), QSize(700, 420));
    form->close();
    // A place far off every screen comes back to the middle.
    platform::Registry(platform::Registry::Hive::CurrentUser)
        .writeString(isotabel::settingsKey(), "DBFormX", "30000");
    show();
    EXPECT_TRUE(screen.intersects(form->frameGeometry()));
}

TEST_F(IsotabelWindow, ParadoxTableOfAnOldInstallationIsTakenOver)
{
    const std::string old = nucdata() + "Old.db";
    ASSERT_TRUE(pxfixture::write(old, pxfixture::nuclideFields(),
                                 {{122.06065, std::string("Co-57"), 2.3478e7, 2.3478e7, 85.6, 100.0,
                                   true, 3.0}}));
    auto bytesOf = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string written = bytesOf(old);
    Boxes boxes;
    boxes.answers = {true};
    show({"-d=Old.db"});
    ASSERT_TRUE(form->table());
    EXPECT_TRUE(boxes.has("Import OLD.DB (Paradox)?"));
    EXPECT_TRUE(boxes.has("Peak: 1/1"));
    // The Paradox table is kept as pxlib wrote it, for the program it came from.
    EXPECT_EQ(bytesOf(old + ".paradox"), written);
    EXPECT_EQ(form->nuclideBox()->currentText(), "Co-57");
    EXPECT_EQ(cell(0, LineModel::LimitColumn), "3.00");
}

// Taking a Paradox table over keeps it under "<file>.paradox": a name there
// that stands for no regular file its user may write is refused with the
// name and the reason after the question, nothing is imported, and the
// Paradox table and what stood there stay as they were.
TEST_F(IsotabelWindow, TakingATableOverOntoWhatIsNoWritableFileIsRefused)
{
    show();
    const std::string old = nucdata() + "Old.db";
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        ASSERT_TRUE(pxfixture::write(old, pxfixture::nuclideFields(),
                                     {{122.06065, std::string("Co-57"), 2.3478e7, 2.3478e7, 85.6,
                                       100.0, true, 3.0}}));
        const std::string paradox = quma::test::bytesOf(old);
        const quma::test::SaveCaseNode node(c, old + ".paradox");
        ASSERT_TRUE(node.made());
        Boxes boxes;
        boxes.answers = {true};
        bool opened = true;
        ::chmod(old.c_str(), 0666); // the other user's to take over
        {
            const quma::test::OtherUser nobody;
            opened = form->openTable(nucdata(), "Old.db");
        }
        QTest::qWait(20);
        EXPECT_FALSE(opened);
        const std::string said = boxes.texts.empty() ? "" : boxes.texts.back();
        EXPECT_TRUE(boxes.has("Import OLD.DB (Paradox)?"));
        EXPECT_NE(said.find(old + ".paradox"), std::string::npos) << said;
        EXPECT_NE(said.find(node.reason()), std::string::npos) << said;
        EXPECT_EQ(node.changes(), "");
        EXPECT_EQ(quma::test::bytesOf(old), paradox);
        EXPECT_EQ(form->table(), nullptr);
        fs::remove(old);
    }
}

// A damaged Paradox table of an old installation (its header cut within the
// data header) is refused with the reason, and nothing is taken over.
TEST_F(IsotabelWindow, DamagedParadoxTableIsRefusedWithItsReason)
{
    const std::string old = nucdata() + "Old.db";
    ASSERT_TRUE(pxfixture::write(old, pxfixture::nuclideFields(),
                                 {{122.06065, std::string("Co-57"), 2.3478e7, 2.3478e7, 85.6, 100.0,
                                   true, 3.0}}));
    std::ifstream in(old, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bytes.resize(0x5B);
    bytes[2] = 0x5B, bytes[3] = 0; // the header's size
    // The first password word: "see the data header".
    bytes[0x25] = 0, bytes[0x26] = char(0xFF), bytes[0x27] = 0, bytes[0x28] = char(0xFF);
    std::ofstream(old, std::ios::binary | std::ios::trunc).write(bytes.data(), long(bytes.size()));
    Boxes boxes;
    boxes.answers = {true};
    show({"-d=Old.db"});
    EXPECT_TRUE(boxes.has("Import OLD.DB (Paradox)?"));
    EXPECT_TRUE(boxes.has("the table header of 91 bytes ends within its data header (120 bytes)"))
        << (boxes.texts.empty() ? "" : boxes.texts.back());
    EXPECT_FALSE(fs::exists(old + ".paradox"));
    EXPECT_EQ(fs::file_size(old), 0x5Bu);
    shot(*form, "isotabel-damaged-paradox");
}

const auto *const g_application =
    ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("isotabel_gui_test"));

// Whether the process has a handler of its own for the signal.
bool catches(qint64 pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The end of the session (SIGHUP) and a stop from outside close the window
// as its close box does: its place is written and the editor ends with
// success.
TEST_F(IsotabelWindow, EndsInOrderOnTheSignalsThatEndASession)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = isotabel::settingsKey();
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        registry.deleteValue(key, "DBFormX");
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QString::fromStdString(quma::test::instance().moduleDir) + "/Isotabel",
                      {"-d=Nuclide.db"});
        ASSERT_TRUE(program.waitForStarted(20000)) << "the editor did not start";
        // A signal that comes once the handler stands waits for the window.
        QElapsedTimer waited;
        waited.start();
        while (!catches(program.processId(), signal) && waited.elapsed() < 30000)
            QTest::qWait(20);
        ASSERT_TRUE(catches(program.processId(), signal)) << "the editor did not take the signal";
        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(30000)) << "the editor did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(registry.readString(key, "DBFormX").has_value())
            << "the window's place was not written";
    }
}

} // namespace
