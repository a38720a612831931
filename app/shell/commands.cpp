#include "app/shell/commands.h"

#include "app/analysis/intresult.h"
#include "app/display/roiform.h"
#include "app/display/spectrum3dform.h"
#include "app/instrument/alarmmonitor.h"
#include "app/instrument/presetservice.h"
#include "app/instrument/setup.h"

#include "app/shell/commandtable.h"
#include "app/shell/menudef.h"
#include "app/shell/printoffer.h"
#include "app/shell/qumawin.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "include/qumaxmlutils32.h"
#include "include/swiwords.h"
#include "include/zemxbox32.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "base/cp1252.h"
#include "base/paths.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/ui.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolButton>

namespace shell {

// formplace.h (whose language texts are QStrings, not the CP1252 texts used here).
bool holdsCounts(int spec);
QString lang2Filled(int index, const char *fallback, const QStringList &values);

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

using base::upper;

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

namespace {

// The file dialog of a command, or the tests' chooser; lastIndex keeps the
// filter chosen last.
FileChoice choose(QumaWin &win, bool save, const std::string &folder, const std::string &name,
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
        QFileDialog dialog(&win);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // the command asks itself
        dialog.setNameFilters(items);
        if (lastIndex >= 1 && lastIndex <= items.size())
            dialog.selectNameFilter(items[lastIndex - 1]);
        dialog.setDirectory(base::fromCp1252(folder));
        if (!name.empty())
            dialog.selectFile(base::fromCp1252(name));
        win.mutableState().fileDialogOpen = true;
        const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        win.mutableState().fileDialogOpen = false;
        if (!ok)
            return {};
        choice.file = base::toCp1252(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
        choice.filterIndex = static_cast<int>(items.indexOf(dialog.selectedNameFilter())) + 1;
    }
    if (!choice.file.empty() && choice.filterIndex >= 1)
        lastIndex = choice.filterIndex;
    return choice;
}

void log(const std::string &event)
{
    unsigned char subject[256], line[256];
    base::putShortString(subject, "winQUMA32");
    base::putShortString(line, event);
    WriteLogFile(subject, line);
}

bool askOkCancel(QumaWin &win, const std::string &text)
{
    return win.messageDialog(lang2Text(9), text,
                             platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK;
}

void setStartStopButtons(QumaWin &win, bool acquiring)
{
    if (MenuDefinitions *d = win.menuDefinitions()) {
        if (QToolButton *b = d->stopButton())
            b->setEnabled(acquiring);
        if (QToolButton *b = d->startButton())
            b->setEnabled(!acquiring);
    }
}

} // namespace

std::function<void()> MainCommands::handler(const std::string &keyword) const
{
    const MenuCommand *row = findMenuCommand(keyword);
    if (!row || !row->run || (row->enabled && !row->enabled(*win)))
        return {};
    return [w = win, row] { runMenuCommand(*w, *row); };
}

namespace {

// Seconds a reason for ports that did not start stays on the status line.
constexpr int kStartMessageSeconds = 6;

// Why a port's real- or live-time preset lets a start run for at most one
// tick before it stops the port again: its time has reached it, or it is 0 s.
enum class TimePreset { Open, Reached, Zero };

TimePreset timePreset(int port)
{
    const int mode = GetServiceMode(port, port);
    if (mode != 1 && mode != 2)
        return TimePreset::Open;
    const double preset = GetPresetTime(0, port);
    if (preset <= 0)
        return TimePreset::Zero;
    const double time = mode == 1 ? GetRealTime(0, port) : GetLifeTime(0, port);
    return time >= preset ? TimePreset::Reached : TimePreset::Open;
}

// Ports a start left without an acquisition, with the reason.
struct IdlePorts {
    std::vector<int> presetReached, presetZero, cannotAcquire;
};

// The start of the given ports as the operator sees it: which of them did not
// start, and why (a reached time preset, or an instrument that does not
// acquire by a start, such as a handheld one that is read out).
template <typename Start>
IdlePorts startPorts(const std::vector<int> &ports, Start start)
{
    std::vector<TimePreset> presets;
    for (int p : ports)
        presets.push_back(timePreset(p));
    start();
    IdlePorts idle;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (presets[i] == TimePreset::Reached)
            idle.presetReached.push_back(ports[i]);
        else if (presets[i] == TimePreset::Zero)
            idle.presetZero.push_back(ports[i]);
        else if (AcquisitionStatus(ports[i], ports[i]) != 1)
            idle.cannotAcquire.push_back(ports[i]);
    }
    return idle;
}

QString portList(const std::vector<int> &ports)
{
    QStringList numbers;
    for (int p : ports)
        numbers << QString::number(p);
    return numbers.join(", ");
}

// Says on the status line why ports did not start; the port numbers replace
// the texts' "%s" (the texts are never used as a format).
void reportIdlePorts(QumaWin &win, const IdlePorts &idle)
{
    QStringList parts;
    if (!idle.presetReached.empty())
        parts << base::fromCp1252(lang2Text(182)).replace("%s", portList(idle.presetReached));
    if (!idle.presetZero.empty())
        parts << base::fromCp1252(lang2Text(186)).replace("%s", portList(idle.presetZero));
    if (!idle.cannotAcquire.empty())
        parts << base::fromCp1252(lang2Text(183)).replace("%s", portList(idle.cannotAcquire));
    if (!parts.isEmpty())
        win.showStatusMessage(parts.join("; "), kStartMessageSeconds);
}

} // namespace

void startStopClick(QumaWin &win, const MenuCommand &row)
{
    const int port = win.state().actualPort;
    log(std::string(row.log) + " " + std::to_string(port));
    if (row.arg == 0) {
        StartStopAcquisition(port, 0, 0);
        win.getAcqState();
        setStartStopButtons(win, false);
        return;
    }
    const IdlePorts idle = startPorts({port}, [port] { StartStopAcquisition(port, 0, 1); });
    win.getAcqState();
    reportIdlePorts(win, idle);
    // A port that did not start keeps its start button for another try.
    setStartStopButtons(win, idle.presetReached.empty() && idle.presetZero.empty() &&
                                 idle.cannotAcquire.empty());
}

void startStopAllClick(QumaWin &win, const MenuCommand &row)
{
    if (row.arg == 0) {
        StartStopAllAcquisition(0);
    } else {
        std::vector<int> ports;
        // The local ports (network ports answer through their own server).
        for (int p = 1; p <= GetNumberOfLocalPorts(); ++p)
            if (CheckPortAvailable(p))
                ports.push_back(p);
        reportIdlePorts(win, startPorts(ports, [] { StartStopAllAcquisition(1); }));
    }
    win.notifyConfigurationMap();
}

void clearClick(QumaWin &win, const MenuCommand &row)
{
    const bool all = row.arg != 0;
    if (!askOkCancel(win, lang2Text(all ? 138 : 7) + "?"))
        return;
    const int spec = win.state().actualSpectrum;
    if (all) {
        log(row.log);
        ClearAllSpectra();
    } else {
        log(std::string(row.log) + " " + std::to_string(spec));
        ClearSpectrum(0, spec);
    }
    // The count rate of the actual port starts afresh.
    if (spec == win.state().actualPort)
        win.resetRateMeter(spec);
}

namespace {

// The formats the spectrum commands write; a file's extension names its
// format, so that a later plain save writes the format of the name again.
enum class SpectrumFormat { Spc, Chn, N42 };

// The format the extension of a file names; none for another extension
// (such a file is written and read as the text format).
std::optional<SpectrumFormat> namedFormat(const std::string &file)
{
    const QString ext = QFileInfo(base::fromCp1252(file)).suffix().toUpper();
    if (ext == "SPC")
        return SpectrumFormat::Spc;
    if (ext == "CHN")
        return SpectrumFormat::Chn;
    if (ext == "N42" || ext == "XML")
        return SpectrumFormat::N42;
    return std::nullopt;
}

// The file name with the extension of format f in place of its own.
std::string withFormatExtension(const std::string &file, SpectrumFormat f)
{
    const char *ext = f == SpectrumFormat::Chn ? ".CHN" : f == SpectrumFormat::N42 ? ".n42" : ".SPC";
    const size_t slash = file.find_last_of("/\\");
    const size_t dot = file.find_last_of('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? file.substr(0, dot) : file) + ext;
}

// The name under which a file of format f is written: a name whose extension
// names another format (or, for the binary formats, none) gets the format's
// extension; the Dravik writer always spells its extension ".CHN".
std::string formatName(const std::string &file, SpectrumFormat f)
{
    const std::optional<SpectrumFormat> named = namedFormat(file);
    if (f == SpectrumFormat::Chn)
        return QFileInfo(base::fromCp1252(file)).suffix() == "CHN" ? file
                                                                   : withFormatExtension(file, f);
    if (named ? *named != f : f != SpectrumFormat::Spc)
        return withFormatExtension(file, f);
    return file;
}

// Writes the spectrum in format f; sub-spectra (first and last, -1 the
// matrix) go to the text format only. A failure is told to the operator
// with the file's name; the Dravik writer shows its own errors.
bool writeSpectrumFile(QumaWin &win, const MenuCommand &row, int spec, const std::string &file,
                       const std::string &given, SpectrumFormat f)
{
    int result = 0;
    if (f == SpectrumFormat::Chn) {
        SaveDRAVIKSpectrum(spec, given.c_str());
        return true;
    }
    if (f == SpectrumFormat::N42) {
        const THandheldInfoRecord info{};
        result = WriteN4242DataFile(file.c_str(), spec, &info);
    } else {
        result = SaveSpectrum(spec, given.c_str(), row.arg, row.arg);
    }
    if (result == 0)
        return true;
    char line[256] = {0};
    SetProcString(26, line);
    log(std::string(row.log) + " failed " + std::to_string(result) + " " + file);
    win.messageDialog(langText(137), std::string(line) + " " + file, platform::MB_ICONERROR);
    return false;
}

} // namespace

void saveClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    std::string name = spectrumName(spec);
    if (name.empty()) {
        name = "NONAME.SPC";
        SetSpectrumName(spec, name.c_str());
    }
    SpectrumFormat format = namedFormat(name).value_or(SpectrumFormat::Spc);
    // A matrix is kept in the text format only: under a name that says so.
    if (row.arg == -1)
        format = SpectrumFormat::Spc;
    if (const std::string named = formatName(name, format); named != name) {
        name = named;
        SetSpectrumName(spec, name.c_str());
        UpdateSpectrumInfo(spec);
    }
    const std::string file = spectrumPath(spec) + "/" + name;
    if (fileExists(file) && !askOkCancel(win, langText(216) + " " + upper(name) + "?"))
        return;
    // The text writer takes the spectrum's own folder and name from an empty
    // name; the others are given the file.
    if (!writeSpectrumFile(win, row, spec, file, format == SpectrumFormat::Spc ? "" : file, format))
        return;
    log(row.log);
}

void saveAsClick(QumaWin &win, const MenuCommand &row)
{
    QumaWin::State &st = win.mutableState();
    const int spec = st.actualSpectrum;
    const std::string path = spectrumPath(spec);
    const std::string proposed = st.saveTag == spec ? spectrumName(spec) : std::string();
    st.saveTag = spec;
    const std::string t29 = langText(29);
    const std::vector<std::string> filters = {t29 + "|*.spc", "Dravik|*.chn", "ANSI N42.42|*.n42",
                                              langText(145) + "|*.*"};
    const FileChoice c = choose(win, true, path, proposed.empty() ? spectrumName(spec) : proposed,
                                filters, st.saveFilter);
    if (c.file.empty())
        return;
    std::string file = c.file;
    if (!file.empty() && file.back() == '.')
        file.pop_back();
    // The format: the one the name's extension names, else the filter's.
    const std::optional<SpectrumFormat> named = namedFormat(file);
    SpectrumFormat format = named.value_or(c.filterIndex == 2   ? SpectrumFormat::Chn
                                           : c.filterIndex == 3 ? SpectrumFormat::N42
                                                                : SpectrumFormat::Spc);
    if (row.arg == -1)
        format = SpectrumFormat::Spc;
    // A name without extension gets the text format's under its filter and
    // keeps none under "All Files".
    if (QFileInfo(base::fromCp1252(file)).suffix().isEmpty() && c.filterIndex == 1)
        file = withFormatExtension(file, SpectrumFormat::Spc);
    file = formatName(file, format);
    if (fileExists(file) && !askOkCancel(win, langText(216) + " " + upper(file) + "?"))
        return;
    const QFileInfo info(base::fromCp1252(file));
    const std::string folder = base::toCp1252(info.absolutePath());
    if (QString::compare(base::fromCp1252(folder), base::fromCp1252(path), Qt::CaseInsensitive) !=
        0)
        SetSpectrumPath(spec, folder.c_str());
    const std::string name = base::toCp1252(info.fileName());
    SetSpectrumName(spec, name.c_str());
    UpdateSpectrumInfo(spec);
    // The absolute name is passed, so that the process's current folder
    // plays no part.
    writeSpectrumFile(win, row, spec, file, file, format);
}

namespace {

// A load replaces the spectrum's counts and stops an acquisition running on
// it: the operator is asked first when there is something to lose. True to
// go on.
bool askBeforeReplacing(QumaWin &win, int spec)
{
    if (AcquisitionStatus(0, spec) == 1)
        return askOkCancel(
            win, base::toCp1252(base::fromCp1252(lang2Text(185)).replace("%s", QString::number(spec))));
    return !holdsCounts(spec) || askOkCancel(win, lang2Text(7) + "?");
}

} // namespace

namespace {

// The readers of the load command, chosen by what the file holds.
enum class SpectrumReader { Spc, Ostrova, Chn, N42 };

// The reader of a file by its first bytes: the Dravik file begins with the
// 16-bit value -1, an N42 document with '<' (after a byte-order mark and
// blanks), the older binary spectrum holds zero bytes in its header, and
// the text format none. An unreadable file goes to the text reader, which
// says why.
SpectrumReader readerOf(const std::string &file)
{
    QFile f(base::fromCp1252(file));
    if (!f.open(QIODevice::ReadOnly))
        return SpectrumReader::Spc;
    const QByteArray head = f.read(512);
    if (head.size() >= 2 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xFF)
        return SpectrumReader::Chn;
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    if (i < head.size() && head[i] == '<')
        return SpectrumReader::N42;
    if (head.contains('\0'))
        return SpectrumReader::Ostrova;
    return SpectrumReader::Spc;
}

// The format's name as the load dialog's filters give it.
std::string readerName(SpectrumReader r)
{
    switch (r) {
    case SpectrumReader::Ostrova:
        return "Ostrova DOS-" + langText(29);
    case SpectrumReader::Chn:
        return "Dravik";
    case SpectrumReader::N42:
        return "ANSI N42.42";
    default:
        return langText(29);
    }
}

} // namespace

// The reader is the one the file's content names; the dialog's filter only
// filters what it lists. A loaded spectrum keeps the name of its file, so
// that the window shows it and the next save writes that file's format.
void loadClick(QumaWin &win, const MenuCommand &)
{
    QumaWin::State &st = win.mutableState();
    const int spec = st.actualSpectrum;
    const std::string path = spectrumPath(spec);
    std::string proposed = st.openTag == spec ? spectrumName(spec) : std::string();
    st.openTag = spec;
    const std::string t29 = langText(29);
    const std::vector<std::string> filters = {t29 + "|*.spc", "Ostrova DOS-" + t29 + "|*.spc",
                                              "ANSI N42.42|*.xml;*.n42", "Dravik|*.chn",
                                              langText(145) + "|*.*"};
    const FileChoice c = choose(win, false, path, proposed, filters, st.openFilter);
    if (c.file.empty())
        return;
    if (!askBeforeReplacing(win, spec))
        return;
    const SpectrumReader reader = readerOf(c.file);
    int result = -1;
    switch (reader) {
    case SpectrumReader::Ostrova:
        result = LoadQUMASpectrum(spec, c.file.c_str());
        break;
    case SpectrumReader::N42:
        result = ReadN4242DataFile(c.file.c_str(), spec);
        break;
    case SpectrumReader::Chn:
        result = LoadDRAVIKSpectrum(spec, c.file.c_str());
        break;
    default:
        result = LoadSpectrum(spec, c.file.c_str());
    }
    const QFileInfo info(base::fromCp1252(c.file));
    // Every failure names the file, its format and the reason.
    const std::string failed = c.file + " (" + readerName(reader) + "): ";
    if (result == 0) {
        const std::string folder = base::toCp1252(info.absolutePath());
        if (QString::compare(base::fromCp1252(folder), base::fromCp1252(path),
                             Qt::CaseInsensitive) != 0)
            SetSpectrumPath(spec, folder.c_str());
        SetSpectrumName(spec, base::toCp1252(info.fileName()).c_str());
        UpdateSpectrumInfo(spec);
        win.updateWindowListEntry(st.actualWindow);
    } else if (result == 1) {
        win.messageDialog(langText(137), failed + langText(191), platform::MB_ICONERROR);
    } else if (result == 2) {
        win.messageDialog(langText(137), failed + langText(192), platform::MB_ICONERROR);
    } else if (reader == SpectrumReader::N42) {
        // The N42 reader does not report its other failures itself: the
        // reason ("line 12: ...").
        char reason[256] = {0};
        GetN4242ReadError(reason, sizeof reason);
        win.messageDialog(langText(137), failed + reason, platform::MB_ICONERROR);
    }
}

void simulateAcquisitionClick(QumaWin &win, const MenuCommand &)
{
    QumaWin::State &st = win.mutableState();
    const int spec = st.actualSpectrum;
    const std::string proposed = st.openTag == spec ? spectrumName(spec) : std::string();
    st.openTag = spec;
    const std::vector<std::string> filters = {langText(29) + "|*.spc", langText(145) + "|*.*"};
    int index = 1;
    const FileChoice c = choose(win, false, spectrumPath(spec), proposed, filters, index);
    if (!c.file.empty())
        SimulateSpectrumAcquisition(c.file.c_str(), spec);
}

// The chosen INI file is copied to the configuration folder as
// "Pelkaro.ini" and sent to the instrument of the actual port; a failed copy
// is reported and nothing is sent.
void sendPelkaroIniFileClick(QumaWin &win, const MenuCommand &row)
{
    const int port = win.state().actualPort;
    const std::vector<std::string> filters = {langText(29) + "|*.ini", langText(145) + "|*.*"};
    int index = 1;
    const FileChoice c = choose(win, false, win.state().configDirectory, "", filters, index);
    if (c.file.empty())
        return;
    const QString target = base::fromCp1252(win.state().configDirectory + "Pelkaro.ini");
    const QString source = base::fromCp1252(c.file);
    bool copied = QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath();
    if (!copied) {
        QFile::remove(target);
        copied = QFile::copy(source, target);
    }
    const std::string logged = std::string(row.log) + " Port " + std::to_string(port);
    if (!copied) {
        log(logged + ": copy failed: " + c.file);
        win.messageDialog(langText(137), base::toCp1252(target), platform::MB_ICONERROR);
        return;
    }
    log(logged + "; Orginal file: " + c.file);
    SendPelkaroIniFile(port, port);
}

namespace {

// Nothing was printed: the operator is told so (the printer set-up command
// can choose a PDF file as the printer).
// A procedure message without its leading blank.
std::string procText(int n)
{
    char line[256] = {0};
    SetProcString(n, line);
    std::string text = line;
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

void tellNoPrinter(QumaWin &win)
{
    win.messageDialog(langText(137), procText(19), platform::MB_ICONERROR); // No printer installed
}

// Seconds the file a print went to stays on the status line at least.
constexpr int kPrintedFileSeconds = 10;

// A print that went to a file (the printer set-up's PDF choice) says where.
void tellPrintedFile(QumaWin &win)
{
    char file[256] = {0};
    if (GetPrintedFile(file))
        win.showStatusMessage(base::fromCp1252(lang2Text(189)).replace("%s", base::fromCp1252(file)),
                              kPrintedFileSeconds);
}

} // namespace

void printSpectrumClick(QumaWin &win, const MenuCommand &row)
{
    const int n = win.state().actualWindow;
    log(std::string(row.log) + " " + std::to_string(n));
    if (display::TSpectrum3DForm *view = win.spectrum3DForm(n)) {
        view->requestPrint();
        return;
    }
    if (printOfferingPdf([n] { return PrintSpectrum(n, 0, 0, 0, 0, GetGrid(n)); }) !=
        QUMAPRN_NO_PRINTER)
        tellPrintedFile(win);
}

// Every open spectrum window on a page of its own, in one document.
void printMultSpectrumClick(QumaWin &win, const MenuCommand &)
{
    std::vector<int> windows;
    for (int n = 1; n <= limits::kWindows; ++n)
        if (GetWindowVisible(n))
            windows.push_back(n);
    if (windows.empty()) {
        win.messageDialog(langText(137), procText(8), platform::MB_ICONERROR); // Window not existent
        return;
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if (i > 0)
            FormFeed();
        const int n = windows[i];
        const auto print = [n] { return PrintSpectrumAppended(n, 0, 0, 0, 0, GetGrid(n)); };
        if ((i == 0 ? printOfferingPdf(print) : print()) == QUMAPRN_NO_PRINTER) {
            CloseAppendedPrint();
            if (i > 0)
                tellNoPrinter(win);
            return;
        }
    }
    CloseAppendedPrint();
    tellPrintedFile(win);
}

void printerSetupClick(QumaWin &, const MenuCommand &row)
{
    log(row.log);
    SetupPrinter();
}

void yDisplayClick(QumaWin &win, const MenuCommand &row)
{
    SetYDisplay(win.state().actualWindow, row.arg);
}

void tileWindowClick(QumaWin &win, const MenuCommand &) { win.mdiArea()->tileSubWindows(); }

void cascadeWindowClick(QumaWin &win, const MenuCommand &) { win.mdiArea()->cascadeSubWindows(); }

// The minimised windows in a row along the bottom of the window area.
void arrangeWindowIconsClick(QumaWin &win, const MenuCommand &)
{
    QMdiArea *area = win.mdiArea();
    int x = 0;
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized())
            continue;
        w->move(x, area->viewport()->height() - w->height());
        x += w->width();
    }
}

