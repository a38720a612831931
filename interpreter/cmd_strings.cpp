// String, conversion, program start, variable and PLC commands:
// DoSetParGroup, DoStrCatGroup, DoAddVariableGroup, DoStrCopyGroup,
// DoRenameFile, DoDDEPokeDataGroup and DoSPSSetAllOutPortsLowGroup. The
// commands of these groups that use the DDE and IPC links live in
// cmd_links.cpp and are called from here.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumacomm32.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/cardsetup.h"
#include "interpreter/cmd_links.h"
#include "interpreter/cmd_strings.h"
#include "interpreter/engine.h"
#include "interpreter/executor.h"
#include "interpreter/filepaths.h"
#include "interpreter/filesearch.h"
#include "interpreter/handler.h"
#include "interpreter/links.h"
#include "interpreter/printmodule.h"
#include "interpreter/processes.h"
#include "interpreter/recordfile.h"
#include "interpreter/strformat.h"
#include "interpreter/text.h"
#include "platform/module.h"
#include "platform/process.h"

namespace kordel {
namespace strings {

namespace fs = std::filesystem;

// All words of an argument text (quoted words without their quotes).
std::vector<std::string> allWords(const std::string &args)
{
    std::vector<std::string> words;
    std::string rest = args, word;
    while (getNextToken(rest, word))
        words.push_back(word);
    return words;
}

// A plain file name (no directory part, not "." or "..").
bool plainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// Ends a command of DoSetParGroup: the value to V, ErrorCode 0, next line.
void storeAndAdvance(KordelTask &task, const std::string &name, const std::string &value)
{
    if (!writeResult(task, name, value))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

// A date, time or date-time text as its day number; "0.0" when it is none.
std::string dayNumberText(SetParMode mode, const std::string &s)
{
    base::DateTime dt = 0;
    bool ok = false;
    if (mode == SetParMode::ConvertDate)
        ok = base::parseDate(s, dt);
    else if (mode == SetParMode::ConvertTime)
        ok = base::parseTime(s, dt);
    else
        ok = base::parseDateTime(s, dt);
    return ok ? base::floatToStr(dt) : "0.0";
}

// SetPar, StrLength, DecryptString, EncryptString, ConvertDate, ConvertTime,
// ConvertDateTime, InitIO, GetNumberOfSubspectra, OpenIPCConnection,
// GetIPCItemData, FindNext, HexToInt: V S.
void doSetParGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber, int)
{
    handled = true;
    using M = SetParMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string s = arg.checkString();
    switch (mode) {
    case M::SetPar:
        storeAndAdvance(task, v, s);
        return;
    case M::StrLength:
        storeAndAdvance(task, v, std::to_string(s.size()));
        return;
    case M::DecryptString:
    case M::EncryptString: {
        std::array<char, 256> buf{};
        s.copy(buf.data(), std::min<size_t>(s.size(), 255));
        if (mode == M::DecryptString)
            DecryptString(buf.data());
        else
            EncryptString(buf.data());
        storeAndAdvance(task, v, std::string(buf.data(), strnlen(buf.data(), 255)));
        return;
    }
    case M::ConvertDate:
    case M::ConvertTime:
    case M::ConvertDateTime:
        storeAndAdvance(task, v, dayNumberText(mode, s));
        return;
    case M::InitIO:
        storeAndAdvance(task, v, "");
        return;
    case M::GetNumberOfSubspectra: {
        int32_t spectrum = 0;
        const bool ok = base::parseInt32(s, spectrum);
        storeAndAdvance(task, v, ok ? std::to_string(GetNumberOfSubSpectra(0, spectrum)) : "0");
        return;
    }
    case M::OpenIPCConnection:
        openIpcConnection(task, v, s);
        return;
    case M::GetIPCItemData:
        getIpcItemData(task, v, s);
        return;
    case M::FindNext: {
        // The next match of the task's search into S, "1"/"0" into V; a
        // search that is used up is closed.
        if (!task.SearchActive) {
            setTaskError(task, 4, "Find");
            return;
        }
        std::optional<std::string> next;
        {
            BlockingCall blocking(task);
            next = continueDirectorySearch(task);
        }
        if (!writeResult(task, s, next.value_or("")))
            return;
        storeAndAdvance(task, v, next ? "1" : "0");
        return;
    }
    case M::HexToInt: {
        // Decimal, or hexadecimal after '$' or "0x"; anything else is 0.
        int64_t n = 0;
        const bool ok = base::parseInt(s, n) && !s.empty() && s.front() != '+' && s.front() != ' ';
        storeAndAdvance(task, v, ok ? std::to_string(n) : "0");
        return;
    }
    default:
        raiseNotBuilt(task);
    }
}

// Lines of a text file without their line ends; false when it cannot be read.
bool readLines(const std::string &path, std::vector<std::string> &lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return !in.bad();
}

// Writes lines with CR LF through a temporary file and a rename: over the
// file a link leads to (the link stays), never over what is no regular file
// its user may write.
bool writeLines(const std::string &name, const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    std::string why;
    if (base::replaceSaveTarget(name, text, why))
        return true;
    trace("File not written: " + why);
    return false;
}

// InsertInFile file index line
void insertInFile(KordelTask &task, const std::string &args, const std::string &file,
                  const std::string &indexText, const std::string &line)
{
    int32_t index = 0;
    if (!base::parseInt32(indexText, index)) {
        setTaskError(task, 21, args);
        return;
    }
    const std::optional<std::string> named = procedureFile(configDirectory(), file);
    if (!named) {
        setTaskError(task, 31, refusedFileName(file));
        return;
    }
    const std::string &path = *named;
    // Only a regular file is read and rewritten: a FIFO would hold the
    // reading until a writer came.
    if (std::string why; fs::exists(path) && !base::saveTarget(path, why)) {
        trace("File not written: " + why);
        setTaskError(task, 21, args);
        return;
    }
    if (fs::exists(path)) {
        std::vector<std::string> lines;
        if (!readLines(path, lines)) {
            setTaskError(task, 21, args);
            return;
        }
        if (index >= 0 && static_cast<size_t>(index) <= lines.size()) {
            lines.insert(lines.begin() + index, line);
            if (!writeLines(path, lines)) {
                setTaskError(task, 21, args);
                return;
            }
        }
    }
    nextLine(task);
}

// WinExec directory program show: starts the program unless it runs already.
// The program text is split into program and arguments (no shell); the
// procedure does not wait for it.
void winExec(KordelTask &task, const std::string &directory, const std::string &program)
{
    std::vector<std::string> argv = splitProgramLine(program);
    if (argv.empty()) {
        nextLine(task);
        return;
    }
    if (findProcessByName(argv.front())) {
        trace("Already running");
        nextLine(task);
        return;
    }
    trace("Not running");
    std::string dir = base::toSlashes(directory);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    argv.front() = dir + base::toSlashes(argv.front());
    const int pid = startProgram(argv);
    // Nobody waits for the program: a thread collects its end so that it
    // leaves no zombie behind.
    if (pid > 0)
        std::thread([pid] { platform::waitProcess(pid, -1); }).detach();
    nextLine(task);
}

// StrCat, Sprintf, WinExec, the DDE waits, FormatDateTime, InsertInFile: X Y Z ...
void doStrCatGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber, int)
{
    handled = true;
    using M = StrCatMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    const std::string x = arg.checkString();
    const std::string y = arg.checkString();
    const std::string z = arg.checkString();
    switch (mode) {
    case M::StrCat: {
        const std::vector<std::string> words = allWords(args);
        std::string joined;
        for (size_t i = 1; i < words.size(); ++i)
            joined += words[i];
        if (writeResult(task, x, joined.substr(0, 255)))
            nextLine(task);
        return;
    }
    case M::Sprintf: {
        std::string out;
        switch (formatOneValue(y, z, out)) {
        case FormatOutcome::NotAllowed:
            setTaskError(task, 34, formatWithoutPrecision(y));
            return;
        case FormatOutcome::BadValue:
            setTaskError(task, 21, args);
            return;
        case FormatOutcome::Done:
            if (writeResult(task, x, out.substr(0, 255)))
                nextLine(task);
            return;
        }
        return;
    }
    case M::WinExec:
        winExec(task, x, y);
        return;
    case M::DDEExecuteAndWait:
    case M::DDEAuxExecuteAndWait:
        ddeExecuteAndWait(task, args, mode == M::DDEAuxExecuteAndWait, x, y, z);
        return;
    case M::DDERequestAndWait:
    case M::DDEAuxRequestAndWait:
        ddeRequestAndWait(task, args, mode == M::DDEAuxRequestAndWait, x, y, z);
        return;
    case M::FormatDateTime: {
        double dt = 0;
        if (!base::parseDouble(z, dt) && !base::parseDateTime(z, dt)) {
            setTaskError(task, 21, x);
            return;
        }
        if (writeResult(task, x, base::formatDateTime(y, dt).substr(0, 255)))
            nextLine(task);
        return;
    }
    case M::InsertInFile:
        insertInFile(task, args, x, y, z);
        return;
    default:
        raiseNotBuilt(task);
    }
}

// Adds or replaces a variable in an open procedure or variable file, under
// an exclusive lock so that two processes never interleave their writes.
bool addVariableLocked(int fd, const std::string &value, const std::string &format,
                       const std::string &name)
{
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return false;
    const int32_t r = records::addSearchAndWriteValue(fd, value, format, name);
    ::flock(fd, LOCK_UN);
    return r != records::kNotFound;
}

// AddVariable procedure value format name
void addVariable(KordelTask &task, std::string procedure, const std::string &value,
                 const std::string &format, const std::string &name)
{
    const size_t dot = procedure.find('.');
    if (dot != std::string::npos)
        procedure.erase(dot);
    if (!text::iequals(procedure, task.BatchName)) {
        const std::optional<std::string> file = batchFileName(procedure);
        const int fd = file ? ::open(file->c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0) {
            setTaskError(task, 27, file ? *file : procedure);
            return;
        }
        const bool ok = addVariableLocked(fd, value, format, name);
        ::close(fd);
        if (!ok) {
            setTaskError(task, 27, *file);
            return;
        }
    } else {
        const std::optional<std::string> file = batchFileName(procedure);
        if (!addVariableLocked(task.BatchHandle, value, format, name)) {
            setTaskError(task, 27, file ? *file : procedure);
            return;
        }
        if (task.Sink == VariableSink::File &&
            !addVariableLocked(task.InfHandle, value, format, insertDollar(name))) {
            const std::string inf = portInfFileName(task.Port);
            setTaskError(task, 27, inf.substr(inf.rfind('/') + 1));
            return;
        }
    }
    nextLine(task);
}

// GetString variable library function number: the text a library function
// gives for a number. The library is a plain name, loaded only from the
// program folder (lib<name>.so, see platform/module.h); the function gets a
// 256-byte buffer and the number and writes a short string (length byte,
// then the text) into the buffer.
void getString(KordelTask &task, const std::string &variable, const std::string &library,
               const std::string &function, const std::string &numberText)
{
    if (!plainFileName(library)) {
        setTaskError(task, 27, library);
        return;
    }
    const std::unique_ptr<platform::Module> module = platform::Module::load(library);
    if (!module) {
        setTaskError(task, 27, library);
        return;
    }
    using TextFunction = void (*)(unsigned char *buffer, int32_t number);
    const auto f = module->function<TextFunction>(function.c_str());
    if (!f) {
        setTaskError(task, 2, function);
        return;
    }
    int32_t number = 0;
    if (!base::parseInt32(numberText, number)) {
        setTaskError(task, 21, numberText);
        return;
    }
    std::array<unsigned char, 256> buffer{};
    f(buffer.data(), number);
    const std::string value = base::getShortString(buffer.data());
    if (writeResult(task, variable, value))
        nextLine(task);
}

// AddVariable, GetString, ReplaceCharacter: A B C D.
void doAddVariableGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    using M = AddVariableMode;
    ArgumentReader arg(args);
    const std::string a = arg.checkString();
    std::string b = arg.checkString();
    const std::string c = arg.checkString();
    const std::string d = arg.checkString();
    switch (M(mode)) {
    case M::AddVariable:
        addVariable(task, a, b, c, d);
        return;
    case M::GetString:
        getString(task, a, b, c, d);
        return;
    case M::ReplaceCharacter: {
        if (c.size() != 1) {
            setTaskError(task, 21, c);
            return;
        }
        if (d.size() != 1) {
            setTaskError(task, 21, d);
            return;
        }
        for (char &ch : b)
            if (ch == c[0])
                ch = d[0];
        if (writeResult(task, a, b))
            nextLine(task);
        return;
    }
    default:
        raiseNotBuilt(task);
    }
}

