#include "app/shell/analysiscommands.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include "app/display/fitlibrary.h"
#include "app/shell/commandtable.h"
#include "app/shell/formplace.h"
#include "app/shell/qumawin.h"
#include "app/shell/selectvalue.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "include/QUMADECONV32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/module.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "ui/windowfocus.h"

namespace shell {

namespace {

void log(const std::string &event) { logEvent("winQUMA32", event); }

std::string formatted(const char *format, auto... values)
{
    char text[256];
    base::cSnprintf(text, sizeof text, format, values...);
    return text;
}

char upperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void errorBox(QumaWin &win, const QString &text)
{
    win.messageDialog(base::toCp1252(langText(137, "Error")), base::toCp1252(text), 16);
}

// The value dialog, modal: the chosen value, or nothing when it was closed
// without OK.
std::optional<int> chooseValue(QumaWin &win, const std::vector<std::string> &entries, int value,
                               const QString &title, bool acquisitionMode)
{
    const ui::FocusReturn asked;
    SelectValueDialog dialog([&win] { return win.state().actualPort; }, &win);
    dialog.setParameter(entries, value, title, acquisitionMode);
    // The stabilised mode starts its stabiliser below the top of the fine
    // gain, where it can correct both ways: the peaks move, and the operator
    // hears the gain the port now runs with.
    dialog.fineGainSet = [&win](int port, int word) {
        const QString gain = QString::number(word / 32768.0, 'f', 4);
        const auto text = [port, gain] {
            return lang3Filled(21,
                               "Port %s: STABIL starts its stabiliser at fine gain %s; the "
                               "peaks move with the gain.",
                               {QString::number(port), gain});
        };
        log(base::toCp1252(text()));
        win.showStatusMessage(text, 0);
    };
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.value();
}

} // namespace

std::vector<std::string> messageTimeList()
{
    std::vector<std::string> list = {base::toCp1252(langText(202, "Enter")) + "|0"};
    for (int s = 1; s <= 5; ++s)
        list.push_back(std::to_string(s) + " s|" + std::to_string(s));
    return list;
}

std::vector<std::string> sensitivityList()
{
    return {"0.5|5", "1.0|10", "1.5|15", "2.0|20", "2.5|25", "3.0|30"};
}

std::vector<std::string> spectrumNumberList()
{
    std::vector<std::string> list;
    for (int n = 1; n <= limits::kSpectra; ++n)
        list.push_back(std::to_string(n) + "|" + std::to_string(n));
    return list;
}

AcquisitionModes acquisitionModes(char cardLetter, char flavor)
{
    struct Card {
        char letter;
        const char *device;
        std::vector<std::string> modes;
    };
    static const Card cards[] = {
        {'A', "QUMA", {"STABIL|13", "MCS ADD|2", "MCS STO|3", "MULPHA1|26", "MULPHA2|5", "DUAL|6",
                       "DOSIS|10"}},
        {'E', "Jostrel", {"RAWDATA|24", "WINDOW|25"}},
        {'F', "Trovenik", {}},
        {'I', "ISA", {"STABIL|13"}},
        {'L', "Marnoq", {"MCS STO|3", "MULPHA1|26"}},
        {'N', "Velkrin", {"STABIL|13"}},
        {'P', "Zemx", {"STABIL|13", "MCS ADD|2", "MCS STO|3", "LIST|4", "MULPHA1|26", "MULPHA2|5",
                       "DUAL|6", "RAWDATA|24", "WINDOW|25"}},
        {'T', "Vospa", {"STABIL|13"}},
        {'V', "Trovenik MK2", {"MULPHA1|26"}},
        {'X', "Pantrix", {"MULPHA1|26"}},
        {'Y', "Sandrel", {"MULPHA1|26"}},
        {'Z', "Jostrel-2", {"RAWDATA|24", "WINDOW|25"}},
    };
    AcquisitionModes out;
    out.entries = {"PHA|1"};
    for (const Card &c : cards)
        if (c.letter == cardLetter) {
            out.entries.insert(out.entries.end(), c.modes.begin(), c.modes.end());
            out.device = c.device;
            if (c.letter == 'P' && upperLetter(flavor) == 'P')
                out.device = "Zemx-pro";
        }
    return out;
}

int simpleSearchSensitivity(double sensitivity)
{
    return static_cast<int>(std::nearbyint(sensitivity * 3));
}

// --- The deconvolution library ----------------------------------------------

DeconvLibrary::DeconvLibrary(std::string libraryName) : name(std::move(libraryName)) {}

DeconvLibrary::~DeconvLibrary() = default;

std::intptr_t DeconvLibrary::toggle()
{
    std::unique_lock lock(mutex); // waits for the calls that run
    if (module)
        module.reset();
    else
        module = platform::Module::load(name);
    return module ? reinterpret_cast<std::intptr_t>(module.get()) : 0;
}

std::intptr_t DeconvLibrary::handle() const
{
    std::shared_lock lock(mutex);
    return module ? reinterpret_cast<std::intptr_t>(module.get()) : 0;
}

DeconvLibrary &deconvLibrary()
{
    static DeconvLibrary library;
    return library;
}

// --- Handlers -----------------------------------------------------------------

void smoothSpecClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    log(formatted("%s %d", row.log, spec));
    SmoothSpectrum(spec);
}