void closeAllWindowsClick(QumaWin &win, const MenuCommand &) { win.closeAllSpectrumWindows(); }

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

// A transfer of one spectrum with the handheld device. A port without one is
// reported as a failed transfer without asking the core (which answers
// failure there too).
void handheldTransfer(QumaWin &win, const MenuCommand &row, bool withNumber,
                      int64_t (*transfer)(int port, int spec))
{
    const int port = win.state().actualPort, spec = win.state().actualSpectrum;
    const std::string device = handheldDevice(win);
    log(withNumber ? std::string(row.log) + " " + std::to_string(spec) : row.log);
    if (device == "???" || transfer(port, spec) != 0)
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

void removeVelkrinTopClick(QumaWin &win, const MenuCommand &row)
{
    handheldTransfer(win, row, false,
                     [](int, int spec) { return int64_t{RemoveVelkrinTopSpec(spec, spec)}; });
}

void loadVelkrinAllClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    const std::string device = handheldDevice(win);
    if (!askOkCancel(win, lang2Text(7) + "?"))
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
    if (!askOkCancel(win, device + ": " + lang2Text(7) + "?"))
        return;
    log(std::string(row.log) + " " + std::to_string(spec));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowStatus(lang2Text(132).c_str());
    QCoreApplication::processEvents();
    const int result = device != "???" ? SendVelkrinActualSpectrum(port, spec) : 1;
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

// The library's reference spectra put channel k at 3k keV, and the
// identification sums two channels of the spectrum into each of its bins of
// 6 keV: channels 0 to 1023 must lie at 3 keV each. A handheld spectrum of
// kind 1 has halved bins: one channel makes a bin, so its channels 0 to 511
// must lie at 6 keV each. A spectrum on another scale (or one whose scale is
// not known) would be compared bin for bin with the wrong energies and name a
// nuclide it does not hold. True when the spectrum holds counts on the scale
// the identification reads it on; otherwise the operator is told why.
bool identificationScaleFits(QumaWin &win, int port, int spec)
{
    const bool halved = handheldSpectrumKind(port, spec) == 1;
    const int channelsRead = halved ? 512 : 1024;
    const double keVPerChannel = halved ? 6.0 : 3.0;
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
                                  "identification compares channels of 3 keV from 0 keV with its "
                                  "library and needs the spectrum's energies.",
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
                                  "identification reads its channels as 6 keV each from 0 keV "
                                  "(511 at 3066 keV) and cannot identify it.",
                                  values));
    return refuse(lang2Filled(199,
                              "Spectrum %s runs from %s to %s keV over channels 0 to %s; the "
                              "nuclide identification needs channels of 3 keV from 0 keV (1023 at "
                              "3069 keV) and cannot identify it.",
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

void showKordelMonitorClick(QumaWin &, const MenuCommand &) { ShowKordelMonitor(); }

// The procedure editor, a program of its own beside the main program,
// started without arguments; a missing or unstartable editor is said.
void editBatchClick(QumaWin &win, const MenuCommand &)
{
    const std::string wanted = base::moduleDir() + "winQUMAEdit";
    const std::optional<std::string> editor = base::findCaseInsensitive(wanted);
    if (editor && platform::startProcess(*editor, {}) > 0)
        return;
    char line[256] = {0};
    SetProcString(15, line);
    win.messageDialog(langText(137), wanted + line, platform::MB_ICONERROR);
}

// The card-setup library's dialog, loaded on first use; a library that
// cannot be loaded (or has no dialog) is told to the operator, and the next
// command tries again.
void showZemxBoxClick(QumaWin &win, const MenuCommand &)
{
    static std::unique_ptr<platform::Module> box;
    if (!box)
        box = platform::Module::load("zemxbox32");
    const auto show = box ? QUMA_ENTRY(*box, SHOWZEMXBOXFORM) : nullptr;
    if (!show) {
        const std::string reason = box ? "SHOWZEMXBOXFORM not found" : platform::Module::lastError();
        log("ZEMXMENU: zemxbox32 not loaded: " + reason);
        win.messageDialog(langText(137), "zemxbox32: " + reason, platform::MB_ICONERROR);
        return;
    }
    show();
}

void showPelkaroBoxClick(QumaWin &win, const MenuCommand &) { win.showPelkaroBoxClick(); }

void showPelkaroSetupClick(QumaWin &win, const MenuCommand &) { win.showPelkaroSetupClick(); }

void terminalClick(QumaWin &win, const MenuCommand &) { win.openTerminal(); }

void swiMonitorClick(QumaWin &win, const MenuCommand &) { win.openSwiMonitor(); }

void alarmMonitorClick(QumaWin &win, const MenuCommand &)
{
    if (QWidget *monitor = win.alarmMonitorForm(); monitor && !monitor->isVisible())
        monitor->show();
}

void roiClick(QumaWin &win, const MenuCommand &) { display::openRoiEditor(&win); }

void integrateClick(QumaWin &win, const MenuCommand &)
{
    // Nothing to integrate is said on the status line rather than passed over.
    if (!analysis::integrateClick(&win, win.state().actualWindow))
        win.showStatusMessage(base::fromCp1252(lang2Text(202)), 5);
}

void presetServiceClick(QumaWin &win, const MenuCommand &) { instrument::presetServiceClick(&win); }

void setupClick(QumaWin &win, const MenuCommand &) { instrument::openSetupForm(&win); }

// The nuclide table is chosen in the nuclide folder. The core keeps only the
// file's name and every user resolves it in that folder, so a file chosen
// anywhere else is refused: its name would open another table (or none).
void selectNuclideDatabaseClick(QumaWin &win)
{
    log("SELECTNUCLIDEDATABASE");
    char current[256] = {0};
    GetNuclideDatabaseName(current);
    std::string folder = base::nucdataDir();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<std::string> filters = {"DB|*.DB"};
    int index = 1;
    const FileChoice c = choose(win, false, folder, current, filters, index);
    if (c.file.empty())
        return;
    QFileInfo chosen(base::fromCp1252(c.file));
    if (chosen.suffix().isEmpty())
        chosen.setFile(chosen.absoluteFilePath() +
                       (chosen.fileName().endsWith('.') ? "DB" : ".DB"));
    const QString nucdata = QDir(base::fromCp1252(folder)).canonicalPath();
    if (nucdata.isEmpty() || QDir(chosen.absolutePath()).canonicalPath() != nucdata) {
        log("SELECTNUCLIDEDATABASE refused, not in the nuclide folder: " + c.file);
        win.messageDialog(langText(137), langText(162) + " " + base::toCp1252(nucdata),
                          platform::MB_ICONERROR);
        return;
    }
    const std::string name = base::toCp1252(chosen.fileName());
    SetNuclideDatabaseName(name.c_str());
    win.showNuclideDatabase(name);
}

} // namespace shell
