// The small dialogs of the main program on the real core and the simulated
// instruments of the default installation: preferences, spectrum settings,
// spectrum length, sub-spectrum and value selection.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/display/displayhost.h"
#include "app/shell/preferences.h"
#include "app/shell/selectvalue.h"
#include "app/shell/settings.h"
#include "app/shell/speclength.h"
#include "app/shell/specsettings.h"
#include "app/shell/formplace.h"
#include "app/shell/subspectrum.h"
#include "app/shell/users.h"
#include "app/shell/versionwindow.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "ui/messagebox.h"

#include <QtTest/QTest>

#include <optional>

#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

using namespace shelltest;

namespace {

class ShellDialogsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // As the main program does at start: the driver's ports become the core's.
        uint16_t count = 0;
        GetPortPointer(1, 1, &count);
    }
    void savePng(QWidget &w, const char *name) { shot(w, name); }
    // Shows spectrum s in the active window 1.
    void showSpectrum(int s)
    {
        SetActualWindow(1);
        SetWindowSpectrumNumber(1, s);
    }
    // A spectrum of a device whose maximum length is 8192.
    int spectrumWithMaximum(int max)
    {
        for (int s = 1; s <= 64; ++s)
            if (CheckPortAvailable(s) && GetMaximumSpectrumLength(0, s) == max)
                return s;
        return 0;
    }
};

} // namespace

TEST_F(ShellDialogsTest, PreferencesApplyEveryPageAndKeepTheFitMethodsExclusive)
{
    shell::QumaWin &w = start();
    shell::PreferencesForm d(&w);
    d.show();
    auto *gauss = d.findChild<QCheckBox *>("GaussCheckBox");
    auto *pearson = d.findChild<QCheckBox *>("PearsonCheckBox");
    if (gauss->isEnabled()) {
        gauss->setChecked(false);
        pearson->setChecked(false);
        QTest::keyClick(gauss, Qt::Key_Space);
        EXPECT_TRUE(gauss->isChecked());
        QTest::keyClick(pearson, Qt::Key_Space);
        EXPECT_TRUE(pearson->isChecked());
        EXPECT_FALSE(gauss->isChecked());
        QTest::mouseClick(gauss, Qt::LeftButton, {}, QPoint(8, gauss->height() / 2));
        EXPECT_FALSE(pearson->isChecked());
    }
    // Edits on all three pages; OK is pressed while the last page is shown.
    d.setChosenColor(QColor(10, 20, 30));
    d.findChild<QCheckBox *>("ScrollBarCheckBox")->setChecked(false);
    d.findChild<QCheckBox *>("PopupMenuCheckBox")->setChecked(false);
    d.findChild<QCheckBox *>("EnableViewMenuCheckBox")->setChecked(false);
    d.findChild<QCheckBox *>("SavePortAssignmentCheckBox")->setChecked(true);
    d.findChild<QTabWidget *>("PageControl")->setCurrentIndex(2);
    savePng(d, "preferences");
    QTest::mouseClick(d.findChild<QPushButton *>("PreferencesOk"), Qt::LeftButton);
    for (int n : {1, 17, 64})
        EXPECT_EQ(GetWindowBGColor(n), 30 << 16 | 20 << 8 | 10) << n;
    for (int n : {1, 40, 64})
        EXPECT_FALSE(w.state().scrollbarFlags[n]) << n;
    EXPECT_FALSE(display::host().spectrumPopupMenus);
    EXPECT_FALSE(w.menuBar()->findChild<QMenu *>("ViewMenu")->menuAction()->isVisible());
    EXPECT_TRUE(
        shell::Settings(platform::installationSection()).readBool("SavePortAssignment", false));
    display::host().spectrumPopupMenus = true;
}

