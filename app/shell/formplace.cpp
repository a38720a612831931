#include "app/shell/formplace.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <limits>
#include <memory>

#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "ui/languagetexts.h"
#include "ui/messagebox.h"
#include "ui/screenplace.h"

namespace shell {

namespace {

QString orFallback(const unsigned char *buffer, const char *fallback)
{
    return buffer[0] == 0 ? QString::fromUtf8(fallback) : ui::moduleShortString(buffer);
}

// The text with its "%s" filled in order by the values.
QString filled(QString text, const QStringList &values)
{
    qsizetype from = 0;
    for (const QString &v : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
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

QString lang3Text(int index, const char *fallback)
{
    unsigned char buffer[256] = {0};
    if (index >= 0 && index <= 0xFFFF)
        SetLang3String(buffer, static_cast<uint16_t>(index));
    return orFallback(buffer, fallback);
}

QString lang2Filled(int index, const char *fallback, const QStringList &values)
{
    return filled(lang2Text(index, fallback), values);
}

QString lang3Filled(int index, const char *fallback, const QStringList &values)
{
    return filled(lang3Text(index, fallback), values);
}

QString question(const QString &text) { return lang3Filled(41, "%s?", {text}); }

QString noAmpersand(QString text) { return text.remove('&'); }

void restorePlace(QWidget *widget, const std::string &name, int fallback)
{
    const Settings settings(platform::installationSection());
    const int x = static_cast<int>(settings.readInteger(name + "X", fallback));
    const int y = static_cast<int>(settings.readInteger(name + "Y", fallback));
    ui::moveOnScreen(widget, {x, y});
}

void restoreWholePlace(QWidget *widget, const std::string &name, int fallback)
{
    const Settings settings(platform::installationSection());
    const int x = static_cast<int>(settings.readInteger(name + "X", fallback));
    const int y = static_cast<int>(settings.readInteger(name + "Y", fallback));
    ui::moveOnScreen(widget, {x, y}, ui::Keep::WholeFrame);
}

void restoreWholePlaceOver(QWidget *widget, const std::string &name, const QWidget *over)
{
    constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    const Settings settings(platform::installationSection());
    const int64_t x = settings.readInteger(name + "X", kNone);
    const int64_t y = settings.readInteger(name + "Y", kNone);
    QPoint wanted(0, 0);
    if (x != kNone && y != kNone) {
        wanted = {static_cast<int>(x), static_cast<int>(y)};
    } else if (over) {
        QRect frame(QPoint(0, 0), widget->size().expandedTo(widget->sizeHint()));
        frame.moveCenter(over->window()->frameGeometry().center());
        wanted = frame.topLeft();
    }
    ui::moveOnScreen(widget, wanted, ui::Keep::WholeFrame);
}

void widenForTitle(QWidget *dialog)
{
    dialog->setMinimumWidth(std::max(dialog->sizeHint().width(),
                                     ui::captionWidth(dialog->windowTitle(), dialog->font())));
}

void storePlace(const QWidget *widget, const std::string &name)
{
    Settings settings(platform::installationSection());
    settings.writeInteger(name + "X", widget->x());
    settings.writeInteger(name + "Y", widget->y());
}

std::string spectrumFolder(int spec)
{
    char buffer[256] = {0};
    GetSpectrumPath(spec, buffer);
    std::string folder = buffer;
    if (folder.empty())
        folder = base::systemName(base::programDir()) + "SPECTRUM";
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

void logEvent(const std::string &subject, const std::string &event)
{
    // The log's record holds 255 characters: a longer event keeps its start
    // and its end, where a file name ends and a line number stands.
    unsigned char s[256], e[256];
    base::putShortString(s, subject);
    base::putShortString(e, base::keepingBothEnds(event));
    WriteLogFile(s, e);
}

QString menuCaption(const std::string &key)
{
    unsigned char in[256], out[256];
    base::putShortString(in, key);
    SetMenuString(out, in);
    if (base::getShortString(out) != key || key.size() < 2 || key.compare(key.size() - 2, 2, "_S"))
        return ui::moduleShortString(out);
    // A menu key the chosen language has no caption for (a module of an
    // older installation) shows the English caption rather than the key.
    static const std::unique_ptr<platform::Module> english =
        platform::Module::load(ui::kDefaultLanguageModule);
    using MenuStringFn = void (*)(unsigned char *, const unsigned char *);
    if (const auto fn = english ? english->function<MenuStringFn>("SetMenuString") : nullptr)
        fn(out, in);
    return ui::moduleShortString(out);
}

bool holdsCounts(int spec)
{
    const int length = GetSpectrumLength(0, spec);
    const int subs = std::max(GetNumberOfSubSpectra(0, spec), 1);
    for (int sub = 0; sub < subs; ++sub)
        for (int c = 0; c < length; ++c)
            if ((subs == 1 ? GetChannel(0, spec, c) : GetSubSpectraChannel(0, spec, c, sub)) != 0)
                return true;
    return false;
}

bool holdsCountsOrRois(int spec)
{
    if (holdsCounts(spec))
        return true;
    for (int roi = 1; roi <= GetMaxROI(); ++roi) {
        int32_t left = 0, right = 0, colour = 0;
        if (GetRoiInfo(spec, roi, &left, &right, &colour) || left != 0 || right != 0)
            return true;
    }
    return false;
}

} // namespace shell
