// The handheld instrument's commands: its spectrum transfers and the nuclide identification.
#include "app/shell/commands.h"

#include "app/shell/commandsimpl.h"
#include "app/shell/commandtable.h"
#include "app/shell/qumawin.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/swiwords.h"
#include "platform/ui.h"

#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell {

using namespace cmd;

namespace {

// The handheld device on the actual spectrum's port, "???" for none.
std::string handheldDevice(const QumaWin &win)
{
    const char *name = cards::name(GetCardType(win.state().actualSpectrum, 0), cards::Transfer);
    return name ? name : "???";
}

void transferFailed(QumaWin &win, const std::string &device)
{
    char text[300];
    std::snprintf(text, sizeof text, langText(186).c_str(), device.c_str());
    win.messageDialog(langText(137), text, platform::MB_ICONERROR);
}

// A handheld command on a port without a handheld is refused with the
// reason before anything is asked or sent; true when refused.
bool refuseWithoutHandheld(QumaWin &win, const std::string &device)
{
    if (device != "???")
        return false;
    win.messageDialog(langText(137),
                      base::toCp1252(lang2Filled(
                          254,
                          "Port %s has no handheld: the handheld's commands work on the port of a "
                          "handheld; choose its window first.",
                          {QString::number(win.state().actualSpectrum)})),
                      platform::MB_ICONERROR);
    return true;
}

// A transfer of one spectrum with the handheld device. A port without one is
// refused without asking the core (which answers failure there too).
void handheldTransfer(QumaWin &win, const MenuCommand &row, bool withNumber,
                      int64_t (*transfer)(int port, int spec))
{
    const int port = win.state().actualPort, spec = win.state().actualSpectrum;
    const std::string device = handheldDevice(win);
    log(withNumber ? std::string(row.log) + " " + std::to_string(spec) : row.log);
    if (refuseWithoutHandheld(win, device))
        return;
    if (transfer(port, spec) != 0)
        transferFailed(win, device);
}

} // namespace

void loadVelkrinActClick(QumaWin &win, const MenuCommand &row)
{
    handheldTransfer(win, row, true,
                     [](int port, int spec) { return int64_t{LoadVelkrinActSpec(port, spec)}; });
}

void loadVelkrinTopClick(QumaWin &win, const MenuCommand &row)
{
    handheldTransfer(win, row, true,
                     [](int port, int spec) { return int64_t{LoadVelkrinTopSpec(port, spec)}; });
}

// The top stored spectrum is gone for good once deleted: the operator is
// asked first and told afterwards what was deleted and how many are left.
void removeVelkrinTopClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    const std::string device = handheldDevice(win);
    if (device == "???") {
        log(row.log);
        refuseWithoutHandheld(win, device);
        return;
    }
    const QString name = base::fromCp1252(device);
    const int64_t stored = GetVelkrinNumberOfSpecs(spec, spec);
    const QString question =
        stored > 0 ? lang2Filled(211,
                                 "%s: delete the top stored spectrum in the instrument (the "
                                 "last of %s stored)? It cannot be loaded afterwards.",
                                 {name, QString::number(stored)})
                   : lang2Filled(212,
                                 "%s: delete the top stored spectrum in the instrument? It "
                                 "cannot be loaded afterwards.",
                                 {name});
    if (!askOkCancel(win, base::toCp1252(question)))
        return;
    log(row.log);
    if (RemoveVelkrinTopSpec(spec, spec) != 0) {
        transferFailed(win, device);
        return;
    }
    // What the instrument holds afterwards says what happened (some models
    // take no deletion and answer success).
    const int64_t left = GetVelkrinNumberOfSpecs(spec, spec);
    QString told;
    if (stored > 0 && left >= 0 && left < stored)
        told = lang2Filled(213, "%s: the top stored spectrum (%s of %s) was deleted; %s are left.",
                           {name, QString::number(stored), QString::number(stored),
                            QString::number(left)});
    else if (stored > 0 && left == stored)
        told = lang2Filled(216,
                           "%s: the instrument still holds its %s stored spectra; nothing was "
                           "deleted.",
                           {name, QString::number(stored)});
    else
        told = lang2Filled(214, "%s: the top stored spectrum was deleted.", {name});
    win.messageDialog(win.state().programCaptionName, base::toCp1252(told), platform::MB_ICONINFORMATION);
}

void loadVelkrinAllClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    const std::string device = handheldDevice(win);
    if (device == "???") {
        log(std::string(row.log) + " " + std::to_string(spec));
        refuseWithoutHandheld(win, device);
        return;
    }
    if (!askOkCancel(win, question(lang2Text(7))))
        return;
    log(std::string(row.log) + " " + std::to_string(spec));
    const int result = LoadVelkrinAllSpecs(spec, spec);
    if (result == -1)
        win.messageDialog(langText(137), lang2Text(8) + "!", platform::MB_ICONERROR);
    else if (result == 1)
        transferFailed(win, device);
}

