// The data grid: validation, display masks, edit masks and row operations,
// driven by keys as an operator would.
#include "ui/datagrid.h"
#include "ui/tests/guiapp.h"

#include "base/datetime.h"
#include "platform/clock.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;
using ui::test::render;

namespace {

// A calibration-like grid: one title row, columns Channel (number), Energy
// (number, shown as 0.000) and Date, two data rows.
class Grid : public ui::test::WidgetTest {
protected:
    void SetUp() override
    {
        ui::test::app();
        grid.resize(360, 160);
        grid.setColCount(3);
        grid.setRowCount(3);
        grid.column(0).title().caption = QStringLiteral("Channel");
        grid.column(0).setFormat(DataGridColumn::Format::Number);
        grid.column(1).title().caption = QStringLiteral("Energy");
        grid.column(1).setFormat(DataGridColumn::Format::Number);
        grid.column(1).setDisplayMask(QStringLiteral("0.000"));
        grid.column(1).setAlignment(Qt::AlignRight);
        grid.column(2).title().caption = QStringLiteral("Date");
        grid.column(2).setFormat(DataGridColumn::Format::Date);
        grid.setCell(0, 1, QStringLiteral("100"));
        grid.setCell(1, 1, QStringLiteral("1.5"));
        grid.setCell(2, 1, QStringLiteral("01.02.2004"));
        grid.show();
        grid.activateWindow();
        QApplication::setActiveWindow(&grid);
        grid.setFocus();
    }
    void TearDown() override { ui::test::settle(); }

    // Opens the editor of the current cell with F2; the editor or null.
    QWidget *openEditor()
    {
        QTest::keyClick(&grid, Qt::Key_F2);
        for (QWidget *w : grid.viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)))
                return w;
        return nullptr;
    }

    // Types into a cell and leaves it with Tab.
    void typeInto(int col, int row, const QString &text)
    {
        grid.setCurrentCell(col, row);
        QWidget *editor = openEditor();
        ASSERT_NE(editor, nullptr);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Tab);
        QCoreApplication::processEvents(); // the editor commits from the event loop
    }

    DataGrid grid;
};

} // namespace

TEST_F(Grid, DateColumnValidation)
{
    platform::ScopedFakeClock clock;
    clock->setNow(base::encodeDateTime(2026, 12, 14, 9, 30, 0));
    struct Case {
        const char *typed;
        const char *stored;
    };
    const Case cases[] = {
        {.typed = "t", .stored = "14.12.2026"},
        {.typed = "H", .stored = "14.12.2026"},
        {.typed = "j", .stored = "14.12.2026"},
        {.typed = "D", .stored = "14.12.2026"},
        {.typed = "n", .stored = "14.12.2026"},
        {.typed = "3.4.2005", .stored = "03.04.2005"},
        {.typed = "31.02.2004", .stored = "03.04.2005"}, // refused: the old text stays
        {.typed = "x", .stored = "03.04.2005"},
    };
    QSignalSpy changed(&grid, &DataGrid::userChanged);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(2, 1, QString::fromLatin1(c.typed));
        EXPECT_EQ(grid.cell(2, 1), QString::fromLatin1(c.stored));
    }
    EXPECT_EQ(changed.count(), 8);
    // The editor is the argument, not the grid.
    EXPECT_NE(changed.at(0).at(0).value<QObject *>(), &grid);
}

TEST_F(Grid, NumberColumnStoresTheShortestFormAndShowsItsMask)
{
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("1.5"));
    EXPECT_EQ(grid.shownText(1, 1), QStringLiteral("1.500"));
    typeInto(1, 1, QStringLiteral("1.50"));
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("1.5"));
    typeInto(0, 1, QStringLiteral("2e3"));
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("2000"));
    typeInto(0, 1, QStringLiteral("abc")); // refused
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("2000"));
    grid.setCell(1, 2, QStringLiteral("n/a")); // not a number: shown as it is
    EXPECT_EQ(grid.shownText(1, 2), QStringLiteral("n/a"));
    const QImage img = render(grid, "datagrid");
    EXPECT_FALSE(img.isNull());
}

