#include "app/shell/statusfield.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace shell {

StatusField::StatusField(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void StatusField::setMessage(const QString &text)
{
    whole = text;
    fit();
}

QSize StatusField::sizeHint() const
{
    const QMargins frame = contentsMargins();
    return {minimumWidth(),
            fontMetrics().height() + 2 * margin() + frame.top() + frame.bottom()};
}

QSize StatusField::minimumSizeHint() const { return sizeHint(); }

void StatusField::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void StatusField::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

// A click shows the hint of a cut message at once (resting on the field
// shows it as any hint); on the release, since a pressed button hides a hint.
void StatusField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !toolTip().isEmpty()) {
        QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this, rect());
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// The message on one line (its line breaks and tabs as blanks), cut with an
// ellipsis to the room the label draws text in: the contents less the margin
// and, as the label indents framed text, half an 'x' at either end.
void StatusField::fit()
{
    QString line = whole;
    for (QChar &c : line)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    int inset = indent();
    if (inset < 0)
        inset = frameWidth() > 0 ? fontMetrics().horizontalAdvance(u'x') / 2 - margin() : 0;
    const int room = contentsRect().width() - 2 * margin() - 2 * std::max(inset, 0);
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(room, 0));
    QLabel::setText(shown);
    // The hint is rich text, so that a long one wraps; the message in it is
    // escaped and reads as it stands.
    setToolTip(shown == line ? QString() : "<p>" + whole.toHtmlEscaped() + "</p>");
    setAccessibleName(whole);
}

} // namespace shell