void sendVelkrinClick(QumaWin &win, const MenuCommand &row)
{
    const int port = win.state().actualPort, spec = win.state().actualSpectrum;
    const std::string device = handheldDevice(win);
    if (device == "???") {
        log(std::string(row.log) + " " + std::to_string(spec));
        refuseWithoutHandheld(win, device);
        return;
    }
    if (!askOkCancel(win, question(device + ": " + lang2Text(7))))
        return;
    log(std::string(row.log) + " " + std::to_string(spec));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowStatus(lang2Text(132).c_str());
    QCoreApplication::processEvents();
    const int result = SendVelkrinActualSpectrum(port, spec);
    HideStatus();
    QApplication::restoreOverrideCursor();
    if (result != 0)
        transferFailed(win, device);
}

namespace {

// The nuclide identification compares a spectrum with the reference spectra
// of the handheld's detector: the spectrum of another instrument would name
// a nuclide of those references by chance. True when it may run; otherwise
// the operator is told why.
bool identificationFits(QumaWin &win)
{
    const int spec = win.state().actualSpectrum;
    if (cards::has(GetCardType(spec, 0), cards::TransferredHandheld))
        return true;
    win.messageDialog(langText(137),
                      base::toCp1252(base::fromCp1252(lang2Text(190)).replace("%s", QString::number(spec))),
                      platform::MB_ICONERROR);
    return false;
}

// The spectrum kind that the driver keeps for the counts the spectrum holds
// (a handheld's header sent it with them; 0 for any other counts).
int64_t handheldSpectrumKind(int port, int spec)
{
    int64_t ax = swi::HandheldSpectrumKind, bx = 0, cx = 0, dx = 0, s = spec, p = port, id = 0;
    GenInt(&ax, &bx, &cx, &dx, &s, &p, nullptr, &id, nullptr, 0);
    return cx;
}

// The library's reference spectra put channel k at 1.5k keV (the handheld's
// 1,024 channels on its standard energy range), and the identification sums
// two channels of the spectrum into each of its bins of 3 keV: channels 0 to
// 1023 must lie at 1.5 keV each. A handheld spectrum of kind 1 has halved
// bins: one channel makes a bin, so its channels 0 to 511 must lie at 3 keV
// each. A spectrum on another scale (or one whose scale is not known) would
// be compared bin for bin with the wrong energies and name a nuclide it does
// not hold. True when the spectrum holds counts on the scale the
// identification reads it on; otherwise the operator is told why.
bool identificationScaleFits(QumaWin &win, int port, int spec)
{
    const bool halved = handheldSpectrumKind(port, spec) == 1;
    const int channelsRead = halved ? 512 : 1024;
    const double keVPerChannel = halved ? 3.0 : 1.5;
    // How far the spectrum's axis may lie from the library's: a third of a
    // peak's width at 662 keV, so that every line falls on its reference.
    constexpr double kOffsetKeV = 15, kSlopeShare = 0.02;
    const auto refuse = [&](const QString &text) {
        win.messageDialog(langText(137), base::toCp1252(text), platform::MB_ICONERROR);
        return false;
    };
    const QString number = QString::number(spec);
    if (!holdsCounts(spec))
        return refuse(lang2Filled(197, "Spectrum %s holds no counts to identify.", {number}));
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(spec, &a, &b, &c, &d);
    if (a == 0 && b == 0 && c == 0)
        return refuse(lang2Filled(198,
                                  "Spectrum %s has no energy calibration: the nuclide "
                                  "identification compares channels of 1.5 keV from 0 keV with "
                                  "its library and needs the spectrum's energies.",
                                  {number}));
    const int last = std::min(GetSpectrumLength(0, spec), channelsRead) - 1;
    const double first = ChannelToEnergy(spec, 0), end = ChannelToEnergy(spec, last);
    const double wanted = keVPerChannel * last;
    if (std::fabs(first) <= kOffsetKeV && std::fabs(end - wanted) <= kSlopeShare * wanted)
        return true;
    const QStringList values{number, QString::number(first, 'f', 0), QString::number(end, 'f', 0),
                             QString::number(last)};
    if (halved)
        return refuse(lang2Filled(206,
                                  "Spectrum %s came from the handheld with halved bins and runs "
                                  "from %s to %s keV over channels 0 to %s; the nuclide "
                                  "identification reads its channels as 3 keV each from 0 keV "
                                  "(511 at 1533 keV) and cannot identify it.",
                                  values));
    return refuse(lang2Filled(199,
                              "Spectrum %s runs from %s to %s keV over channels 0 to %s; the "
                              "nuclide identification needs channels of 1.5 keV from 0 keV (1023 "
                              "at 1534.5 keV) and cannot identify it.",
                              values));
}

} // namespace

void calcNuclidesClick(QumaWin &win, const MenuCommand &row)
{
    if (identificationFits(win) &&
        identificationScaleFits(win, win.state().actualPort, win.state().actualSpectrum))
        ArdimexSpectrumCalculation(win.state().actualPort, win.state().actualSpectrum, row.arg, 0);
}

void nuclideSelectionClick(QumaWin &win, const MenuCommand &)
{
    if (identificationFits(win))
        ArdimexNuclideSelection(win.state().actualPort, win.state().actualSpectrum);
}

} // namespace shell
