// libFuzzer target over whole procedures: the input is turned into a
// procedure of up to 48 lines (commands of the language with generated
// arguments, blocks, labels, comments and a VARIABLES section), which is put
// into the command queue and run by the scheduler's ticks until it ends or
// 400 ticks have passed; then every task is dropped again.
//
// The program folder is a fresh temporary folder, emptied before each input.
// Lines that would start a program are never generated (no line ends in '#',
// no WinExec), and neither are the commands that reach instruments, serial
// lines, the network, the sound device or the printer; PATH names an empty
// folder, so that not even a line a procedure writes itself can start one.
// Generated names are relative names without drive or folder of the system:
// the file commands reach the temporary folder only. Dialogs are answered by
// the headless answerer.
//
// Input: a sequence of lines; each starts with a byte that chooses its kind
// (a command and how many arguments follow, a block line, a label, ...);
// the next bytes choose the keyword and the arguments.
#include <unistd.h>

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "base/strings.h"
#include "interpreter/cmd_links.h"
#include "interpreter/cmd_print.h"
#include "interpreter/cmd_serial.h"
#include "interpreter/cmd_sound.h"
#include "interpreter/commandtable.h"
#include "interpreter/engine.h"
#include "interpreter/pelkaro.h"
#include "interpreter/sockets.h"
#include "platform/ui.h"

