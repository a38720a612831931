// The NaI efficiency calibration window on the real core: sources from a
// source file and from the nuclide list, edited by keyboard, fitted,
// accepted into the nuclide table and the ".FIT" file, and quit.
#include "boxanswerer.h"
#include "naifixture.h"

#include "app/analysis/naiefficiency.h"
#include "app/analysis/naifit.h"
#include "app/analysis/naiform.h"
#include "app/analysis/naisources.h"
#include "app/display/spectrumform.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

using namespace naitest;

namespace naicaltest {

// The detector's efficiency the test spectrum is made with.
double trueEfficiency(double e) { return std::pow(10.0, -1.8 + 200 / e - 20000 / (e * e)); }

struct Source {
    const char *name;
    double energy, probability, halfLife;
};

double decayedTo(double activity, double halfLife, double days)
{
    return activity * std::exp(-0.693147181 * days * 86400 / halfLife);
}

void savePicture(QWidget &w, const char *name)
{
    const QImage image = w.grab().toImage();
    image.save(QString::fromStdString(quma::test::instance().moduleDir + "/" + name + ".png"));
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        image.save(QString(dir) + "/" + name + ".png");
}

// Dark pixels in a rectangle of a picture (text drawn there).
int darkPixels(const QImage &image, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixelColor(x, y).lightness() < 100;
    return n;
}

} // namespace naicaltest

using namespace naicaltest;

