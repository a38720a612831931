#pragma once
// What a port does with each byte that arrives, by its device type. The
// handlers change only the port's tables and say what else must happen
// (log lines, the weight or the GPS fix for the core library, bytes to
// answer, a reset), so that the reader thread can do that after it has
// let go of the port's lock, and tests and the fuzz target can replay bytes
// without a device.
#include <optional>
#include <string>
#include <vector>

#include "serial/ports.h"

namespace comm {

struct ReceiveEffects {
    struct Log {
        std::string subject;
        std::string text;
    };
    std::vector<Log> logs;
    std::optional<GpsFix> gps;    // for SetGPSCoordinates
    bool gpsUnreadable = false;   // a GGA sentence whose fields do not read
    std::optional<double> weight; // for SetWeight
};

// Takes the bytes into the port's tables. Bytes to write back collect in
// p.reply; p.resetWanted asks for the port to be closed and reopened.
void receiveBytes(PortData &p, std::string_view bytes, ReceiveEffects &fx);

// The plain line reader shared by several types: '$' restarts the line
// (when dollarRestarts), CR ends it, LF is dropped, at most kLineMax
// characters are kept. True with the finished line in out at CR.
bool feedLine(std::string &line, char c, bool dollarRestarts, std::string &out);

// Adds a line to a queue that keeps fewer than kQueueLimit lines.
void pushLine(std::deque<std::string> &queue, std::string line);

// The FH 40 G line reader over bytes read while a command waits.
void feedFh40g(PortData &p, std::string_view bytes);

} // namespace comm