// StrCopy and StrDelete V S I N: the N characters of S from position I
// (1-based), or S without them.
void doStrCopyGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string s = arg.checkString();
    const int32_t index = arg.checkInteger();
    const int32_t count = arg.checkInteger();
    std::string result;
    const int64_t size = static_cast<int64_t>(s.size());
    if (StrCopyMode(mode) == StrCopyMode::StrCopy) {
        const int64_t from = std::max<int64_t>(index, 1);
        const int64_t n = std::min<int64_t>(count, size - from + 1);
        if (from <= size && n > 0)
            result = s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(n));
    } else {
        result = s;
        if (index >= 1 && index <= size && count > 0)
            result.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
    }
    if (writeResult(task, v, result))
        nextLine(task);
}

// RenameFile V old new: renames a file of the configuration folder (names by
// the rule of every file name); "1" when it was renamed, "0" when the old
// file is missing, the new one exists or the rename fails.
void doRenameFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string from = arg.checkString();
    const std::string to = arg.checkString();
    const std::optional<std::string> source = procedureFile(configDirectory(), from);
    if (!source) {
        setTaskError(task, 31, refusedFileName(from));
        return;
    }
    const std::optional<std::string> target = procedureFile(configDirectory(), to, FileUse::Save);
    if (!target) {
        setTaskError(task, 31, refusedFileName(to));
        return;
    }
    bool ok = false;
    std::error_code ec;
    if (fs::exists(*source, ec) && !fs::exists(*target, ec)) {
        fs::rename(*source, *target, ec);
        ok = !ec;
    }
    if (writeResult(task, v, ok ? "1" : "0"))
        nextLine(task);
}

