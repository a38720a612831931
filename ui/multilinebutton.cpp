// The multi-line push button with hot tracking.
#include "ui/multilinebutton.h"

#include "ui/wincolor.h"

#include <QEvent>
#include <QPalette>
#include <QToolTip>

namespace ui {

MultiLineButton::MultiLineButton(QWidget *parent)
    : QPushButton(parent), hint(winColor(wincolor::clInfoBk))
{
    connect(this, &QPushButton::clicked, this, &MultiLineButton::onClicked);
}

MultiLineButton::~MultiLineButton()
{
    // Destroyed under the mouse: the tool tips get their colour back.
    restoreHot();
}

QString MultiLineButton::caption() const
{
    QString t = text();
    t.replace(QLatin1Char('\n'), QLatin1Char('|'));
    return t;
}

void MultiLineButton::setCaption(const QString &value)
{
    if (value == caption())
        return;
    QString t = value;
    t.replace(QLatin1Char('|'), QLatin1Char('\n'));
    setText(t);
}

QString MultiLineButton::captionLine(int n) const
{
    if (n < 1 || n > 4)
        return QString();
    return lines[n - 1].isEmpty() ? objectName() : lines[n - 1];
}

void MultiLineButton::setCaptionLine(int n, const QString &value)
{
    if (n < 1 || n > 4)
        return;
    const QString v = value.isEmpty() ? objectName() : value;
    lines[n - 1] = v;
}

void MultiLineButton::enterEvent(QEnterEvent *event)
{
    mouseEnter();
    QPushButton::enterEvent(event);
}

void MultiLineButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    mouseLeave();
}

void MultiLineButton::mouseEnter()
{
    if (over)
        return;
    over = true;
    QPalette tips = QToolTip::palette();
    savedHint = tips.color(QPalette::ToolTipBase);
    tips.setColor(QPalette::ToolTipBase, hint);
    QToolTip::setPalette(tips);
    if (!hotIcon.isNull()) {
        savedIcon = icon();
        iconSaved = true;
        setIcon(hotIcon);
    }
    if (hot) {
        savedFont = font();
        fontSaved = true;
        setFont(hotFont);
    }
    emit mouseEntered();
}

void MultiLineButton::mouseLeave()
{
    if (!over)
        return;
    restoreHot();
    emit mouseLeft();
}

void MultiLineButton::restoreHot()
{
    if (!over)
        return;
    over = false;
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, savedHint);
    QToolTip::setPalette(tips);
    if (iconSaved) {
        setIcon(savedIcon);
        iconSaved = false;
    }
    if (fontSaved) {
        setFont(savedFont);
        fontSaved = false;
    }
}

void MultiLineButton::onClicked()
{
    if (!menu)
        return;
    menu->popup(mapToGlobal(QPoint(0, height())));
    // The menu takes the mouse: the button counts as left.
    mouseLeave();
}

void MultiLineButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange)
        emit parentColorChanged();
}

} // namespace ui
