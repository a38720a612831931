#include "app/shell/formplace.h"

#include <QtWidgets/QWidget>

#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "ui/screenplace.h"

namespace shell {

namespace {

QString orFallback(const unsigned char *buffer, const char *fallback)
{
    const std::string t = base::getShortString(buffer);
    return t.empty() ? QString::fromUtf8(fallback) : base::fromCp1252(t);
}

} // namespace

QString langText(int index, const char *fallback)
{
    unsigned char buffer[256] = {0};
    SetLangString(buffer, static_cast<uint8_t>(index));
    return orFallback(buffer, fallback);
}

QString lang2Text(int index, const char *fallback)
{
    unsigned char buffer[256] = {0};
    SetLang2String(buffer, static_cast<uint8_t>(index));
    return orFallback(buffer, fallback);
}

QString noAmpersand(QString text) { return text.remove('&'); }

void restorePlace(QWidget *widget, const std::string &name, int fallback)
{
    const Settings settings(platform::installationSection());
    const int x = static_cast<int>(settings.readInteger(name + "X", fallback));
    const int y = static_cast<int>(settings.readInteger(name + "Y", fallback));
    ui::moveOnScreen(widget, {x, y});
}

void storePlace(const QWidget *widget, const std::string &name)
{
    Settings settings(platform::installationSection());
    settings.writeInteger(name + "X", widget->x());
    settings.writeInteger(name + "Y", widget->y());
}

void logEvent(const std::string &subject, const std::string &event)
{
    unsigned char s[256], e[256];
    base::putShortString(s, subject);
    base::putShortString(e, event);
    WriteLogFile(s, e);
}

} // namespace shell