TEST_F(Grid, DownInTheLastRowAppendsOnlyWithTheOption)
{
    grid.setCurrentCell(1, 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), 3);

    grid.setOptions(DataGrid::AppendRow);
    QSignalSpy inserting(&grid, &DataGrid::beforeInsert);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.row(), 3);
    EXPECT_EQ(grid.col(), 1);
    EXPECT_EQ(inserting.count(), 1);
    // Tab in the last cell appends too.
    grid.setCurrentCell(2, 3);
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_EQ(grid.rowCount(), 5);
}

TEST_F(Grid, InsertAndDeleteRows)
{
    grid.setOptions(DataGrid::InsertRow | DataGrid::DeleteRow);
    grid.setCell(0, 2, QStringLiteral("200"));
    grid.setCurrentCell(0, 1);
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cell(0, 1), QString());
    EXPECT_EQ(grid.cell(0, 2), QStringLiteral("100"));
    EXPECT_EQ(grid.cell(0, 3), QStringLiteral("200"));

    QSignalSpy deleting(&grid, &DataGrid::beforeDelete);
    grid.setCurrentCell(0, 1);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("100"));
    EXPECT_EQ(grid.cell(0, 2), QStringLiteral("200"));
    EXPECT_EQ(deleting.count(), 1);
}

TEST_F(Grid, DeleteOnlyEmptiesTheLastDataRowOrAtTheMinimum)
{
    grid.setOptions(DataGrid::DeleteRow);
    grid.setRowCount(2); // one title row, one data row
    grid.setCurrentCell(0, 1);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.cell(0, 1), QString());
    EXPECT_EQ(grid.cell(1, 1), QString());

    grid.setRowCountMin(4); // raises the grid to 4 rows
    EXPECT_EQ(grid.rowCount(), 4);
    grid.setCell(0, 3, QStringLiteral("7"));
    grid.setCurrentCell(0, 3);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cell(0, 3), QString());
    grid.setRowCountMin(-3);
    EXPECT_EQ(grid.rowCountMin(), 0);
}

TEST_F(Grid, RowOperationKeysFromTheEditor)
{
    grid.setOptions(DataGrid::AppendRow);
    grid.setCurrentCell(0, 2);
    QWidget *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("5"));
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cell(0, 2), QStringLiteral("5")); // the cell was finished first
    EXPECT_EQ(grid.row(), 3);
}

TEST_F(Grid, EnterTogglesTheSelectionAndKeepsEditing)
{
    grid.setCurrentCell(0, 1);
    auto *line = qobject_cast<QLineEdit *>(openEditor());
    ASSERT_NE(line, nullptr);
    line->deselect();
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(line->selectedText(), QStringLiteral("100"));
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_FALSE(line->hasSelectedText());
    EXPECT_EQ(line->cursorPosition(), 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.editorMode());
    QTest::keyClick(line, Qt::Key_Escape);
}

TEST_F(Grid, BackgroundImageIsTiledUnderTheCells)
{
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(QColor(250, 200, 0));
    grid.setBgImage(tile);
    const QImage img = render(grid, "datagrid_image");
    const QRect cell =
        grid.visualRect(grid.model()->index(1, 0)).translated(grid.viewport()->pos());
    EXPECT_EQ(QColor(img.pixel(cell.right() - 3, cell.center().y())), QColor(250, 200, 0));
}

TEST_F(Grid, SelectCellMayRefuseAndEditTextIsSeen)
{
    QObject::connect(&grid, &DataGrid::selectCell, [](int col, int, bool *canSelect) {
        if (col == 2)
            *canSelect = false;
    });
    grid.setCurrentCell(0, 1);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.col(), 1);
    QTest::keyClick(&grid, Qt::Key_Right); // column 2 is refused
    EXPECT_EQ(grid.col(), 1);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(0, 2)).center());
    EXPECT_EQ(grid.col(), 1);

    QObject::connect(&grid, &DataGrid::getEditText,
                     [](int, int, QString *text) { *text += QLatin1String("0"); });
    QStringList edits;
    QObject::connect(&grid, &DataGrid::setEditText, [&](int col, int row, const QString &t) {
        edits << QStringLiteral("%1,%2:%3").arg(col).arg(row).arg(t);
    });
    grid.setCurrentCell(0, 1);
    auto *line = qobject_cast<QLineEdit *>(openEditor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("1000"));
    line->end(false);
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_EQ(edits, (QStringList{"0,1:100"}));
    QTest::keyClick(line, Qt::Key_Escape);
}

