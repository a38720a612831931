// The column data grid: model, column descriptions, editors, validation and
// row operations.
#include "ui/datagrid.h"

#include "ui/wincolor.h"

#include "base/datetime.h"
#include "base/numtext.h"
#include "platform/clock.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace ui {

// ---------------------------------------------------------------- edit masks

QString qtInputMask(const QString &editMask)
{
    if (editMask.isEmpty())
        return QString();
    // "mask;saveLiterals;blank": the blank character defaults to '_'.
    const QStringList fields = editMask.split(QLatin1Char(';'));
    const QString mask = fields.value(0);
    QChar blank = QLatin1Char('_');
    if (fields.size() >= 3 && !fields[2].isEmpty())
        blank = fields[2][0];
    static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!;\\[]{}");
    QString out;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        switch (c.unicode()) {
        case '!':
            break; // leading-blank trimming: Qt keeps blanks as typed
        case '>':
            out += QLatin1Char('>');
            break;
        case '<':
            if (i + 1 < mask.size() && mask[i + 1] == QLatin1Char('>')) {
                out += QLatin1Char('!'); // "<>": case as typed
                ++i;
            } else {
                out += QLatin1Char('<');
            }
            break;
        case '\\':
            if (i + 1 < mask.size()) {
                ++i;
                if (qtMeta.contains(mask[i]))
                    out += QLatin1Char('\\');
                out += mask[i];
            }
            break;
        case 'L':
            out += QLatin1Char('A');
            break;
        case 'l':
            out += QLatin1Char('a');
            break;
        case 'A':
            out += QLatin1Char('N');
            break;
        case 'a':
            out += QLatin1Char('n');
            break;
        case 'C':
            out += QLatin1Char('X');
            break;
        case 'c':
            out += QLatin1Char('x');
            break;
        case '0':
            out += QLatin1Char('9');
            break;
        case '9':
            out += QLatin1Char('0');
            break;
        case '#':
            out += QLatin1Char('#');
            break;
        case '/':
            out += QLatin1Char('.');
            break; // the date separator
        case ':':
            out += QLatin1Char(':');
            break; // the time separator
        case '_':
            out += QLatin1Char(' ');
            break;
        default:
            if (qtMeta.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    out += QLatin1Char(';');
    out += blank;
    return out;
}

// ------------------------------------------------------------------- columns

void DataGridColumn::changed()
{
    if (grid)
        grid->columnChanged(internal);
}

void DataGridColumn::setAlignment(Qt::Alignment a)
{
    align = a;
    changed();
}

void DataGridColumn::setFormat(Format f)
{
    fmt = f;
    display.clear();
    changed();
}

QColor DataGridColumn::color() const
{
    if (colour)
        return *colour;
    return grid ? grid->palette().color(QPalette::Base) : winColor(wincolor::clWindow);
}

void DataGridColumn::setColor(const QColor &c)
{
    colour = c;
    changed();
}

QFont DataGridColumn::font() const
{
    if (columnFont)
        return *columnFont;
    return grid ? grid->font() : QFont();
}

void DataGridColumn::setFont(const QFont &f)
{
    columnFont = f;
    changed();
}

bool DataGridColumn::readOnly() const
{
    if (readOnlyFlag)
        return *readOnlyFlag;
    return grid ? !grid->editing() : false;
}

void DataGridColumn::setReadOnly(bool on)
{
    readOnlyFlag = on;
    changed();
}

void DataGridColumn::setDisplayMask(const QString &m)
{
    display = m;
    changed();
}

void DataGridColumn::restoreDefaults()
{
    align.reset();
    colour.reset();
    columnFont.reset();
    readOnlyFlag.reset();
    heading = Title{};
    picks.clear();
    buttons = ButtonStyle::Auto;
    changed();
}

// --------------------------------------------------------------------- model

// The cells of the grid, fixed ones included; the view shows the data cells,
// the fixed row as column titles and the fixed column as row titles.
class DataGridModel : public QAbstractTableModel {
public:
    explicit DataGridModel(DataGrid *grid) : QAbstractTableModel(grid), grid(grid) {}

    int rows = 5;
    int cols = 5;
    std::vector<std::vector<QString>> cells; // [row][col]

    void resizeCells()
    {
        cells.resize(size_t(rows));
        for (auto &r : cells)
            r.resize(size_t(cols));
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : std::max(0, rows - grid->fixedR);
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : std::max(0, cols - grid->fixedC);
    }

    QString text(int col, int row) const
    {
        if (row < 0 || row >= rows || col < 0 || col >= cols)
            return QString();
        return cells[size_t(row)][size_t(col)];
    }

    QString shown(int col, int row) const
    {
        const QString t = text(col, row);
        if (col >= int(grid->columns.size()))
            return t;
        const DataGridColumn &c = *grid->columns[size_t(col)];
        if (c.displayMask().isEmpty() || t.isEmpty())
            return t;
        const std::string s = t.toStdString();
        const std::string mask = c.displayMask().toStdString();
        if (c.format() == DataGridColumn::Format::Number) {
            double v = 0;
            if (base::parseDouble(s, v))
                return QString::fromStdString(base::formatFloat(mask, v));
        } else if (c.format() == DataGridColumn::Format::Date) {
            base::DateTime dt = 0;
            if (base::parseDateTime(s, dt))
                return QString::fromStdString(base::formatDateTime(mask, dt));
        }
        return t;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int col = index.column() + grid->fixedC, row = index.row() + grid->fixedR;
        const DataGridColumn *c =
            col < int(grid->columns.size()) ? grid->columns[size_t(col)].get() : nullptr;
        switch (role) {
        case Qt::DisplayRole:
            return shown(col, row);
        case Qt::EditRole:
            return text(col, row);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue((c ? c->alignment() : Qt::AlignLeft) | Qt::AlignVCenter);
        case Qt::FontRole:
            return c ? QVariant(c->font()) : QVariant();
        case Qt::BackgroundRole:
            if (!grid->background.isNull())
                return QVariant(); // the tiled image shows through
            return c ? QVariant(c->color()) : QVariant();
        default:
            return QVariant();
        }
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        cells[size_t(index.row() + grid->fixedR)][size_t(index.column() + grid->fixedC)] =
            value.toString();
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const int col = index.column() + grid->fixedC;
        const bool readOnly = col < int(grid->columns.size())
                                  ? grid->columns[size_t(col)]->readOnly()
                                  : !grid->editing();
        if (!readOnly)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            const int col = section + grid->fixedC;
            const DataGridColumn *c =
                col < int(grid->columns.size()) ? grid->columns[size_t(col)].get() : nullptr;
            if (role == Qt::DisplayRole) {
                if (c && !c->title().caption.isEmpty())
                    return c->title().caption;
                return grid->fixedR > 0 ? text(col, 0) : QString();
            }
            if (role == Qt::TextAlignmentRole && c)
                return QVariant::fromValue(c->title().alignment | Qt::AlignVCenter);
            if (role == Qt::FontRole && c && c->title().font)
                return *c->title().font;
            return QVariant();
        }
        if (role == Qt::DisplayRole)
            return grid->fixedC > 0 ? text(0, section + grid->fixedR) : QString();
        return QVariant();
    }

    // Every cell and title may show differently; the shape is unchanged.
    void changedAll()
    {
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        if (rowCount() > 0)
            emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

private:
    DataGrid *grid;
};

// ------------------------------------------------------------------ editors

namespace {

// The "..." look of the ellipsis button: three black squares across the middle.
QIcon ellipsisIcon(int height)
{
    const int s = height <= 7 ? 1 : height / 8;
    QPixmap pm(height, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const int y = height / 2 - s / 2;
    const int gap = std::max(1, s);
    const int total = 3 * s + 2 * gap;
    int x = (height - total) / 2;
    for (int i = 0; i < 3; ++i, x += s + gap)
        p.fillRect(QRect(x, y, s, s), Qt::black);
    return QIcon(pm);
}

// Tab (false) or Shift+Tab (true); nothing for any other key, and for Tab
// with Ctrl or Alt, which belong to the window.
std::optional<bool> tabDirection(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return std::nullopt;
    if (key->key() == Qt::Key_Backtab)
        return true;
    if (key->key() == Qt::Key_Tab)
        return (key->modifiers() & Qt::ShiftModifier) != 0;
    return std::nullopt;
}

} // namespace

class DataGridDelegate : public QStyledItemDelegate {
public:
    explicit DataGridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        const int col = index.column() + grid->fixedC, row = index.row() + grid->fixedR;
        const DataGridColumn &c = grid->column(col);
        const bool pick = c.buttonStyle() == DataGridColumn::ButtonStyle::Auto &&
                          !c.pickList().isEmpty() && !c.readOnly();
        QWidget *editor;
        if (pick) {
            auto *box = new QComboBox(parent);
            box->addItems(c.pickList());
            box->setMaxVisibleItems(c.dropDownRows());
            box->setEditable(!c.limitToList());
            if (box->lineEdit() && c.maxLength() > 0)
                box->lineEdit()->setMaxLength(c.maxLength());
            editor = box;
        } else {
            auto *line = new QLineEdit(parent);
            QString mask = c.editMask();
            emit grid->getEditMask(col, row, &mask);
            if (!mask.isEmpty())
                line->setInputMask(qtInputMask(mask));
            if (c.maxLength() > 0)
                line->setMaxLength(c.maxLength());
            line->setFrame(false);
            if (c.buttonStyle() == DataGridColumn::ButtonStyle::Ellipsis) {
                QAction *button =
                    line->addAction(ellipsisIcon(grid->verticalHeader()->defaultSectionSize()),
                                    QLineEdit::TrailingPosition);
                QObject::connect(button, &QAction::triggered, grid, &DataGrid::editButtonClicked);
                line->setProperty("ellipsis", true);
            }
            editor = line;
        }
        editor->setFont(c.font());
        editor->setProperty("originalText", grid->cell(col, row));
        // Operator edits are reported as they happen.
        auto report = [g = grid, col, row](const QString &t) { emit g->setEditText(col, row, t); };
        if (auto *box = qobject_cast<QComboBox *>(editor))
            QObject::connect(box, &QComboBox::currentTextChanged, grid, report);
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            QObject::connect(line, &QLineEdit::textEdited, grid, report);
        editor->installEventFilter(const_cast<DataGridDelegate *>(this));
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        QString t = index.data(Qt::EditRole).toString();
        const int col = index.column() + grid->fixedC, row = index.row() + grid->fixedR;
        emit grid->getEditText(col, row, &t);
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            const int i = box->findText(t);
            box->setCurrentIndex(i >= 0 ? i : 0);
            if (box->isEditable() && i < 0)
                box->setEditText(t);
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(t);
        }
    }

    // Validation when a modified cell is left: the column's reading of the
    // text, or a beep and the old text back.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        QString t;
        if (auto *box = qobject_cast<QComboBox *>(editor))
            t = box->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            t = line->text();
        const QString original = editor->property("originalText").toString();
        if (t == original)
            return;
        const int col = index.column() + grid->fixedC;
        const DataGridColumn &c = grid->column(col);
        if (!t.isEmpty()) {
            const std::optional<QString> v = DataGrid::validated(c.format(), t);
            if (v) {
                t = *v;
            } else {
                QApplication::beep();
                t = original;
            }
        }
        model->setData(index, t, Qt::EditRole);
        emit grid->userChanged(editor);
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Ctrl+Enter presses the ellipsis button.
            if (editor->property("ellipsis").toBool() && key->modifiers() & Qt::ControlModifier &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                emit grid->editButtonClicked();
                return true;
            }
            // Enter keeps the editor open: it selects the whole text, or puts
            // the caret at the end when all is selected.
            if (auto *line = qobject_cast<QLineEdit *>(editor);
                line && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                if (!line->text().isEmpty() && line->selectedText() == line->text()) {
                    line->deselect();
                    line->end(false);
                } else {
                    line->selectAll();
                }
                return true;
            }
            // A row operation: the cell is finished, then the grid does it.
            if (grid->rowKey(key, true)) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                grid->keyPressEvent(&copy);
                return true;
            }
            // Tab and Shift+Tab finish the cell and go on as in the grid.
            if (const std::optional<bool> back = tabDirection(key)) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                grid->setFocus(Qt::TabFocusReason);
                grid->tabKey(*back);
                return true;
            }
            // Typed characters may be refused by the grid's user.
            const QString text = key->text();
            if (text.size() == 1 && text[0].isPrint()) {
                QChar ch = text[0];
                bool accept = true;
                emit grid->checkKey(&ch, &accept);
                if (!accept) {
                    QApplication::beep();
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DataGrid *grid;
};

// ---------------------------------------------------------------------- grid

// The selection model asks the grid's user before a cell becomes current.
class DataGridSelection : public QItemSelectionModel {
public:
    DataGridSelection(QAbstractItemModel *model, DataGrid *grid)
        : QItemSelectionModel(model, grid), grid(grid)
    {
    }

    void setCurrentIndex(const QModelIndex &index,
                         QItemSelectionModel::SelectionFlags command) override
    {
        if (index.isValid() && index != currentIndex()) {
            bool canSelect = true;
            emit grid->selectCell(index.column() + grid->fixedCols(),
                                  index.row() + grid->fixedRows(), &canSelect);
            if (!canSelect)
                return;
        }
        QItemSelectionModel::setCurrentIndex(index, command);
    }

private:
    DataGrid *grid;
};

DataGrid::DataGrid(QWidget *parent) : QTableView(parent)
{
    cellModel = new DataGridModel(this);
    cellModel->resizeCells();
    setModel(cellModel);
    QItemSelectionModel *defaultSelection = selectionModel();
    setSelectionModel(new DataGridSelection(cellModel, this));
    delete defaultSelection;
    setItemDelegate(new DataGridDelegate(this));
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setTabKeyNavigation(true);
    syncColumns();
    setFixedRows(1);
    setFixedCols(0);
}

DataGrid::~DataGrid() = default;

void DataGrid::syncColumns()
{
    while (int(columns.size()) > cellModel->cols)
        columns.pop_back();
    while (int(columns.size()) < cellModel->cols)
        columns.push_back(std::make_unique<DataGridColumn>(this, int(columns.size())));
}

void DataGrid::columnChanged(int) { cellModel->changedAll(); }

int DataGrid::rowCount() const { return cellModel->rows; }
int DataGrid::colCount() const { return cellModel->cols; }

void DataGrid::setRowCount(int n)
{
    n = std::max({n, fixedR, 0});
    if (n == cellModel->rows)
        return;
    cellModel->beginReset();
    cellModel->rows = n;
    cellModel->resizeCells();
    cellModel->endReset();
}

void DataGrid::setColCount(int n)
{
    n = std::max({n, fixedC, 0});
    if (n == cellModel->cols)
        return;
    cellModel->beginReset();
    cellModel->cols = n;
    cellModel->resizeCells();
    syncColumns();
    cellModel->endReset();
}

void DataGrid::setFixedRows(int n)
{
    fixedR = std::clamp(n, 0, 1);
    if (cellModel->rows < fixedR)
        setRowCount(fixedR);
    horizontalHeader()->setVisible(fixedR > 0);
    cellModel->changedAll();
}

void DataGrid::setFixedCols(int n)
{
    fixedC = std::clamp(n, 0, 1);
    if (cellModel->cols < fixedC)
        setColCount(fixedC);
    verticalHeader()->setVisible(fixedC > 0);
    cellModel->changedAll();
}

void DataGrid::setEditing(bool on)
{
    editable = on;
    cellModel->changedAll();
}

QString DataGrid::cell(int col, int row) const { return cellModel->text(col, row); }

void DataGrid::setCell(int col, int row, const QString &text)
{
    if (row < 0 || row >= cellModel->rows || col < 0 || col >= cellModel->cols)
        return;
    cellModel->cells[size_t(row)][size_t(col)] = text;
    if (row < fixedR)
        emit cellModel->headerDataChanged(Qt::Horizontal, 0, cellModel->columnCount() - 1);
    else if (col < fixedC)
        emit cellModel->headerDataChanged(Qt::Vertical, 0, cellModel->rowCount() - 1);
    else {
        const QModelIndex i = indexOf(col, row);
        emit cellModel->dataChanged(i, i);
    }
}

QString DataGrid::shownText(int col, int row) const { return cellModel->shown(col, row); }

QModelIndex DataGrid::indexOf(int col, int row) const
{
    return cellModel->index(row - fixedR, col - fixedC);
}

int DataGrid::col() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() + fixedC : fixedC;
}

