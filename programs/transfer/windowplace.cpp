#include "programs/transfer/windowplace.h"

#include "programs/transfer/settings.h"

#include "ui/screenplace.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace transfer {

void restorePlace(QWidget *window, const std::string &form, const QWidget *over)
{
    if (const std::optional<QPoint> place = settings::windowPlace(form)) {
        ui::moveOnScreen(window, *place);
        return;
    }
    const QSize size = window->frameSize().isValid() ? window->frameSize() : window->size();
    const QScreen *screen =
        over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area =
        over && over->isVisible() ? over->frameGeometry() : screen->availableGeometry();
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    ui::moveOnScreen(window, r.topLeft());
}

void keepPlace(const QWidget *window, const std::string &form)
{
    settings::writeWindowPlace(form, window->pos());
}

} // namespace transfer
