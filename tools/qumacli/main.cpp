// qumacli: a command-line harness for development. It loads the core library
// (which, in the first process, loads the driver), lists the ports and runs an
// acquisition on one of them, then saves the spectrum as ".spc".
//
//   qumacli list
//   qumacli run [--port N] [--seconds S] [--out FILE] [--driver]
//
// --driver talks to the driver's command entry directly instead of through
// the core library (the harness also does so when the core cannot be loaded).
// Beside a program that keeps the installation's ports (the main program)
// the harness lists the ports as that program maps them and runs nothing:
// the instruments are that program's.
// --out names the file from the working folder; a name that stands for no
// regular file (a folder, a FIFO, a device) is refused before the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "platform/clock.h"
#include "tools/keeper.h"

namespace {

struct Options {
    std::string command = "run";
    int port = 1;
    double seconds = 5;
    std::string out;
    bool driverOnly = false;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: qumacli list | run [--port N] [--seconds S] [--out FILE] [--driver]\n");
    return 2;
}

bool parse(int argc, char **argv, Options &o)
{
    int i = 1;
    if (i < argc && argv[i][0] != '-')
        o.command = argv[i++];
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--port" && hasValue) {
            int64_t v = 0;
            if (!base::parseInt(argv[++i], v) || !limits::isPort(v))
                return false;
            o.port = static_cast<int>(v);
        } else if (a == "--seconds" && hasValue) {
            if (!base::parseDouble(argv[++i], o.seconds) || !(o.seconds > 0) || o.seconds > 86400)
                return false;
        } else if (a == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (a == "--driver") {
            o.driverOnly = true;
        } else {
            return false;
        }
    }
    return o.command == "run" || o.command == "list";
}

void listPorts(qumacli::Backend &b)
{
    const int n = b.portCount();
    std::printf("%d port(s) through the %s\n", n, b.name().c_str());
    for (int p = 1; p <= n; ++p)
        std::printf("  port %d: card type %c\n", p, b.cardType(p));
}

// Why a port of a card type does not start on a command.
const char *notStartedReason(char cardType)
{
    if (cards::has(cardType, cards::TransferredHandheld))
        return "the handheld (card type F) measures on its own; its spectra are read from it by "
               "the transfer";
    return "the instrument did not answer the start";
}

// The file a run saves: --out taken from the working folder (a bare name
// included, so that the file is where the message says), else the
// spectrum folder's "qumacli_port<N>.spc". Nothing, with the reason
// printed, when the name stands for no regular file (a folder, a FIFO, a
// device), which the save would replace or write into.
std::optional<std::string> outputFile(const Options &o)
{
    std::string file =
        o.out.empty()
            ? base::joinPath(base::spectrumDir(), "qumacli_port" + std::to_string(o.port) + ".spc")
            : o.out;
    if (!file.starts_with('/')) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        if (!ec)
            file = absolute.string();
    }
    std::string why;
    if (!base::saveTarget(file, why)) {
        std::fprintf(stderr, "qumacli: cannot save the spectrum: %s\n", why.c_str());
        return std::nullopt;
    }
    // The core takes names in code page 1252: a name it cannot hold would
    // be saved under another one.
    if (const QString name = QString::fromUtf8(file); !base::fitsCp1252(name)) {
        std::fprintf(stderr, "qumacli: cannot save the spectrum: %s\n",
                     base::notInCp1252(name).toUtf8().constData());
        return std::nullopt;
    }
    return file;
}

// The file a save of file wrote: file itself, or the file of the same name
// in another letter case that the save replaced.
std::string writtenFile(const std::string &file)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return file;
    const std::filesystem::path path(file);
    const std::string name = path.filename().string();
    std::vector<std::string> spellings;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (base::sameNameIgnoringCase(entry.path().filename().string(), name))
            spellings.push_back(entry.path().filename().string());
    if (spellings.empty())
        return file;
    return (path.parent_path() / *std::min_element(spellings.begin(), spellings.end())).string();
}