int DataGrid::row() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + fixedR : fixedR;
}

void DataGrid::setCurrentCell(int col, int row) { setCurrentIndex(indexOf(col, row)); }

int DataGrid::colWidth(int col) const
{
    if (col < fixedC)
        return verticalHeader()->width();
    return columnWidth(col - fixedC);
}

void DataGrid::setColWidth(int col, int width)
{
    if (col < fixedC)
        verticalHeader()->setFixedWidth(width);
    else
        setColumnWidth(col - fixedC, width);
}

void DataGrid::setDefaultRowHeight(int height) { verticalHeader()->setDefaultSectionSize(height); }

void DataGrid::setRowCountMin(int n)
{
    minRows = std::max(0, n);
    if (rowCount() < minRows)
        setRowCount(minRows);
}

void DataGrid::setBgImage(const QImage &image)
{
    background = image;
    QPalette pal = viewport()->palette();
    if (image.isNull())
        pal.setBrush(QPalette::Base, palette().brush(QPalette::Base));
    else
        pal.setBrush(QPalette::Base, QBrush(QPixmap::fromImage(image)));
    viewport()->setPalette(pal);
    cellModel->changedAll();
}

void DataGrid::appendRow()
{
    const int c = col();
    emit beforeInsert();
    setRowCount(rowCount() + 1);
    setCurrentCell(c, rowCount() - 1);
}

