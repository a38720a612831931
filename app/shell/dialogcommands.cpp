#include "app/shell/dialogcommands.h"
#include "app/shell/commandtable.h"

#include <QtCore/QPointer>

#include "app/analysis/compform.h"
#include "app/analysis/energycal.h"
#include "app/shell/analysiscommands.h"
#include "app/shell/configmap.h"
#include "app/shell/formplace.h"
#include "app/shell/ftploader.h"
#include "app/shell/orbaltdialog.h"
#include "app/shell/preferences.h"
#include "app/shell/qumawin.h"
#include "app/shell/speclength.h"
#include "app/shell/specsettings.h"
#include "app/shell/subspectrum.h"
#include "app/shell/tcpdialog.h"
#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "platform/ui.h"
#include "ui/windowfocus.h"

namespace shell {

namespace {

// The single instances of the dialogs that exist at most once.
QPointer<SpecSettingsDialog> g_settings;
QPointer<SubSpectrumDialog> g_subSpectrum;
QPointer<PreferencesForm> g_preferences;
QPointer<TcpDialog> g_tcp;
QPointer<OrbaltLoginDialog> g_orbalt;
QPointer<FtpLoadDialog> g_ftp;

// The device name of a card-type letter in the refusal of a network dialog.
const char *deviceName(char letter)
{
    const char *name = cards::name(letter, cards::NetworkRefusal);
    return name ? name : "";
}

// Whether a port may take a network instrument: a network port (one without
// an instrument of its own), no device on the next free port, or connected
// already.
bool takesNetworkInstrument(int port, bool connected)
{
    const char letter = GetCardType(port, 0);
    return cards::has(letter, cards::NoInstrument) ||
           (cards::has(letter, cards::Unasked) && port <= GetNumberOfLocalPorts() + 1) || connected;
}

// The ports that take a network instrument, runs of neighbours written as
// ranges ("7, 12-64").
std::string portsTakingNetworkInstruments()
{
    std::string list;
    for (int p = 1; p <= limits::kPorts; ++p) {
        if (!takesNetworkInstrument(p, GetTCPConnected(p, nullptr)))
            continue;
        int last = p;
        while (last < limits::kPorts &&
               takesNetworkInstrument(last + 1, GetTCPConnected(last + 1, nullptr)))
            ++last;
        if (!list.empty())
            list += ", ";
        list += std::to_string(p);
        if (last > p)
            list += "-" + std::to_string(last);
        p = last;
    }
    return list;
}

// Whether the actual spectrum's port may take a network instrument. Refused
// ports are told to the operator with the ports that would take one.
bool networkPortQualifies(QumaWin &win, bool &connected, std::string &orbaltChannel)
{
    const int spectrum = win.state().actualSpectrum;
    uint8_t kind = 0;
    connected = GetTCPConnected(spectrum, &kind);
    const char letter = GetCardType(spectrum, 0);
    unsigned char first[256] = {0}, second[256] = {0}, third[256] = {0};
    GetPortTCPOrbaltInfo(spectrum, first, 255, second, 255, third, 255);
    orbaltChannel = base::getShortString(second);
    if (takesNetworkInstrument(spectrum, connected))
        return true;
    // The port and its device, then what is wrong with it and which ports
    // would do.
    const std::string ports = portsTakingNetworkInstruments();
    const bool onePort = !ports.empty() && ports.find_first_of(",-") == std::string::npos;
    std::string why = base::toCp1252(lang2Text(onePort ? 250 : 210));
    if (const auto at = why.find("%s"); at != std::string::npos)
        why.replace(at, 2, ports.empty() ? "-" : ports);
    win.messageDialog(base::toCp1252(langText(137, "Error")),
                      base::toCp1252(langText(48, "Port")) + std::to_string(spectrum) + ": " +
                          deviceName(letter) + "\n" + why,
                      16);
    return false;
}

void log(const std::string &event) { logEvent("winQUMA32", event); }

// The X-axis rescale writes the four spectra after its own.
constexpr int kLastRescaledSpectrum = limits::kSpectra - 4;

} // namespace

void spectrumLengthClick(QumaWin &win, const MenuCommand &row)
{
    log(std::string(row.log) + " " + std::to_string(win.state().actualSpectrum));
    auto *d = new SpecLengthDialog(&win);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
}

void definesClick(QumaWin &win, const MenuCommand &row)
{
    if (g_settings)
        return;
    log(row.log);
    g_settings = new SpecSettingsDialog(&win);
    g_settings->setAttribute(Qt::WA_DeleteOnClose);
    g_settings->open();
}

void setSubSpectrumClick(QumaWin &win, const MenuCommand &)
{
    if (g_subSpectrum)
        return;
    if (GetNumberOfSubSpectra(0, win.state().actualSpectrum) < 2) {
        win.messageDialog(base::toCp1252(langText(137, "Error")),
                          base::toCp1252(lang2Text(46, "No subspectrum defined")), 16);
        return;
    }
    g_subSpectrum = new SubSpectrumDialog(&win);
    g_subSpectrum->setAttribute(Qt::WA_DeleteOnClose);
    ui::showActive(g_subSpectrum);
}

void preferencesClick(QumaWin &win, const MenuCommand &)
{
    if (g_preferences)
        return;
    g_preferences = new PreferencesForm(&win);
    g_preferences->setAttribute(Qt::WA_DeleteOnClose);
    g_preferences->open();
    ui::showActive(g_preferences);
}

void energyCalibrationClick(QumaWin &win, const MenuCommand &)
{
    analysis::EnergyCalibrationClick(&win, win.state().actualWindow);
}

void addSpecClick(QumaWin &win, const MenuCommand &row)
{
    analysis::CompSpecClick(&win, analysis::TCompForm::Add, row.log);
}

void subSpecClick(QumaWin &win, const MenuCommand &row)
{
    analysis::CompSpecClick(&win, analysis::TCompForm::Subtract, row.log);
}

void mulSpecClick(QumaWin &win, const MenuCommand &row)
{
    analysis::CompSpecClick(&win, analysis::TCompForm::Multiply, row.log);
}

void divSpecClick(QumaWin &win, const MenuCommand &row)
{
    analysis::CompSpecClick(&win, analysis::TCompForm::Divide, row.log);
}

void rescaleSpecClick(QumaWin &win, const MenuCommand &row)
{
    analysis::CompSpecClick(&win, analysis::TCompForm::Rescale, row.log);
}

// The scan replaces the spectrum by its stretched copy and the four spectra
// after it by its derivatives: a spectrum without four after it is refused,
// and so is any of the five while it acquires; counts in them are replaced
// only after a question; the status line says where the results went.
void rescaleSpecXAxisClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    if (spec > kLastRescaledSpectrum) {
        win.messageDialog(base::toCp1252(langText(137, "Error")),
                          base::toCp1252(lang2Filled(193,
                                                     "The X-axis rescale writes its results into "
                                                     "the four spectra after spectrum %s: choose a "
                                                     "spectrum up to 60.",
                                                     {QString::number(spec)})),
                          platform::MB_ICONERROR);
        return;
    }
    std::vector<int> written;
    for (int s = spec; s <= spec + 4; ++s)
        written.push_back(s);
    if (refuseAcquiring(win, written) || !askBeforeReplacing(win, written))
        return;
    RescaleSpectrum(spec, 1.0);
    log(row.log);
    win.showStatusMessage(
        [spec] {
            return lang2Filled(194,
                               "Spectrum %s: X-axis rescaled (channel i from old channel 0.002 "
                               "i^2); derivatives in spectra %s.",
                               {QString::number(spec), QString("%1-%2").arg(spec + 1).arg(spec + 4)});
        },
        kResultMessageSeconds);
}

