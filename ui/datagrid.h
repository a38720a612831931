#pragma once
// DataGrid: the program's editable table (the system's TDataGrid, version
// "2.0"): a QTableView over a string model with per-column descriptions
// (DataGridColumn: display mask, format, colour, font, alignment, read-only
// flag, title, edit mask, maximum length, pick list, ellipsis button, popup
// menu), keyboard row operations, validation of numbers and dates, and an
// optional tiled background image.
//
// Cells are addressed as cell(col, row) with rows and columns counted from
// the grid's top-left corner, fixed ones included. Up to one fixed row (shown
// as the column titles) and one fixed column (shown as the row titles) are
// supported. A new grid has 5 x 5 cells, one fixed row, no fixed column and
// rows 20 pixels high.
//
// - Row operations, each only when its option is set: Down in the last row
//   and Tab in the last cell append a row and move into it; Ctrl+Insert
//   inserts an empty row at the current one; Ctrl+Delete deletes the current
//   row, or only empties it when the grid would drop below one data row or
//   below rowCountMin(). beforeInsert() and beforeDelete() come first.
// - Tab and Shift+Tab walk the cells in reading order, over those that
//   selectCell() refuses; past the last cell (Shift+Tab: the first) the focus
//   goes on to the window's next (previous) control.
// - Enter in a cell's editor selects its whole text, or puts the caret at
//   the end when all is selected; the cell is finished by leaving it (Tab,
//   arrows, a click elsewhere, focus loss).
// - An edited cell is validated when it is left: a Number column stores the
//   number in its shortest form ("1.50" -> "1.5"); a Date column stores
//   today's date for a text starting with N, T, H, J or D and otherwise the
//   date read in the "dd.mm.yyyy" form. Text that does not read beeps and
//   the cell keeps the text it had before. userChanged() follows, with the
//   editor as argument.
// - A column's displayMask() formats what is shown ("0.000" shows 1.5 as
//   1.500) while the cell keeps its text; a text that does not read is shown
//   as it is.
// - A column's editMask() (the classic form "mask;saveLiterals;blank") is
//   turned into a Qt input mask by qtInputMask(); getEditMask() may change it
//   per cell.
// - A column with a pick list edits with a drop-down list of at most
//   dropDownRows() rows; limitToList() allows only the list's items. An
//   ellipsis column shows a "..." button (also Ctrl+Enter) that emits
//   editButtonClicked().
// - selectCell() may refuse a cell before it becomes current; getEditText()
//   and setEditText() see an editor's text as it starts and as it changes.
// - All numbers and dates are read and written without the process locale.
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class DataGrid;
class DataGridModel;

// A classic edit mask ("!99/99/0000;1;_") as a Qt input mask ("99.99.9999;_").
QString qtInputMask(const QString &editMask);

// The description of one grid column. Properties that follow the grid
// (alignment, colour, font, read-only) answer the grid's value until set.
class DataGridColumn {
public:
    // cfString, cfNumber, cfDate.
    enum class Format { String, Number, Date };
    // cbsAuto, cbsEllipsis, cbsNone.
    enum class ButtonStyle { Auto, Ellipsis, None };

    struct Title {
        Qt::Alignment alignment = Qt::AlignLeft;
        QString caption;
        std::optional<QFont> font;
    };

    DataGridColumn(DataGrid *grid, int internalCol) : grid(grid), internal(internalCol) {}

    QString editMask() const { return mask; }
    void setEditMask(const QString &m) { mask = m; }
    int maxLength() const { return maxLen; }
    void setMaxLength(int n) { maxLen = n < 0 ? 0 : n; }
    bool limitToList() const { return limit; }
    void setLimitToList(bool on) { limit = on; }
    Qt::Alignment alignment() const { return align.value_or(Qt::AlignLeft); }
    void setAlignment(Qt::Alignment a);
    ButtonStyle buttonStyle() const { return buttons; }
    void setButtonStyle(ButtonStyle s) { buttons = s; }
    Format format() const { return fmt; }
    // Also empties the display mask.
    void setFormat(Format f);
    QColor color() const;
    void setColor(const QColor &c);
    int dropDownRows() const { return dropRows; }
    void setDropDownRows(int n) { dropRows = n < 1 ? 1 : n; }
    QFont font() const;
    void setFont(const QFont &f);
    QStringList pickList() const { return picks; }
    void setPickList(const QStringList &items) { picks = items; }
    QMenu *popupMenu() const { return menu; }
    void setPopupMenu(QMenu *m) { menu = m; }
    bool readOnly() const;
    void setReadOnly(bool on);
    Title &title() { return heading; }
    const Title &title() const { return heading; }
    QString displayMask() const { return display; }
    void setDisplayMask(const QString &m);
    int internalCol() const { return internal; }