void DataGrid::insertRow()
{
    const int c = col(), r = row();
    emit beforeInsert();
    setRowCount(rowCount() + 1);
    auto &cells = cellModel->cells;
    for (int i = rowCount() - 1; i > r; --i)
        cells[size_t(i)] = cells[size_t(i - 1)];
    cells[size_t(r)].assign(size_t(cellModel->cols), QString());
    cellModel->changedAll();
    setCurrentCell(c, r);
}

void DataGrid::deleteRow()
{
    const int c = col(), r = row();
    emit beforeDelete();
    auto &cells = cellModel->cells;
    if (rowCount() <= fixedR + 1 || (minRows > 0 && minRows >= rowCount())) {
        for (int i = fixedC; i < cellModel->cols; ++i)
            cells[size_t(r)][size_t(i)].clear();
        cellModel->changedAll();
    } else {
        for (int i = r; i < rowCount() - 1; ++i)
            cells[size_t(i)] = cells[size_t(i + 1)];
        cells[size_t(rowCount() - 1)].assign(size_t(cellModel->cols), QString());
        setRowCount(rowCount() - 1);
    }
    setCurrentCell(c, std::min(r, rowCount() - 1));
}

// The keys of the row operations, each with its option; true when the key
// was one of them (and the operation was done when not from the editor).
bool DataGrid::rowKey(QKeyEvent *event, bool fromEditor)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool lastRow = row() == rowCount() - 1;
    const bool lastCol = col() == colCount() - 1;
    enum { None, Append, Insert, Delete } op = None;
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier) && lastRow &&
        lastCol && opts & AppendRow)
        op = Append;
    else if (event->key() == Qt::Key_Down && lastRow && opts & AppendRow)
        op = Append;
    else if (event->key() == Qt::Key_Insert && ctrl && opts & InsertRow)
        op = Insert;
    else if (event->key() == Qt::Key_Delete && ctrl && opts & DeleteRow)
        op = Delete;
    if (op == None || fromEditor)
        return op != None;
    if (op == Append)
        appendRow();
    else if (op == Insert)
        insertRow();
    else
        deleteRow();
    return true;
}

