#include "programs/editor/vocabulary.h"

#include "programs/editor/textfile.h"

#include <QtCore/QFile>

namespace editor {

const QStringList &menuVocabulary()
{
    static const QStringList words = {
        // Menu keys: the main program asks the language module for their captions.
        "Acquisition_S", "Start_S", "Stop_S", "StartAll_S", "StopAll_S", "AcquisitionMode_S",
        "Spectrum_S", "Clear_S", "ClearAll_S", "EnergyCalibration_S", "Length_S", "Save_S",
        "SaveAs_S", "Load_S", "Definitions_S", "DefineROI_S", "ClearPeaks_S", "SelectSpectrum_S",
        "SelectSubspectrum_S", "Hardware_S", "Setup_S", "Print_S", "PrinterSetup_S", "Window_S",
        "Tile_S", "Cascade_S", "ArrangeIcons_S", "CloseAllWindows_S", "Compute_S", "Integrate_S",
        "AddSpectrum_S", "Subspectrum_S", "MulSpectrum_S", "DivSpectrum_S", "RescaleSpectrum_S",
        "SmoothSpectrum_S", "PeakSearch_S", "Preset_S", "Service_S", "LoadVelkrinAct_S",
        "LoadVelkrinTop_S", "RemoveVelkrinTop_S", "LoadVelkrinAll_S", "Terminal_S", "Misc_S",
        "Editor_S", "ShowKordelMonitor_S", "ErrorWaitTime_S", "PeakSearchSens_S",
        "ExecuteBatch_S", "SelectTCP_S", "Preferences_S", "CalcOneNuclide_S", "CalcTwoNuclides_S",
        "CalcThreeNuclides_S", "CalcFourNuclides_S", "NuclideSelection_S", "LoadViaFTP_S",
        "SimulateAcquisition_S", "SendSpectrum_S", "PortConfiguration_S", "AlarmMonitor_S",
        // Keys of the installation's own menu and button files.
        "Analysis_S", "DeconvolutionLibrary_S", "Handheld_S", "NonLinearity_S",
        "NuclideDatabase_S", "PelkaroIniFile_S", "PelkaroParameters_S", "PelkaroSetup_S",
        "PrintMultiple_S", "ProcAcquireSave_S", "ProcEnergyCalibration_S", "ProcLoopIntegrate_S",
        "ProcLoopStop_S", "Procedures_S", "RescaleXAxis_S", "SaveMatrixAs_S", "SaveMatrix_S",
        "SelectTCPOrbaltSpectrum_S", "SimplePeakSearch_S", "StabiliserCheck_S", "SwiMonitor_S",
        "ZemxParameters_S",
        // Command words of the menu and button lines.
        "START", "STOP", "CLEAR", "CLEARALL", "ENERGYCALIBRATION", "LENGTH", "SAVE", "SAVEAS",
        "SAVEMATRIX", "SAVEMATRIXAS", "LOAD", "DEFINITIONS", "SETUP", "PRINTSPECTRUM", "TILE",
        "CASCADE", "ARRANGEICONS", "INTEGRATE", "SERVICE", "EDITBATCH", "ERRORWAITTIME",
        "ACQUISITIONMODE", "DEFINEROI", "PRINTERSETUP", "PRINTMULTSPECTRUM", "ADDSPECTRUM",
        "SUBSPECTRUM", "MULSPECTRUM", "DIVSPECTRUM", "RESCALESPECTRUM", "RESCALESPECTRUMXAXIS",
        "SMOOTHSPECTRUM", "SIMPLEPEAKSEARCH", "PEAKSEARCH", "CLEARPEAKS", "PEAKSEARCHSENS",
        "CHECKPEAK", "LOADVELKRINACT", "LOADVELKRINTOP", "LOADVELKRINALL", "REMOVEVELKRINTOP",
        "SENDVELKRINSPEC", "TERMINAL", "SHOWKORDELMONITOR", "LIN", "LOG", "SQR", "ZEMXMENU",
        "PELKAROMENU", "SELECTTCPSPECTRUM", "SELECTSPECTRUM", "STARTALL", "STOPALL",
        "CLOSEALLWINDOWS", "SELECTSUBSPECTRUM", "SWIMONITOR", "PREFERENCES", "CALCONENUCLIDE",
        "CALCTWONUCLIDES", "CALCTHREENUCLIDES", "CALCFOURNUCLIDES", "NUCLIDESELECTION",
        "ALARMMONITOR", "SENDPELKAROINIFILE", "SIMULATESPECTRUMACQUISITION", "LOADVIAFTP",
        "PORTCONFIGURATION", "CALCNONLINEARITY", "PELKAROSETUPMENU", "DECONV",
        "SELECTTCPORBALTSPECTRUM",
        // The two buttons' own spellings.
        "KORDELMONITOR", "SHOWCONFIG"};
    return words;
}

namespace {

// Blanks and control characters at either end go.
QString trimmed(const QString &s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && s[from].unicode() <= ' ')
        ++from;
    while (to > from && s[to - 1].unicode() <= ' ')
        --to;
    return s.mid(from, to - from);
}

} // namespace

bool readCommandList(const QString &path, CommandList &lists)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lists = CommandList{};
    const QByteArray bytes = file.readAll();
    qsizetype longest = 0;
    for (const QString &raw : textLines(bytes)) {
        const QString line = trimmed(raw);
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString command = blank < 0 ? line : line.left(blank);
        lists.keywords << command;
        lists.insert << command;
        lists.display << (blank < 0 ? line
                                    : line.left(blank + 1) + QStringLiteral("\\column{} ") +
                                          line.mid(blank + 1));
        if (command.size() > longest) {
            longest = command.size();
            lists.widthHint = command + QStringLiteral("  ");
        }
    }
    return true;
}

} // namespace editor