void showConfigClick(QumaWin &win, const MenuCommand &) { openConfigMap(&win); }

void loadViaFtpClick(QumaWin &win, const MenuCommand &row)
{
    if (g_ftp)
        return;
    log(row.log);
    g_ftp = new FtpLoadDialog(win.state().actualSpectrum, &win);
    g_ftp->setAttribute(Qt::WA_DeleteOnClose);
    g_ftp->open();
    ui::showActive(g_ftp);
}

bool networkLibraryLoaded(const QumaWin &win) { return win.networkLibraryLoaded(); }

bool orbaltLibraryLoaded(const QumaWin &win) { return win.orbaltLibraryLoaded(); }

void selectTcpSpectrumClick(QumaWin &win, const MenuCommand &row)
{
    if (!win.networkLibraryLoaded())
        return;
    bool connected = false;
    std::string orbaltChannel;
    if (!networkPortQualifies(win, connected, orbaltChannel))
        return;
    if ((connected && !orbaltChannel.empty()) || g_tcp)
        return;
    log(row.log);
    g_tcp =
        new TcpDialog(win.state().configDirectory, GetActualWindow(), win.networkAdcLoaded(), &win);
    g_tcp->setAttribute(Qt::WA_DeleteOnClose);
    ui::showActive(g_tcp);
}

void selectTcpOrbaltSpectrumClick(QumaWin &win, const MenuCommand &)
{
    if (!win.orbaltLibraryLoaded())
        return;
    bool connected = false;
    std::string orbaltChannel;
    if (!networkPortQualifies(win, connected, orbaltChannel))
        return;
    if ((connected && orbaltChannel.empty()) || g_orbalt)
        return;
    g_orbalt = new OrbaltLoginDialog(GetActualWindow(), win.orbaltLists(), &win);
    g_orbalt->setAttribute(Qt::WA_DeleteOnClose);
    g_orbalt->setRegisterMode(!connected);
    g_orbalt->open();
    ui::showActive(g_orbalt);
}

} // namespace shell