int run(qumacli::Backend &b, const Options &o)
{
    // The target is looked at before the acquisition, so that a run that
    // cannot be saved does not first measure for nothing.
    if (!outputFile(o))
        return 1;
    if (o.port > b.portCount()) {
        std::fprintf(stderr, "qumacli: there is no port %d\n", o.port);
        return 1;
    }
    if (cards::has(b.cardType(o.port), cards::NothingToAcquire)) {
        std::fprintf(
            stderr,
            "qumacli: port %d has no instrument (card type M): there is nothing to acquire\n",
            o.port);
        return 1;
    }
    base::cPrintf("Acquisition on port %d (card type %c) for %.3f s\n", o.port, b.cardType(o.port),
                  o.seconds);
    std::fflush(stdout);
    b.startStop(o.port, false);
    b.clear(o.port);
    b.presetRealTime(o.port, o.seconds);
    platform::Clock &clock = platform::clock();
    const double started = clock.now();
    b.startStop(o.port, true);
    // A port that neither runs nor has measured anything a second after the
    // start was not started by the command: say why instead of saving an
    // empty spectrum.
    const int64_t startDeadline = clock.monotonicMs() + 1000;
    while (!b.running(o.port) && b.realTime(o.port) <= 0 && clock.monotonicMs() < startDeadline)
        clock.sleepMs(50);
    if (!b.running(o.port) && b.realTime(o.port) <= 0) {
        std::fprintf(stderr, "qumacli: port %d did not start: %s\n", o.port,
                     notStartedReason(b.cardType(o.port)));
        return 1;
    }
    // The preset stops the port; the wait is bounded in case it never does.
    const int64_t deadline = clock.monotonicMs() + static_cast<int64_t>(o.seconds * 1000) + 5000;
    while (b.running(o.port) && clock.monotonicMs() < deadline)
        clock.sleepMs(100);
    b.startStop(o.port, false);
    const double stopped = clock.now();

    const std::vector<int32_t> counts = b.channels(o.port);
    const double real = b.realTime(o.port);
    const double live = b.liveTime(o.port);
    const int64_t total = std::accumulate(counts.begin(), counts.end(), int64_t{0});
    // A run that lost events says so; the exit code stays that of the run and its save.
    if (base::RunLoss loss; b.runLoss(o.port, loss) && base::lostAnything(loss))
        std::printf("%s\n", base::runLossLine(o.port, loss).c_str());
    // So do channels that reached the top of the count range.
    if (const base::CountsAtTop top = base::countsAtTop(counts); top.channels > 0)
        std::printf("%s\n", base::countsAtTopLine(o.port, top).c_str());
    const std::optional<std::string> target = outputFile(o);
    if (!target)
        return 1;
    const std::string &file = *target;
    // The core's writer when there is one: what it refuses is not written
    // by other means.
    std::string why;
    if (b.hasWriter() ? !b.save(o.port, file)
                      : !qumacli::writeSpc(file, "qumacli_port" + std::to_string(o.port), counts,
                                           real, live, started, stopped, why)) {
        std::fprintf(stderr, "qumacli: cannot write %s%s%s\n", file.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    std::printf("Spectrum saved to %s\n", writtenFile(file).c_str());
    base::cPrintf(
        "Channels %zu, counts %lld, real time %.3f s, live time %.3f s, dead time %.3f s\n",
        counts.size(), static_cast<long long>(total), real, live, real - live);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o))
        return usage();
    // Another program keeps the ports: its instruments are not driven from
    // here, neither through the core nor through a driver of our own.
    const std::string keeper = tools::installationKeeper();
    if (!keeper.empty() && (o.command == "run" || o.driverOnly)) {
        std::fprintf(stderr,
                     "qumacli: %s runs on this installation and drives its instruments; "
                     "end it first or acquire there\n",
                     keeper.c_str());
        return 1;
    }
    std::string why;
    std::unique_ptr<qumacli::Backend> backend;
    if (!o.driverOnly) {
        backend = qumacli::coreBackend(why);
        if (!backend)
            std::fprintf(stderr,
                         "qumacli: core library not usable (%s); using the driver directly\n",
                         why.c_str());
    }
    if (!backend && !keeper.empty()) {
        std::fprintf(stderr, "qumacli: the core library is needed beside %s\n", keeper.c_str());
        return 1;
    }
    if (!backend)
        backend = qumacli::driverBackend(why);
    if (!backend) {
        std::fprintf(stderr, "qumacli: driver library not usable (%s)\n", why.c_str());
        return 1;
    }
    if (o.command == "list") {
        listPorts(*backend);
        if (!keeper.empty())
            std::printf("The ports as %s maps them\n", keeper.c_str());
        return 0;
    }
    listPorts(*backend);
    return run(*backend, o);
}