// Tool bars of the host that EnableMenuBar switches.
constexpr const char *kToolBars[] = {"TimeMenu",         "PortMenu",      "ACQStatusMenu",
                                     "WindowSelectMenu", "RatemeterMenu", "ButtonMenu",
                                     "BatchMenu",        "WindowListMenu"};

// LoadZEMXSetup / SaveZEMXSetup port file: the card-setup library loads the
// file from the setup folder and downloads it to the port's card (direction
// 0), or saves the card's setup there (direction 1). The file stays below the setup
// folder (error 31); without the library's entry the command fails with
// error 27 instead of passing as done.
void zemxSetup(KordelTask &task, const std::string &a, const std::string &b, int32_t direction)
{
    int32_t port = 0;
    if (!base::parseInt32(a, port) || !limits::isSlot(port)) {
        setTaskError(task, 31, a);
        return;
    }
    std::array<char, 256> dir{};
    GetSETUPDirectory(dir.data());
    dir.back() = 0;
    const std::optional<std::string> path = procedureFile(base::fileSystemName(dir.data()), b);
    if (!path) {
        setTaskError(task, 31, refusedFileName(b));
        return;
    }
    static const std::unique_ptr<platform::Module> library = platform::Module::load("zemxbox32");
    const auto saveLoad = library ? QUMA_ENTRY(*library, winQUMA_SaveLoadFile) : nullptr;
    if (!saveLoad) {
        setTaskError(task, 27, "zemxbox32");
        return;
    }
    {
        BlockingCall blocking(task);
        saveLoad(path->c_str(), port, direction);
    }
    nextLine(task);
}