    // Back to the defaults: nothing assigned, no title, no pick list.
    void restoreDefaults();

private:
    void changed();

    DataGrid *grid;
    int internal;
    QString mask;
    int maxLen = 0;
    bool limit = false;
    std::optional<Qt::Alignment> align;
    ButtonStyle buttons = ButtonStyle::Auto;
    Format fmt = Format::String;
    std::optional<QColor> colour;
    int dropRows = 7;
    std::optional<QFont> columnFont;
    QStringList picks;
    QPointer<QMenu> menu;
    std::optional<bool> readOnlyFlag;
    Title heading;
    QString display;
};

class DataGrid : public QTableView {
    Q_OBJECT
public:
    enum Option { AppendRow = 1, InsertRow = 2, DeleteRow = 4 };
    Q_DECLARE_FLAGS(Options, Option)

    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    // Size, fixed rows and columns (fixed: 0 or 1 each).
    int rowCount() const;
    void setRowCount(int n);
    int colCount() const;
    void setColCount(int n);
    int fixedRows() const { return fixedR; }
    void setFixedRows(int n);
    int fixedCols() const { return fixedC; }
    void setFixedCols(int n);

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);
    // The text a cell shows (after its column's display mask).
    QString shownText(int col, int row) const;

    int col() const; // the current column (the selected index)
    int row() const;
    void setCurrentCell(int col, int row);
    int colWidth(int col) const;
    void setColWidth(int col, int width);
    void setDefaultRowHeight(int height);
    bool editorMode() const { return state() == QAbstractItemView::EditingState; }
    // Whether the grid lets cells be edited at all (the editing option).
    bool editing() const { return editable; }
    void setEditing(bool on);

    DataGridColumn &column(int i) { return *columns.at(size_t(i)); }
    const DataGridColumn &column(int i) const { return *columns.at(size_t(i)); }

    Options options() const { return opts; }
    void setOptions(Options o) { opts = o; }
    int rowCountMin() const { return minRows; }
    void setRowCountMin(int n);
    QString version() const { return QStringLiteral("2.0"); }
    void setVersion(const QString &) {}
    QImage bgImage() const { return background; }
    void setBgImage(const QImage &image);

    // The row operations (the keys call them when their option is set).
    void appendRow();
    void insertRow();
    void deleteRow();

    // The validation of an edited cell's text against its column: the text to
    // store, or nothing when it does not read. Today comes from the clock.
    static std::optional<QString> validated(DataGridColumn::Format format, const QString &text);

signals:
    void beforeInsert();
    void beforeDelete();
    void editButtonClicked();
    void getEditMask(int col, int row, QString *mask);
    void userChanged(QObject *editor);
    // A typed character; set *accept to false to refuse it.
    void checkKey(QChar *key, bool *accept);
    // Before a cell becomes the current one; set *canSelect to false to keep
    // the current cell.
    void selectCell(int col, int row, bool *canSelect);
    // A cell became the current one.
    void cellSelected(int col, int row);
    // The text an editor starts with (the cell's text unless changed).
    void getEditText(int col, int row, QString *text);
    // The operator changed an editor's text (each change, before validation).
    void setEditText(int col, int row, const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class DataGridColumn;
    friend class DataGridModel;
    friend class DataGridDelegate;
    void columnChanged(int col);
    void syncColumns();
    QModelIndex indexOf(int col, int row) const;
    bool rowKey(QKeyEvent *event, bool fromEditor);
    void tabKey(bool back);

    DataGridModel *cellModel = nullptr;
    std::vector<std::unique_ptr<DataGridColumn>> columns;
    int fixedR = 1;
    int fixedC = 0;
    Options opts;
    int minRows = 0;
    bool editable = true;
    QImage background;
};

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::DataGrid::Options)
