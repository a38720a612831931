#pragma once
// The grid of the editor's window: Enter posts a line being entered, Escape
// drops it, Space turns the selection flag of a line, a click on the
// half-life title changes the unit.
#include <QtWidgets/QTableView>

namespace isotabel {

class DBForm;

class LineGrid : public QTableView {
public:
    explicit LineGrid(DBForm *form);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    // Enter in a cell of the line being entered stores it.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    DBForm *form;
};

} // namespace isotabel