namespace {

using namespace kordel;

// Whole areas that talk to instruments, serial lines, the network, the sound
// device or the printer.
const std::span<const CommandRow> kLeftOutAreas[] = {
    serial::kCommands, sockets::kCommands, links::kCommands,
    sound::kCommands,  print::kCommands,   pelkaro::kCommands,
};

// Keywords that start programs, reach the network or another program, or
// give a folder of the system (which would let a generated name leave the
// temporary folder), by a part of their name.
constexpr std::string_view kLeftOutParts[] = {"Exec",   "TCP",       "DDE",     "IPC",
                                              "ComPort", "FH6010",   "Directory", "Velkrin",
                                              "ZEMX"};

std::vector<std::string> buildVocabulary()
{
    std::vector<std::string> words;
    for (const CommandRow &row : commandTable()) {
        const std::string_view k = row.keyword;
        bool out = false;
        for (std::span<const CommandRow> area : kLeftOutAreas)
            for (const CommandRow &r : area)
                out = out || std::string_view(r.keyword) == k;
        for (std::string_view part : kLeftOutParts)
            out = out || base::findNoCase(k, part) != std::string_view::npos;
        if (!out)
            words.emplace_back(k);
    }
    return words;
}

const std::vector<std::string> &vocabulary()
{
    static const std::vector<std::string> words = buildVocabulary();
    return words;
}

// Arguments as procedures write them.
constexpr std::string_view kTokens[] = {
    "0",       "1",          "2",         "12",         "13",        "-1",        "65",
    "99",      "1024",       "3.5",       "1e9",        "$A",        "$B",        "$C",
    "$S",      "$T",         "$%1",       "$%2",        "$$P",       "A",         "B",
    "S",       "T",          "%d",        "%f",         "%s",        "\"x y\"",   "\"\"",
    "F.TXT",   "SUB\\G.TXT", "W.XLSX",    "R.SPC",      "FZ2",       "..\\X.TXT", "=",
    "<",       ">=",         "TO",        "STEP",       "IN",        "[1..5]",    "ON",
    "OFF",     "TRUE",       "Red",       "01.01.2026", "12:00:00",  "*.TXT",     "L1",
};

// Lines that are no command: blocks, labels, loops and conditions.
constexpr std::string_view kFlowLines[] = {
    "{",           "}",       "Else",          ":L1",           "Goto L1",      "If $A > 1",
    "If $S = x",   "Ifdef $B", "Ifndef $Q",    "For A = 1 TO 3", "Next A",      "Try",
    "Except",      "EndTry",  "Break",         "Wait 0",        "Cancel",       "# a comment",
    "Kordel FZ2 -p=2", "VARIABLES",
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data(data) {}
    bool done() const { return pos >= data.size(); }
    uint8_t byte() { return pos < data.size() ? data[pos++] : 0; }
    uint16_t word()
    {
        const uint16_t high = byte();
        return uint16_t(high << 8 | byte());
    }
    // Up to n bytes of free text, in the characters of procedure text
    // except those of folders, drives and the program suffix.
    std::string text(size_t n)
    {
        std::string out;
        for (size_t i = 0; i < n && !done(); ++i) {
            const char c = char(byte());
            if (c >= ' ' && c <= '~' && c != '/' && c != '\\' && c != ':' && c != '#')
                out += c;
        }
        return out;
    }

private:
    std::span<const uint8_t> data;
    size_t pos = 0;
};

std::string argument(Reader &in)
{
    const uint8_t b = in.byte();
    if (b < 224)
        return std::string(kTokens[b % std::size(kTokens)]);
    return in.text(b % 12 + 1);
}

std::vector<std::string> procedureOf(Reader &in)
{
    std::vector<std::string> lines;
    while (!in.done() && lines.size() < 48) {
        const uint8_t kind = in.byte();
        std::string line;
        if (kind < 160) {
            const std::vector<std::string> &words = vocabulary();
            line = words[in.word() % words.size()];
            for (int i = 0; i < kind % 6; ++i)
                line += " " + argument(in);
        } else if (kind < 224) {
            line = std::string(kFlowLines[kind % std::size(kFlowLines)]);
        } else {
            line = in.text(kind % 40 + 1);
        }
        // A record holds 126 characters; a line ending in '#' would start a
        // program.
        line.resize(std::min<size_t>(line.size(), 126));
        while (!line.empty() && (line.back() == '#' || line.back() == ' '))
            line.pop_back();
        lines.push_back(line);
    }
    lines.push_back("Wait 0");
    lines.push_back("VARIABLES");
    for (const char *v : {"A %d 1", "B %f 2.5", "C %d 0", "S %s \"text\"", "T %c x", "P %s A"})
        lines.push_back(v);
    return lines;
}

void writeProcedure(const std::string &name, const std::vector<std::string> &lines)
{
    std::string bytes;
    for (std::string l : lines) {
        l.resize(126, ' ');
        bytes += l + "\r\n";
    }
    std::ofstream(base::configDir() + name + ".KDB", std::ios::binary | std::ios::trunc) << bytes;
}

bool anyTask()
{
    if (directTask() || numberOfTasks() > 0)
        return true;
    for (int p = 0; p < kPorts; ++p)
        if (outermostTask(p))
            return true;
    return false;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

std::string g_root;
std::string g_home;

// The program folder as a fresh installation has it.
void emptyHome()
{
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
    for (const char *sub : {"/CONFIG", "/NUCDATA", "/SPECTRUM"})
        std::filesystem::create_directories(g_home + sub, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A program folder of its own, as the tests have it.
    char root[] = "/tmp/quma-procfuzz-XXXXXX";
    if (!::mkdtemp(root))
        std::abort();
    g_root = root;
    g_home = g_root + "/home";
    emptyHome();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    });
    for (const char *sub : {"/xdg", "/run", "/bin"})
        std::filesystem::create_directories(std::string(root) + sub);
    ::setenv("QUMA_INSTANCE", ("f" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QUMA_HOME", g_home.c_str(), 1);
    ::setenv("PATH", (std::string(root) + "/bin").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(root) + "/xdg").c_str(), 1);
    ::setenv("QUMA_RUNTIME_DIR", (std::string(root) + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    emptyHome();
    Reader in({data, size});
    const std::vector<std::string> lines = procedureOf(in);
    writeProcedure("FZ", lines);
    // The procedure that Kordel FZ2 starts: the same lines.
    writeProcedure("FZ2", lines);
    appendCommandLine("FZ -p=1 1 text");
    for (int tick = 0; tick < 400; ++tick) {
        schedulerTick();
        if (tick > 0 && !anyTask())
            break;
    }
    resetForTests();
    platform::headlessUi().clearLog();
    return 0;
}