TEST_F(NaiRunTest, CalibrationWindowFitsAcceptsAndQuits)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    // The measurement ends tomorrow, so that a source entered with today's
    // date lies before it.
    stopDay = analysis::nowDayNumber() + 1;
    const Source cs{"CS137", 661.66, 85.1, 9.49e8}, co1{"CO60", 1173.2, 99.85, 1.663e8},
        co2{"CO60", 1332.5, 99.98, 1.663e8}, mn{"MN54", 834.85, 99.98, 2.7e7};
    const double csActivity = decayedTo(5000, cs.halfLife, 100);
    const double coActivity = decayedTo(3000, co1.halfLife, 50);
    const double mnActivity = decayedTo(2000, mn.halfLife, 1); // entered now, a day before
    auto area = [](const Source &s, double activity) {
        return activity * kLiveTime * s.probability / 100 * trueEfficiency(s.energy);
    };
    writeSpectrum(kSpec,
                  {{cs.energy, area(cs, csActivity)},
                   {co1.energy, area(co1, coActivity)},
                   {co2.energy, area(co2, coActivity)},
                   {mn.energy, area(mn, mnActivity)}},
                  5, stopDay);
    SetSpectrumName(kSpec, "calsource");
    SetSpectrumComment(kSpec, "before");
    writeTable("NAICAL", {line(cs.name, cs.energy, cs.probability, 10, true, cs.halfLife),
                          line(co1.name, co1.energy, co1.probability, 5, true, co1.halfLife),
                          line(co2.name, co2.energy, co2.probability, 5, true, co2.halfLife),
                          line(mn.name, mn.energy, mn.probability, 5, true, mn.halfLife),
                          line("K40", 1460.8, 10.66, 4, false)});
    std::filesystem::remove(nucdb::dataDir() + "NAICAL.FIT");
    ASSERT_TRUE(analysis::writeParameterFile(
        nucdb::dataDir() + "NAICAL.PAR",
        {{.name = "CS137", .activity = 5000, .uncertainty = 3, .reference = stopDay - 100},
         {.name = "CO60", .activity = 3000, .uncertainty = 3, .reference = stopDay - 50}}));
    w.openSpectrumWindow(kSpec);
    pump(50);

    ASSERT_TRUE(najcalc("-c -s=12 -d=naical", false));
    analysis::NaiForm *form = analysis::NaiForm::instance();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return form->isVisible(); }, 3000));
    QApplication::setActiveWindow(form);
    pumpUntil([&] { return QApplication::activeWindow() == form; }, 2000);
    EXPECT_NE(form->windowTitle().toStdString().find("1.32"), std::string::npos);
    EXPECT_EQ(form->findChild<QGroupBox *>("SpectrumGroupBox")->title().toStdString(),
              " Spectrum 12   CALSOURCE ");
    EXPECT_EQ(form->findChild<QComboBox *>("NuclidDBBox")->currentText().toStdString(),
              "NAICAL.db");
    EXPECT_EQ(form->findChild<QComboBox *>("ParaFileBox")->currentText().toStdString(),
              "NAICAL.PAR");
    auto *grid = form->findChild<QTableWidget *>("NuclidGrid");
    auto *list = form->findChild<QListWidget *>("NuclidListBox");
    auto button = [&](const char *name) { return form->findChild<QPushButton *>(name); };
    // A button's letter clicks it after the short press it shows.
    auto accelerator = [&](Qt::Key key) {
        QTest::keyClick(form, key, Qt::AltModifier);
        pump(250);
    };
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(button("ContinueButton")->isEnabled());

    // Select (the default button) loads the source file.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    pump();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "CS137");
    EXPECT_EQ(grid->item(0, 1)->text().toStdString(), "5.00000E+03");
    EXPECT_EQ(grid->item(0, 2)->text().toStdString(), "3.0");
    EXPECT_EQ(grid->item(1, 3)->text().toStdString(), analysis::formatDate(stopDay - 50));
    EXPECT_TRUE(grid->hasFocus());

    // A nuclide already in the grid changes nothing; Escape closes the list.
    accelerator(Qt::Key_A);
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down); // CO60, CS137, K40, MN54
    ASSERT_EQ(list->currentItem()->text().toStdString(), "CS137");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(grid->rowCount(), 2);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());

    // Mn-54 from the list, its activity and uncertainty typed, date and time
    // taken as the editors offer them (now).
    accelerator(Qt::Key_A);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(2, 0)->text().toStdString(), "MN54");
    EXPECT_EQ(grid->currentColumn(), 1);
    auto edit = [&](const char *typed) {
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        if (typed) {
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->selectAll();
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
                spin->selectAll();
            QTest::keyClicks(editor, typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Right);
    };
    edit("2.0E+03");
    edit("5");
    edit(nullptr);
    edit(nullptr);
    EXPECT_EQ(grid->item(2, 1)->text().toStdString(), "2.0000E+03");
    EXPECT_EQ(grid->item(2, 2)->text().toStdString(), "5.0");
    EXPECT_EQ(grid->item(2, 3)->text().toStdString(),
              QDate::currentDate().toString("dd.MM.yyyy").toStdString());

    // Fit: four points give the logarithmic polynomial of degree 2.
    accelerator(Qt::Key_F);
    pump(50);
    ASSERT_EQ(form->points().size(), 4u);
    for (const analysis::CalibrationPoint &p : form->points())
        EXPECT_NEAR(p.efficiency / trueEfficiency(p.energy), 1.0, 0.03) << p.energy;
    const analysis::EfficiencyModel fitted = form->fittedModel();
    EXPECT_EQ(fitted.model, 2);
    EXPECT_EQ(fitted.degree, 2);
    for (double e : {700.0, 1000.0, 1300.0})
        EXPECT_NEAR(fitted.efficiency(e) / trueEfficiency(e), 1.0, 0.03) << e;
    EXPECT_EQ(GetWindowFunctionFlag(kSpec), -1);
    double x = 0, y = 0, z = 0;
    GetWindowFunctionPoints(kSpec, 0, &x, &y, &z);
    EXPECT_DOUBLE_EQ(x, cs.energy);
    EXPECT_NEAR(y, 1000 * trueEfficiency(cs.energy), 30 * trueEfficiency(cs.energy));
    int32_t left = 0, right = 0, colour = 0;
    // The first point's final window is ROI 1, around the Cs-137 peak.
    GetRoiInfo(kSpec, 1, &left, &right, &colour);
    EXPECT_EQ(colour, 255);
    EXPECT_LT(left, cs.energy / kKeVPerChannel);
    EXPECT_GT(right, cs.energy / kKeVPerChannel);
    EXPECT_TRUE(button("AcceptButton")->isEnabled());
    EXPECT_TRUE(button("PrintButton")->isEnabled());

    // The picture of the window: the typed source's name stands in its cell.
    pump(50);
    savePicture(*form, "nai_calibration_form");
    const QImage image = form->grab().toImage();
    const QRect cell = grid->visualItemRect(grid->item(2, 0))
                           .translated(grid->viewport()->mapTo(form, QPoint(0, 0)));
    EXPECT_GT(darkPixels(image, cell), 10);
    // The spectrum window starts at 80 keV to show the points.
    display::TSpectrumForm *spectrum = w.spectrumForm(kSpec);
    ASSERT_NE(spectrum, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return spectrum->firstChannel() == 40; }, 2000));
    spectrum->Refr(0);
    pump(300);
    savePicture(*spectrum, "nai_calibration_spectrum");
    // Without the spectrum drawn, the points and the curve still stand on the
    // window's own scale, inside the plot (not pressed onto its bottom line by
    // the scale of the counts drawn before).
    const QImage plot = spectrum->grab().toImage();
    EXPECT_GT(darkPixels(plot, QRect(plot.width() / 4, plot.height() / 4, plot.width() / 2,
                                     plot.height() / 3)),
              20);

    // Accept stores the curve in the ".FIT" file and in the table.
    QTest::mouseClick(button("AcceptButton"), Qt::LeftButton);
    EXPECT_FALSE(button("AcceptButton")->isEnabled());
    const std::vector<std::string> fit = fileLines(nucdb::dataDir() + "NAICAL.FIT");
    ASSERT_EQ(fit.size(), 6u);
    EXPECT_EQ(fit[0], analysis::formatExponent(fitted.a[1], 6));
    EXPECT_EQ(fit[2], analysis::formatExponent(fitted.a[0], 6));
    EXPECT_EQ(fit[4], analysis::formatExponent(fitted.a[2], 6));
    {
        auto table = nucdb::NuclideTable::open("NAICAL");
        ASSERT_TRUE(table);
        for (const nucdb::NuclideLine &l : table->allLines())
            EXPECT_NEAR(l.detectorEfficiency, 100 * fitted.efficiency(l.peakEnergy), 1e-9)
                << l.nuclideName;
    }
    // The source list went back into its file with the typed source.
    std::vector<analysis::NaiSource> stored;
    ASSERT_TRUE(analysis::readParameterFile(nucdb::dataDir() + "NAICAL.PAR", stored));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].name, "MN54");
    EXPECT_DOUBLE_EQ(stored[2].activity, 2000);

    // Quit restores the spectrum and frees the form.
    accelerator(Qt::Key_Q);
    EXPECT_TRUE(pumpUntil([] { return analysis::NaiForm::instance() == nullptr; }, 3000));
    EXPECT_EQ(GetWindowFunctionFlag(kSpec), 0);
    char comment[256] = {0};
    GetSpectrumComment(kSpec, comment);
    EXPECT_STREQ(comment, "before");
    GetRoiInfo(kSpec, 1, &left, &right, &colour);
    EXPECT_EQ(left, right); // the calibration's ROIs are gone
}

