// The ROI table editor over the real core: loading, editing through the
// table's cell editors, saving in place, the preview strip, the energy view,
// following the active window and the questions about unsaved edits.
#include "app/display/roiform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/display/roipreview.h"
#include "app/display/windowsettings.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace {

using display::RoiTableModel;
using display::TRoiForm;

class Installation : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::filesystem::create_directories(base::programDir() + "CONFIG");
        platform::Registry machine(platform::Registry::Hive::LocalMachine);
        machine.writeDword("SOFTWARE\\ostrova\\qumadrv32wdm\\Startmessage", "inhibit", 1);
        static int argc = 1;
        static char name[] = "display_roi_test";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        // The texts of the window come from the English language module.
        english = platform::Module::load("Qumalangenglish32");
        ASSERT_TRUE(english) << platform::Module::lastError();
        LoadLanguageDllFunctions(english.get());
    }
    void TearDown() override { LoadLanguageDllFunctions(nullptr); }
    QApplication *app = nullptr;
    std::unique_ptr<platform::Module> english;
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new Installation);

// A spectrum of `length` channels without ROIs (a new length deletes them).
void freshSpectrum(int spec, int length = 1024)
{
    SetSpectrumLength(0, spec, length);
    DeleteAllRois(spec);
}

// The editor for spectrum `spec`, shown in window `window` (the active one).
std::unique_ptr<TRoiForm> openEditor(int window, int spec)
{
    SetWindowSpectrumNumber(window, spec);
    SetActualWindow(window);
    auto form = std::make_unique<TRoiForm>();
    form->showMessage = [](const QString &) { ADD_FAILURE() << "unexpected message"; };
    form->askSave = [](const QString &, bool) {
        ADD_FAILURE() << "unexpected question";
        return int(QMessageBox::No);
    };
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// Types a value into a cell through its editor, as the operator does.
void typeInto(TRoiForm &form, int row, int column, const QString &text)
{
    QTableView *t = form.table();
    const QModelIndex index = form.model().index(row, column);
    t->setCurrentIndex(index);
    if (!t->indexWidget(index))
        t->edit(index);
    QWidget *editor = t->indexWidget(index);
    ASSERT_NE(editor, nullptr);
    QLineEdit *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        line = editor->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
}

TEST(DisplayRoiEditor, NewRowIsSavedAsAnEntry)
{
    freshSpectrum(3);
    auto form = openEditor(3, 3);
    EXPECT_EQ(form->windowTitle(), "Define ROIs - Spectrum: 3");
    EXPECT_EQ(form->model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Left Margin");
    EXPECT_EQ(form->model().rowCount(), 0);
    // Insert adds a row and opens its left border.
    form->table()->setFocus();
    QTest::keyClick(form->table(), Qt::Key_Insert);
    ASSERT_EQ(form->model().rowCount(), 1);
    EXPECT_EQ(form->table()->currentIndex().column(), RoiTableModel::Left);
    typeInto(*form, 0, RoiTableModel::Left, "10");
    typeInto(*form, 0, RoiTableModel::Right, "20");
    typeInto(*form, 0, RoiTableModel::Text, "Cs-137");
    // Hist through its check box, the colour through the colour combo (red).
    QTableView *t = form->table();
    const QModelIndex hist = form->model().index(0, RoiTableModel::Hist);
    t->setCurrentIndex(hist);
    t->edit(hist);
    auto *box = qobject_cast<QCheckBox *>(t->indexWidget(hist));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    const QModelIndex colour = form->model().index(0, RoiTableModel::Colour);
    t->setCurrentIndex(colour);
    EXPECT_TRUE(form->model().row(0).hist);
    t->edit(colour);
    auto *combo = qobject_cast<QComboBox *>(t->indexWidget(colour));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(combo->findData(0xFF0000u)); // blue first
    t->setCurrentIndex(form->model().index(0, RoiTableModel::Number));
    EXPECT_EQ(form->model().row(0).colour, 0xFF0000u);
    t->setCurrentIndex(colour);
    t->edit(colour);
    combo = qobject_cast<QComboBox *>(t->indexWidget(colour));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(combo->findData(0x0000FFu)); // then red
    t->setCurrentIndex(form->model().index(0, RoiTableModel::Number));
    EXPECT_EQ(form->model().row(0).colour, 0x0000FFu);
    EXPECT_TRUE(form->unsaved());
    ASSERT_TRUE(form->SaveButtonClick());
    int32_t l = 0, r = 0, c = 0;
    EXPECT_TRUE(GetRoiInfo(3, 1, &l, &r, &c)); // marked
    EXPECT_EQ(l, 10);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(static_cast<uint32_t>(c),
              0x800000FFu); // red with the Hist bit, as given to DefineROI
    char text[256] = {};
    GetROIText(3, 1, text);
    EXPECT_STREQ(text, "Cs-137");
    EXPECT_FALSE(form->unsaved());
    EXPECT_EQ(form->model().row(0).entry, 1);
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
        form->grab().save(QString(dir) + "/roi_editor.png");
}

// Enter in a cell editor commits the value and moves the focus to the
// number column, for each kind of typed editor.
TEST(DisplayRoiEditor, EnterCommitsTheCellAndFocusesTheNumberColumn)
{
    freshSpectrum(3);
    auto form = openEditor(3, 3);
    form->table()->setFocus();
    QTest::keyClick(form->table(), Qt::Key_Insert);
    ASSERT_EQ(form->model().rowCount(), 1);
    const struct {
        int column;
        const char *text;
    } cells[] = {{RoiTableModel::Left, "30"}, {RoiTableModel::Right, "45"},
                 {RoiTableModel::Text, "K-40"}};
    for (const auto &c : cells) {
        SCOPED_TRACE(c.column);
        typeInto(*form, 0, c.column, c.text);
        QCoreApplication::processEvents(); // the focus moves once the editor has closed
        EXPECT_EQ(form->table()->currentIndex().column(), RoiTableModel::Number);
        EXPECT_EQ(form->table()->indexWidget(form->model().index(0, c.column)), nullptr);
        EXPECT_EQ(form->model().data(form->model().index(0, c.column), Qt::DisplayRole).toString(),
                  c.text);
    }
    form->askSave = [](const QString &, bool) { return int(QMessageBox::No); };
}

// Save changes the edited entry in place: numbers and fit results stay, a
// removed row deletes only its entry, texts longer than 80 characters are
// read and kept whole.
TEST(DisplayRoiEditor, SaveUpdatesEntriesInPlace)
{
    freshSpectrum(4);
    DefineROI(4, 2, 100, 120, 0x00FF00);
    DefineROI(4, 5, 200, 230, 0xFF0000);
    DefineROI(4, 9, 300, 340, 0x00FFFF);
    SetRoiGaussParameter(4, 5, 3, 1000.5, 215.25, 3.5, 1, 2, 5000);
    const std::string longText(200, 'x');
    SetROIText(4, 9, longText.c_str());
    auto form = openEditor(4, 4);
    ASSERT_EQ(form->model().rowCount(), 3);
    EXPECT_EQ(form->model().row(2).text.size(), 200);
    form->table()->setCurrentIndex(form->model().index(0, RoiTableModel::Left));
    form->mItemDeleteRoIClick();                     // entry 2
    typeInto(*form, 0, RoiTableModel::Right, "240"); // entry 5
    // HIST sets every flag, a second press clears them all.
    form->HistAllButtonClick();
    EXPECT_TRUE(form->model().row(0).hist && form->model().row(1).hist);
    form->HistAllButtonClick();
    EXPECT_FALSE(form->model().row(0).hist || form->model().row(1).hist);
    ASSERT_TRUE(form->SaveButtonClick());

    int32_t l = 0, r = 0, c = 0;
    GetRoiInfo(4, 2, &l, &r, &c);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    GetRoiInfo(4, 5, &l, &r, &c);
    EXPECT_EQ(l, 200);
    EXPECT_EQ(r, 240);
    int32_t kind = 0;
    double g[6] = {};
    GetRoiGaussParameter(4, 5, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(g[1], 215.25);
    EXPECT_EQ(g[5], 5000);
    GetRoiInfo(4, 9, &l, &r, &c);
    EXPECT_EQ(l, 300);
    char text[256] = {};
    GetROIText(4, 9, text);
    EXPECT_EQ(std::string(text), longText);
    // The table shows the entries under their own numbers.
    ASSERT_EQ(form->model().rowCount(), 2);
    EXPECT_EQ(
        form->model().data(form->model().index(0, RoiTableModel::Number), Qt::DisplayRole).toInt(),
        5);
    EXPECT_EQ(
        form->model().data(form->model().index(1, RoiTableModel::Number), Qt::DisplayRole).toInt(),
        9);
}

// Borders: any channel up to 4,194,303 can be typed and is clamped to the
// spectrum; a row whose left border is not below its right one is refused
// with a message and nothing of the table is stored.
TEST(DisplayRoiEditor, BordersAreClampedAndEmptyRowsRefused)
{
    freshSpectrum(5, 2048);
    auto form = openEditor(5, 5);
    form->mItemAddRoIClick();
    typeInto(*form, 0, RoiTableModel::Left, "4194303");
    EXPECT_EQ(form->model().row(0).left, 2047);
    typeInto(*form, 0, RoiTableModel::Right, "30");
    form->mItemAddRoIClick();
    typeInto(*form, 1, RoiTableModel::Left, "40");
    typeInto(*form, 1, RoiTableModel::Right, "50");
    typeInto(*form, 1, RoiTableModel::Text, "kept back");
    QString message;
    form->showMessage = [&](const QString &text) { message = text; };
    EXPECT_FALSE(form->SaveButtonClick());
    EXPECT_EQ(message, "ROI -: Left Margin 2047 >= Right Margin 30");
    int32_t l = 0, r = 0, c = 0;
    GetRoiInfo(5, 1, &l, &r, &c);
    EXPECT_EQ(r, 0);
    char text[256] = {};
    GetROIText(5, 1, text);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(form->unsaved());
    EXPECT_EQ(form->table()->currentIndex().row(), 0);
}

// Red over blue mixes to hue 120, in the rule and in the preview strip.
TEST(DisplayRoiEditor, OverlappingRoisMixTheirColours)
{
    EXPECT_EQ(display::mixColours(Qt::red, Qt::blue).hue(), 120);
    EXPECT_EQ(display::mixColours(Qt::red, Qt::blue).rgb(), qRgb(0, 255, 0));
    freshSpectrum(6);
    std::fill_n(GetSubSpectrumAddress(6, 0), 1024, 10); // a flat spectrum along the top
    DefineROI(6, 1, 100, 300, 0x0000FF);                // red
    DefineROI(6, 2, 600, 900, 0xFF0000);                // blue
    auto form = openEditor(6, 6);
    typeInto(*form, 1, RoiTableModel::Left, "200"); // now overlapping 200..300
    const QImage &strip = form->preview();
    const double p = strip.width() / 1024.0;
    const int y = strip.height() / 2;
    EXPECT_EQ(strip.pixel(int(250 * p), y), qRgb(0, 255, 0));
    EXPECT_EQ(strip.pixel(int(150 * p), y), qRgb(255, 0, 0));
    EXPECT_EQ(strip.pixel(int(500 * p), y), qRgb(0, 0, 255));
    EXPECT_EQ(strip.pixel(int(1000 * p), y), qRgb(255, 255, 255));
    EXPECT_EQ(strip.pixel(int(1000 * p), 3), qRgb(0, 0, 0)); // the spectrum
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
        form->grab().save(QString(dir) + "/roi_editor_mixed.png");
}

// The energy view shows and takes energies; the stored channels stay as
// they were, so switching back and forth moves nothing.
TEST(DisplayRoiEditor, EnergyViewKeepsTheChannels)
{
    freshSpectrum(7);
    SetEnergyCalibration(7, 0, 0, 0.37, 1.3);
    DefineROI(7, 1, 101, 203, 0x0000FF);
    auto form = openEditor(7, 7);
    form->EnergyChannelButtonClick();
    EXPECT_FALSE(form->channelView());
    EXPECT_EQ(
        form->model().data(form->model().index(0, RoiTableModel::Left), Qt::DisplayRole).toString(),
        "39");
    form->EnergyChannelButtonClick();
    EXPECT_EQ(form->model().row(0).left, 101);
    EXPECT_EQ(form->model().row(0).right, 203);
    EXPECT_FALSE(form->unsaved());
    // An energy typed in the energy view stores the channel of that energy.
    form->EnergyChannelButtonClick();
    typeInto(*form, 0, RoiTableModel::Right, "75");
    EXPECT_EQ(form->model().row(0).right, 199); // (75 - 1.3) / 0.37 = 199.2
    EXPECT_EQ(form->model().row(0).left, 101);
    SetEnergyCalibration(7, 0, 0, 0, 0);
}

// Another active spectrum with unsaved edits asks first; Yes saves them to
// the spectrum they belong to. Closing with unsaved edits asks as well.
TEST(DisplayRoiEditor, UnsavedEditsAreAskedForBeforeSwitchOrClose)
{
    freshSpectrum(8);
    freshSpectrum(9);
    DefineROI(9, 3, 10, 20, 0x00FF00);
    auto form = openEditor(8, 8);
    form->mItemAddRoIClick();
    typeInto(*form, 0, RoiTableModel::Left, "5");
    typeInto(*form, 0, RoiTableModel::Right, "15");
    int asked = 0;
    form->askSave = [&](const QString &, bool) {
        ++asked;
        return int(QMessageBox::Yes);
    };
    SetWindowSpectrumNumber(9, 9);
    SetActualWindow(9);
    form->UpdateTimerTimer();
    EXPECT_EQ(asked, 1);
    int32_t l = 0, r = 0, c = 0;
    GetRoiInfo(8, 1, &l, &r, &c);
    EXPECT_EQ(r, 15);
    EXPECT_EQ(form->windowTitle(), "Define ROIs - Spectrum: 9");
    ASSERT_EQ(form->model().rowCount(), 1);
    EXPECT_EQ(form->model().row(0).entry, 3);

    // A double click in the spectrum window fills the focused border.
    form->table()->setCurrentIndex(form->model().index(0, RoiTableModel::Left));
    SetCursorPosition(9, 12.4);
    SetDBLClickInfo(9);
    form->UpdateTimerTimer();
    EXPECT_EQ(form->model().row(0).left, 12);
    EXPECT_EQ(form->table()->currentIndex().column(), RoiTableModel::Right);

    // Closing: Cancel keeps the window, No drops the edits.
    form->askSave = [&](const QString &, bool withCancel) {
        ++asked;
        EXPECT_TRUE(withCancel);
        return int(asked == 2 ? QMessageBox::Cancel : QMessageBox::No);
    };
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->close());
    EXPECT_EQ(asked, 3);
    GetRoiInfo(9, 3, &l, &r, &c);
    EXPECT_EQ(l, 10);
}

// Dropping on the recycle bin deletes the focused row from the table only.
TEST(DisplayRoiEditor, DropOnRecycleBinDeletesTheFocusedRow)
{
    freshSpectrum(10);
    DefineROI(10, 1, 10, 20, 0x0000FF);
    DefineROI(10, 2, 30, 40, 0x0000FF);
    auto form = openEditor(10, 10);
    form->table()->setCurrentIndex(form->model().index(1, RoiTableModel::Number));
    QMimeData mime;
    mime.setText("row");
    QWidget *bin = form->recycleBin();
    const QPoint at(bin->width() / 2, bin->height() / 2);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bin, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bin, &drop);
    ASSERT_EQ(form->model().rowCount(), 1);
    EXPECT_EQ(form->model().row(0).entry, 1);
    int32_t l = 0, r = 0, c = 0;
    GetRoiInfo(10, 2, &l, &r, &c);
    EXPECT_EQ(l, 30); // untouched until Save
}

// Tab walks the table's cells and then leaves it for the window's buttons,
// Shift+Tab the same way back: the focus is never caught in the table.
TEST(DisplayRoiEditor, TabLeavesTheTableBothWays)
{
    freshSpectrum(12);
    DefineROI(12, 1, 10, 20, 0x0000FF);
    DefineROI(12, 2, 40, 60, 0x00FF00);
    auto form = openEditor(12, 12);
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    QTableView *t = form->table();
    const int cells = form->model().rowCount() * form->model().columnCount();
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        t->setCurrentIndex(form->model().index(forward ? 0 : 1, RoiTableModel::Left));
        t->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(t->hasFocus());
        int presses = 0;
        while (presses < cells + 5) {
            QWidget *at = QApplication::focusWidget();
            if (!at || (at != t && !t->isAncestorOf(at)))
                break;
            QTest::keyClick(at, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QCoreApplication::processEvents();
            ++presses;
        }
        EXPECT_GT(presses, 1) << "Tab left the table before walking its cells";
        QWidget *left = QApplication::focusWidget();
        EXPECT_TRUE(left && left != t && !t->isAncestorOf(left))
            << "the focus stayed in the table after " << presses << " presses of " << cells
            << " cells";
        EXPECT_TRUE(left && form->isAncestorOf(left)) << "the focus left the window";
    }
    form->close();
}

// A place kept on another (larger) screen is brought back into the screen's
// available area; Escape ends a cell edit first and closes the editor next.
TEST(DisplayRoiEditor, PlaceOffTheScreenIsBroughtBackAndEscapeCloses)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    freshSpectrum(11);
    DefineROI(11, 1, 10, 20, 0x0000FF);
    struct Case {
        int x, y;
    } places[] = {{-4000, -300}, {area.right() + 500, area.bottom() + 500}, {40, -25}};
    for (const Case &c : places) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        display::writeSection("ROIX", std::to_string(c.x));
        display::writeSection("ROIY", std::to_string(c.y));
        auto form = openEditor(11, 11);
        EXPECT_TRUE(area.contains(form->frameGeometry().topLeft()));
        EXPECT_TRUE(area.contains(form->frameGeometry().bottomRight()));
        form->close();
    }
    display::writeSection("ROIX", "30");
    display::writeSection("ROIY", "40");
    auto form = openEditor(11, 11);
    EXPECT_EQ(form->pos(), QPoint(30, 40)); // a place on the screen stays as it was
    QTableView *t = form->table();
    const QModelIndex cell = form->model().index(0, RoiTableModel::Left);
    t->setCurrentIndex(cell);
    t->edit(cell);
    QWidget *editor = t->indexWidget(cell);
    ASSERT_NE(editor, nullptr);
    QWidget *focus = editor->findChild<QLineEdit *>();
    QTest::keyClick(focus ? focus : editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(t->indexWidget(cell), nullptr);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(t, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

} // namespace
