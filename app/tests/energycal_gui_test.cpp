// The energy calibration dialog on the real core with the main window and
// the default installation's simulated instruments: peaks picked by double
// clicks in a spectrum window, energies taken from the nuclide tree, the fit
// drawn over the spectrum and the calibration stored in the core; the
// table's counting and sorting rules; the nuclide tree's loading by typed
// letters; following the active window.
#include "shellfixture.h"

#include "app/analysis/energycal.h"
#include "ui/datagrid.h"
#include "app/display/spectrumform.h"
#include "app/shell/menudef.h"
#include "include/Qumaint32.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

#include <cmath>
#include <cstdlib>

using namespace shelltest;
using analysis::TEnergyCalibrationForm;
using shell::QumaWin;

namespace {

// Flat background of 20 counts with Gaussian peaks (height 2000, sigma 3
// channels) at the given channels, written into spectrum spec.
void ecalWritePeaks(int spec, const std::vector<double> &centres)
{
    const int length = GetSpectrumLength(0, spec);
    for (int ch = 0; ch < length; ++ch) {
        double counts = 20;
        for (double c : centres)
            counts += 2000 * std::exp(-0.5 * (ch - c) * (ch - c) / 9.0);
        SetChannel(0, spec, ch, static_cast<int32_t>(std::lround(counts)));
    }
}

void ecalInstallNuclideTable()
{
    const fs::path to = fs::path(quma::test::instance().home) / "NUCDATA" / "Nuclide.db";
    fs::copy_file(fs::path(QUMA_SOURCE_DIR) / "config" / "NUCDATA" / "Nuclide.db", to,
                  fs::copy_options::overwrite_existing);
    SetNuclideDatabaseName("Nuclide.db");
}

void ecalSavePicture(QWidget *w, const std::string &name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS")) {
        fs::create_directories(dir);
        w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
}

double ecalCellNumber(ui::DataGrid *grid, int col, int row)
{
    return grid->cell(col, row).toDouble();
}

// The open dialog's grid, tree and buttons.
struct EcalParts {
    explicit EcalParts(TEnergyCalibrationForm *f)
        : form(f), grid(f->findChild<ui::DataGrid *>("CalibrationGrid")),
          tree(f->findChild<QTreeWidget *>("NuclideView")),
          unit(f->findChild<QComboBox *>("XUnitName")),
          degree(f->findChild<QSpinBox *>("DegreeEdit")),
          fit(f->findChild<QPushButton *>("FitButton")),
          set(f->findChild<QPushButton *>("SetButton"))
    {
    }
    QString label(const char *name) const { return form->findChild<QLabel *>(name)->text(); }
    // Selects the energy node text of nuclide name in the tree.
    bool chooseEnergy(const QString &name, const QString &energy)
    {
        for (QTreeWidgetItem *n : tree->findItems(name, Qt::MatchExactly))
            for (int i = 0; i < n->childCount(); ++i)
                if (n->child(i)->text(0) == energy) {
                    n->setExpanded(true);
                    tree->setCurrentItem(n->child(i));
                    return true;
                }
        return false;
    }
    TEnergyCalibrationForm *form;
    ui::DataGrid *grid;
    QTreeWidget *tree;
    QComboBox *unit;
    QSpinBox *degree;
    QPushButton *fit, *set;
};

class EnergyCalibrationTest : public ShellTest {
protected:
    // The main window with window 12 open and active on spectrum 12.
    QumaWin &startWithWindow(int n = 12)
    {
        ecalInstallNuclideTable();
        for (int spec = 12; spec <= 14; ++spec)
            SetSpectrumLength(0, spec, 1024);
        return startOnWindow(n);
    }
    TEnergyCalibrationForm *openDialog(QumaWin &w)
    {
        for (QObject *e : w.menuDefinitions()->entriesOf("ENERGYCALIBRATION"))
            if (auto *a = qobject_cast<QAction *>(e)) {
                a->trigger();
                break;
            }
        TEnergyCalibrationForm *form = analysis::energyCalibrationForm();
        if (form)
            form->Timer1Timer(); // the first tick opens the nuclide table
        return form;
    }
    void TearDown() override
    {
        if (auto *form = analysis::energyCalibrationForm())
            form->close();
        pump();
        ShellTest::TearDown();
    }
};

// The whole operator's path: two peaks picked by double clicks, their
// energies chosen in the tree, the fit drawn over the spectrum, and Enter
// storing the calibration, points and unit in the core.
TEST_F(EnergyCalibrationTest, PickedPeaksAndChosenEnergiesCalibrateTheSpectrum)
{
    QumaWin &w = startWithWindow(12);
    SetEnergyCalibration(12, 0, 0, 0, 0);
    ecalWritePeaks(12, {200, 600});
    DefineROI(12, 1, 185, 215, 0x0000FF);
    DefineROI(12, 2, 585, 615, 0x0000FF);
    auto *spectrum = dynamic_cast<display::TSpectrumForm *>(w.spectrumWindow(12)->widget());
    ASSERT_NE(spectrum, nullptr);
    spectrum->Refr();

    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(programEvents().back(), "ENERGYCALIBRATION 12");
    EcalParts ui(form);
    EXPECT_EQ(form->windowTitle(), "Energy Calibration");
    EXPECT_EQ(ui.label("Title"), "Spectrum 12");
    EXPECT_FALSE(ui.fit->isEnabled());
    EXPECT_FALSE(ui.set->isEnabled());
    // The command again only brings the open dialog forward.
    EXPECT_EQ(openDialog(w), form);

    // A click and a double click on the first peak: the fitted centroid
    // enters the channel cell and the focus goes to the tree. (Channel k
    // spans k to k + 1: a peak centred on the counts of channel 200 has its
    // centroid at 200.5.)
    const QPoint at(spectrum->channelColumn(200), spectrum->plotRect().center().y());
    QTest::mouseClick(spectrum, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(spectrum, Qt::LeftButton, Qt::NoModifier, at);
    form->Timer1Timer();
    EXPECT_NEAR(ecalCellNumber(ui.grid, 0, 1), 200.5, 0.05);
    EXPECT_EQ(ui.grid->col(), 1);

    // Typing C and S in the tree loads the Cs nuclides; Enter on the line
    // takes its energy and moves on to the next row's channel.
    ui.tree->setFocus();
    QTest::keyClick(ui.tree, Qt::Key_C);
    QTest::keyClick(ui.tree, Qt::Key_S);
    form->Timer2Timer();
    ASSERT_TRUE(ui.chooseEnergy("Cs-137", "661.66"));
    QTest::keyClick(ui.tree, Qt::Key_Return);
    EXPECT_EQ(ui.grid->cell(1, 1), "661.66");
    EXPECT_EQ(ui.unit->currentText(), "keV");
    EXPECT_EQ(ui.grid->row(), 2);
    EXPECT_EQ(ui.grid->col(), 0);

    // The second peak through the core's pick report, a little off centre.
    SetCursorPosition(12, 601.0);
    SetDBLClickInfo(12);
    form->Timer1Timer();
    EXPECT_NEAR(ecalCellNumber(ui.grid, 0, 2), 600.5, 0.05);
    QTest::keyClick(ui.tree, Qt::Key_C);
    QTest::keyClick(ui.tree, Qt::Key_O);
    form->Timer2Timer();
    ASSERT_TRUE(ui.chooseEnergy("Co-60", "1332.49"));
    QTest::keyClick(ui.tree, Qt::Key_Return);
    EXPECT_EQ(ui.grid->cell(1, 2), "1332.49");

    // Fit: a straight line through both points, drawn over the channel axis.
    QTest::mouseClick(ui.fit, Qt::LeftButton);
    const double slope = (1332.49 - 661.66) / 400.0, offset = 661.66 - 200.5 * slope;
    EXPECT_EQ(GetWindowFunctionFlag(12), 3);
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
    GetWindowFunctionCoeff(12, &c0, &c1, &c2, &c3, &c4, &c5);
    EXPECT_NEAR(c1, slope, 1e-3);
    EXPECT_NEAR(c0, offset, 0.2);
    double px = 0, py = 0, pz = 0;
    GetWindowFunctionPoints(12, 1, &px, &py, &pz);
    EXPECT_NEAR(px, 600.5, 0.05);
    EXPECT_DOUBLE_EQ(py, 1332.49);
    // Both points came from fitted peaks: their deviations carry the mark.
    EXPECT_TRUE(ui.grid->cell(2, 1).endsWith(" *"));
    EXPECT_TRUE(ui.grid->cell(2, 2).endsWith(" *"));
    EXPECT_TRUE(ui.label("ALabel").startsWith("A=1.677"));
    EXPECT_TRUE(ui.set->isEnabled());
    // The core still holds no calibration until Set.
    double a = 1, b = 1, c = 1, d = 1;
    GetEnergyCalibration(12, &a, &b, &c, &d);
    EXPECT_EQ(c, 0);

    // Pixel probe of the spectrum window: only the rising line and the two
    // points are drawn, no longer the spectrum's peaks.
    spectrum->Refr();
    const QImage picture = spectrum->image();
    ecalSavePicture(spectrum, "energycal_spectrum");
    ecalSavePicture(form, "energycal_dialog");
    const QRect plot = spectrum->plotRect();
    auto curveRow = [&](double channel) {
        const int x = spectrum->channelColumn(channel);
        for (int y = plot.top() + 2; y < plot.bottom() - 1; ++y)
            if (qGray(picture.pixel(x, y)) < 100)
                return y;
        return -1;
    };
    const int low = curveRow(300), high = curveRow(500);
    ASSERT_GT(low, 0);
    ASSERT_GT(high, 0);
    EXPECT_GT(low, high) << "the line rises to the right";
    int dark = 0;
    const int peakColumn = spectrum->channelColumn(400);
    for (int y = plot.top() + 2; y < plot.bottom() - 1; ++y)
        dark += qGray(picture.pixel(peakColumn, y)) < 100;
    EXPECT_LT(dark, 6) << "a thin line, no spectrum column";

    // Enter outside the table sets the calibration and closes the dialog.
    ui.degree->setFocus();
    QTest::keyClick(ui.degree, Qt::Key_Return);
    pump(20);
    EXPECT_EQ(analysis::energyCalibrationForm(), nullptr);
    GetEnergyCalibration(12, &a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_NEAR(c, slope, 1e-3);
    EXPECT_NEAR(d, offset, 0.2);
    EXPECT_NEAR(ChannelToEnergy(12, 600.5), 1332.49, 0.05);
    double channels[50] = {}, values[50] = {};
    GetCalibPointsEx(12, channels, 49, values, 49);
    EXPECT_NEAR(channels[0], 200.5, 0.05);
    EXPECT_DOUBLE_EQ(values[1], 1332.49);
    EXPECT_EQ(channels[2], 0);
    char unit[256] = {0};
    GetXUnit(12, unit);
    EXPECT_STREQ(unit, "keV");
    // Closing took the fit display away again.
    EXPECT_EQ(GetWindowFunctionFlag(12), 0);
}

// The table's rules, each from a fresh table typed into the grid.
TEST_F(EnergyCalibrationTest, TableRulesBeforeAndDuringTheFit)
{
    QumaWin &w = startWithWindow(13);
    SetEnergyCalibration(13, 0, 0, 0, 0);
    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    EcalParts ui(form);
    struct Row {
        QString channel, value;
    };
    struct Case {
        const char *name;
        std::vector<Row> rows;
        int degree;
        // After the fit:
        int maxDegree;
        double a, b, c, d; // cubic first
        std::vector<Row> table;
    };
    const Case cases[] = {
        // One point and degree 1: the line through it and the origin.
        {.name = "one point",
         .rows = {{"100", "50"}},
         .degree = 1,
         .maxDegree = 1,
         .a = 0,
         .b = 0,
         .c = 0.5,
         .d = 0,
         .table = {{"100", "50"}}},
        // Rows out of order are sorted, an incomplete row is emptied, a
        // decimal comma becomes a point.
        {.name = "sorted, incomplete emptied, comma",
         .rows = {{"300", "160"}, {"150", ""}, {"100", "60,0"}, {"200", "110"}},
         .degree = 1,
         .maxDegree = 3,
         .a = 0,
         .b = 0,
         .c = 0.5,
         .d = 10,
         .table = {{"100", "60.0"}, {"200", "110"}, {"300", "160"}}},
        // Two points and degree 2: the origin is added as a third point.
        {.name = "origin added for degree 2",
         .rows = {{"10", "30"}, {"20", "80"}},
         .degree = 2,
         .maxDegree = 2,
         .a = 0,
         .b = 0.1,
         .c = 2,
         .d = 0,
         .table = {{"10", "30"}, {"20", "80"}}},
        // A cell that is no number empties its row.
        {.name = "no number",
         .rows = {{"1-2", "5"}, {"40", "20"}},
         .degree = 1,
         .maxDegree = 1,
         .a = 0,
         .b = 0,
         .c = 0.5,
         .d = 0,
         .table = {{"40", "20"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        form->ClearButtonClick();
        ui.degree->setMaximum(3);
        for (size_t i = 0; i < k.rows.size(); ++i) {
            ui.grid->setCell(0, int(i) + 1, k.rows[i].channel);
            ui.grid->setCell(1, int(i) + 1, k.rows[i].value);
        }
        ui.degree->setValue(k.degree);
        form->FitButtonClick();
        EXPECT_EQ(ui.degree->maximum(), k.maxDegree);
        for (size_t i = 0; i < k.table.size(); ++i) {
            EXPECT_EQ(ui.grid->cell(0, int(i) + 1), k.table[i].channel) << "row " << i + 1;
            EXPECT_EQ(ui.grid->cell(1, int(i) + 1), k.table[i].value) << "row " << i + 1;
        }
        EXPECT_TRUE(ui.grid->cell(0, int(k.table.size()) + 1).isEmpty());
        EXPECT_TRUE(ui.set->isEnabled());
        form->SetButtonClick();
        double a = 0, b = 0, c = 0, d = 0;
        GetEnergyCalibration(13, &a, &b, &c, &d);
        EXPECT_NEAR(a, k.a, 1e-9);
        EXPECT_NEAR(b, k.b, 1e-9);
        EXPECT_NEAR(c, k.c, 1e-9);
        EXPECT_NEAR(d, k.d, 1e-9);
    }

    // Clear followed by Set stores zero coefficients, no points, no unit.
    form->ClearButtonClick();
    EXPECT_TRUE(ui.set->isEnabled());
    form->SetButtonClick();
    double a = 1, b = 1, c = 1, d = 1;
    GetEnergyCalibration(13, &a, &b, &c, &d);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 0);
    double channels[50] = {}, values[50] = {};
    GetCalibPointsEx(13, channels, 49, values, 49);
    EXPECT_EQ(channels[0], 0);
    char unit[256] = {1, 0};
    GetXUnit(13, unit);
    EXPECT_STREQ(unit, "");

    // 51 complete rows: the fit uses all of them, Set keeps the first 50.
    for (int i = 1; i <= 51; ++i) {
        ui.grid->setCell(0, i, QString::number(i * 10));
        ui.grid->setCell(1, i, QString::number(i * 20));
    }
    form->FitButtonClick();
    EXPECT_LT(std::fabs(ecalCellNumber(ui.grid, 2, 51)), 0.005);
    EXPECT_FALSE(ui.grid->cell(2, 51).isEmpty());
    EXPECT_GE(ui.grid->rowCount(), 53) << "a spare row was appended";
    form->SetButtonClick();
    GetCalibPointsEx(13, channels, 49, values, 49);
    EXPECT_EQ(channels[49], 500);
    EXPECT_EQ(values[49], 1000);
    GetEnergyCalibration(13, &a, &b, &c, &d);
    EXPECT_NEAR(c, 2, 1e-9);

    // Enter with a table that cannot be fitted keeps the dialog open.
    form->ClearButtonClick();
    form->SetButtonClick();
    ui.degree->setFocus();
    QTest::keyClick(ui.degree, Qt::Key_Return);
    EXPECT_EQ(analysis::energyCalibrationForm(), form);
    EXPECT_TRUE(form->isVisible());
}

// Enter in a cell of the table finishes the cell and moves on to the next
// one; it neither fits nor closes the dialog, so the keys that follow still
// go to the table (and never to the main window, where digits switch
// windows). A complete table stays unset until Set or Enter outside it.
TEST_F(EnergyCalibrationTest, EnterInTheTableMovesOnAndKeepsTheDialog)
{
    QumaWin &w = startWithWindow(12);
    SetEnergyCalibration(12, 0, 0, 0, 0);
    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    EcalParts ui(form);
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(pumpUntil([&] { return form->isActiveWindow(); }, 2000));
    ui.grid->setFocus();
    ui.grid->setCurrentCell(0, 1);
    // Channel, value, channel, value: each cell typed and ended with Enter.
    const char *typed[] = {"100", "500", "300", "1500"};
    for (const char *t : typed) {
        // Each key to the widget with the focus, as the keyboard sends it:
        // the first digit opens the cell's editor, the next go into it.
        for (const char *c = t; *c; ++c) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), *c);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        pump(5);
        ASSERT_EQ(analysis::energyCalibrationForm(), form) << "Enter after " << t;
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(ui.grid->cell(0, 1), "100");
    EXPECT_EQ(ui.grid->cell(1, 1), "500");
    EXPECT_EQ(ui.grid->cell(0, 2), "300");
    EXPECT_EQ(ui.grid->cell(1, 2), "1500");
    EXPECT_EQ(ui.grid->row(), 3);
    EXPECT_EQ(ui.grid->col(), 0);
    ecalSavePicture(form, "energycal_after_enter");
    double a = 1, b = 1, c = 1, d = 1;
    GetEnergyCalibration(12, &a, &b, &c, &d);
    EXPECT_EQ(c, 0) << "nothing set by Enter in the table";
    // Enter in the unit box takes the typed unit only: no fit, nothing set,
    // the dialog stays; Set then stores the unit with the calibration.
    ui.unit->setFocus();
    ui.unit->lineEdit()->selectAll();
    QTest::keyClicks(ui.unit->lineEdit(), "MeV ");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    pump(20);
    ASSERT_EQ(analysis::energyCalibrationForm(), form) << "Enter in the unit box closed the dialog";
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ui.unit->currentText(), "MeV");
    EXPECT_TRUE(ui.set->isEnabled());
    GetEnergyCalibration(12, &a, &b, &c, &d);
    EXPECT_EQ(c, 0) << "nothing set by Enter in the unit box";
    char unit[256] = {0};
    GetXUnit(12, unit);
    EXPECT_STRNE(unit, "MeV");
    // Enter outside the table fits, sets and closes.
    ui.degree->setFocus();
    QTest::keyClick(ui.degree, Qt::Key_Return);
    pump(20);
    EXPECT_EQ(analysis::energyCalibrationForm(), nullptr);
    GetEnergyCalibration(12, &a, &b, &c, &d);
    EXPECT_NEAR(c, 5, 1e-6);
    EXPECT_NEAR(d, 0, 1e-6);
    GetXUnit(12, unit);
    EXPECT_STREQ(unit, "MeV");
}

// Tab walks the table's channel and value cells (the result column is not
// entered) and, past the last row's value (Shift+Tab: before the first
// channel), goes on to the dialog's other controls, which stay in reach of
// the keyboard.
TEST_F(EnergyCalibrationTest, TabLeavesTheTableBothWays)
{
    QumaWin &w = startWithWindow(12);
    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    EcalParts ui(form);
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(pumpUntil([&] { return form->isActiveWindow(); }, 2000))
        << "the dialog did not become active";
    auto press = [&](Qt::KeyboardModifiers mods) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no focus widget";
        QTest::keyClick(focus, Qt::Key_Tab, mods);
        pump(5);
    };
    auto inTable = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus == ui.grid || ui.grid->isAncestorOf(focus);
    };
    auto focusName = [] {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() : std::string("nothing");
    };
    const int last = ui.grid->rowCount() - 1;
    struct Case {
        const char *what;
        int col, row;
        Qt::KeyboardModifiers mods;
        int toCol, toRow; // -1: out of the table
    };
    const Case cases[] = {
        {"Tab from a channel", 0, 1, Qt::NoModifier, 1, 1},
        {"Tab from a value", 1, 1, Qt::NoModifier, 0, 2},
        {"Shift+Tab from a channel", 0, 2, Qt::ShiftModifier, 1, 1},
        {"Tab from the last value", 1, last, Qt::NoModifier, -1, -1},
        {"Shift+Tab from the first channel", 0, 1, Qt::ShiftModifier, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui.grid->setFocus();
        ui.grid->setCurrentCell(c.col, c.row);
        press(c.mods);
        if (c.toCol >= 0) {
            EXPECT_TRUE(inTable()) << "focus on " << focusName();
            EXPECT_EQ(std::pair(ui.grid->col(), ui.grid->row()), std::pair(c.toCol, c.toRow));
            continue;
        }
        EXPECT_FALSE(inTable());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->window(), form) << "focus on " << focusName();
        EXPECT_EQ(ui.grid->rowCount(), last + 1) << "Tab added a row";
        // The control reached gives the focus back to the table the other way.
        press(c.mods == Qt::NoModifier ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(inTable()) << "focus on " << focusName();
    }
    ecalSavePicture(form, "energycal_tab_left_table");
}

// Letters typed in the tree load the nuclides of the prefix once; letters
// typed in the grid go to the tree; "Load all" loads the rest.
TEST_F(EnergyCalibrationTest, NuclideTreeLoadsByTypedPrefix)
{
    QumaWin &w = startWithWindow(14);
    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    EcalParts ui(form);
    EXPECT_EQ(ui.tree->topLevelItemCount(), 0);
    // The empty tree says how it fills.
    auto *hint = form->findChild<QLabel *>("NuclideHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(form));
    EXPECT_EQ(hint->text(), "Type the first letters of a nuclide here (CS for Cs-137), or choose "
                            "Load all from the menu of this list.");
    // So does the spectrum's unit box while it is empty.
    ui.unit->setEditText("");
    EXPECT_EQ(ui.unit->lineEdit()->placeholderText(), "no unit (keV?)");
    QTest::keyClick(ui.tree, Qt::Key_C);
    QTest::keyClick(ui.tree, Qt::Key_S);
    form->Timer2Timer();
    ASSERT_EQ(ui.tree->topLevelItemCount(), 2);
    EXPECT_FALSE(hint->isVisibleTo(form));
    EXPECT_EQ(ui.tree->topLevelItem(0)->text(0), "Cs-134");
    EXPECT_EQ(ui.tree->topLevelItem(1)->text(0), "Cs-137");
    EXPECT_EQ(ui.tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(form->loadedPrefixes(), QStringList{"CS"});
    // The same two letters again load nothing new.
    QTest::keyClick(ui.tree, Qt::Key_C);
    QTest::keyClick(ui.tree, Qt::Key_S);
    form->Timer2Timer();
    EXPECT_EQ(ui.tree->topLevelItemCount(), 2);
    EXPECT_EQ(form->loadedPrefixes(), QStringList{"CS"});

    // A letter typed into the grid's editor is refused there and searches.
    ui.grid->setFocus();
    ui.grid->setCurrentCell(0, 1);
    QTest::keyClick(ui.grid, Qt::Key_B);
    form->Timer2Timer();
    EXPECT_TRUE(ui.grid->cell(0, 1).isEmpty());
    EXPECT_EQ(ui.tree->findItems("Ba-133", Qt::MatchExactly).size(), 1);

    // Digits typed in the tree go to the grid's value cell.
    ui.grid->setCell(0, 1, "100");
    ui.grid->setCurrentCell(1, 1);
    QTest::keyClicks(ui.tree, "42");
    form->FitButtonClick();
    EXPECT_EQ(ui.grid->cell(1, 1), "42");

    form->LoadAllNuclidesMenuClick();
    EXPECT_TRUE(form->allNuclidesLoaded());
    const int all = ui.tree->topLevelItemCount();
    EXPECT_GT(all, 10);
    // Every nuclide once.
    QStringList names;
    for (int i = 0; i < all; ++i)
        names << ui.tree->topLevelItem(i)->text(0);
    names.removeDuplicates();
    EXPECT_EQ(names.size(), all);
}

// A nuclide table that does not open is named under the empty tree; the
// values can still be typed.
TEST_F(EnergyCalibrationTest, ATableThatDoesNotOpenIsNamed)
{
    QumaWin &w = startWithWindow(14);
    SetNuclideDatabaseName("Missing.db");
    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    auto *hint = form->findChild<QLabel *>("NuclideHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(form));
    EXPECT_EQ(hint->text(), "Nuclide data base MISSING.DB cannot be opened.");
    ecalSavePicture(form, "ecal_missing_table");
}

// The dialog follows the active window on its next tick and loads that
// spectrum's stored points; the main window's digits rest meanwhile.
TEST_F(EnergyCalibrationTest, FollowsTheActiveWindow)
{
    QumaWin &w = startWithWindow(12);
    const double ch[50] = {120.5, 480.25}, en[50] = {100, 400};
    SetCalibPointsEx(13, ch, 49, en, 49);
    SetXUnit(13, "MeV");
    TEnergyCalibrationForm *form = openDialog(w);
    ASSERT_NE(form, nullptr);
    EcalParts ui(form);
    w.openSpectrumWindow(13);
    SetActualWindow(13);
    form->Timer1Timer();
    EXPECT_EQ(form->windowNumber(), 13);
    EXPECT_EQ(ui.label("Title"), "Spectrum 13");
    EXPECT_EQ(ui.grid->cell(0, 1), "120.50");
    EXPECT_EQ(ui.grid->cell(1, 2), "400.00");
    EXPECT_EQ(ui.unit->currentText(), "MeV");
    EXPECT_TRUE(ui.fit->isEnabled());
    EXPECT_EQ(ui.degree->maximum(), 2);

    // The digit that would switch windows does nothing while the dialog is open.
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    pumpUntil([&] { return QApplication::activeWindow() == &w; }, 2000);
    std::vector<int> before, after;
    for (int n = 1; n <= 64; ++n)
        before.push_back(GetWindowRequest(n));
    QTest::keyClick(&w, Qt::Key_2);
    for (int n = 1; n <= 64; ++n)
        after.push_back(GetWindowRequest(n));
    EXPECT_EQ(after, before);

    // The dialog keeps its place; a new one opens there.
    form->move(30, 60);
    QTest::keyClick(form, Qt::Key_Escape);
    pump();
    EXPECT_EQ(analysis::energyCalibrationForm(), nullptr);
    TEnergyCalibrationForm *again = openDialog(w);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pos(), QPoint(30, 60));
}

} // namespace
