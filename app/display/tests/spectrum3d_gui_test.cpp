// The 3-D sub-spectrum view over the real core and its driver with simulated
// cards: the surface of acquired sub-spectra probed pixel by pixel, the range
// buttons with and without Shift, the placement shared with the 2-D window,
// printing, and the switch back to 2-D.
#include "app/display/spectrum3dform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "app/display/displayhost.h"
#include "app/display/tests/simulatedcards.h"
#include "app/display/spectrumform.h"
#include "app/display/windowsettings.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"

namespace {

using display::TSpectrum3DForm;

char k3dProgramName[] = "display_3d_test";
const auto *const g_env =
    ::testing::AddGlobalTestEnvironment(new displaytest::SimulatedCards(k3dProgramName));

std::unique_ptr<TSpectrum3DForm> openView(int window, int spectrum, QSize size = QSize(700, 500))
{
    auto form = std::make_unique<TSpectrum3DForm>(window);
    form->resize(size);
    SetWindowRefreshPermitted(window, true);
    form->Initialize(window, spectrum);
    form->show();
    QCoreApplication::processEvents();
    form->Timer1Timer();
    return form;
}

bool paletteColoured(QRgb c)
{
    return QColor(c).saturation() > 150 && QColor(c) != QColor(Qt::blue);
}

void savePicture(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
        w.grab().save(QString(dir) + "/" + name);
}

// The Cs-137 line acquired into the first of four sub-spectra stands up at
// its channel and sub-spectrum; the same height at another channel or in
// another sub-spectrum is empty.
TEST(Display3DView, AcquiredLineStandsAtItsChannelAndSubSpectrum)
{
    SetSpectrumLength(0, 1, 4096);
    SetNumberOfSubSpectra(0, 1, 4);
    ASSERT_EQ(GetNumberOfSubSpectra(0, 1), 4);
    for (int s = 0; s < 4; ++s)
        ClearSubSpectrum(0, 1, s);
    SetEnergyCalibration(1, 0, 0, 0.4, 0);
    StartStopAcquisition(1, 0, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetSubSpectraChannel(0, 1, 1654, 0) < 150 &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    StartStopAcquisition(1, 0, 0);
    ASSERT_GE(GetSubSpectraChannel(0, 1, 1654, 0), 150);

    auto view = openView(1, 1);
    const display::SurfaceGrid &grid = view->grid();
    EXPECT_EQ(grid.x.dim, 64);
    EXPECT_EQ(grid.z.dim, 4);
    const int xi = display::binOf(1654, grid.x), zi = display::binOf(0, grid.z);
    const double top = grid.value[xi][zi];
    ASSERT_GE(top, 150);
    // Half-way up the line, and at the same height elsewhere.
    const QPoint peak = view->chartPoint(1654, 0, top / 2).toPoint();
    ASSERT_TRUE(view->image().rect().contains(peak));
    EXPECT_TRUE(paletteColoured(view->image().pixel(peak)));
    for (QPointF away : {view->chartPoint(3600, 0, top / 2), view->chartPoint(1654, 3, top / 2)})
        EXPECT_FALSE(paletteColoured(view->image().pixel(away.toPoint())));
    // On the screen as well.
    const QImage shown = view->chart()->grab().toImage();
    EXPECT_TRUE(paletteColoured(shown.pixel(peak)));
    savePicture(*view, "spectrum3d.png");

    // Printing goes to the next numbered PDF file when a folder is set.
    QTemporaryDir dir;
    qputenv("QUMA_PRINT_PDF_DIR", dir.path().toLocal8Bit());
    view->requestPrint();
    view->Timer1Timer();
    qunsetenv("QUMA_PRINT_PDF_DIR");
    EXPECT_GT(QFileInfo(dir.filePath("print-001.pdf")).size(), 1000);
}

// Held range buttons narrow the channel range by a fiftieth of its width per
// step, a fifth with Shift; Home restores both ranges.
TEST(Display3DView, RangeButtonsStepAndShiftMakesThemBigger)
{
    SetSpectrumLength(0, 2, 1024);
    auto view = openView(2, 2);
    auto *left = view->findChild<QToolButton *>("XLBLeft");
    auto *right = view->findChild<QToolButton *>("XRBRight");
    ASSERT_TRUE(left && right);
    QTest::mousePress(left, Qt::LeftButton);
    QTest::mouseRelease(left, Qt::LeftButton);
    EXPECT_EQ(view->xl(), 1023 / 50);
    const int span = view->xr() - view->xl();
    QTest::keyPress(view.get(), Qt::Key_Shift);
    QTest::mousePress(right, Qt::LeftButton);
    QTest::mouseRelease(right, Qt::LeftButton);
    QTest::keyRelease(view.get(), Qt::Key_Shift);
    EXPECT_EQ(view->xr(), 1023 - span / 5);
    EXPECT_EQ(view->grid().x.dim, display::binCount(view->xr() - view->xl()));
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->xl(), 0);
    EXPECT_EQ(view->xr(), 1023);
}

// The arrow keys move the cursor as the mouse does: a bin a key, ten bins
// with Shift, Up to the higher sub-spectra; the cursor stays in the ranges.
TEST(Display3DView, ArrowKeysMoveTheCursorByBins)
{
    SetSpectrumLength(0, 2, 1024);
    SetNumberOfSubSpectra(0, 2, 8);
    ASSERT_EQ(GetNumberOfSubSpectra(0, 2), 8);
    SetEnergyCalibration(2, 0, 0, 0.5, 0);
    SetXUnit(2, "keV");
    auto view = openView(2, 2);
    const display::SurfaceGrid &grid = view->grid();
    const int xBin = static_cast<int>(std::ceil(grid.x.factor));
    ASSERT_GE(xBin, 2); // 1,023 channels in 64 bins
    view->setCursorPosition(100, 3);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int channel, sub;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 100 + xBin, 3},
        {Qt::Key_Right, Qt::ShiftModifier, 100 + 11 * xBin, 3},
        {Qt::Key_Left, Qt::NoModifier, 100 + 10 * xBin, 3},
        {Qt::Key_Up, Qt::NoModifier, 100 + 10 * xBin, 4},
        {Qt::Key_Down, Qt::ShiftModifier, 100 + 10 * xBin, 0},
        {Qt::Key_Left, Qt::ShiftModifier, 100, 0},
        {Qt::Key_Left, Qt::ShiftModifier, 0, 0},
    };
    for (const Step &st : steps) {
        QTest::keyClick(view.get(), st.key, st.modifiers);
        EXPECT_EQ(view->cursorChannel(), st.channel) << st.key;
        EXPECT_EQ(view->cursorSub(), st.sub) << st.key;
    }
    view->setCursorPosition(1000, 7);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view->cursorChannel(), view->xr());
    EXPECT_EQ(view->cursorSub(), 7);
    savePicture(*view, "spectrum3d_titles.png");
    SetNumberOfSubSpectra(0, 2, 1);
    SetEnergyCalibration(2, 0, 0, 0, 0);
    SetXUnit(2, "");
}

