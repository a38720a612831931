#include "app/shell/dialogcommands.h"

#include <QtCore/QPointer>

#include "app/shell/formplace.h"
#include "app/shell/preferences.h"
#include "app/shell/qumawin.h"
#include "app/shell/specsettings.h"
#include "app/shell/speclength.h"
#include "app/shell/subspectrum.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"

namespace shell {

namespace {

// The single instances of the dialogs that exist at most once.
QPointer<SpecSettingsDialog> g_settings;
QPointer<SubSpectrumDialog> g_subSpectrum;
QPointer<PreferencesForm> g_preferences;

void log(const std::string &event)
{
    logEvent("winQUMA32", event);
}

} // namespace

std::function<void()> dialogCommand(QumaWin *win, const std::string &keyword)
{
    if (keyword == "LENGTH")
        return [win] {
            log("SPECTRUMLENGTH " + std::to_string(win->state().actualSpectrum));
            auto *d = new SpecLengthDialog(win);
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->open();
        };
    if (keyword == "DEFINITIONS")
        return [win] {
            if (g_settings)
                return;
            log("DEFINES");
            g_settings = new SpecSettingsDialog(win);
            g_settings->setAttribute(Qt::WA_DeleteOnClose);
            g_settings->open();
        };
    if (keyword == "SELECTSUBSPECTRUM")
        return [win] {
            if (g_subSpectrum)
                return;
            if (GetNumberOfSubSpectra(0, win->state().actualSpectrum) < 2) {
                win->messageDialog(base::toCp1252(langText(137, "Error")),
                                   base::toCp1252(lang2Text(46, "No subspectrum defined")), 16);
                return;
            }
            g_subSpectrum = new SubSpectrumDialog(win);
            g_subSpectrum->setAttribute(Qt::WA_DeleteOnClose);
            g_subSpectrum->show();
        };
    if (keyword == "PREFERENCES")
        return [win] {
            if (g_preferences)
                return;
            g_preferences = new PreferencesForm(win);
            g_preferences->setAttribute(Qt::WA_DeleteOnClose);
            g_preferences->open();
        };
    return {};
}

} // namespace shell