// PeakSearch spectrum sensitivity: the fit library's search marks the peaks
// as ROI entries of colour 0x80000000; each becomes an ordinary ROI of colour 255.
void peakSearch(KordelTask &task, int32_t spectrum, double sensitivity)
{
    static const std::unique_ptr<platform::Module> fit = platform::Module::load("Qumafit32");
    if (fit) {
        if (const auto search = fit->function<decltype(&PeakSearch)>("PeakSearch"))
            search(spectrum, sensitivity);
    }
    for (int32_t roi = 1; roi <= 128; ++roi) {
        int32_t left = 0, right = 0, colour = 0;
        if (GetRoiInfo(spectrum, roi, &left, &right, &colour) && left != right &&
            static_cast<uint32_t>(colour) == 0x80000000u) {
            DeleteROI(spectrum, roi);
            DefineROI(spectrum, roi, left, right, 255);
        }
    }
    nextLine(task);
}

// DDEPokeData, DDEAuxPokeData, EnableMenuBar, SetIPCItemData, LoadZEMXSetup,
// PeakSearch, SetTextFileFont, SaveZEMXSetup: A B.
void doDDEPokeDataGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber,
                        int)
{
    handled = true;
    using M = DDEPokeDataMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    const std::string a = arg.checkString();
    const std::string b = arg.checkString();
    switch (mode) {
    case M::DDEPokeData:
    case M::DDEAuxPokeData:
        ddePokeData(task, args, mode == M::DDEAuxPokeData, a, b);
        return;
    case M::EnableMenuBar: {
        int index = -1;
        for (int i = 0; i < int(std::size(kToolBars)); ++i)
            if (text::iequals(a, kToolBars[i]))
                index = i;
        if (index < 0) {
            setTaskError(task, 21, a);
            return;
        }
        int32_t state = 0;
        if (!base::parseInt32(b, state) || state == -1) {
            setTaskError(task, 21, b);
            return;
        }
        sendHostMessage(QM_SHOW_TOOLBAR, index, state);
        nextLine(task);
        return;
    }
    case M::SetIPCItemData:
        setIpcItemData(task, a, b);
        return;
    case M::LoadZEMXSetup:
    case M::SaveZEMXSetup:
        zemxSetup(task, a, b, mode == M::SaveZEMXSetup ? 1 : 0);
        return;
    case M::PeakSearch: {
        int32_t spectrum = 0;
        double sensitivity = 0;
        if (!base::parseInt32(a, spectrum)) {
            setTaskError(task, 31, a);
            return;
        }
        if (!base::parseDouble(b, sensitivity)) {
            setTaskError(task, 31, b);
            return;
        }
        peakSearch(task, spectrum, sensitivity);
        return;
    }
    case M::SetTextFileFont: {
        double size = 0;
        if (!base::parseDouble(b, size)) {
            setTaskError(task, 31, b);
            return;
        }
        // Without the print module nothing could print in that font.
        if (!setTextFileFont(a, size)) {
            setTaskError(task, 19, a);
            return;
        }
        nextLine(task);
        return;
    }
    default:
        raiseNotBuilt(task);
    }
}

