#include "app/shell/commands.h"

#include "app/analysis/intresult.h"
#include "app/display/roiform.h"
#include "app/display/spectrum3dform.h"
#include "app/instrument/alarmmonitor.h"
#include "app/instrument/presetservice.h"
#include "app/instrument/setup.h"

#include "app/shell/commandsimpl.h"
#include "app/shell/commandtable.h"
#include "app/shell/menudef.h"
#include "app/shell/msgbox.h"
#include "app/shell/printoffer.h"
#include "app/shell/qumawin.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/qumalimits.h"
#include "include/qumaxmlutils32.h"
#include "include/zemxbox32.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "base/savetarget.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "ui/windowfocus.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtGui/QAction>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolButton>

namespace shell {

namespace cmd {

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

void log(const std::string &event) { logEvent("winQUMA32", event); }

bool askOkCancel(QumaWin &win, const std::string &text)
{
    return win.messageDialog(lang2Text(9), text,
                             platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK;
}

std::string question(const std::string &text)
{
    return base::toCp1252(shell::question(base::fromCp1252(text)));
}

} // namespace cmd

using namespace cmd;

namespace {

FileChooser &chooserSlot()
{
    static FileChooser chooser;
    return chooser;
}

using base::upper;

std::string spectrumName(int spec)
{
    char buffer[256] = {0};
    GetSpectrumName(spec, buffer);
    return buffer;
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
            // The dialog gives a typed name the extension of the type chosen
            // afterwards: "*.*" would turn clean1.spc into "clean1.*". "*"
            // lists the same files and leaves the name as typed.
            if (patterns == "*.*")
                patterns = "*";
            items << base::fromCp1252(f.substr(0, bar)) + " (" + patterns + ")";
        }
        const ui::FocusReturn asked;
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
        // The core takes names in code page 1252: a name it cannot hold
        // would be saved or looked for under another one. The refusal shows
        // the name as it was chosen.
        const QString chosen = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
        if (!base::fitsCp1252(chosen)) {
            showMessageBox(&win, base::fromCp1252(langText(137)), base::notInCp1252(chosen),
                           platform::MB_ICONERROR, languageButtonTexts());
            return {};
        }
        choice.file = base::toCp1252(chosen);
        choice.filterIndex = static_cast<int>(items.indexOf(dialog.selectedNameFilter())) + 1;
    }
    if (!choice.file.empty() && choice.filterIndex >= 1)
        lastIndex = choice.filterIndex;
    return choice;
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

// Why a port's preset keeps a start from running: a real- or live-time
// preset whose time has been reached lets it run for at most one tick (the
// driver keeps it stopped), and a maximum-count preset that a channel of the
// spectrum already holds would stop it on the first event that reaches that
// channel. A time preset of 0 s is no preset: the port runs until stopped. A
// count preset counts afresh from every start.
enum class PresetState { Open, Reached, CountReached };

// The highest count of the port's spectrum (the block being counted into).
int64_t highestChannel(int port)
{
    int64_t highest = 0;
    const int length = GetSpectrumLength(port, 0);
    for (int c = 0; c < length; ++c)
        highest = std::max<int64_t>(highest, GetChannel(port, 0, c));
    return highest;
}

PresetState presetState(int port)
{
    const int mode = GetServiceMode(port, port);
    if (mode == 5) {
        const int64_t preset = GetPresetCountValue(0, port);
        return preset > 0 && highestChannel(port) >= preset ? PresetState::CountReached
                                                            : PresetState::Open;
    }
    if (mode != 1 && mode != 2)
        return PresetState::Open;
    const double preset = GetPresetTime(0, port);
    if (preset <= 0)
        return PresetState::Open;
    const double time = mode == 1 ? GetRealTime(0, port) : GetLifeTime(0, port);
    return time >= preset ? PresetState::Reached : PresetState::Open;
}

// Ports a start left without an acquisition, with the reason.
struct IdlePorts {
    std::vector<int> presetReached, countReached, cannotAcquire;
    bool empty() const
    {
        return presetReached.empty() && countReached.empty() && cannotAcquire.empty();
    }
};

// The start of the given ports as the operator sees it: which of them did not
// start, and why (a reached preset, or an instrument that does not acquire by
// a start, such as a handheld one that is read out). A port whose maximum
// count is reached is stopped again at once, so that the start adds nothing.
template <typename Start>
IdlePorts startPorts(const std::vector<int> &ports, Start start)
{
    std::vector<PresetState> presets;
    for (int p : ports)
        presets.push_back(presetState(p));
    start();
    IdlePorts idle;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (presets[i] == PresetState::Reached) {
            idle.presetReached.push_back(ports[i]);
        } else if (presets[i] == PresetState::CountReached) {
            if (AcquisitionStatus(ports[i], ports[i]) == 1)
                StartStopAcquisition(ports[i], 0, 0);
            idle.countReached.push_back(ports[i]);
        } else if (AcquisitionStatus(ports[i], ports[i]) != 1) {
            idle.cannotAcquire.push_back(ports[i]);
        }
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
// the texts' "%s" (the texts are never used as a format). A start of ports
// that all started takes an earlier refusal off the line.
void reportIdlePorts(QumaWin &win, const IdlePorts &idle)
{
    if (idle.empty()) {
        win.withdrawStartRefusal();
        return;
    }
    win.showStartRefusal(
        [idle] {
            QStringList parts;
            const std::pair<int, const std::vector<int> *> said[] = {{182, &idle.presetReached},
                                                                     {236, &idle.countReached},
                                                                     {183, &idle.cannotAcquire}};
            for (const auto &[text, ports] : said)
                if (!ports->empty())
                    parts << base::fromCp1252(lang2Text(text)).replace("%s", portList(*ports));
            return parts.join("; ");
        },
        kStartMessageSeconds);
}

} // namespace

namespace {

// The command's own name as the operator sees it: the caption of its first
// menu entry without its accelerator and dots, else its keyword.
std::string commandCaption(QumaWin &win, const MenuCommand &row)
{
    if (MenuDefinitions *d = win.menuDefinitions())
        for (QObject *e : d->entriesOf(row.keyword))
            if (auto *a = qobject_cast<QAction *>(e)) {
                QString t = a->text().remove('&').trimmed();
                while (t.endsWith('.'))
                    t.chop(1);
                if (!t.isEmpty())
                    return base::toCp1252(t);
            }
    return row.keyword;
}

// The commands that act on the actual port's instrument: a port without one
// (the window in front shows a network port that is not connected, or a
// spectrum of no device) refuses them with a message that names the port,
// and nothing else happens.
bool refusedWithoutInstrument(QumaWin &win, const MenuCommand &row)
{
    const int port = win.state().actualPort;
    if (limits::isPort(port) && CheckPortAvailable(port))
        return false;
    log(std::string(row.keyword) + " refused: port " + std::to_string(port) + " has no instrument");
    std::string text = lang2Text(230);
    if (text.empty())
        text = "Port %s has no instrument connected: %s is not possible there.";
    const std::string caption = commandCaption(win, row);
    for (const std::string &value : {std::to_string(port), caption})
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, value);
    win.messageDialog(langText(137), text, platform::MB_ICONERROR);
    return true;
}

} // namespace

void startStopClick(QumaWin &win, const MenuCommand &row)
{
    if (refusedWithoutInstrument(win, row))
        return;
    const int port = win.state().actualPort;
    // A start that did not take is logged as a refusal with its reason.
    const std::string refused = startStopPort(win, port, row.arg != 0);
    log(std::string(row.log) + " " + std::to_string(port) +
        (refused.empty() ? std::string() : " refused: " + refused));
}

std::string startStopPort(QumaWin &win, int port, bool start)
{
    if (!start) {
        StartStopAcquisition(port, 0, 0);
        win.getAcqState();
        if (port == win.state().actualPort)
            setStartStopButtons(win, false);
        return {};
    }
    if (win.refuseStartBesideTheirHolder())
        return "another program drives the instruments";
    // A maximum count already reached is not started at all: the start
    // would count events into the other channels until one reached it.
    const bool countReached = presetState(port) == PresetState::CountReached;
    IdlePorts idle;
    if (countReached)
        idle.countReached = {port};
    else
        idle = startPorts({port}, [port] { StartStopAcquisition(port, 0, 1); });
    win.getAcqState(); // a port that started has new counts
    reportIdlePorts(win, idle);
    // A port that did not start keeps its start button for another try.
    if (port == win.state().actualPort)
        setStartStopButtons(win, idle.empty());
    if (!idle.presetReached.empty())
        return "preset reached";
    if (!idle.countReached.empty())
        return "preset count reached";
    if (!idle.cannotAcquire.empty())
        return "the instrument did not start";
    return {};
}

void startStopAllClick(QumaWin &win, const MenuCommand &row)
{
    if (row.arg == 0) {
        StartStopAllAcquisition(0);
    } else if (!win.refuseStartBesideTheirHolder()) {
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
    const int spec = win.state().actualSpectrum;
    // Without a window that shows it, the question names the spectrum.
    bool shown = false;
    for (int n = 1; n <= limits::kWindows && !shown; ++n)
        shown = win.spectrumWindow(n) && GetWindowSpectrumNumber(n) == spec;
    const std::string named =
        all || shown ? std::string() : langText(29) + " " + std::to_string(spec) + ": ";
    if (!askOkCancel(win, question(named + lang2Text(all ? 138 : 7))))
        return;
    if (all) {
        log(row.log);
        ClearAllSpectra();
        for (int s = 1; s <= limits::kSpectra; ++s)
            win.newCounts(s);
    } else {
        log(std::string(row.log) + " " + std::to_string(spec));
        ClearSpectrum(0, spec);
        win.newCounts(spec);
    }
    // The count rate of the actual port starts afresh.
    if (spec == win.state().actualPort)
        win.resetRateMeter(spec);
}

namespace {

// The spectrum file formats of the save, save-as and load commands.
enum class SpectrumFormat { Spc, Ostrova, Chn, N42 };

// A writer's answer: it failed and has told the operator itself.
constexpr int32_t kFailureShown = -1000;

// What the commands know of a format. The rows stand in the order in which
// the load command tries to recognise a file by its first bytes; the text
// format, last, takes every file the others do not recognise.
struct FormatRow {
    SpectrumFormat format;
    // The format's name in the dialogs' filters and in a failed load's
    // message, followed by the language's word for "Spectrum" when set.
    const char *name;
    bool spectrumWord;
    // The extensions (upper case, blank between) by which a file's name
    // names the format, so that a later plain save writes the format of the
    // name again; empty for a format no name names.
    std::string_view namedBy;
    // The extension a file written in the format gets; empty: never written.
    std::string_view written;
    // A name keeps its extension only when spelt as the writer spells it.
    bool writtenSpelling;
    // The 1-based place of the format in the load and the save dialog's
    // filters, with its patterns; 0: not offered. "All Files" follows them.
    int openFilter;
    std::string_view openPatterns;
    int saveFilter;
    std::string_view savePatterns;
    // Recognises a file of the format by its first bytes; none: every file.
    bool (*holds)(const QByteArray &head);
    // 0 loaded, 1 the spectrum cannot take the file's size, 2 no counts;
    // another answer is a failure whose reason readError gives when it is set.
    int32_t (*read)(int32_t spec, const char *file);
    int32_t (*readError)(char *dest, int32_t size);
    // Writes the spectrum (sub-spectra `first` to `first`, -1 the matrix):
    // 0 written, kFailureShown when the writer failed and has told the
    // operator itself, otherwise the failure's number.
    int32_t (*write)(int32_t spec, const char *file, int32_t first);
    // The text format: written under a name of any extension, the only one
    // that holds sub-spectra and the matrix, the format of a name that names
    // none; its writer finds the spectrum's own file from an empty name.
    bool text;
};

// The Dravik file begins with the 16-bit value -1.
bool beginsWithMinusOne(const QByteArray &head)
{
    return head.size() >= 2 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xFF;
}

// An N42 document begins with '<' (after a byte-order mark and blanks).
bool beginsWithElement(const QByteArray &head)
{
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    return i < head.size() && head[i] == '<';
}

// The older binary spectrum holds zero bytes in its header, the text format
// none.
bool holdsZeroBytes(const QByteArray &head) { return head.contains('\0'); }

constexpr FormatRow kFormats[] = {
    {.format = SpectrumFormat::Chn,
     .name = "Dravik",
     .spectrumWord = false,
     .namedBy = ".CHN",
     .written = ".CHN",
     .writtenSpelling = true, // the Dravik writer always spells its extension ".CHN"
     .openFilter = 4,
     .openPatterns = "*.chn",
     .saveFilter = 2,
     .savePatterns = "*.chn",
     .holds = beginsWithMinusOne,
     .read = LoadDRAVIKSpectrum,
     .readError = nullptr,
     // The Dravik writer shows its own errors and answers nothing: it wrote
     // when its file is there afterwards as a new regular file (a save
     // replaces a file by a rename).
     .write =
         [](int32_t spec, const char *file, int32_t) {
             struct stat before {
             }, after{};
             const bool existed = ::stat(file, &before) == 0;
             SaveDRAVIKSpectrum(spec, file);
             const bool written =
                 ::stat(file, &after) == 0 && S_ISREG(after.st_mode) &&
                 (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev);
             return written ? int32_t{0} : kFailureShown;
         },
     .text = false},
    {.format = SpectrumFormat::N42,
     .name = "ANSI N42.42",
     .spectrumWord = false,
     .namedBy = ".N42 .XML",
     .written = ".n42",
     .writtenSpelling = false,
     .openFilter = 3,
     .openPatterns = "*.xml;*.n42",
     .saveFilter = 3,
     .savePatterns = "*.n42",
     .holds = beginsWithElement,
     .read = [](int32_t spec, const char *file) { return ReadN4242DataFile(file, spec); },
     .readError = GetN4242ReadError, // "line 12: ..."
     .write =
         [](int32_t spec, const char *file, int32_t) {
             const THandheldInfoRecord info{};
             return WriteN4242DataFile(file, spec, &info);
         },
     .text = false},
    {.format = SpectrumFormat::Ostrova,
     .name = "Ostrova DOS-",
     .spectrumWord = true,
     .namedBy = "",
     .written = "",
     .writtenSpelling = false,
     .openFilter = 2,
     .openPatterns = "*.spc",
     .saveFilter = 0,
     .savePatterns = "",
     .holds = holdsZeroBytes,
     .read = LoadQUMASpectrum,
     .readError = nullptr,
     .write = nullptr,
     .text = false},
    {.format = SpectrumFormat::Spc,
     .name = "",
     .spectrumWord = true,
     .namedBy = ".SPC",
     .written = ".SPC",
     .writtenSpelling = false,
     .openFilter = 1,
     .openPatterns = "*.spc",
     .saveFilter = 1,
     .savePatterns = "*.spc",
     .holds = nullptr,
     .read = LoadSpectrum,
     .readError = nullptr,
     // The text writer tells its failures itself (the file and the
     // reason, in the library's error window).
     .write =
         [](int32_t spec, const char *file, int32_t first) {
             return SaveSpectrum(spec, file, first, first) == 0 ? int32_t{0} : kFailureShown;
         },
     .text = true},
};

// The blank-separated words of a list.
template <typename F>
constexpr bool anyWord(std::string_view list, F &&f)
{
    while (!list.empty()) {
        const size_t end = std::min(list.find(' '), list.size());
        if (end > 0 && f(list.substr(0, end)))
            return true;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

constexpr bool hasWord(std::string_view list, std::string_view word)
{
    return anyWord(list, [word](std::string_view w) { return w == word; });
}

constexpr char upperChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "*" and the extension in lower case is one of the ';'-separated patterns.
constexpr bool patternOf(std::string_view patterns, std::string_view extension)
{
    while (!patterns.empty()) {
        const size_t end = std::min(patterns.find(';'), patterns.size());
        const std::string_view p = patterns.substr(0, end);
        bool same = p.size() == extension.size() + 1 && p[0] == '*';
        for (size_t i = 0; same && i < extension.size(); ++i)
            same = p[i + 1] == lowerChar(extension[i]);
        if (same)
            return true;
        patterns.remove_prefix(std::min(end + 1, patterns.size()));
    }
    return false;
}

// The places of a dialog's formats are 1..n, each once.
constexpr bool placesNumbered(int FormatRow::*place)
{
    int offered = 0;
    for (const FormatRow &r : kFormats)
        offered += r.*place > 0;
    for (int n = 1; n <= offered; ++n) {
        int at = 0;
        for (const FormatRow &r : kFormats)
            at += r.*place == n;
        if (at != 1)
            return false;
    }
    return true;
}

// Each format has one row and a reader; a name names at most one format, by
// a well-formed extension, and only a format that is written; the written
// extension is one that names the format and the save filter's pattern; the
// load filter lists every extension that names the format; a format is
// offered in the save dialog exactly when it has a writer; one text format,
// last, recognised by nothing else, first in both dialogs.
constexpr bool formatsAreSound()
{
    int texts = 0;
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        const FormatRow &r = kFormats[i];
        for (size_t j = 0; j < i; ++j) {
            if (kFormats[j].format == r.format)
                return false;
            if (anyWord(r.namedBy, [&](std::string_view e) { return hasWord(kFormats[j].namedBy, e); }))
                return false;
        }
        if (!r.read || r.openPatterns.empty() || r.openFilter < 1)
            return false;
        if (anyWord(r.namedBy, [](std::string_view e) { return !base::upperDotted(e); }))
            return false;
        if (anyWord(r.namedBy, [&](std::string_view e) { return !patternOf(r.openPatterns, e); }))
            return false;
        const bool writes = r.write != nullptr;
        if (writes != !r.written.empty() || writes != (r.saveFilter > 0) ||
            (!writes && (!r.namedBy.empty() || r.writtenSpelling)))
            return false;
        if (writes) {
            bool named = false;
            anyWord(r.namedBy, [&](std::string_view e) {
                bool same = e.size() == r.written.size();
                for (size_t k = 0; same && k < e.size(); ++k)
                    same = e[k] == upperChar(r.written[k]);
                return named = same;
            });
            if (!named || r.savePatterns.size() != r.written.size() + 1 ||
                !patternOf(r.savePatterns, r.written))
                return false;
        }
        if (r.text) {
            ++texts;
            if (i + 1 != std::size(kFormats) || r.holds || !writes || r.saveFilter != 1 ||
                r.openFilter != 1)
                return false;
        } else if (!r.holds) {
            return false;
        }
    }
    return texts == 1 && placesNumbered(&FormatRow::openFilter) &&
           placesNumbered(&FormatRow::saveFilter);
}

static_assert(std::size(kFormats) == size_t(SpectrumFormat::N42) + 1, "a row for every format");
// Under the sanitizers GCC no longer takes a function's address for a constant,
// so the rows are checked by the plain build, from the same source.
#ifndef QUMA_SANITIZED
static_assert(formatsAreSound(),
              "spectrum formats: one row each with a reader; names name one written format by a "
              "well-formed extension that the filters list; the save dialog offers the written "
              "formats; one text format, last, first in both dialogs");
#endif

constexpr const FormatRow &textFormat() { return kFormats[std::size(kFormats) - 1]; }

// The format's name as the dialogs' filters and the load's failures give it.
std::string formatName(const FormatRow &f)
{
    return std::string(f.name) + (f.spectrumWord ? langText(29) : std::string());
}

std::string upperSuffix(const std::string &file)
{
    return base::toCp1252(QFileInfo(base::fromCp1252(file)).suffix().toUpper());
}

// The filters of the load (or save) dialog: the formats in their places,
// then "All Files".
std::vector<std::string> formatFilters(bool save)
{
    std::vector<std::string> filters;
    for (int place = 1;; ++place) {
        const auto at = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const FormatRow &f) {
            return (save ? f.saveFilter : f.openFilter) == place;
        });
        if (at == std::end(kFormats))
            break;
        filters.push_back(formatName(*at) + "|" + std::string(save ? at->savePatterns : at->openPatterns));
    }
    filters.push_back(langText(145) + "|*.*");
    return filters;
}

// The format at a place of the save dialog's filters; none for "All Files".
const FormatRow *savedAtFilter(int place)
{
    for (const FormatRow &f : kFormats)
        if (f.saveFilter > 0 && f.saveFilter == place)
            return &f;
    return nullptr;
}

// The format the extension of a file names; none for another extension
// (such a file is written and read as the text format).
const FormatRow *namedFormat(const std::string &file)
{
    const std::string ext = "." + upperSuffix(file);
    for (const FormatRow &f : kFormats)
        if (hasWord(f.namedBy, ext))
            return &f;
    return nullptr;
}

// The file name with the extension of format f in place of its own.
std::string withFormatExtension(const std::string &file, const FormatRow &f)
{
    const size_t slash = file.find_last_of("/\\");
    const size_t dot = file.find_last_of('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? file.substr(0, dot) : file) + std::string(f.written);
}

// The name under which a file of format f is written: a name whose extension
// names another format (or, but for the text format, none) gets the
// format's extension, and so does one not spelt as its writer spells it.
std::string formatFileName(const std::string &file, const FormatRow &f)
{
    const FormatRow *named = namedFormat(file);
    const bool keeps =
        named ? named == &f && (!f.writtenSpelling ||
                                QFileInfo(base::fromCp1252(file)).suffix() ==
                                    QLatin1String(f.written.substr(1).data(), qsizetype(f.written.size() - 1)))
              : f.text;
    return keeps ? file : withFormatExtension(file, f);
}

// The format that reads a file: the first whose recognition takes its first
// bytes. An unreadable file goes to the text reader, which says why.
const FormatRow &readerOf(const std::string &file)
{
    QFile f(base::fromCp1252(file));
    if (std::string why; !base::openReadTarget(f, why))
        return textFormat();
    const QByteArray head = f.read(512);
    for (const FormatRow &r : kFormats)
        if (!r.holds || r.holds(head))
            return r;
    return textFormat();
}

// Why writer f did not write file (the system's name), as far as its answer
// and the file system tell: what the name stands for, or a folder that is
// missing or may not be written; "" when nothing is seen.
std::string whyNotWritten(const FormatRow &f, int result, const std::string &file)
{
    if (f.format == SpectrumFormat::N42 && result == 2)
        return "the spectrum has no measurement duration (no real time, no start and stop)";
    if (f.format == SpectrumFormat::N42 && result == 3)
        return "the spectrum holds negative counts, which no N42 reader takes for counts";
    const std::string onDisk = base::fileSystemName(file);
    std::string why;
    if (!base::saveTarget(onDisk, why))
        return base::systemName(why);
    const std::string folder = QFileInfo(QString::fromStdString(onDisk)).absolutePath().toStdString();
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return base::systemName(folder + (errno == EACCES || errno == EPERM || errno == EROFS
                                               ? " may not be written (" +
                                                     std::string(std::strerror(errno)) + ")"
                                               : ": " + std::string(std::strerror(errno))));
    return {};
}

// Writes the spectrum in format f; sub-spectra (first and last, -1 the
// matrix) go to the text format only. A failure is told to the operator
// with the file's name.
bool writeSpectrumFile(QumaWin &win, const MenuCommand &row, int spec, const std::string &file,
                       const std::string &given, const FormatRow &f)
{
    const int result = f.write(spec, given.c_str(), row.arg);
    if (result == 0)
        return true;
    // The log records the refusal as one, with the file (and the reason
    // where the writer did not tell the operator itself).
    if (result == kFailureShown) {
        log(std::string(row.log) + " refused: " + file);
        return false;
    }
    char line[256] = {0};
    SetProcString(26, line);
    const std::string reason = whyNotWritten(f, result, file);
    log(std::string(row.log) + " refused: " + file + ": " + line + " (" + std::to_string(result) +
        ")" + (reason.empty() ? std::string() : ": " + reason));
    win.messageDialog(langText(137),
                      std::string(line) + " " + file + (reason.empty() ? "" : "\n" + reason),
                      platform::MB_ICONERROR);
    return false;
}

} // namespace

namespace {

// A spectrum keeps its file's folder in its record, which holds 255
// characters: a file in a longer folder is refused before anything is read
// or written (stored cut, the folder would send the next save elsewhere).
bool folderFitsTheRecord(QumaWin &win, const std::string &command, const std::string &file)
{
    const QString folder = QFileInfo(base::fromCp1252(file)).absolutePath();
    if (base::toCp1252(folder).size() <= base::kSpectrumFolderMax)
        return true;
    const std::string reason = base::toCp1252(lang2Filled(
        209, "The folder %s is longer than the %s characters a spectrum's folder may have.",
        {folder, QString::number(base::kSpectrumFolderMax)}));
    log(command + " refused: " + file + ": " + reason);
    win.messageDialog(langText(137), reason, platform::MB_ICONERROR);
    return false;
}

// The spectrum's name and folder before a save that may change them: a save
// that did not write sets them back, so that the spectrum keeps the name of
// the file it was last written to (and the next plain save aims there).
class NameBeforeSave {
public:
    explicit NameBeforeSave(int spec)
        : spec(spec), name(spectrumName(spec)), path(spectrumFolder(spec))
    {
    }
    void restore() const
    {
        if (spectrumFolder(spec) != path)
            SetSpectrumPath(spec, path.c_str());
        if (spectrumName(spec) != name) {
            SetSpectrumName(spec, name.c_str());
            UpdateSpectrumInfo(spec);
        }
    }

private:
    const int spec;
    const std::string name, path;
};

} // namespace

void saveClick(QumaWin &win, const MenuCommand &row)
{
    const int spec = win.state().actualSpectrum;
    const NameBeforeSave before(spec);
    std::string name = spectrumName(spec);
    if (name.empty()) {
        name = "NONAME" + std::string(textFormat().written);
        SetSpectrumName(spec, name.c_str());
    }
    const FormatRow *format = namedFormat(name);
    // A matrix is kept in the text format only: under a name that says so.
    if (!format || row.arg == -1)
        format = &textFormat();
    if (const std::string named = formatFileName(name, *format); named != name) {
        name = named;
        SetSpectrumName(spec, name.c_str());
        UpdateSpectrumInfo(spec);
    }
    const std::string folder = spectrumFolder(spec);
    const std::string file = folder + "/" + name;
    // Only a default folder the record could not keep is longer.
    if (folder.size() > base::kSpectrumFolderMax && !folderFitsTheRecord(win, row.log, file)) {
        before.restore();
        return;
    }
    // The question names the file as it is spelt: on this file system
    // another spelling is another file.
    if (fileExists(file) && !askOkCancel(win, question(langText(216) + " " + file))) {
        before.restore();
        return;
    }
    // The text writer takes the spectrum's own folder and name from an empty
    // name; the others are given the file.
    if (!writeSpectrumFile(win, row, spec, file, format->text ? "" : file, *format)) {
        before.restore();
        return;
    }
    win.spectrumLoaded(spec);
    log(row.log);
}

void saveAsClick(QumaWin &win, const MenuCommand &row)
{
    QumaWin::State &st = win.mutableState();
    const int spec = st.actualSpectrum;
    const std::string path = spectrumFolder(spec);
    const std::string proposed = st.saveTag == spec ? spectrumName(spec) : std::string();
    st.saveTag = spec;
    const FileChoice c = choose(win, true, path, proposed.empty() ? spectrumName(spec) : proposed,
                                formatFilters(true), st.saveFilter);
    if (c.file.empty())
        return;
    std::string file = c.file;
    // A save never writes a wildcard: an extension that holds one ("*.*"
    // typed or taken from a type) is no extension.
    if (const size_t dot = file.find_last_of('.');
        dot != std::string::npos && file.find_first_of("*?", dot) != std::string::npos &&
        file.find_first_of("/\\", dot) == std::string::npos)
        file.erase(dot);
    if (!file.empty() && file.back() == '.')
        file.pop_back();
    // Any other wildcard makes the name a pattern, never a file.
    if (const std::string typed = base::toCp1252(QFileInfo(base::fromCp1252(file)).fileName());
        typed.find_first_of("*?") != std::string::npos) {
        const std::string reason = file + ": a file name may not hold * or ?";
        log(std::string(row.log) + " refused: " + reason);
        win.messageDialog(langText(137), reason, platform::MB_ICONERROR);
        return;
    }
    // The format: the one the name's extension names, else the filter's.
    const FormatRow *filtered = savedAtFilter(c.filterIndex);
    const FormatRow *format = namedFormat(file);
    if (!format)
        format = filtered ? filtered : &textFormat();
    if (row.arg == -1)
        format = &textFormat();
    // A name without extension gets the text format's under its filter and
    // keeps none under "All Files".
    if (QFileInfo(base::fromCp1252(file)).suffix().isEmpty() && filtered && filtered->text)
        file = withFormatExtension(file, textFormat());
    file = formatFileName(file, *format);
    if (!folderFitsTheRecord(win, row.log, file))
        return;
    // The question names the file as it is spelt (see saveClick).
    if (fileExists(file) && !askOkCancel(win, question(langText(216) + " " + file)))
        return;
    const QFileInfo info(base::fromCp1252(file));
    const std::string folder = base::toCp1252(info.absolutePath());
    // The file's header holds the new name: it is set for the write, and
    // set back when nothing was written.
    // The spectrum's folder is the exact folder of its last save: on this
    // file system ".../Run" and ".../run" are two folders.
    const NameBeforeSave before(spec);
    if (folder != path)
        SetSpectrumPath(spec, folder.c_str());
    const std::string name = base::toCp1252(info.fileName());
    SetSpectrumName(spec, name.c_str());
    UpdateSpectrumInfo(spec);
    // The absolute name is passed, so that the process's current folder
    // plays no part.
    if (writeSpectrumFile(win, row, spec, file, file, *format))
        win.spectrumLoaded(spec);
    else
        before.restore();
}

namespace {

// A file chosen to be read that exists and is no regular file (a FIFO would
// hold the window, a device never end) is refused before anything is asked,
// with its name and what it is. True to go on (a name that does not exist is
// left to the reader, which looks for it in another letter case).
bool readableOrTold(QumaWin &win, const std::string &command, const std::string &file)
{
    const std::string onDisk = base::fileSystemName(file);
    struct stat st {};
    std::string why;
    if (::lstat(onDisk.c_str(), &st) != 0 || base::isReadTarget(onDisk, why))
        return true;
    log(command + " refused: " + base::systemName(why));
    win.messageDialog(langText(137), base::systemName(why), platform::MB_ICONERROR);
    return false;
}

// A load replaces the spectrum's counts and stops an acquisition running on
// it: the operator is asked first when there is something to lose, and told
// what the load does. True to go on.
bool askBeforeReplacing(QumaWin &win, int spec, const std::string &file)
{
    if (AcquisitionStatus(0, spec) == 1)
        return askOkCancel(
            win, base::toCp1252(base::fromCp1252(lang2Text(185)).replace("%s", QString::number(spec))));
    const QString name = QFileInfo(base::fromCp1252(file)).fileName();
    return !holdsCounts(spec) ||
           askOkCancel(win, base::toCp1252(lang2Filled(
                                223, "Loading %s replaces the counts of spectrum %s. Go on?",
                                {name, QString::number(spec)})));
}

// A calibration that the spectrum cannot keep as the file states it is told:
// the cubic kept departs from the file's own (an outside writer's channel
// boundaries of another shape, deviation pairs) by more than this share of a
// channel somewhere.
constexpr double kKeptCalibrationTolerance = 0.1; // channels

void tellCalibrationDeparture(QumaWin &win, const QString &name)
{
    double keV = 0, channels = 0;
    if (!GetN4242CalibrationDeparture(&keV, &channels) || !(channels > kKeptCalibrationTolerance))
        return;
    const std::string text = base::toCp1252(lang2Filled(
        253,
        "%s: the energy calibration is kept as a cubic that departs from the file's by up to "
        "%s keV (%s channels).",
        {name, QString::number(keV, 'f', 1), QString::number(channels, 'f', 1)}));
    log("LOAD " + text);
    win.messageDialog(langText(138), text, platform::MB_ICONWARNING);
}

} // namespace

// The reader is the one the file's content names; the dialog's filter only
// filters what it lists. A loaded spectrum keeps the name of its file, so
// that the window shows it and the next save writes that file's format.
void loadClick(QumaWin &win, const MenuCommand &)
{
    QumaWin::State &st = win.mutableState();
    const int spec = st.actualSpectrum;
    const std::string path = spectrumFolder(spec);
    std::string proposed = st.openTag == spec ? spectrumName(spec) : std::string();
    st.openTag = spec;
    const FileChoice c = choose(win, false, path, proposed, formatFilters(false), st.openFilter);
    if (c.file.empty() || !folderFitsTheRecord(win, "LOAD", c.file))
        return;
    if (!readableOrTold(win, "LOAD", c.file))
        return;
    if (!askBeforeReplacing(win, spec, c.file))
        return;
    const FormatRow &reader = readerOf(c.file);
    const int result = reader.read(spec, c.file.c_str());
    const QFileInfo info(base::fromCp1252(c.file));
    // Every failure names the file, its format and the reason.
    const std::string failed = c.file + " (" + formatName(reader) + "): ";
    if (result == 0) {
        // The exact folder of the file loaded (see saveAsClick).
        const std::string folder = base::toCp1252(info.absolutePath());
        if (folder != path)
            SetSpectrumPath(spec, folder.c_str());
        SetSpectrumName(spec, base::toCp1252(info.fileName()).c_str());
        win.spectrumLoaded(spec);
        UpdateSpectrumInfo(spec);
        win.updateWindowListEntry(st.actualWindow);
        if (reader.format == SpectrumFormat::N42)
            tellCalibrationDeparture(win, info.fileName());
        return;
    }
    // The command was logged when chosen; a load that read nothing is
    // recorded as refused, with the file, its format and the reason.
    std::string reason;
    if (result == 1) {
        reason = langText(191);
    } else if (result == 2) {
        reason = langText(192);
    } else if (reader.readError) {
        // A reader that does not report its other failures itself: the reason.
        char text[256] = {0};
        reader.readError(text, sizeof text);
        reason = text;
    }
    log("LOAD refused: " + (reason.empty() ? failed.substr(0, failed.size() - 2) : failed + reason));
    if (!reason.empty())
        win.messageDialog(langText(137), failed + reason, platform::MB_ICONERROR);
}

void simulateAcquisitionClick(QumaWin &win, const MenuCommand &row)
{
    QumaWin::State &st = win.mutableState();
    const int spec = st.actualSpectrum;
    const std::string proposed = st.openTag == spec ? spectrumName(spec) : std::string();
    st.openTag = spec;
    // A simulation reads the text format.
    const std::vector<std::string> filters = {
        formatName(textFormat()) + "|" + std::string(textFormat().openPatterns),
        langText(145) + "|*.*"};
    int index = 1;
    const FileChoice c = choose(win, false, spectrumFolder(spec), proposed, filters, index);
    if (!c.file.empty() && readableOrTold(win, row.log, c.file))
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
    const std::string target = win.state().configDirectory + "Pelkaro.ini";
    // A regular file of at most 1 MB, only over a regular file the user may write.
    std::string why;
    const bool copied = QFileInfo(base::fromCp1252(c.file)).absoluteFilePath() ==
                            QFileInfo(base::fromCp1252(target)).absoluteFilePath() ||
                        base::copyToSaveTarget(base::fileSystemName(c.file),
                                               base::fileSystemName(target), 1 << 20, why);
    const std::string logged = std::string(row.log) + " Port " + std::to_string(port);
    if (!copied) {
        log(logged + ": copy failed: " + c.file);
        win.messageDialog(langText(137), base::systemName(why), platform::MB_ICONERROR);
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

// The status line says the outcome of the last print: a print that wrote
// nothing leaves no "Written to" of an earlier one standing.
void tellPrintOutcome(QumaWin &win, const std::string &outcome)
{
    win.showStatusMessage(base::fromCp1252(outcome), outcome.empty() ? 0 : 10);
}

void tellNoPrinter(QumaWin &win)
{
    tellPrintOutcome(win, procText(19));
    win.messageDialog(langText(137), procText(19), platform::MB_ICONERROR); // No printer installed
}

// Seconds the file a print went to stays on the status line at least.
constexpr int kPrintedFileSeconds = 10;

// A print that went to a file (the printer set-up's PDF choice) says where.
void tellPrintedFile(QumaWin &win)
{
    char file[256] = {0};
    if (GetPrintedFile(file))
        win.showStatusMessage(
            [name = base::fromCp1252(file)] {
                return base::fromCp1252(lang2Text(189)).replace("%s", name);
            },
            kPrintedFileSeconds);
}

// A print to a file (the printer set-up's PDF choice) writes only where a
// save may write, and asks before it replaces a file, as the saves do. True
// to print.
bool printFileAccepted(QumaWin &win)
{
    const int32_t size = GetPrintFile(nullptr, 0);
    if (size <= 0)
        return true; // a printer
    std::vector<char> name(size_t(size) + 1, '\0');
    GetPrintFile(name.data(), size + 1);
    const std::string file(name.data());
    std::string why;
    const auto target = base::saveTarget(QFile::encodeName(base::fromCp1252(file)).toStdString(), why);
    if (!target) {
        log("PRINT failed " + file);
        tellPrintOutcome(win, procText(22) + " " + file);
        win.messageDialog(langText(137),
                          procText(22) + " " + file + "\r\n" +
                              base::toCp1252(QString::fromUtf8(why.c_str())),
                          platform::MB_ICONERROR);
        return false;
    }
    // The question names the file as it is spelt (see saveClick).
    return !target->exists || askOkCancel(win, question(langText(216) + " " + file));
}

} // namespace

void printSpectrumClick(QumaWin &win, const MenuCommand &row)
{
    const int n = win.state().actualWindow;
    log(std::string(row.log) + " " + std::to_string(n));
    tellPrintOutcome(win, {});
    if (!printFileAccepted(win))
        return;
    if (display::TSpectrum3DForm *view = win.spectrum3DForm(n)) {
        view->requestPrint();
        return;
    }
    if (printOfferingPdf([n] { return PrintSpectrum(n, 0, 0, 0, 0, GetGrid(n)); }) !=
        QUMAPRN_NO_PRINTER)
        tellPrintedFile(win);
}

// "Page n of m" in the chosen language, for the heading of a page of
// several.
std::string pageOfPages(int page, int pages)
{
    return base::toCp1252(
        lang3Filled(40, "Page %s of %s", {QString::number(page), QString::number(pages)}));
}

// Every open spectrum window on a page of its own, in one document; each
// page is headed as a single print is (the spectrum's name, the date and the
// time) and says which page of how many it is.
void printMultSpectrumClick(QumaWin &win, const MenuCommand &)
{
    std::vector<int> windows;
    for (int n = 1; n <= limits::kWindows; ++n)
        if (GetWindowVisible(n))
            windows.push_back(n);
    tellPrintOutcome(win, {});
    if (windows.empty()) {
        win.messageDialog(langText(137), procText(8), platform::MB_ICONERROR); // Window not existent
        return;
    }
    if (!printFileAccepted(win))
        return;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (i > 0)
            FormFeed();
        const int n = windows[i];
        const std::string page = pageOfPages(static_cast<int>(i) + 1, static_cast<int>(windows.size()));
        const auto print = [n, &page] {
            return PrintSpectrumPage(n, 0, 0, 0, 0, GetGrid(n), page.c_str());
        };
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
    if (QWidget *monitor = win.alarmMonitorForm())
        ui::showActive(monitor);
}

void roiClick(QumaWin &win, const MenuCommand &) { display::openRoiEditor(&win); }

void integrateClick(QumaWin &win, const MenuCommand &)
{
    // Nothing to integrate is said on the status line rather than passed over.
    if (!analysis::integrateClick(&win, win.state().actualWindow))
        win.showStatusMessage([] { return base::fromCp1252(lang2Text(202)); }, 5);
}

void presetServiceClick(QumaWin &win, const MenuCommand &row)
{
    if (!refusedWithoutInstrument(win, row))
        instrument::presetServiceClick(&win);
}

void setupClick(QumaWin &win, const MenuCommand &row)
{
    if (!refusedWithoutInstrument(win, row))
        instrument::openSetupForm(&win);
}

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
    // Only a regular file (or a link to one) is a table: a FIFO would hold
    // every later look-up.
    if (!readableOrTold(win, "SELECTNUCLIDEDATABASE", base::toCp1252(chosen.absoluteFilePath())))
        return;
    const std::string name = base::toCp1252(chosen.fileName());
    SetNuclideDatabaseName(name.c_str());
    win.showNuclideDatabase(name);
}

} // namespace shell