// Both views of a window number name in their captions the sub-spectrum the
// window shows: the selected one (or, when the window follows it, the one
// being acquired into), and never one the spectrum no longer has.
TEST(Display3DView, CaptionsNameTheSubSpectrumShown)
{
    SetSpectrumLength(0, 2, 1024);
    SetNumberOfSubSpectra(0, 2, 4);
    ASSERT_EQ(GetNumberOfSubSpectra(0, 2), 4);
    SetWindowShowActualSubspectrum(2, false);
    SetSubSpectrumNumber(0, 2, 2);
    ASSERT_EQ(GetSubSpectrumNumber(0, 2), 2);
    ASSERT_NE(GetActualSubSpectrumNumber(0, 2), 2) << "the two would not be told apart";
    const auto numbers = [](const QWidget &w) {
        const QString t = w.windowTitle();
        const qsizetype at = t.indexOf("2:2.");
        return at < 0 ? t : t.mid(at, 5);
    };
    // The caption of the 2-D window of window number 2, refreshed.
    const auto caption2d = [&numbers] {
        display::TSpectrumForm form(2);
        form.resize(700, 400);
        form.Initialize(2, 2);
        form.show();
        for (int i = 0; i < 3; ++i)
            form.Refr();
        return numbers(form);
    };
    EXPECT_EQ(caption2d(), "2:2.2");
    auto view = openView(2, 2);
    EXPECT_EQ(numbers(*view), "2:2.2");
    // The depth scale counts all four sub-spectra.
    EXPECT_EQ(view->grid().z.dim, 4);
    savePicture(*view, "spectrum3d_four.png");

    // Following the acquisition, the caption names the sub-spectrum counted into.
    SetWindowShowActualSubspectrum(2, true);
    view->Timer1Timer();
    EXPECT_EQ(numbers(*view), "2:2." + QString::number(GetActualSubSpectrumNumber(0, 2)));
    SetWindowShowActualSubspectrum(2, false);

    // Back at one sub-spectrum: the only one there is.
    SetNumberOfSubSpectra(0, 2, 1);
    ASSERT_EQ(GetNumberOfSubSpectra(0, 2), 1);
    view->Timer1Timer();
    EXPECT_EQ(numbers(*view), "2:2.0");
    view.reset();
    EXPECT_EQ(caption2d(), "2:2.0");
}