// The command texts of the PLC commands; null for a mode that is none.
const char *spsCommandText(SPSSetAllOutPortsLowMode mode)
{
    using M = SPSSetAllOutPortsLowMode;
    switch (mode) {
    case M::SPSSetAllOutPortsLow:
        return "resa";
    case M::SPSSetOutPortHigh:
        return "s00";
    case M::SPSSetOutPortLow:
        return "r00";
    case M::SPSGetInPort:
        return "i00";
    case M::SPSGetAdcPort:
        return "a00";
    case M::SPSSetDACPort:
        return "aa0";
    }
    return nullptr;
}

// The answer buffer of SPSSetDACPort: the value as four upper-case hex digits.
std::string spsDacText(int32_t value) { return base::hexUpper(static_cast<uint16_t>(value), 4); }

// SPSSetAllOutPortsLow .. SPSSetDACPort: R port channel A [value]. The serial
// library's PLC entry sends the command and reads the answer; R gets its
// result code, A its answer text (SPSSetDACPort: the answer read as hex, in
// decimal, "-1" when it is not hex). The DAC value must fit its four hex
// digits: a value outside 0..0xFFFF would reach the output cut to 16 bits.
void doSPSSetAllOutPortsLowGroup(KordelTask &task, const std::string &args, bool &handled,
                                 int modeNumber, int)
{
    handled = true;
    const auto mode = SPSSetAllOutPortsLowMode(modeNumber);
    const bool dac = mode == SPSSetAllOutPortsLowMode::SPSSetDACPort;
    ArgumentReader arg(args);
    const std::string r = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t channel = arg.checkInteger();
    const std::string a = arg.checkString();
    const int32_t value = dac ? arg.checkInteger() : arg.optInteger();
    if (static_cast<int>(allWords(args).size()) != (dac ? 5 : 4) || !spsCommandText(mode)) {
        setTaskError(task, 21, args);
        return;
    }
    if (dac && (value < 0 || value > 0xFFFF)) {
        setTaskError(task, 31, std::to_string(value));
        return;
    }
    const base::ShortString command(spsCommandText(mode));
    base::ShortString data(dac ? spsDacText(value) : std::string());
    int32_t result = -1;
    {
        // The library waits for the answer (three tries) serving events.
        BlockingCall p(task);
        result = DoSPSCommand(port, command.bytes, channel, data.bytes, 255);
    }
    std::string answer = data.str();
    if (dac) {
        uint64_t v = 0;
        answer = !answer.empty() && base::parseHex(answer, v) ? std::to_string(v) : "-1";
    }
    if (writeResult(task, r, std::to_string(result)) && writeResult(task, a, answer))
        nextLine(task);
}

} // namespace strings

} // namespace kordel
