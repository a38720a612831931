#include "app/shell/commands.h"
#include "app/shell/dialogcommands.h"

#include "app/analysis/intresult.h"
#include "app/display/roiform.h"
#include "app/display/spectrum3dform.h"
#include "app/instrument/alarmmonitor.h"
#include "app/instrument/presetservice.h"
#include "app/instrument/setupform.h"

#include "app/shell/menudef.h"
#include "app/shell/qumawin.h"
#include "base/shortstring.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/qumaxmlutils32.h"
#include "include/zemxbox32.h"

#include <cstdio>

#include "base/cp1252.h"
#include "base/paths.h"
#include "platform/module.h"
#include "platform/ui.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolButton>

namespace shell {

namespace {

FileChooser &chooserSlot()
{
    static FileChooser chooser;
    return chooser;
}

std::string langText(int index)
{
    unsigned char buffer[256] = {0};
    SetLangString(buffer, static_cast<uint8_t>(index));
    return base::getShortString(buffer);
}

std::string lang2Text(int index)
{
    unsigned char buffer[256] = {0};
    SetLang2String(buffer, static_cast<uint8_t>(index));
    return base::getShortString(buffer);
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string spectrumName(int spec)
{
    char buffer[256] = {0};
    GetSpectrumName(spec, buffer);
    return buffer;
}

std::string spectrumPath(int spec)
{
    char buffer[256] = {0};
    GetSpectrumPath(spec, buffer);
    std::string p = buffer;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    return p;
}

bool fileExists(const std::string &file) { return QFileInfo(base::fromCp1252(file)).isFile(); }

} // namespace

void setFileChooser(FileChooser chooser) { chooserSlot() = std::move(chooser); }

FileChoice MainCommands::choose(bool save, const std::string &folder, const std::string &name,
                                const std::vector<std::string> &filters, int &lastIndex)
{
    FileChoice choice;
    if (chooserSlot()) {
        choice = chooserSlot()(save, folder, name, filters, lastIndex);
    } else {
        QStringList items;
        for (const std::string &f : filters) {
            const auto bar = f.find('|');
            QString patterns = base::fromCp1252(f.substr(bar + 1));
            patterns.replace(';', ' ');
            items << base::fromCp1252(f.substr(0, bar)) + " (" + patterns + ")";
        }
        QFileDialog dialog(win);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // the command asks itself
        dialog.setNameFilters(items);
        if (lastIndex >= 1 && lastIndex <= items.size())
            dialog.selectNameFilter(items[lastIndex - 1]);
        dialog.setDirectory(base::fromCp1252(folder));
        if (!name.empty())
            dialog.selectFile(base::fromCp1252(name));
        win->mutableState().fileDialogOpen = true;
        const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        win->mutableState().fileDialogOpen = false;
        if (!ok)
            return {};
        choice.file = base::toCp1252(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
        choice.filterIndex = static_cast<int>(items.indexOf(dialog.selectedNameFilter())) + 1;
    }
    if (!choice.file.empty() && choice.filterIndex >= 1)
        lastIndex = choice.filterIndex;
    return choice;
}

void MainCommands::clearClick(bool all)
{
    const std::string question = lang2Text(all ? 138 : 7) + "?";
    if (win->messageDialog(lang2Text(9), question,
                           platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK)
        return;
    const int spec = win->state().actualSpectrum;
    if (all) {
        log("CLEARALLSPEC");
        ClearAllSpectra();
    } else {
        log("CLEARSPEC " + std::to_string(spec));
        ClearSpectrum(0, spec);
    }
    // The count rate of the actual port starts afresh.
    if (spec == win->state().actualPort)
        win->resetRateMeter(spec);
}

void MainCommands::saveSpec(int firstSub, int lastSub)
{
    const int spec = win->state().actualSpectrum;
    std::string name = spectrumName(spec);
    if (name.empty()) {
        name = "NONAME.SPC";
        SetSpectrumName(spec, name.c_str());
    }
    const std::string file = spectrumPath(spec) + "/" + name;
    if (fileExists(file) &&
        win->messageDialog(lang2Text(9), langText(216) + " " + upper(name) + "?",
                           platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK)
        return;
    const int result = SaveSpectrum(spec, "", firstSub, lastSub);
    if (result != 0) {
        // The operator learns that the spectrum is not on disk; no success is logged.
        char line[256] = {0};
        SetProcString(26, line);
        log("SAVE failed " + std::to_string(result) + " " + file);
        win->messageDialog(langText(137), std::string(line) + " " + file, platform::MB_ICONERROR);
        return;
    }
    log("SAVE");
}

void MainCommands::saveSpecAs(int firstSub, int lastSub)
{
    log("SAVEAS");
    const int spec = win->state().actualSpectrum;
    const std::string path = spectrumPath(spec);
    const std::string proposed = saveTag == spec ? spectrumName(spec) : std::string();
    saveTag = spec;
    const std::string t29 = langText(29);
    const std::vector<std::string> filters = {t29 + "|*.spc", "Dravik|*.chn", "ANSI N42.42|*.n42",
                                              langText(145) + "|*.*"};
    const FileChoice c =
        choose(true, path, proposed.empty() ? spectrumName(spec) : proposed, filters, saveFilter);
    if (c.file.empty())
        return;
    std::string file = c.file;
    const QFileInfo chosen(base::fromCp1252(file));
    if (chosen.suffix().isEmpty()) {
        if (!file.empty() && file.back() == '.')
            file.pop_back();
        if (c.filterIndex == 1)
            file += ".SPC";
        else if (c.filterIndex == 2)
            file += ".CHN";
        else if (c.filterIndex == 3)
            file += ".n42";
    }
    if (fileExists(file) &&
        win->messageDialog(lang2Text(9), langText(216) + " " + upper(file) + "?",
                           platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK)
        return;
    const QFileInfo info(base::fromCp1252(file));
    const std::string folder = base::toCp1252(info.absolutePath());
    if (QString::compare(base::fromCp1252(folder), base::fromCp1252(path), Qt::CaseInsensitive) !=
        0)
        SetSpectrumPath(spec, folder.c_str());
    const std::string name = base::toCp1252(info.fileName());
    SetSpectrumName(spec, name.c_str());
    UpdateSpectrumInfo(spec);
    // The name is resolved against the spectrum's folder; the absolute name
    // is passed so that the process's current folder plays no part.
    if (c.filterIndex == 2) {
        SaveDRAVIKSpectrum(spec, file.c_str());
    } else if (c.filterIndex == 3) {
        const THandheldInfoRecord info{};
        if (const int result = WriteN4242DataFile(file.c_str(), spec, &info); result != 0) {
            log("SAVEAS failed " + std::to_string(result) + " " + file);
            win->messageDialog(langText(137), file, platform::MB_ICONERROR);
        }
    } else if (const int result = SaveSpectrum(spec, file.c_str(), firstSub, lastSub);
               result != 0) {
        char line[256] = {0};
        SetProcString(26, line);
        log("SAVEAS failed " + std::to_string(result) + " " + file);
        win->messageDialog(langText(137), std::string(line) + " " + file, platform::MB_ICONERROR);
    }
}

void MainCommands::loadClick()
{
    log("LOAD");
    const int spec = win->state().actualSpectrum;
    const std::string path = spectrumPath(spec);
    std::string proposed = openTag == spec ? spectrumName(spec) : std::string();
    openTag = spec;
    const std::string t29 = langText(29);
    const std::vector<std::string> filters = {t29 + "|*.spc", "Ostrova DOS-" + t29 + "|*.spc",
                                              "ANSI N42.42|*.xml;*.n42", langText(145) + "|*.*"};
    const FileChoice c = choose(false, path, proposed, filters, openFilter);
    if (c.file.empty())
        return;
    int result = -1;
    if (c.filterIndex == 2)
        result = LoadQUMASpectrum(spec, c.file.c_str());
    else if (c.filterIndex == 3)
        result = -1; // no N42 reader yet: reported below
    else
        result = LoadSpectrum(spec, c.file.c_str());
    if (result == 0) {
        const std::string folder =
            base::toCp1252(QFileInfo(base::fromCp1252(c.file)).absolutePath());
        if (QString::compare(base::fromCp1252(folder), base::fromCp1252(path),
                             Qt::CaseInsensitive) != 0)
            SetSpectrumPath(spec, folder.c_str());
    } else if (result == 1) {
        win->messageDialog(langText(137), langText(191), platform::MB_ICONERROR);
    } else if (result == 2) {
        win->messageDialog(langText(137), langText(192), platform::MB_ICONERROR);
    } else if (c.filterIndex == 3) {
        win->messageDialog(langText(137), c.file, platform::MB_ICONERROR);
    }
}

void MainCommands::log(const std::string &event) const
{
    unsigned char subject[256], line[256];
    base::putShortString(subject, "winQUMA32");
    base::putShortString(line, event);
    WriteLogFile(subject, line);
}

void MainCommands::startClick()
{
    const int port = win->state().actualPort;
    log("START " + std::to_string(port));
    StartStopAcquisition(port, 0, 1);
    win->getAcqState();
    if (MenuDefinitions *d = win->menuDefinitions()) {
        if (QToolButton *b = d->stopButton())
            b->setEnabled(true);
        if (QToolButton *b = d->startButton())
            b->setEnabled(false);
    }
}

void MainCommands::stopClick()
{
    const int port = win->state().actualPort;
    log("STOP " + std::to_string(port));
    StartStopAcquisition(port, 0, 0);
    win->getAcqState();
    if (MenuDefinitions *d = win->menuDefinitions()) {
        if (QToolButton *b = d->stopButton())
            b->setEnabled(false);
        if (QToolButton *b = d->startButton())
            b->setEnabled(true);
    }
}

std::function<void()> MainCommands::handler(const std::string &keyword)
{
    if (keyword == "START")
        return [this] { startClick(); };
    if (keyword == "STOP")
        return [this] { stopClick(); };
    if (keyword == "STARTALL")
        return [this] {
            log("START ALL");
            StartStopAllAcquisition(1);
            win->notifyConfigurationMap();
        };
    if (keyword == "STOPALL")
        return [this] {
            log("STOP ALL");
            StartStopAllAcquisition(0);
            win->notifyConfigurationMap();
        };
    if (keyword == "ARRANGEICONS")
        return [this] {
            log("ARRANGEICONS");
            arrangeIcons();
        };
    if (keyword == "SHOWKORDELMONITOR")
        return [] { ShowKordelMonitor(); };
    if (keyword == "NUCLIDESELECTION")
        return [this] {
            log("NuclideSelection clicked");
            ArdimexNuclideSelection(win->state().actualPort, win->state().actualSpectrum);
        };
    if (keyword == "CALCONENUCLIDE" || keyword == "CALCTWONUCLIDES" ||
        keyword == "CALCTHREENUCLIDES" || keyword == "CALCFOURNUCLIDES") {
        const int count = keyword == "CALCONENUCLIDE"      ? 1
                          : keyword == "CALCTWONUCLIDES"   ? 2
                          : keyword == "CALCTHREENUCLIDES" ? 3
                                                           : 4;
        static const char *const words[] = {"", "CalcOneNuclide clicked", "CalcTwoNuclides clicked",
                                            "CalcThreeNuclide clicked", "CalcFourNuclide clicked"};
        return [this, count] {
            log(words[count]);
            ArdimexSpectrumCalculation(win->state().actualPort, win->state().actualSpectrum, count,
                                       0);
        };
    }
    if (keyword == "LOADVELKRINACT" || keyword == "LOADVELKRINTOP" || keyword == "LOADVELKRINALL" ||
        keyword == "REMOVEVELKRINTOP" || keyword == "SENDVELKRINSPEC")
        return [this, keyword] { handheldTransfer(keyword); };
    if (keyword == "SIMULATESPECTRUMACQUISITION")
        return [this] { simulateAcquisitionClick(); };
    if (keyword == "SENDPELKAROINIFILE")
        return [this] { sendPelkaroIniFileClick(); };
    if (keyword == "ZEMXMENU")
        return [] {
            // The card-setup library's dialog, loaded on first use.
            static const std::unique_ptr<platform::Module> box =
                platform::Module::load("zemxbox32");
            if (const auto show = box ? QUMA_ENTRY(*box, SHOWZEMXBOXFORM) : nullptr)
                show();
        };
    if (keyword == "PELKAROMENU")
        return [this] { win->showPelkaroBoxClick(); };
    if (keyword == "PELKAROSETUPMENU")
        return [this] { win->showPelkaroSetupClick(); };
    if (keyword == "PRINTSPECTRUM")
        return [this] { printSpectrumClick(); };
    if (keyword == "TERMINAL")
        return [this] { win->openTerminal(); };
    if (keyword == "SWIMONITOR")
        return [this] { win->openSwiMonitor(); };
    if (keyword == "LIN" || keyword == "LOG" || keyword == "SQR") {
        const int mode = keyword == "LIN" ? 0 : keyword == "LOG" ? 1 : 2;
        return [this, mode] { SetYDisplay(win->state().actualWindow, mode); };
    }
    if (keyword == "CLEAR" || keyword == "CLEARALL") {
        const bool all = keyword == "CLEARALL";
        return [this, all] { clearClick(all); };
    }
    if (keyword == "SAVE")
        return [this] { saveSpec(0, 0); };
    if (keyword == "SAVEMATRIX")
        return [this] { saveSpec(-1, -1); };
    if (keyword == "SAVEAS")
        return [this] { saveSpecAs(0, 0); };
    if (keyword == "SAVEMATRIXAS")
        return [this] { saveSpecAs(-1, -1); };
    if (keyword == "LOAD")
        return [this] { loadClick(); };
    if (keyword == "TILE")
        return [this] {
            log("WINDOWTILE");
            win->mdiArea()->tileSubWindows();
        };
    if (keyword == "CASCADE")
        return [this] {
            log("WINDOWCASCADE");
            win->mdiArea()->cascadeSubWindows();
        };
    if (keyword == "ALARMMONITOR")
        return [this] {
            if (QWidget *monitor = win->alarmMonitorForm(); monitor && !monitor->isVisible())
                monitor->show();
        };
    if (keyword == "DEFINEROI")
        return [this] { display::openRoiEditor(win); };
    if (keyword == "INTEGRATE")
        return [this] { analysis::integrateClick(win, win->state().actualWindow); };
    if (keyword == "SERVICE")
        return [this] { instrument::presetServiceClick(win); };
    if (keyword == "SETUP")
        return [this] { instrument::openSetupForm(win); };
    if (keyword == "CLOSEALLWINDOWS")
        return [this] {
            log("CLOSE ALL WINDOWS");
            win->closeAllSpectrumWindows();
        };
    return dialogCommand(win, keyword);
}

// The minimised windows in a row along the bottom of the window area.
void MainCommands::arrangeIcons()
{
    QMdiArea *area = win->mdiArea();
    int x = 0;
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized())
            continue;
        w->move(x, area->viewport()->height() - w->height());
        x += w->width();
    }
}

// Transfers with the handheld instrument of the actual spectrum's port.
void MainCommands::handheldTransfer(const std::string &keyword)
{
    const int port = win->state().actualPort, spec = win->state().actualSpectrum;
    const char type =
        static_cast<char>(std::toupper(static_cast<unsigned char>(GetCardType(spec, 0))));
    const std::string device = type == 'E'   ? "Jostrel"
                               : type == 'F' ? "Trovenik"
                               : type == 'N' ? "Velkrin"
                                             : "???";
    // A port without a handheld device is reported as a failed transfer
    // without asking the core (which answers failure there too).
    const bool handheld = device != "???";
    const auto ask = [&](const std::string &text) {
        return win->messageDialog(lang2Text(9), text,
                                  platform::MB_OKCANCEL | platform::MB_ICONQUESTION) ==
               platform::IDOK;
    };
    const auto failed = [&] {
        char text[300];
        std::snprintf(text, sizeof text, langText(186).c_str(), device.c_str());
        win->messageDialog(langText(137), text, platform::MB_ICONERROR);
    };
    if (keyword == "LOADVELKRINACT") {
        log("LOADVELKRINACTSPEC " + std::to_string(spec));
        if (!handheld || LoadVelkrinActSpec(port, spec) != 0)
            failed();
    } else if (keyword == "LOADVELKRINTOP") {
        log("LOADVELKRINTOPSPEC " + std::to_string(spec));
        if (!handheld || LoadVelkrinTopSpec(port, spec) != 0)
            failed();
    } else if (keyword == "LOADVELKRINALL") {
        if (!ask(lang2Text(7) + "?"))
            return;
        log("LOADVELKRINALLSPECS " + std::to_string(spec));
        const int result = LoadVelkrinAllSpecs(spec, spec);
        if (result == -1)
            win->messageDialog(langText(137), lang2Text(8) + "!", platform::MB_ICONERROR);
        else if (result == 1)
            failed();
    } else if (keyword == "REMOVEVELKRINTOP") {
        log("REMOVEVELKRINTOPSPEC");
        if (!handheld || RemoveVelkrinTopSpec(spec, spec) != 0)
            failed();
    } else if (keyword == "SENDVELKRINSPEC") {
        if (!ask(device + ": " + lang2Text(7) + "?"))
            return;
        log("SENDVELKRINSPEC " + std::to_string(spec));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowStatus(lang2Text(132).c_str());
        QCoreApplication::processEvents();
        const int result = handheld ? SendVelkrinActualSpectrum(port, spec) : 1;
        HideStatus();
        QApplication::restoreOverrideCursor();
        if (result != 0)
            failed();
    }
}

void MainCommands::printSpectrumClick()
{
    const int n = win->state().actualWindow;
    log("PRINTSPECTRUM " + std::to_string(n));
    if (display::TSpectrum3DForm *view = win->spectrum3DForm(n)) {
        view->requestPrint();
        return;
    }
    PrintSpectrum(n, 0, 0, 0, 0, GetGrid(n));
}

// A spectrum file becomes the simulation template of the actual spectrum's
// port; the next start plays it.
void MainCommands::simulateAcquisitionClick()
{
    log("SIMULATESPECTRUMACQUISITION");
    const int spec = win->state().actualSpectrum;
    const std::string proposed = openTag == spec ? spectrumName(spec) : std::string();
    openTag = spec;
    const std::vector<std::string> filters = {langText(29) + "|*.spc", langText(145) + "|*.*"};
    int index = 1;
    const FileChoice c = choose(false, spectrumPath(spec), proposed, filters, index);
    if (!c.file.empty())
        SimulateSpectrumAcquisition(c.file.c_str(), spec);
}

// The chosen INI file is copied to the configuration folder as
// "Pelkaro.ini" and sent to the instrument of the actual port; a failed copy
// is reported and nothing is sent.
void MainCommands::sendPelkaroIniFileClick()
{
    const int port = win->state().actualPort;
    const std::vector<std::string> filters = {langText(29) + "|*.ini", langText(145) + "|*.*"};
    int index = 1;
    const FileChoice c = choose(false, win->state().configDirectory, "", filters, index);
    if (c.file.empty())
        return;
    const QString target = base::fromCp1252(win->state().configDirectory + "Pelkaro.ini");
    const QString source = base::fromCp1252(c.file);
    bool copied = QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath();
    if (!copied) {
        QFile::remove(target);
        copied = QFile::copy(source, target);
    }
    if (!copied) {
        log("SendPelkaroIniFile Port " + std::to_string(port) + ": copy failed: " + c.file);
        win->messageDialog(langText(137), base::toCp1252(target), platform::MB_ICONERROR);
        return;
    }
    log("SendPelkaroIniFile Port " + std::to_string(port) + "; Orginal file: " + c.file);
    SendPelkaroIniFile(port, port);
}

// The nuclide table is chosen in the nuclide folder. The core keeps only the
// file's name and every user resolves it in that folder, so a file chosen
// anywhere else is refused: its name would open another table (or none).
void MainCommands::selectNuclideDatabaseClick()
{
    log("SELECTNUCLIDEDATABASE");
    char current[256] = {0};
    GetNuclideDatabaseName(current);
    std::string folder = base::nucdataDir();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<std::string> filters = {"DB|*.DB"};
    int index = 1;
    const FileChoice c = choose(false, folder, current, filters, index);
    if (c.file.empty())
        return;
    QFileInfo chosen(base::fromCp1252(c.file));
    if (chosen.suffix().isEmpty())
        chosen.setFile(chosen.absoluteFilePath() +
                       (chosen.fileName().endsWith('.') ? "DB" : ".DB"));
    const QString nucdata = QDir(base::fromCp1252(folder)).canonicalPath();
    if (nucdata.isEmpty() || QDir(chosen.absolutePath()).canonicalPath() != nucdata) {
        log("SELECTNUCLIDEDATABASE refused, not in the nuclide folder: " + c.file);
        win->messageDialog(langText(137), langText(162) + " " + base::toCp1252(nucdata),
                           platform::MB_ICONERROR);
        return;
    }
    const std::string name = base::toCp1252(chosen.fileName());
    SetNuclideDatabaseName(name.c_str());
    win->showNuclideDatabase(name);
}

} // namespace shell
