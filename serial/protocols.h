#pragma once
// The device protocols over the port table: the acknowledged frames of the
// sample changers, the drive, the FHZ621 meter and the barcode reader, and
// the polled meter and PLC. Every send that waits does so in steps of the
// platform clock and serves the caller's events meanwhile (ports.h waitFor),
// while the port's reader thread fills the tables it waits on.
#include <cstdint>
#include <string>
#include <string_view>

namespace comm {

int sendArl(int port, std::string_view text);
// The oldest stored ARL message (or GESIS answer); false when none.
bool readArl(int port, std::string &text);
int sendGesis(int port, std::string_view text);

// SIG: text gets CR appended; the result as the export gives it.
int sendSig(int port, std::string_view text);
bool readSig(int port, std::string &text);
// The invalid flag (1 while the last status line was not valid).
int sigStatus(int port, uint16_t &word1, uint16_t &word2, int32_t &value);

// FHZ621: the framed text written. Result 0 acknowledged / answered / not
// awaited / port blocked, 1 NAK, -1 not sent or no answer within 3 s.
int sendFhz621(int port, std::string_view text, std::string &framed);
bool readFhz621(int port, std::string &text);

int sendBcl40(int port, std::string_view text);

// FH 40 G: the interpreted answer or an error text.
std::string fh40gCommand(int port, int type, std::string_view value);

// S7 PLC: result 1 or -1, the result text in data.
int spsCommand(int port, std::string_view command, int number, std::string &data);
bool readSps(int port, std::string &text);
bool readFandJ(int port, std::string &text);
bool readGps(int port, std::string &text);

// The plain line queue.
bool takeLine(int port, std::string &line);
// The text writer: the bytes written (0 when blocked or failed).
int sendText(int port, std::string_view text);

} // namespace comm