TEST_F(NaiRunTest, EfficiencyFitModelsAndFitFiles)
{
    // Two points: the straight line and a four-line file; ten: degree 5
    // and twelve lines.
    struct Case {
        int points, model, degree;
        size_t fileLines;
    } cases[] = {{2, 1, 1, 4}, {3, 2, 2, 6}, {6, 2, 3, 8}, {8, 2, 4, 10}, {10, 2, 5, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        int model = 0, degree = 0;
        analysis::modelForPoints(c.points, model, degree);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(degree, c.degree);
        std::vector<double> x, y, s;
        for (int i = 0; i < c.points; ++i) {
            x.push_back(100 + 150 * i);
            y.push_back(model == 1 ? 0.05 - 1e-5 * x.back() : trueEfficiency(x.back()));
            s.push_back(0.02 * y.back());
        }
        const analysis::EfficiencyFit fit = analysis::fitEfficiency(model, degree, x, y, s);
        ASSERT_TRUE(fit.ok);
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(fit.model.efficiency(x[i]) / y[i], 1.0, 1e-6) << x[i];
        const std::string path = nucdb::dataDir() + "FITCASE.FIT";
        ASSERT_TRUE(analysis::writeFitFile(path, fit.model));
        EXPECT_EQ(fileLines(path).size(), c.fileLines);
        const analysis::FitFileRead back = analysis::readFitFile(path);
        EXPECT_TRUE(back.complete);
        EXPECT_EQ(back.model.model, c.model);
        EXPECT_EQ(back.model.degree, c.degree);
        EXPECT_NEAR(back.model.efficiency(500) / fit.model.efficiency(500), 1.0, 1e-5);
    }
    // Points on one energy make the normal equations singular: no fit.
    EXPECT_FALSE(analysis::fitEfficiency(1, 1, {500, 500}, {0.1, 0.1}, {0.01, 0.01}).ok);
}

TEST_F(NaiRunTest, CalibrationGridChecksCellsAndFitsAStraightLine)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    stopDay = analysis::nowDayNumber() + 1;
    const Source cs{"CS137", 661.66, 85.1, 9.49e8}, mn{"MN54", 834.85, 99.98, 2.7e7};
    auto area = [](const Source &s, double activity) {
        return decayedTo(activity, s.halfLife, 1) * kLiveTime * s.probability / 100 *
               trueEfficiency(s.energy);
    };
    writeSpectrum(kSpec, {{cs.energy, area(cs, 4000)}, {mn.energy, area(mn, 4000)}}, 5, stopDay);
    writeTable("NAILINE", {line(cs.name, cs.energy, cs.probability, 10, true, cs.halfLife),
                           line(mn.name, mn.energy, mn.probability, 5, true, mn.halfLife)});
    std::filesystem::remove(nucdb::dataDir() + "NAILINE.PAR");
    ASSERT_TRUE(najcalc("-c -s=12 -d=NAILINE", false));
    analysis::NaiForm *form = analysis::NaiForm::instance();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return form->isVisible(); }, 3000));
    QApplication::setActiveWindow(form);
    pumpUntil([&] { return QApplication::activeWindow() == form; }, 2000);
    auto *grid = form->findChild<QTableWidget *>("NuclidGrid");
    auto *list = form->findChild<QListWidget *>("NuclidListBox");
    auto button = [&](const char *name) { return form->findChild<QPushButton *>(name); };
    auto accelerator = [&](Qt::Key key) {
        QTest::keyClick(form, key, Qt::AltModifier);
        pump(250);
    };
    // Without a source file the name follows the table.
    EXPECT_EQ(form->findChild<QComboBox *>("ParaFileBox")->currentText().toStdString(),
              "NAILINE.PAR");
    QTest::mouseClick(button("SelectButton"), Qt::LeftButton);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_FALSE(button("DeleteButton")->isEnabled());

    auto addAndType = [&](int listRow, const char *activity) {
        accelerator(Qt::Key_A);
        list->setCurrentRow(listRow);
        QTest::keyClick(list, Qt::Key_Return);
        for (const char *typed :
             std::initializer_list<const char *>{activity, "5", nullptr, nullptr}) {
            QTest::keyClick(grid, Qt::Key_F2);
            QWidget *editor = QApplication::focusWidget();
            if (typed) {
                if (auto *line = qobject_cast<QLineEdit *>(editor))
                    line->selectAll();
                if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
                    spin->selectAll();
                QTest::keyClicks(editor, typed);
            }
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClick(grid, Qt::Key_Right);
        }
    };
    // An activity that is not a number empties its cell, and Fit names the
    // column and the cell instead of fitting.
    addAndType(0, "abc");
    EXPECT_EQ(grid->item(0, 1)->text().toStdString(), "");
    {
        BoxTexts boxes;
        accelerator(Qt::Key_F);
        EXPECT_TRUE(boxes.has("Activity[Bq]: No valid value: \"\"")) << boxes.texts.size();
    }
    EXPECT_TRUE(form->points().empty());
    // Deleting the only row leaves an empty row and stops editing.
    QApplication::setActiveWindow(form);
    pumpUntil([&] { return QApplication::activeWindow() == form; }, 2000);
    grid->setFocus();
    accelerator(Qt::Key_D);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0), nullptr);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(button("DeleteButton")->isEnabled());

    // Two sources, two points: the straight line, drawn on the points'
    // per-mille scale, and a four-line ".FIT" file.
    addAndType(0, "4.0E+03");
    addAndType(1, "4.0E+03");
    ASSERT_EQ(grid->rowCount(), 2);
    accelerator(Qt::Key_F);
    ASSERT_EQ(form->points().size(), 2u);
    const analysis::EfficiencyModel fitted = form->fittedModel();
    EXPECT_EQ(fitted.model, 1);
    for (const analysis::CalibrationPoint &p : form->points())
        EXPECT_NEAR(fitted.efficiency(p.energy), p.efficiency, 1e-9);
    EXPECT_EQ(GetWindowFunctionFlag(kSpec), 1);
    double c[6] = {};
    GetWindowFunctionCoeff(kSpec, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    EXPECT_NEAR(c[0], 1000 * fitted.a[0], 1e-9);
    EXPECT_NEAR(c[1], 1000 * fitted.a[1], 1e-9);
    QTest::mouseClick(button("AcceptButton"), Qt::LeftButton);
    EXPECT_EQ(fileLines(nucdb::dataDir() + "NAILINE.FIT").size(), 4u);
    // The window comes back where the operator left it.
    form->move(130, 140);
    const QPoint place = form->pos();
    QTest::mouseClick(button("ExitButton"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([] { return analysis::NaiForm::instance() == nullptr; }, 3000));
    EXPECT_EQ(GetWindowFunctionFlag(kSpec), 0);
    ASSERT_TRUE(najcalc("-c -s=12 -d=NAILINE", false));
    form = analysis::NaiForm::instance();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return form->isVisible(); }, 3000));
    EXPECT_EQ(form->pos(), place);
    form->close();
    EXPECT_TRUE(pumpUntil([] { return analysis::NaiForm::instance() == nullptr; }, 3000));
}