TEST_F(Grid, VersionAndRowCountMin)
{
    EXPECT_EQ(grid.version(), QStringLiteral("2.0"));
    grid.setVersion(QStringLiteral("9.9"));
    EXPECT_EQ(grid.version(), QStringLiteral("2.0"));
    grid.setRowCountMin(5);
    EXPECT_EQ(grid.rowCount(), 5);
}

TEST_F(Grid, EditMasksBecomeInputMasks)
{
    struct Case {
        const char *classic;
        const char *qt;
    };
    const Case cases[] = {
        {.classic = "", .qt = ""},
        {.classic = "!99/99/0000;1;_", .qt = "00.00.9999;_"},
        {.classic = "000.000;0; ", .qt = "999.999; "},
        {.classic = ">LL-0000", .qt = ">AA-9999;_"},
        {.classic = "\\A00", .qt = "\\A99;_"},
        {.classic = "<>ccC", .qt = "!xxX;_"},
        {.classic = "aA!#", .qt = "nN#;_"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qtInputMask(QString::fromLatin1(c.classic)), QString::fromLatin1(c.qt))
            << c.classic;

    grid.column(0).setEditMask(QStringLiteral("000;1;_"));
    QObject::connect(&grid, &DataGrid::getEditMask, [](int, int row, QString *mask) {
        if (row == 2)
            *mask = QStringLiteral("00;1;_");
    });
    grid.setCurrentCell(0, 1);
    auto *line = qobject_cast<QLineEdit *>(openEditor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->inputMask(), QStringLiteral("999;_"));
    QTest::keyClick(line, Qt::Key_Escape);
    grid.setCurrentCell(0, 2);
    line = qobject_cast<QLineEdit *>(openEditor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->inputMask(), QStringLiteral("99;_"));
    QTest::keyClick(line, Qt::Key_Escape);
}

TEST_F(Grid, CheckKeyRefusesCharacters)
{
    QObject::connect(&grid, &DataGrid::checkKey, [](QChar *key, bool *accept) {
        if (*key == QLatin1Char('-'))
            *accept = false;
    });
    typeInto(0, 1, QStringLiteral("-12"));
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("12"));
}

TEST_F(Grid, PickListRowsAndLimitToList)
{
    struct Case {
        int items;
        bool limit;
        int visibleRows;
    };
    const Case cases[] = {
        {.items = 3, .limit = false, .visibleRows = 7},
        {.items = 10, .limit = true, .visibleRows = 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        QStringList items;
        for (int i = 0; i < c.items; ++i)
            items << QStringLiteral("item%1").arg(i);
        items[1] = QStringLiteral("Beta");
        grid.column(0).setFormat(DataGridColumn::Format::String);
        grid.column(0).setPickList(items);
        grid.column(0).setLimitToList(c.limit);
        grid.setCurrentCell(0, 1);
        auto *box = qobject_cast<QComboBox *>(openEditor());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->count(), c.items);
        EXPECT_EQ(box->maxVisibleItems(), c.visibleRows);
        EXPECT_EQ(box->isEditable(), !c.limit);
        if (c.limit) {
            QTest::keyClick(box, Qt::Key_B); // the first item beginning with b or B
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(grid.cell(0, 1), QStringLiteral("Beta"));
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
    }
}

TEST_F(Grid, EllipsisButtonAndCtrlEnter)
{
    grid.column(2).setButtonStyle(DataGridColumn::ButtonStyle::Ellipsis);
    QSignalSpy pressed(&grid, &DataGrid::editButtonClicked);
    grid.setCurrentCell(2, 1);
    QWidget *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed.count(), 1);
    (void)render(grid, "datagrid_ellipsis");
}

