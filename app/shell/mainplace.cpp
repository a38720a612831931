#include "app/shell/mainplace.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

#include "platform/registry.h"
#include "ui/screenplace.h"

namespace shell {

namespace {

std::string placementKey(const std::string &section)
{
    return "Software\\ostrova\\winquma32\\" + section;
}

} // namespace

void storeMainPlacement(const QWidget &window, const std::string &section)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = placementKey(section);
    // The normal geometry: a maximised window comes back maximised and
    // keeps the size it returns to.
    const QRect r = window.isMaximized() ? window.normalGeometry() : window.geometry();
    if (!r.isValid())
        return;
    registry.writeDword(key, "Left", static_cast<uint32_t>(r.x()));
    registry.writeDword(key, "Top", static_cast<uint32_t>(r.y()));
    registry.writeDword(key, "Width", static_cast<uint32_t>(r.width()));
    registry.writeDword(key, "Height", static_cast<uint32_t>(r.height()));
    registry.writeDword(key, "Maximized", window.isMaximized() ? 1 : 0);
}

void restoreMainPlacement(QWidget &window, const std::string &section)
{
    const platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = placementKey(section);
    const auto left = registry.readDword(key, "Left"), top = registry.readDword(key, "Top");
    const auto width = registry.readDword(key, "Width"), height = registry.readDword(key, "Height");
    if (!left || !top || !width || !height)
        return;
    const int w = static_cast<int32_t>(*width), h = static_cast<int32_t>(*height);
    if (w <= 0 || h <= 0)
        return;
    QSize size(w, h);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    window.resize(size.expandedTo(window.minimumSizeHint()).boundedTo(window.maximumSize()));
    ui::moveOnScreen(&window, QPoint(static_cast<int32_t>(*left), static_cast<int32_t>(*top)));
    if (registry.readDword(key, "Maximized").value_or(0) == 1)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

} // namespace shell
