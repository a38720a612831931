// The command table of the menus and the button bar: one row per keyword, in
// the order in which an entry's command text is compared with them. A row
// without a handler names a command whose form is not part of the program
// yet: its entries stay disabled.
#include "app/shell/commandtable.h"

#include "app/shell/analysiscommands.h"
#include "app/shell/commands.h"
#include "app/shell/dialogcommands.h"
#include "app/shell/formplace.h"

#include <iterator>

namespace shell {

namespace {

constexpr LogWhen First = LogWhen::First;

// clang-format off
constexpr MenuCommand kCommands[] = {
    {.keyword = "START", .log = "START", .run = startStopClick, .arg = 1},
    {.keyword = "STOP", .log = "STOP", .run = startStopClick},
    {.keyword = "CLEAR", .log = "CLEARSPEC", .run = clearClick},
    {.keyword = "CLEARALL", .log = "CLEARALLSPEC", .run = clearClick, .arg = 1},
    {.keyword = "ENERGYCALIBRATION", .run = energyCalibrationClick},
    {.keyword = "LENGTH", .log = "SPECTRUMLENGTH", .run = spectrumLengthClick},
    {.keyword = "SAVE", .log = "SAVE", .run = saveClick},
    {.keyword = "SAVEAS", .log = "SAVEAS", .when = First, .run = saveAsClick},
    {.keyword = "SAVEMATRIX", .log = "SAVE", .run = saveClick, .arg = -1},
    {.keyword = "SAVEMATRIXAS", .log = "SAVEAS", .when = First, .run = saveAsClick, .arg = -1},
    {.keyword = "LOAD", .log = "LOAD", .when = First, .run = loadClick},
    {.keyword = "DEFINITIONS", .log = "DEFINES", .run = definesClick},
    {.keyword = "SETUP", .run = setupClick},
    {.keyword = "PRINTSPECTRUM", .log = "PRINTSPECTRUM", .run = printSpectrumClick},
    {.keyword = "TILE", .log = "WINDOWTILE", .when = First, .run = tileWindowClick},
    {.keyword = "CASCADE", .log = "WINDOWCASCADE", .when = First, .run = cascadeWindowClick},
    {.keyword = "ARRANGEICONS", .log = "ARRANGEICONS", .when = First, .run = arrangeWindowIconsClick},
    {.keyword = "INTEGRATE", .run = integrateClick},
    {.keyword = "SERVICE", .run = presetServiceClick},
    {.keyword = "EDITBATCH", .log = "EDIT", .when = First, .run = editBatchClick},
    {.keyword = "ERRORWAITTIME", .log = "ERRORWAITTIME", .run = procErrClick},
    {.keyword = "ACQUISITIONMODE", .log = "ACQMODE", .run = acqModeClick},
    {.keyword = "DEFINEROI", .run = roiClick},
    {.keyword = "PRINTERSETUP", .log = "PRINTERSETUP", .run = printerSetupClick},
    {.keyword = "PRINTMULTSPECTRUM", .log = "PRINTMULTIPLE", .when = First, .run = printMultSpectrumClick},
    {.keyword = "ADDSPECTRUM", .log = "ADDSPEC", .run = addSpecClick},
    {.keyword = "SUBSPECTRUM", .log = "SUBSPEC", .run = subSpecClick},
    {.keyword = "MULSPECTRUM", .log = "MULSPEC", .run = mulSpecClick},
    {.keyword = "DIVSPECTRUM", .log = "DIVSPEC", .run = divSpecClick},
    {.keyword = "RESCALESPECTRUM", .log = "RESCALESPEC", .run = rescaleSpecClick},
    {.keyword = "RESCALESPECTRUMXAXIS", .log = "RESCALESPECXAXIS", .run = rescaleSpecXAxisClick},
    {.keyword = "SMOOTHSPECTRUM", .log = "SMOOTH", .run = smoothSpecClick},
    {.keyword = "CALCNONLINEARITY", .log = "CALCNONLINEARITY", .run = calcNonLinearityClick},
    {.keyword = "SIMPLEPEAKSEARCH", .log = "SIMPLEPEAKSEARCH", .when = First, .run = simplePeakSearchClick},
    {.keyword = "PEAKSEARCH", .log = "PEAKSEARCH", .when = First, .run = peakSearchClick},
    {.keyword = "CLEARPEAKS", .log = "CLEARMARKEDPEAKS", .when = First, .run = clearPeaksClick},
    {.keyword = "PEAKSEARCHSENS", .log = "PEAKSEARCHSENSITIVITY", .run = peakSearchSensitivityClick},
    {.keyword = "CHECKPEAK", .log = "CHECKPEAK", .run = checkPeakClick},
    {.keyword = "LOADVELKRINACT", .log = "LOADVELKRINACTSPEC", .run = loadVelkrinActClick},
    {.keyword = "LOADVELKRINTOP", .log = "LOADVELKRINTOPSPEC", .run = loadVelkrinTopClick},
    {.keyword = "LOADVELKRINALL", .log = "LOADVELKRINALLSPECS", .run = loadVelkrinAllClick},
    {.keyword = "REMOVEVELKRINTOP", .log = "REMOVEVELKRINTOPSPEC", .run = removeVelkrinTopClick},
    {.keyword = "SENDVELKRINSPEC", .log = "SENDVELKRINSPEC", .run = sendVelkrinClick},
    {.keyword = "TERMINAL", .run = terminalClick},
    {.keyword = "SHOWKORDELMONITOR", .button = "KORDELMONITOR", .run = showKordelMonitorClick},
    {.keyword = "LIN", .run = yDisplayClick},
    {.keyword = "LOG", .run = yDisplayClick, .arg = 1},
    {.keyword = "SQR", .run = yDisplayClick, .arg = 2},
    {.keyword = "ZEMXMENU", .log = "ZEMXMENU", .when = First, .run = showZemxBoxClick},
    {.keyword = "PELKAROMENU", .run = showPelkaroBoxClick},
    {.keyword = "PELKAROSETUPMENU", .run = showPelkaroSetupClick},
    {.keyword = "DECONV", .run = toggleDeconvLibraryClick},
    {.keyword = "SELECTTCPSPECTRUM", .log = "SelectTCPSpectrum", .run = selectTcpSpectrumClick, .enabled = networkLibraryLoaded},
    {.keyword = "SELECTTCPORBALTSPECTRUM", .run = selectTcpOrbaltSpectrumClick, .enabled = orbaltLibraryLoaded},
    {.keyword = "SELECTSPECTRUM", .log = "SETSPECTRUM", .run = setSpectrumClick},
    {.keyword = "STARTALL", .log = "START ALL", .when = First, .run = startStopAllClick, .arg = 1},
    {.keyword = "STOPALL", .log = "STOP ALL", .when = First, .run = startStopAllClick},
    {.keyword = "CLOSEALLWINDOWS", .log = "CLOSE ALL WINDOWS", .when = First, .run = closeAllWindowsClick},
    {.keyword = "SELECTSUBSPECTRUM", .run = setSubSpectrumClick},
    {.keyword = "SWIMONITOR", .run = swiMonitorClick},
    {.keyword = "PREFERENCES", .run = preferencesClick},
    {.keyword = "CALCONENUCLIDE", .log = "CalcOneNuclide clicked", .when = First, .run = calcNuclidesClick, .arg = 1},
    {.keyword = "CALCTWONUCLIDES", .log = "CalcTwoNuclides clicked", .when = First, .run = calcNuclidesClick, .arg = 2},
    {.keyword = "CALCTHREENUCLIDES", .log = "CalcThreeNuclide clicked", .when = First, .run = calcNuclidesClick, .arg = 3},
    {.keyword = "CALCFOURNUCLIDES", .log = "CalcFourNuclide clicked", .when = First, .run = calcNuclidesClick, .arg = 4},
    {.keyword = "NUCLIDESELECTION", .log = "NuclideSelection clicked", .when = First, .run = nuclideSelectionClick},
    {.keyword = "ALARMMONITOR", .run = alarmMonitorClick},
    {.keyword = "SENDPELKAROINIFILE", .log = "SendPelkaroIniFile", .run = sendPelkaroIniFileClick},
    {.keyword = "SIMULATESPECTRUMACQUISITION", .log = "SIMULATESPECTRUMACQUISITION", .when = First, .run = simulateAcquisitionClick},
    {.keyword = "LOADVIAFTP", .log = "FTP spectrum load", .run = loadViaFtpClick},
    {.keyword = "PORTCONFIGURATION", .button = "SHOWCONFIG", .run = showConfigClick},
};
// clang-format on

constexpr bool equal(const char *a, const char *b)
{
    return a && b && std::string_view(a) == std::string_view(b);
}

// No word, menu or button spelling, names two rows, so an entry's text binds
// at most one command; a command that logs first has a word to log.
constexpr bool tableIsSound()
{
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        const MenuCommand &a = kCommands[i];
        if (a.when == First && std::string_view(a.log).empty())
            return false;
        for (std::size_t j = i + 1; j < std::size(kCommands); ++j) {
            const MenuCommand &b = kCommands[j];
            if (equal(a.keyword, b.keyword) || equal(a.button, b.button) ||
                equal(a.keyword, b.button) || equal(a.button, b.keyword))
                return false;
        }
    }
    return true;
}
static_assert(tableIsSound(), "menu command words must be unique");

} // namespace

std::span<const MenuCommand> menuCommands() { return kCommands; }

const MenuCommand *findMenuCommand(std::string_view keyword)
{
    for (const MenuCommand &c : kCommands)
        if (keyword == c.keyword)
            return &c;
    return nullptr;
}

void runMenuCommand(QumaWin &win, const MenuCommand &row)
{
    if (row.when == LogWhen::First)
        logEvent("winQUMA32", row.log);
    if (row.run)
        row.run(win, row);
}

} // namespace shell