// A window switched from 2-D to 3-D keeps its bounds in the main window's
// area; "2D" closes the view, saves its place and asks for the 2-D window.
TEST(Display3DView, KeepsThePlaceOfThe2DWindowAndSwitchesBack)
{
    QMainWindow main;
    auto *area = new QMdiArea;
    main.setCentralWidget(area);
    main.resize(1000, 700);
    main.show();
    display::host().area = area;
    display::host().mainPanelsHeight = 40;
    SetSpectrumLength(0, 3, 2048);
    SetWindowInfo(3, 12.5, 20, 50, 60);

    auto *form2d = new display::TSpectrumForm(3);
    QMdiSubWindow *sub2d = area->addSubWindow(form2d);
    sub2d->setAttribute(Qt::WA_DeleteOnClose);
    form2d->Initialize(3, 3);
    sub2d->show();
    for (int i = 0; i < 3; ++i)
        form2d->Refr();
    const QRect bounds2d = sub2d->geometry();
    SetWindowDisplayMode(3, 1);
    sub2d->close();
    QCoreApplication::processEvents();
    SetWindowInfo(3, 12.5, 20, 50, 60); // as the core holds them when the view opens

    auto *view = new TSpectrum3DForm(3);
    QMdiSubWindow *sub3d = area->addSubWindow(view);
    sub3d->setAttribute(Qt::WA_DeleteOnClose);
    SetWindowRefreshPermitted(3, true);
    view->Initialize(3, 3);
    sub3d->show();
    view->Timer1Timer();
    EXPECT_EQ(sub3d->geometry(), bounds2d);
    EXPECT_TRUE(GetWindow3dVisible(3));
    savePicture(main, "spectrum3d_main.png");

    SetWindowRequest(3, 0);
    QMenu *menu = view->Spectrum3DMenuPopup();
    QAction *to2d = menu->findChild<QAction *>("ChangeDisplayMenu");
    ASSERT_TRUE(to2d);
    to2d->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(GetWindow3dVisible(3));
    EXPECT_EQ(GetWindowDisplayMode(3), 0);
    EXPECT_EQ(GetWindowRequest(3), 1);
    EXPECT_EQ(display::readSpecForm(3, "XW").value_or("?"), "50.000");
    EXPECT_EQ(display::readSpecForm(3, "Visible").value_or("?"), "0");
    display::host().area = nullptr;
    display::host().mainPanelsHeight = 0;
}

// One sub-spectrum: one bin of depth, a surface and no failure.
TEST(Display3DView, OneSubSpectrumIsOneBinDeep)
{
    // A spectrum without a device, so that nothing writes its channels meanwhile.
    SetSpectrumLength(0, 9, 256);
    ASSERT_EQ(GetNumberOfSubSpectra(0, 9), 1);
    std::fill_n(GetSubSpectrumAddress(9, 0), 256, 0);
    GetSubSpectrumAddress(9, 0)[100] = 500;
    auto view = openView(9, 9);
    EXPECT_EQ(view->grid().z.dim, 1);
    EXPECT_EQ(view->grid().value[display::binOf(100, view->grid().x)][1], 500);
    const QPoint peak = view->chartPoint(100, 0, 250).toPoint();
    EXPECT_TRUE(paletteColoured(view->image().pixel(peak + QPoint(0, 2))));
    savePicture(*view, "spectrum3d_one.png");
    // The Z buttons cannot narrow a single sub-spectrum any further.
    auto *zl = view->findChild<QToolButton *>("ZLBLeft");
    QTest::mousePress(zl, Qt::LeftButton);
    QTest::mouseRelease(zl, Qt::LeftButton);
    EXPECT_EQ(view->zl(), 0);
    EXPECT_EQ(view->zr(), 0);
    // The log button switches the window's height axis; empty bins then show as 1.
    SetYDisplay(9, 0);
    view->Timer1Timer();
    QTest::mouseClick(view->findChild<QToolButton *>("YLinLogButton"), Qt::LeftButton);
    EXPECT_EQ(GetYDisplay(9), 1);
    view->Timer1Timer();
    EXPECT_TRUE(view->logarithmic());
    EXPECT_EQ(view->grid().value[1][1], 1);
    EXPECT_EQ(view->findChild<QToolButton *>("YLinLogButton")->text(), "log");
}

} // namespace
