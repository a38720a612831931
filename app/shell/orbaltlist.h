#pragma once
// The instruments an instrument server (Orbalt) offers, as the main program
// collects them: the server is asked about instrument 0, 1, 2, ... until it
// answers "NO INSTRUMENT", and the spectrum channels of the instruments in
// the wanted registration state go into three parallel lists (instrument,
// channel, group). The reader waits for the server with a timer, so the
// program goes on working meanwhile.
#include <QtCore/QObject>

#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace shell {

// The main window's three parallel lists, one entry per collected channel.
struct OrbaltLists {
    std::vector<std::string> instruments, channels, groups;
    void clear();
};

// The server's answer about one instrument.
struct OrbaltInstrument {
    std::string name;
    bool registered = false;
    std::string channels; // "|<channel>:<kind>" parts
    std::string group;
};

// The answer about instrument index of the server at address; nullopt when
// the server has none with that index (or does not answer).
std::optional<OrbaltInstrument> askOrbaltInstrument(int index, const std::string &server);

// Adds the instrument's channels of the kind (compared with case) to the
// lists, in the order of its channel list; returns the channels added.
std::vector<std::string> collectOrbaltChannels(const OrbaltInstrument &instrument,
                                               const std::string &kind, OrbaltLists &lists);

// Asks for every instrument of the server (at most kMaxOrbaltInstruments)
// and collects the channels of kind "spectrum", then of kind
// "nativespectrum", of each unregistered instrument (unregistered true) or
// each registered one (false). The lists are emptied first.
inline constexpr int kMaxOrbaltInstruments = 256;
void readOrbaltLists(const std::string &server, bool unregistered, OrbaltLists &lists);

// Connects to the server, waits two turns, then asks for instrument 0 once
// a turn for up to ten turns; once the server has one, reads the lists and
// reports finished(true); finished(false) when no instrument came (the
// lists are empty then). A turn is one second.
class OrbaltListReader : public QObject {
    Q_OBJECT
public:
    explicit OrbaltListReader(QObject *parent = nullptr);
    // lists must live until finished.
    void start(const std::string &server, bool unregistered, OrbaltLists *lists);
    bool busy() const;
    // The length of one turn (tests shorten it).
    static void setTurnMs(int ms);
    static int turnMs();

signals:
    void finished(bool found);

private:
    void turn();

    QTimer *timer;
    std::string server;
    bool unregistered = true;
    OrbaltLists *lists = nullptr;
    int turns = 0;
};

} // namespace shell
