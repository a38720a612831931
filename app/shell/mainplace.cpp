#include "app/shell/mainplace.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <optional>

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
    // The place is the frame's top-left corner, where the restore moves the
    // window to; the contents lie the frame's title bar and border further
    // in (storing theirs moved the window down by a title bar on every start).
    const QPoint frameOffset = window.geometry().topLeft() - window.frameGeometry().topLeft();
    const QPoint place = r.topLeft() - frameOffset;
    registry.writeDword(key, "Left", static_cast<uint32_t>(place.x()));
    registry.writeDword(key, "Top", static_cast<uint32_t>(place.y()));
    registry.writeDword(key, "Width", static_cast<uint32_t>(r.width()));
    registry.writeDword(key, "Height", static_cast<uint32_t>(r.height()));
    registry.writeDword(key, "Maximized", window.isMaximized() ? 1 : 0);
}

namespace {

// The kept size, within the screen; nothing when none was kept.
std::optional<QSize> keptSize(const platform::Registry &registry, const std::string &key)
{
    const auto width = registry.readDword(key, "Width"), height = registry.readDword(key, "Height");
    if (!width || !height)
        return std::nullopt;
    const int w = static_cast<int32_t>(*width), h = static_cast<int32_t>(*height);
    if (w <= 0 || h <= 0)
        return std::nullopt;
    QSize size(w, h);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    return size;
}

} // namespace

void restoreMainPlacement(QWidget &window, const std::string &section)
{
    const platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = placementKey(section);
    const auto left = registry.readDword(key, "Left"), top = registry.readDword(key, "Top");
    const std::optional<QSize> size = keptSize(registry, key);
    if (!left || !top || !size)
        return;
    // The window's own limits apply (resize keeps to them).
    window.resize(size->boundedTo(window.maximumSize()));
    ui::moveOnScreen(&window, QPoint(static_cast<int32_t>(*left), static_cast<int32_t>(*top)));
    if (registry.readDword(key, "Maximized").value_or(0) == 1)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void restoreMainSize(QWidget &window, const std::string &section)
{
    const platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = placementKey(section);
    const std::optional<QSize> size = keptSize(registry, key);
    if (!size || window.isMaximized())
        return;
    // The layout's minimum follows the bars' rows only once it is laid out.
    if (QLayout *layout = window.layout())
        layout->activate();
    window.resize(size->boundedTo(window.maximumSize()));
}

} // namespace shell