namespace {

// The channel triples that the non-linearity histogram counts: from channel
// 100 to Length - 10, three neighbours of 1000 counts or more whose relative
// second difference falls inside the spectrum.
int nonLinearityTriples(int spec)
{
    const int length = GetSpectrumLength(0, spec);
    int triples = 0;
    for (int i = 100; i <= length - 10; ++i) {
        const double a = GetChannel(0, spec, i - 1), b = GetChannel(0, spec, i),
                     d = GetChannel(0, spec, i + 1);
        if (a < 1000 || b < 1000 || d < 1000)
            continue;
        double e = a - 2 * b + d;
        if (const double sum = a + b + d; sum != 0)
            e = std::fabs(333.33333 * e / sum);
        triples += e < length;
    }
    return triples;
}

// Spectrum numbers as the operator reads them: "2-5" for a run of
// consecutive numbers, else "2, 7".
QString spectraText(const std::vector<int> &spectra)
{
    bool run = !spectra.empty();
    for (size_t i = 1; i < spectra.size(); ++i)
        run = run && spectra[i] == spectra[i - 1] + 1;
    if (run && spectra.size() > 2)
        return QString("%1-%2").arg(spectra.front()).arg(spectra.back());
    QStringList out;
    for (int s : spectra)
        out << QString::number(s);
    return out.join(", ");
}

} // namespace

bool refuseAcquiring(QumaWin &win, const std::vector<int> &spectra)
{
    for (int spec : spectra)
        if (AcquisitionStatus(0, spec) == 1) {
            // A command with results in several spectra names them: the
            // spectrum acquiring may be another than the one chosen.
            if (spectra.size() > 1)
                errorBox(win, lang2Filled(222,
                                          "The results go into spectra %s, and spectrum %s is "
                                          "acquiring: stop the acquisition first.",
                                          {spectraText(spectra), QString::number(spec)}));
            else
                errorBox(win,
                         lang2Filled(191, "Spectrum %s is acquiring: stop the acquisition first.",
                                     {QString::number(spec)}));
            return true;
        }
    return false;
}

