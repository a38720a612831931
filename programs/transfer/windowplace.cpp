#include "programs/transfer/windowplace.h"

#include "programs/transfer/settings.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace transfer {

void restorePlace(QWidget *window, const std::string &form, const QWidget *over)
{
    const QSize size = window->frameSize().isValid() ? window->frameSize() : window->size();
    if (const std::optional<QPoint> place = settings::windowPlace(form)) {
        const QRect wanted(*place, size);
        for (const QScreen *screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(wanted)) {
                window->move(*place);
                return;
            }
        }
    }
    const QScreen *screen =
        over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area =
        over && over->isVisible() ? over->frameGeometry() : screen->availableGeometry();
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    window->move(r.topLeft());
}

void keepPlace(const QWidget *window, const std::string &form)
{
    settings::writeWindowPlace(form, window->pos());
}

} // namespace transfer
