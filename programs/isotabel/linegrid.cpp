#include "programs/isotabel/linegrid.h"

#include "programs/isotabel/dbform.h"

#include <QtGui/QKeyEvent>

namespace isotabel {

LineGrid::LineGrid(DBForm *f) : QTableView(f), form(f) {}

void LineGrid::keyPressEvent(QKeyEvent *e)
{
    auto *m = form->lines();
    if (state() != EditingState) {
        const int row = currentIndex().row();
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m->editingNewLine())
                form->saveClick();
            e->accept();
            return;
        case Qt::Key_Escape:
            if (m->editingNewLine()) {
                m->cancelNewLine();
                e->accept();
                return;
            }
            break;
        case Qt::Key_Space:
            if (currentIndex().column() == LineModel::CheckColumn && !m->rangeShown()) {
                m->toggleTest(row);
                e->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(e);
}

void LineGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    auto *m = form->lines();
    if (hint == QAbstractItemDelegate::SubmitModelCache && m->editingNewLine() &&
        currentIndex().row() == m->newLineRow())
        form->saveClick();
}

} // namespace isotabel