bool askBeforeReplacing(QumaWin &win, const std::vector<int> &spectra)
{
    QStringList held;
    for (int spec : spectra)
        if (holdsCounts(spec))
            held << QString::number(spec);
    if (held.isEmpty())
        return true;
    const QString text =
        held.size() == 1
            ? lang2Filled(252, "The counts of spectrum %s will be replaced. Go on?", held)
            : lang2Filled(192, "The counts of spectra %s will be replaced. Go on?",
                          {held.join(", ")});
    return win.messageDialog(base::toCp1252(lang2Text(9, "Warning")), base::toCp1252(text),
                             platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK;
}

// The histogram replaces the spectrum: not while it acquires (the next
// counts would mix into it), not when no channel triple qualifies (the
// spectrum would only be erased), and over counts only after a question.
void calcNonLinearityClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    if (refuseAcquiring(win, {spec}))
        return;
    const int triples = nonLinearityTriples(spec);
    if (triples == 0) {
        errorBox(win, lang2Filled(195,
                                  "Spectrum %s: the non-linearity needs three neighbouring channels "
                                  "of 1000 counts or more from channel 100 on; the spectrum was "
                                  "not changed.",
                                  {QString::number(spec)}));
        return;
    }
    if (!askBeforeReplacing(win, {spec}))
        return;
    log(row.log);
    CalcNonLinearity(spec);
    win.showStatusMessage(
        [spec, triples] {
            return lang2Filled(196,
                               "Spectrum %s now holds the histogram of its non-linearity (%s "
                               "channel triples).",
                               {QString::number(spec), QString::number(triples)});
        },
        kResultMessageSeconds);
}

// A search that marked no peak says so: the spectrum shows no marker then.
void tellNoPeakFound(QumaWin &win)
{
    win.showStatusMessage([] { return langText(164, "No peaks found!"); }, kResultMessageSeconds);
}

// The simple search replaces the spectrum's ROIs by one per peak it finds.
void simplePeakSearchClick(QumaWin &win, const MenuCommand &)
{
    const int spec = win.state().actualSpectrum;
    SimplePeakSearch(spec, simpleSearchSensitivity(win.state().peakSearchSensitivity));
    for (int roi = 1; roi <= GetMaxROI(); ++roi) {
        int32_t left = 0, right = 0, colour = 0;
        if (GetRoiInfo(spec, roi, &left, &right, &colour))
            return;
    }
    tellNoPeakFound(win);
}

// A ROI table too short for every peak found holds the most significant
// ones; the status bar says how many were left out, or that the search found
// no peak at all.
void peakSearchClick(QumaWin &win, const MenuCommand &)
{
    const int spec = win.state().actualSpectrum;
    const int marked = display::fitLibrary().peakSearch(spec, win.state().peakSearchSensitivity);
    const int leftOut = display::fitLibrary().peaksLeftOut();
    if (marked == 0 && leftOut == 0 && display::fitLibrary().available())
        tellNoPeakFound(win);
    else if (leftOut > 0)
        win.showStatusMessage(
            [spec, marked, leftOut] {
                return lang2Filled(238,
                                   "Spectrum %s: the ROI table holds the %s most significant "
                                   "peaks; %s peaks were left out.",
                                   {QString::number(spec), QString::number(marked),
                                    QString::number(leftOut)});
            },
            kResultMessageSeconds);
}

void clearPeaksClick(QumaWin &win, const MenuCommand &)
{
    ClearPeakMarkers(win.state().actualSpectrum);
}

void checkPeakClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    log(formatted("%s %d", row.log, spec));
    double ch[4] = {}, en[4] = {};
    GetCalibPoints(spec, &ch[0], &ch[1], &ch[2], &ch[3], &en[0], &en[1], &en[2], &en[3]);
    int result = 7;
    double gain = 0, offset = 0;
    if (en[0] != 0 || en[1] != 0 || en[2] != 0)
        result = ChkPeak(spec, en[0], en[1], &gain, &offset);
    if (result == 0) {
        const int32_t before = GetFineGain(spec, 0);
        const auto fine = static_cast<int32_t>(std::nearbyint(gain * 32768));
        SetFineGain(spec, 0, fine);
        SetOffset(spec, 0, static_cast<int32_t>(std::nearbyint(offset * gain)));
        ClearSpectrum(0, spec);
        // A gain that stays as it was (a peak at its channel at the top of
        // the range, 2.0000) is said, so that the check is seen to be made.
        if (fine == before)
            win.showStatusMessage(
                [spec, fine] {
                    return lang2Filled(
                        239, "Spectrum %s: the peak stands at its channel; the fine gain stays %s.",
                        {QString::number(spec), QString::number(fine / 32768.0, 'f', 4)});
                },
                kResultMessageSeconds);
        return;
    }
    static const char *const failures[] = {
        "Not in STABIL mode!",         "No peaks found!",   "Peaks do not fit!",
        "Resulting gain out of range!", "Wrong parameter!", "Statistic not sufficient!",
        "No energy calibration!"};
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(spec, &a, &b, &c, &d);
    if (result == 7 && (b != 0 || c != 0 || d != 0)) {
        // A calibration without its lines (one set by its coefficients, or
        // kept from the last run): the check has no energies to look for.
        errorBox(win, lang2Text(201, "Spectrum %s has an energy axis but no calibration line to "
                                     "look for: calibrate it with one line or more in the "
                                     "energy calibration dialog.")
                          .replace("%s", QString::number(spec)));
        return;
    }
    if (result < 1 || result > 7)
        return;
    QString text = langText(162 + result, failures[result - 1]);
    // Where the mode is chosen, in the menus' own words.
    if (result == 1)
        text += " " + lang2Text(188, "Choose the mode STABIL first: %s.")
                          .replace("%s", noAmpersand(menuCaption("Acquisition_S")) + " > " +
                                             noAmpersand(menuCaption("AcquisitionMode_S")));
    errorBox(win, text);
}

void peakSearchSensitivityClick(QumaWin &win, const MenuCommand &row)
{
    QumaWin::State &st = win.mutableState();
    const int value = static_cast<int>(std::nearbyint(st.peakSearchSensitivity * 10));
    const auto chosen = chooseValue(win, sensitivityList(), value,
                                    langText(147, "Peaksearch Sensitivity"), false);
    if (!chosen)
        return;
    log(formatted("%s %.2f", row.log, *chosen / 10.0));
    st.peakSearchSensitivity = *chosen / 10.0;
}

void procErrClick(QumaWin &win, const MenuCommand &row)
{
    const auto chosen =
        chooseValue(win, messageTimeList(), GetErrorTime(), langText(118, "Error Wait Time"), false);
    if (!chosen)
        return;
    SetErrorTime(*chosen);
    log(formatted("%s %d", row.log, *chosen));
}

void setSpectrumClick(QumaWin &win, const MenuCommand &row)
{
    QumaWin::State &st = win.mutableState();
    const int window = st.actualWindow;
    const QString title = lang2Text(19, "Select spectrum") + " (" + lang2Text(21, "Window") + " " +
                          QString::number(window) + ")";
    const auto chosen = chooseValue(win, spectrumNumberList(), st.actualSpectrum, title, false);
    if (!chosen)
        return;
    SetWindowSpectrumNumber(window, *chosen);
    st.actualSpectrum = *chosen;
    log(formatted("%s %d for Window %d", row.log, *chosen, window));
    // A closed window would show the choice nowhere: it opens with it.
    if (!GetWindowVisible(window))
        win.openSpectrumWindow(window);
}

void acqModeClick(QumaWin &win, const MenuCommand &row)
{
    const int port = win.state().actualPort, spec = win.state().actualSpectrum;
    const AcquisitionModes modes =
        acquisitionModes(upperLetter(GetCardType(spec, 0)), GetCardFlavor(spec, 0));
    const QString title =
        langText(117, "Acquisition Mode") + " " + base::fromCp1252(modes.device);
    const auto chosen = chooseValue(win, modes.entries, GetAcquisitionMode(port, 0), title, true);
    if (!chosen)
        return;
    log(formatted("PORT %d %s %d", win.state().actualPort, row.log, *chosen));
}

void toggleDeconvLibraryClick(QumaWin &, const MenuCommand &)
{
    const bool loading = deconvLibrary().handle() == 0;
    const std::intptr_t handle = deconvLibrary().toggle();
    if (loading)
        platform::SendDebugMessage("Loading lib; handle=" + std::to_string(handle));
}

} // namespace shell