TEST_F(ShellDialogsTest, VersionWindowListsTheLibrariesWithTheLanguage)
{
    shell::VersionWindow v("Qumalangdeutsch32", false);
    v.show();
    savePng(v, "version");
    EXPECT_EQ(v.findChild<QLabel *>("LanguageLabel")->text(), "deutsch");
    EXPECT_EQ(shell::languageLabel("QUMALANGFRANCAIS32.DLL"), QString::fromUtf8("français"));
    EXPECT_EQ(shell::languageLabel("Qumalangitaliano32"), "");
    EXPECT_EQ(shell::fileVersion("/no/such/file"), "");
    // Every file of the suite says its version: the program and each library.
    for (int row = 0; row < 10; ++row) {
        const auto *version = v.findChild<QLabel *>(QString("Version%1").arg(row));
        ASSERT_NE(version, nullptr) << row;
        EXPECT_EQ(version->text().toStdString(), shell::kSuiteVersion) << row;
    }
}

TEST_F(ShellDialogsTest, SpectrumSettingsStoreNameCommentAndCreatedPathAndRefuseSeparators)
{
    BoxTexts boxes;
    showSpectrum(5);
    SetSpectrumName(5, "");
    SetSpectrumComment(5, "");
    {
        shell::SpecSettingsDialog d;
        d.show();
        savePng(d, "specsettings");
        auto *name = d.findChild<QLineEdit *>("InputLine");
        EXPECT_EQ(name->text(), "Noname.spc");
        auto *comment = d.findChild<QLineEdit *>("CommentLine");
        QTest::keyClicks(comment, QString(150, 'c'));
        EXPECT_EQ(comment->text().size(), 120);
        name->setText("../elsewhere.spc");
        const std::string folder = quma::test::instance().home + "/SPECTRUM/new/level";
        d.findChild<QLineEdit *>("PathEdit")->setText(QString::fromStdString(folder) + "\\");
        QTest::mouseClick(d.findChild<QPushButton *>("InputOk"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible()); // refused: a separator in the name
        EXPECT_TRUE(boxes.has("../elsewhere.spc"));
        name->setText("Sample 7.spc");
        QTest::mouseClick(d.findChild<QPushButton *>("InputOk"), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
        char text[1024] = {0};
        GetSpectrumName(5, text);
        EXPECT_STREQ(text, "Sample 7.spc");
        GetSpectrumComment(5, text);
        EXPECT_EQ(std::string(text).find_first_not_of('c'), std::string::npos);
        EXPECT_FALSE(std::string(text).empty());
        GetSpectrumPath(5, text);
        EXPECT_EQ(std::string(text), folder);
        EXPECT_TRUE(fs::is_directory(folder));
    }
    {
        // A folder that cannot be made keeps the dialog open with the error.
        shell::SpecSettingsDialog d;
        d.show();
        const std::string file = quma::test::instance().home + "/plainfile";
        std::ofstream(file) << "x";
        d.findChild<QLineEdit *>("PathEdit")->setText(QString::fromStdString(file + "/sub"));
        QTest::mouseClick(d.findChild<QPushButton *>("InputOk"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(boxes.has("Error creating directory") || boxes.texts.size() == 2);
    }
    {
        // A folder longer than the spectrum's record holds (255 characters)
        // is refused with the reason before anything is made, and the
        // spectrum keeps its folder.
        shell::SpecSettingsDialog d;
        d.show();
        const std::string home = quma::test::instance().home;
        const std::string folder = home + "/" + std::string(256 - home.size() - 1, 'l');
        d.findChild<QLineEdit *>("PathEdit")->setText(QString::fromStdString(folder));
        boxes.picture = "specsettings_long_folder";
        QTest::mouseClick(d.findChild<QPushButton *>("InputOk"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(boxes.has("longer than the 255 characters a spectrum's folder may have"))
            << (boxes.texts.empty() ? "" : boxes.texts.back());
        EXPECT_FALSE(fs::exists(folder));
        char text[1024] = {0};
        GetSpectrumPath(5, text);
        EXPECT_EQ(std::string(text), home + "/SPECTRUM/new/level");
    }
}

TEST_F(ShellDialogsTest, LengthDialogOffersDoublingLengthsWithTheCurrentFirstAndValidates)
{
    BoxTexts boxes;
    const int s = spectrumWithMaximum(8192);
    ASSERT_GT(s, 0);
    showSpectrum(s);
    SetSpectrumLength(0, s, 3000);
    ASSERT_EQ(GetSpectrumLength(0, s), 3000);
    shell::SpecLengthDialog d;
    d.show();
    savePng(d, "speclength");
    auto *length = d.findChild<QComboBox *>("LengthComboBox");
    QStringList offered;
    for (int i = 0; i < length->count(); ++i)
        offered << length->itemText(i);
    EXPECT_EQ(offered, QStringList({"3000", "512", "1024", "2048", "4096", "8192"}));
    EXPECT_EQ(length->currentText(), "3000");

    // Letters are refused at once and the old length comes back.
    QTest::keyClicks(length->lineEdit(), "x");
    EXPECT_TRUE(boxes.has("x"));
    EXPECT_EQ(length->currentText(), "3000");

    // Above the maximum, and more channels than a spectrum's memory: refused.
    length->setEditText("16384");
    QTest::mouseClick(d.findChild<QPushButton *>("LengthOk"), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    length->setEditText("8192");
    d.findChild<QComboBox *>("SubSpectraComboBox")->setEditText("1024");
    QTest::mouseClick(d.findChild<QPushButton *>("LengthOk"), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(GetSpectrumLength(0, s), 3000);

    d.findChild<QComboBox *>("SubSpectraComboBox")->setEditText("1");
    length->setCurrentIndex(length->findText("1024"));
    QTest::mouseClick(d.findChild<QPushButton *>("LengthOk"), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(GetSpectrumLength(0, s), 1024);
}

// Typed numbers stay as typed: "8" sub-spectra is 8, not the 8192 of the
// list, and a typed length is not completed from its list either.
TEST_F(ShellDialogsTest, LengthDialogCompletesNoTypedNumber)
{
    const int s = 12;
    showSpectrum(s);
    SetNumberOfSubSpectra(0, s, 1);
    SetSpectrumLength(0, s, 1024);
    DeleteAllRois(s);
    shell::SpecLengthDialog d;
    d.show();
    struct Case {
        const char *box;
        const char *typed;
    } cases[] = {
        {.box = "SubSpectraComboBox", .typed = "8"},
        {.box = "SubSpectraComboBox", .typed = "16"},
        {.box = "LengthComboBox", .typed = "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        auto *box = d.findChild<QComboBox *>(c.box);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), c.typed);
        EXPECT_EQ(box->currentText().toStdString(), c.typed);
        box->setEditText(box->objectName() == "LengthComboBox" ? "1024" : "1");
    }
    auto *subSpectra = d.findChild<QComboBox *>("SubSpectraComboBox");
    subSpectra->lineEdit()->selectAll();
    QTest::keyClicks(subSpectra->lineEdit(), "8");
    QTest::mouseClick(d.findChild<QPushButton *>("LengthOk"), Qt::LeftButton);
    EXPECT_EQ(GetNumberOfSubSpectra(0, s), 8);
    SetNumberOfSubSpectra(0, s, 1);
}

// The sub-spectra list offers 1, 2, 4, ... as many as the channel memory
// holds at the spectrum's length (at most 1024), never counts that cannot be
// set.
TEST_F(ShellDialogsTest, LengthDialogOffersTheSubSpectraTheChannelMemoryHolds)
{
    const int s = spectrumWithMaximum(8192);
    ASSERT_GT(s, 0);
    showSpectrum(s);
    const struct {
        int length;
        const char *last;
        int offered;
    } cases[] = {
        {.length = 1024, .last = "1024", .offered = 11}, // 4 MiB channels hold 4096
        {.length = 8192, .last = "512", .offered = 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        SetSpectrumLength(0, s, c.length);
        ASSERT_EQ(GetSpectrumLength(0, s), c.length);
        shell::SpecLengthDialog d;
        auto *box = d.findChild<QComboBox *>("SubSpectraComboBox");
        ASSERT_EQ(box->count(), c.offered);
        EXPECT_EQ(box->itemText(0), "1");
        EXPECT_EQ(box->itemText(1), "2");
        EXPECT_EQ(box->itemText(box->count() - 1), c.last);
        for (int i = 0; i < box->count(); ++i)
            EXPECT_LE(int64_t(box->itemText(i).toInt()) * c.length, limits::kChannelMemory);
    }
    SetSpectrumLength(0, s, 1024);
}

// A new length or sub-spectrum count erases the counts and ROIs: with either
// present the operator is asked first, Cancel changes nothing and keeps the
// dialog; an empty spectrum changes without a question.
TEST_F(ShellDialogsTest, LengthDialogAsksBeforeErasingCountsOrRois)
{
    const int s = 12; // no instrument writes into it
    showSpectrum(s);
    struct Case {
        const char *what;
        bool counts, roi;
        const char *length, *subSpectra;
        int answer; // 0: no question expected
        bool changed;
    } cases[] = {
        {"counts, Cancel", true, false, "2048", "1", platform::IDCANCEL, false},
        {"ROI, Cancel", false, true, "2048", "1", platform::IDCANCEL, false},
        {"sub-spectra, Cancel", true, false, "1024", "4", platform::IDCANCEL, false},
        {"counts and ROI, OK", true, true, "2048", "1", platform::IDOK, true},
        {"empty", false, false, "2048", "1", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetNumberOfSubSpectra(0, s, 1);
        SetSpectrumLength(0, s, 1024);
        DeleteAllRois(s);
        if (c.counts) {
            SetChannel(0, s, 100, 42);
        }
        if (c.roi) {
            ASSERT_TRUE(DefineROI(s, 1, 10, 20, 0x00FF00));
        }
        BoxButton answer(c.answer);
        const std::vector<std::string> &asked = answer.asked;
        shell::SpecLengthDialog d;
        d.show();
        d.findChild<QComboBox *>("LengthComboBox")->setEditText(c.length);
        d.findChild<QComboBox *>("SubSpectraComboBox")->setEditText(c.subSpectra);
        QTest::mouseClick(d.findChild<QPushButton *>("LengthOk"), Qt::LeftButton);
        if (c.answer) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], "Clear actual spectrum?");
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(d.isVisible(), !c.changed);
        EXPECT_EQ(GetSpectrumLength(0, s), c.changed ? 2048 : 1024);
        if (!c.changed) {
            EXPECT_EQ(std::max(GetNumberOfSubSpectra(0, s), 1), 1);
            EXPECT_EQ(GetChannel(0, s, 100), c.counts ? 42 : 0);
            int32_t l = 0, r = 0, colour = 0;
            GetRoiInfo(s, 1, &l, &r, &colour);
            EXPECT_EQ(r, c.roi ? 20 : 0);
        }
    }
    SetNumberOfSubSpectra(0, s, 1);
    SetSpectrumLength(0, s, 1024);
    DeleteAllRois(s);
}

TEST_F(ShellDialogsTest, SubSpectrumArrowsStepUpToTheLastAndLogEachStep)
{
    const int s = spectrumWithMaximum(8192);
    ASSERT_GT(s, 0);
    showSpectrum(s);
    SetSpectrumLength(0, s, 1024);
    SetNumberOfSubSpectra(0, s, 3);
    ASSERT_EQ(GetNumberOfSubSpectra(0, s), 3);
    SetSubSpectrumNumber(0, s, 0);
    shell::SubSpectrumDialog d;
    d.show();
    savePng(d, "subspectrum");
    // Wide enough for its whole title in a window manager's title bar (a
    // width of the bold title and 90 pixels left the middle of it out).
    EXPECT_GE(d.width(), ui::captionWidth(d.windowTitle(), d.font()));
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(d.findChild<QToolButton *>("OffsetUp"), Qt::LeftButton);
    EXPECT_EQ(d.findChild<QSpinBox *>("SubSpecEdit")->value(), 2);
    EXPECT_EQ(GetSubSpectrumNumber(0, s), 2);
    int steps = 0;
    for (const std::string &l : logLines())
        if (l.find("SETSUBSPECTRUM") != std::string::npos &&
            l.find("for Spectrum " + std::to_string(s)) != std::string::npos)
            ++steps;
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(d.isVisible());
    SetNumberOfSubSpectra(0, s, 1);
}

// The sub-spectrum selection opens wholly on the screen: over the window it
// comes from while it has no kept place, and from a kept place that lies
// above the screen or beyond its edge, inside it; a place on the screen is
// kept as it is.
TEST_F(ShellDialogsTest, SubSpectrumSelectionOpensWhollyOnTheScreen)
{
    const int s = spectrumWithMaximum(8192);
    ASSERT_GT(s, 0);
    showSpectrum(s);
    SetNumberOfSubSpectra(0, s, 4);
    QWidget main;
    main.setGeometry(300, 200, 640, 420);
    main.show();
    const QRect screen = main.screen()->availableGeometry();
    const std::string key =
        "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
    struct Case {
        const char *name;
        std::optional<QPoint> kept;
        bool overMain;              // centred over the window it comes from
        std::optional<QPoint> at;   // exactly there
    } cases[] = {
        {.name = "no kept place", .kept = {}, .overMain = true, .at = {}},
        {.name = "above the screen", .kept = QPoint(100, -150), .overMain = false, .at = {}},
        {.name = "beyond the right edge",
         .kept = QPoint(screen.right() - 20, 100),
         .overMain = false,
         .at = {}},
        {.name = "below the bottom", .kept = QPoint(50, screen.bottom() + 40), .overMain = false,
         .at = {}},
        {.name = "on the screen", .kept = QPoint(120, 80), .overMain = false,
         .at = QPoint(120, 80)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Registry reg(platform::Registry::Hive::CurrentUser);
        if (c.kept) {
            shell::Settings settings(platform::installationSection());
            settings.writeInteger("SelSubSpecX", c.kept->x());
            settings.writeInteger("SelSubSpecY", c.kept->y());
        } else {
            reg.deleteValue(key, "SelSubSpecX");
            reg.deleteValue(key, "SelSubSpecY");
        }
        auto *d = new shell::SubSpectrumDialog(&main);
        d->show();
        const bool whole = pumpUntil([&] { return screen.contains(d->frameGeometry()); }, 3000);
        EXPECT_TRUE(whole) << "within 3 s the frame " << d->frameGeometry().x() << ","
                           << d->frameGeometry().y() << " " << d->frameGeometry().width() << "x"
                           << d->frameGeometry().height() << " did not come wholly onto the screen";
        if (c.overMain) {
            EXPECT_TRUE(main.frameGeometry().contains(d->frameGeometry().center()))
                << "at " << d->frameGeometry().x() << "," << d->frameGeometry().y();
            savePng(*d, "subspectrum_over_main");
        }
        if (c.at) {
            EXPECT_EQ(d->frameGeometry().topLeft(), *c.at);
        }
        d->close();
        delete d;
    }
    SetNumberOfSubSpectra(0, s, 1);
}

TEST_F(ShellDialogsTest, ValueSelectionPreselectsAndReturnsOnlyOnOk)
{
    const std::vector<std::string> list = {"Enter|0", "1 s|1", "2 s|2", "again 2|2", "5 s|5"};
    struct Case {
        int value;
        QString shown;
    } cases[] = {{2, "again 2"}, {5, "5 s"}, {7, "Enter"}};
    for (const Case &c : cases) {
        shell::SelectValueDialog d([] { return 1; });
        d.setParameter(list, c.value, "Time", false);
        EXPECT_EQ(d.chosenText(), c.shown) << c.value;
    }
    shell::SelectValueDialog d([] { return 1; });
    d.setParameter(list, 1, "Time", false);
    d.show();
    savePng(d, "selectvalue");
    QTest::keyClick(d.findChild<QSpinBox *>("ValueSpin"), Qt::Key_Up);
    EXPECT_EQ(d.chosen(), 2);
    QTest::mouseClick(d.findChild<QPushButton *>("ValueCancel"), Qt::LeftButton);
    EXPECT_EQ(d.value(), 1);
    d.show();
    QTest::mouseClick(d.findChild<QPushButton *>("ValueOK"), Qt::LeftButton);
    EXPECT_EQ(d.value(), 2);
}

TEST_F(ShellDialogsTest, AcquisitionModeSetAppliesModeThirteenWithFineGainAndShowsTheTransferSwitch)
{
    int port = 0;
    for (int p = 1; p <= 64 && !port; ++p)
        if (CheckPortAvailable(p) && (GetCardType(p, 0) == 'F' || GetCardType(p, 0) == 'f'))
            port = p;
    ASSERT_GT(port, 0);
    ChangeAcquisitionMode(port, 0, 1);
    SetFineGain(port, 0, 0);
    ASSERT_EQ(GetFineGain(port, 0), 0);
    shell::SelectValueDialog d([port] { return port; });
    d.setParameter({"PHA|1", "MCS|2", "List|13"}, 1, "Mode", true);
    d.show();
    savePng(d, "acquisitionmode");
    EXPECT_TRUE(d.findChild<QWidget *>("SpectrumTransferAutoCheck")->isVisible());
    EXPECT_EQ(d.findChild<QPushButton *>("ValueCancel")->text(), "&Set");
    QTest::keyClick(d.findChild<QSpinBox *>("ValueSpin"), Qt::Key_Up);
    QTest::keyClick(d.findChild<QSpinBox *>("ValueSpin"), Qt::Key_Up);
    QTest::mouseClick(d.findChild<QPushButton *>("ValueCancel"), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(GetAcquisitionMode(port, 0), 13);
    EXPECT_EQ(GetFineGain(port, 0), 49151);
    const int64_t before = GetAutoTransfer(port, 0);
    QTest::mouseClick(d.findChild<QWidget *>("SpectrumTransferAutoCheck"), Qt::LeftButton);
    EXPECT_NE(GetAutoTransfer(port, 0), before);

    // On another family the switch is hidden.
    shell::SelectValueDialog other([] { return 1; });
    other.setParameter({"PHA|1"}, 1, "Mode", true);
    other.show();
    EXPECT_FALSE(other.findChild<QWidget *>("SpectrumTransferAutoCheck")->isVisible());
}

TEST_F(ShellDialogsTest, UserLookUpFindsByNameAndTheLogOnDialogKeepsItsPlace)
{
    shell::UserFile users(configDir() + "USERS.CFG");
    users.records().push_back(shell::UserRecord{"Anna", shell::hashPassword("pw"), "MENU.DEF",
                                                "BUTTON.DEF", "START.KDB", 5, 30});
    ASSERT_TRUE(users.save());
    const auto found = shell::lookUpUser(configDir(), "aNNA");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->menuFile, "MENU.DEF");
    EXPECT_EQ(found->priority, 5);
    EXPECT_FALSE(shell::lookUpUser(configDir(), "Bert").has_value());
    std::ofstream(configDir() + "USERS.CFG", std::ios::binary | std::ios::app) << "short";
    EXPECT_FALSE(shell::lookUpUser(configDir(), "Anna").has_value()); // damaged file
    EXPECT_FALSE(shell::lookUpUser(configDir() + "nowhere/", "Anna").has_value());

    ASSERT_TRUE(users.save());
    {
        shell::PasswordDialog d(configDir());
        ASSERT_TRUE(d.registerUserDialog("Register User"));
        d.show();
        d.move(123, 45);
        d.hide();
    }
    shell::Settings settings(platform::installationSection());
    EXPECT_EQ(settings.readInteger("PasswdX", 0), 123);
    EXPECT_EQ(settings.readInteger("PasswdY", 0), 45);
    shell::PasswordDialog again(configDir());
    ASSERT_TRUE(again.registerUserDialog("Register User"));
    again.show();
    EXPECT_EQ(again.pos(), QPoint(123, 45));
    std::filesystem::remove(configDir() + "USERS.CFG");
}
