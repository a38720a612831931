#pragma once
// The wire format between the network-instrument libraries and a network
// instrument (README.md in this folder): one request frame, one reply frame,
// over a TCP stream.
//
//   uint32  length of the rest of the frame (37 .. kMaxFrame), little-endian
//   uint8   op
//   int32   port inside the instrument
//   int64   reg[4]  (a command's AX, BX, CX, DX; other ops name their use)
//   bytes   payload (length - 37)
//
// Every integer is little-endian. A peer that receives a length outside the
// bounds drops the link: nothing is copied before the length was checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace netsim {

// The default TCP port of an instrument when an address names none.
inline constexpr int kDefaultPort = 5123;
inline constexpr uint32_t kHeaderSize = 1 + 4 + 4 * 8;
// Largest frame after the length field: a header and 65,536 channels.
inline constexpr uint32_t kMaxFrame = kHeaderSize + 65536 * 4;

enum Op : uint8_t {
    OpHello = 'H',       // reply: reg[0] port count; payload the instrument's name
    OpCommand = 'G',     // reg = AX, BX, CX, DX of a gate command; reply: the registers
    OpChannels = 'D',    // reg[0] first channel, reg[1] count, reg[2] sub-spectrum;
                         // reply: reg[0] spectrum length, payload the counts (int32)
    OpPortInfo = 'P',    // reply: reg[0] length; payload 10 int64 (see PortInfo)
    OpAddress = 'A',     // reply: payload "<address> <hardware address>"
    OpServerList = 'L',  // reply: payload the server list line
    OpText = 'T',        // reply: reg[0] the answer of command 828, payload its text
    OpRegister = 'R',    // payload server \0 instrument \0 channel; reg[0] the host port;
                         // reply: reg[0] 0 done, 1 refused; reg[1] the instrument's port;
                         // payload its group
    OpDeregister = 'U',  // as OpRegister (reply without group)
    OpInstruments = 'I', // payload the list filter; reg A..F; reply payload the list
    OpEntry = 'N',       // reg[0] an instrument index from 0; reply: reg[0] 1 when there is
                         // one, reg[1] 1 when registered; payload name \0 channels \0 group
    OpAnalysis = 'Y',    // payload T1 \0 T2; reg A, B, C; reply reg[0] the result; for
                         // T2 "Identification": reg[0] 1 with reg[1] the confidence in
                         // millionths and payload the nuclides, 0 without counts
    OpStoreRecord = 'S', // payload a spectrum record to keep for the port
    OpFetchRecord = 'F', // reply: payload the record kept for the port (may be empty)
    OpError = 'E',       // reply to a request the instrument cannot serve
};

// The values a port-info reply carries, in payload order (the order of the
// cached answers at the start of the host's port record).
struct PortInfo {
    int64_t realTime = 0, liveTime = 0, deadTime = 0; // microseconds
    int64_t acqMode = 0, presetTime = 0, presetCounts = 0, status = 0, serviceMode = 0;
    int64_t integral[2] = {0, 0};
};
inline constexpr size_t kPortInfoValues = 10;

struct Frame {
    uint8_t op = 0;
    int32_t port = 0;
    int64_t reg[4] = {0, 0, 0, 0};
    std::vector<uint8_t> payload;

    std::string text() const { return std::string(payload.begin(), payload.end()); }
    void setText(const std::string &t) { payload.assign(t.begin(), t.end()); }
};

// The frame as bytes, length field first. Frames whose payload exceeds the
// bound are refused (empty result).
std::vector<uint8_t> encode(const Frame &frame);
// Checks the length field of a received frame: true when it lies within
// kHeaderSize .. kMaxFrame.
bool lengthAcceptable(uint32_t length);
// Decodes the bytes after the length field (exactly `length` of them).
bool decodeBody(const uint8_t *body, size_t length, Frame &frame);

// Little-endian helpers for payloads.
void putInt32(std::vector<uint8_t> &out, int32_t v);
void putInt64(std::vector<uint8_t> &out, int64_t v);
int32_t getInt32(const uint8_t *p);
int64_t getInt64(const uint8_t *p);

// Port-info payloads.
std::vector<uint8_t> encodePortInfo(const PortInfo &info);
bool decodePortInfo(const std::vector<uint8_t> &payload, PortInfo &info);

// Texts joined by zero bytes (Orbalt requests), and split again; missing
// parts come back empty.
std::vector<uint8_t> joinTexts(const std::vector<std::string> &parts);
std::vector<std::string> splitTexts(const std::vector<uint8_t> &payload, size_t count);

// Socket I/O with a deadline on a monotonic clock (milliseconds). Each
// returns false on a time-out, a closed link or an error.
int64_t nowMs();
bool sendAll(int fd, const uint8_t *data, size_t size, int64_t deadlineMs);
bool recvAll(int fd, uint8_t *data, size_t size, int64_t deadlineMs);
// Reads one frame: the length is checked before anything else is read.
bool readFrame(int fd, Frame &frame, int64_t deadlineMs);
bool writeFrame(int fd, const Frame &frame, int64_t deadlineMs);

// "host", "host:port": host is a dotted IPv4 address or "localhost" (any
// case). Fills the IPv4 address in network order and the port.
bool parseAddress(const std::string &text, uint32_t &ipv4, int &port);

} // namespace netsim