TEST_F(Grid, ReadOnlyColumnsAndColumnCount)
{
    grid.column(0).setReadOnly(true);
    grid.setCurrentCell(0, 1);
    EXPECT_EQ(openEditor(), nullptr); // no editor
    grid.setColCount(5);
    EXPECT_EQ(grid.column(4).internalCol(), 4);
    EXPECT_EQ(grid.column(0).title().caption, QStringLiteral("Channel"));
    grid.setColCount(2);
    EXPECT_EQ(grid.colCount(), 2);
    grid.column(0).restoreDefaults();
    EXPECT_EQ(grid.column(0).title().caption, QString());
    EXPECT_FALSE(grid.column(0).readOnly());
}

// Tab and Shift+Tab walk the cells the grid's user accepts and, past the
// last (first) one, go on to the window's next (previous) control, whether a
// cell's editor is open or not; Tab in the last cell still appends a row
// where the grid has that option.
TEST(DataGridTab, LeavesTheTableBothWays)
{
    ui::test::app();
    struct Case {
        const char *name;
        bool refuseLastColumn;
        bool editing;
    };
    const Case cases[] = {
        {.name = "plain", .refuseLastColumn = false, .editing = false},
        {.name = "last column refused", .refuseLastColumn = true, .editing = false},
        {.name = "from the editor", .refuseLastColumn = false, .editing = true},
        {.name = "editor, column refused", .refuseLastColumn = true, .editing = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *before = new QLineEdit(&window);
        auto *grid = new DataGrid(&window);
        auto *after = new QLineEdit(&window);
        before->setObjectName("before");
        after->setObjectName("after");
        grid->setColCount(3);
        grid->setRowCount(4); // the title row and three data rows
        if (c.refuseLastColumn)
            QObject::connect(grid, &DataGrid::selectCell, [](int col, int, bool *canSelect) {
                if (col == 2)
                    *canSelect = false;
            });
        before->setGeometry(0, 0, 300, 20);
        grid->setGeometry(0, 30, 300, 120);
        after->setGeometry(0, 160, 300, 20);
        window.show();
        QApplication::setActiveWindow(&window);
        const int lastCol = c.refuseLastColumn ? 1 : 2;
        // Keys as the keyboard sends them: to the widget with the focus.
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << "no focus widget";
            QTest::keyClick(focus, key, mods);
            QCoreApplication::processEvents();
        };
        auto startAt = [&](int col, int row) {
            grid->setFocus();
            grid->setCurrentCell(col, row);
            // A new current cell opens its editor; Escape closes it again.
            if (!c.editing && grid->editorMode())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            if (c.editing && !grid->editorMode())
                grid->edit(grid->currentIndex());
            ASSERT_EQ(grid->editorMode(), c.editing) << "the cell's editor is not as wanted";
        };
        // Inside the table Tab goes to the next accepted cell, across rows.
        startAt(lastCol, 1);
        press(Qt::Key_Tab);
        EXPECT_EQ(std::pair(grid->col(), grid->row()), std::pair(0, 2));
        EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == grid);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(std::pair(grid->col(), grid->row()), std::pair(lastCol, 1));
        // From the last cell on to the next control, and back into the table.
        startAt(lastCol, 3);
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);
        EXPECT_EQ(grid->rowCount(), 4);
        // From the first cell back to the previous control.
        startAt(0, 1);
        press(Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), before);
        EXPECT_EQ(std::pair(grid->col(), grid->row()), std::pair(0, 1));
        // The appending option keeps its Tab in the last cell.
        if (!c.refuseLastColumn) {
            grid->setOptions(DataGrid::AppendRow);
            startAt(2, 3);
            press(Qt::Key_Tab);
            EXPECT_EQ(grid->rowCount(), 5);
            EXPECT_EQ(grid->row(), 4);
        }
        if (std::string(c.name) == "from the editor")
            render(window, "datagrid_tab");
    }
}