// Tab and Shift+Tab walk the cells in reading order, passing over those the
// grid's user refuses. Past the last cell (Shift+Tab: the first) the focus
// goes on to the window's next (previous) control rather than starting the
// table again, so that the keyboard reaches the rest of the window.
void DataGrid::tabKey(bool back)
{
    const int rows = cellModel->rowCount(), cols = cellModel->columnCount();
    const QModelIndex at = currentIndex();
    int r = back ? rows : -1;
    int c = back ? 0 : cols - 1;
    if (at.isValid()) {
        r = at.row();
        c = horizontalHeader()->visualIndex(at.column());
    }
    for (int steps = 0; steps < rows * cols; ++steps) {
        c += back ? -1 : 1;
        if (c >= cols) {
            c = 0;
            ++r;
        } else if (c < 0) {
            c = cols - 1;
            --r;
        }
        if (r < 0 || r >= rows)
            break;
        const int logical = horizontalHeader()->logicalIndex(c);
        if (isRowHidden(r) || isColumnHidden(logical))
            continue;
        const QModelIndex next = cellModel->index(r, logical);
        setCurrentIndex(next);
        if (currentIndex() == next)
            return;
    }
    QWidget::focusNextPrevChild(!back);
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (rowKey(event, false)) {
        event->accept();
        return;
    }
    if (const std::optional<bool> back = tabDirection(event)) {
        tabKey(*back);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const QModelIndex i = indexAt(event->position().toPoint());
        if (i.isValid()) {
            if (QMenu *menu = column(i.column() + fixedC).popupMenu()) {
                menu->popup(event->globalPosition().toPoint());
                event->accept();
                return;
            }
        }
    }
    QTableView::mouseReleaseEvent(event);
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        emit cellSelected(current.column() + fixedC, current.row() + fixedR);
}

std::optional<QString> DataGrid::validated(DataGridColumn::Format format, const QString &text)
{
    switch (format) {
    case DataGridColumn::Format::Number: {
        double v = 0;
        if (!base::parseDouble(text.toStdString(), v))
            return std::nullopt;
        return QString::fromStdString(base::floatToStr(v));
    }
    case DataGridColumn::Format::Date: {
        const QChar first = text.trimmed().isEmpty() ? QChar() : text.trimmed()[0].toUpper();
        if (!first.isNull() && QStringLiteral("NTHJD").contains(first))
            return QString::fromStdString(base::dateToStr(base::datePart(platform::clock().now())));
        base::DateTime dt = 0;
        if (!base::parseDate(text.toStdString(), dt))
            return std::nullopt;
        return QString::fromStdString(base::dateToStr(dt));
    }
    case DataGridColumn::Format::String:
        break;
    }
    return text;
}

} // namespace ui
