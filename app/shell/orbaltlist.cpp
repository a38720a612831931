#include "app/shell/orbaltlist.h"

#include <QtCore/QTimer>

#include "base/shortstring.h"
#include "include/QUMAORBALT32.h"
#include "include/Qumaint32.h"

namespace shell {

namespace {

int g_turnMs = 1000;
constexpr int kFirstWaitTurns = 2; // after connecting
constexpr int kPollTurns = 10;     // asking for instrument 0

std::string field(int index, const unsigned char *server, int which)
{
    char dest[1024] = {0};
    OrbaltGetInstrumentsFromList(dest, index, server, which, 0, 0, 0, 0);
    return dest;
}

} // namespace

void OrbaltLists::clear()
{
    instruments.clear();
    channels.clear();
    groups.clear();
}

std::optional<OrbaltInstrument> askOrbaltInstrument(int index, const std::string &server)
{
    unsigned char address[256] = {0};
    base::putShortString(address, server);
    OrbaltInstrument out;
    out.name = field(index, address, ORBALT_ENTRY_NAME);
    // An empty answer (no library) counts as no instrument.
    if (out.name.empty() || out.name == ORBALT_NO_INSTRUMENT)
        return std::nullopt;
    out.registered = field(index, address, ORBALT_ENTRY_REGISTERED) == "1";
    out.channels = field(index, address, ORBALT_ENTRY_CHANNELS);
    out.group = field(index, address, ORBALT_ENTRY_GROUP);
    return out;
}

// Each search finds ":" + kind; the channel is the text between the last '|'
// before it and the ':'; the list is then consumed up to the next '|'. Each
// kind searches the instrument's whole channel list, so a channel listed
// before one of another kind is not lost.
std::vector<std::string> collectOrbaltChannels(const OrbaltInstrument &instrument,
                                               const std::string &kind, OrbaltLists &lists)
{
    std::vector<std::string> added;
    std::string rest = instrument.channels;
    const std::string key = ":" + kind;
    for (;;) {
        const size_t p = rest.find(key);
        if (p == std::string::npos)
            break;
        const size_t bar = rest.rfind('|', p);
        if (bar == std::string::npos)
            break;
        const std::string channel = rest.substr(bar + 1, p - bar - 1);
        lists.instruments.push_back(instrument.name);
        lists.groups.push_back(instrument.group);
        lists.channels.push_back(channel);
        added.push_back(channel);
        rest.erase(0, p + 1);
        const size_t next = rest.find('|');
        if (next == std::string::npos)
            break;
        rest.erase(0, next);
    }
    return added;
}

void readOrbaltLists(const std::string &server, bool unregistered, OrbaltLists &lists)
{
    lists.clear();
    for (int i = 0; i < kMaxOrbaltInstruments; ++i) {
        const auto instrument = askOrbaltInstrument(i, server);
        if (!instrument)
            break;
        if (instrument->registered == unregistered)
            continue;
        collectOrbaltChannels(*instrument, "spectrum", lists);
        collectOrbaltChannels(*instrument, "nativespectrum", lists);
    }
}

void OrbaltListReader::setTurnMs(int ms) { g_turnMs = ms; }

int OrbaltListReader::turnMs() { return g_turnMs; }

OrbaltListReader::OrbaltListReader(QObject *parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { turn(); });
}

bool OrbaltListReader::busy() const { return lists != nullptr; }

void OrbaltListReader::start(const std::string &address, bool wantUnregistered, OrbaltLists *target)
{
    if (busy() || !target)
        return;
    server = address;
    unregistered = wantUnregistered;
    lists = target;
    lists->clear();
    turns = 0;
    unsigned char text[256] = {0};
    base::putShortString(text, server);
    ConnectToOrbaltServer(text);
    timer->start(kFirstWaitTurns * g_turnMs);
}

void OrbaltListReader::turn()
{
    if (!lists)
        return;
    if (askOrbaltInstrument(0, server)) {
        readOrbaltLists(server, unregistered, *lists);
        lists = nullptr;
        emit finished(true);
        return;
    }
    if (++turns > kPollTurns) {
        lists = nullptr;
        emit finished(false);
        return;
    }
    timer->start(g_turnMs);
}

} // namespace shell
