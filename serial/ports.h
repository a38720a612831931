#pragma once
// The port table of the serial library: ports 1 to 32, each with its state
// word, device type, receive queue, line buffer and the buffers of its
// device family. An open port has a termios device and one reader thread
// that takes the arriving bytes into the port's tables as its device type
// says (receive.cpp); the exports read and change those tables under the
// port's lock through withPort().
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "serial/frames.h"

namespace comm {

inline constexpr int kPorts = 32;
inline constexpr size_t kLineMax = 100;
inline constexpr size_t kQueueLimit = 64; // reaching it drops the oldest line
inline constexpr size_t kSlotMax = 1000;  // ARL frame buffer and message slots

// Device types of the open request.
enum DeviceType : int {
    kNone = 0,
    kGps = 1,
    kPlain = 2,
    kArl = 3,
    kSig = 4,
    kScale = 5,
    kGesis = 6,
    kFh40g = 7,
    kBcl40 = 8,
    kFandJ = 9,
    kSps = 10,
    kFhz621 = 11,
};

// What the tables of one port hold; guarded by the port's lock.
struct PortData {
    int state = -1; // -1 blocked, 0 not open or refused, 1 open
    int deviceType = 0;
    bool failed = false;  // device lost or failed since it was opened
    bool sending = false; // an ARL send runs
    std::deque<std::string> queue;
    std::string line;
    // ARL and GESIS
    std::string arlBuffer;
    std::string ack[2];
    std::string message[2];
    // SIG
    std::string sigAssembly;
    std::string sigAnswer;
    SigStatus sig;
    // GPS
    std::string gpsSentence;
    // Set by a receive handler that wants the port closed and reopened.
    bool resetWanted = false;
    // Bytes written by the receive handlers (acknowledgements); the reader
    // writes them once the handler has run.
    std::string reply;
};

void start();
void stop();
// Opens COM<port> with the line and the device type; 1 when open, else 0.
int openPort(int port, int baud, char parity, int dataBits, int stopBits, int deviceType);
void closePort(int port);
// Closes and reopens an open port with its settings.
void resetPort(int port);
// Runs f on the port's tables under its lock; false for a port outside 1..32.
bool withPort(int port, const std::function<void(PortData &)> &f);
int portState(int port);
int portError(int port);
// Writes the bytes in one write; the number written, 0 when the port is
// blocked, has no device or the write failed (the failure marks the port).
int writeBytes(int port, std::string_view bytes);
// Drops what waits in the device's queues and what the reader has not yet
// taken (the meter's purge before a command).
void purge(int port);
// Reads the bytes that wait on the device now (the FH 40 G is read only
// while a command waits); empty when none or no device.
std::string readWaiting(int port);
void setOutputLine(int port, int line);
// The open request as the window message carries it.
int64_t openRequest(uint32_t wParam, uint32_t lParam);

// Device path of COM<port>: one set here (tests, simulated instruments),
// else the setting "COM<n>" of the serial section of the machine settings,
// else /dev/ttyS<n-1>.
void setDevicePath(int port, const std::string &path);
std::string devicePath(int port);

// Waits in steps of the platform clock (so tests run them on a fake clock)
// until done() or `ms` have passed; serves the messages of the calling
// thread's targets meanwhile. Returns done().
bool waitFor(const std::function<bool()> &done, int64_t ms);
// Serves the calling thread's bus targets and, on the host's main thread,
// its events.
void pumpEvents();
// Whole seconds since a monotonic start, rounded.
int64_t secondsSince(int64_t startMs);
int64_t nowMs();

// Log lines of the library's daily log (subjects "QUMACOMM", "WINCOMM", "COM").
void logLine(std::string_view subject, std::string_view text);

} // namespace comm
