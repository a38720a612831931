#pragma once
// A serial device through termios: exclusive, non-blocking, raw, without
// flow control. The driver's serial links and the serial instrument library
// both open their COM devices through it.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct LineSettings {
    int baud = 9600;   // any rate in baud the device takes, set exactly
    char parity = 'N'; // 'N', 'E' or 'O' (either case); others: none
    int dataBits = 8;  // 7 or 8; others: 8
    int stopBits = 1;  // 1 or 2; others: 1
};

// The speed the terminal open at fd is set to, in baud (-1: no terminal). A
// simulated instrument reads with it the speed its peer set on the line.
int terminalSpeed(int fd);

class SerialDevice {
public:
    // Opens the device at path (a terminal, not shared with a second
    // opener); nullptr when it does not open.
    static std::unique_ptr<SerialDevice> open(const std::string &path);
    ~SerialDevice();
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Sets the line; false when the device refuses it, also when it runs at
    // another speed than the one asked for.
    bool configure(const LineSettings &line);
    // Bytes that wait to be read.
    int available();
    // Reads up to max waiting bytes without waiting.
    int read(uint8_t *buffer, int max);
    // Writes all n bytes (waiting up to a second whenever the output is full).
    bool write(const uint8_t *bytes, int n);
    // Waits up to ms milliseconds: 1 input waits, 0 nothing came, -1 the
    // device is gone or failed (hang-up, error).
    int waitReadable(int ms);
    // True when the device hung up or failed (looked at without reading).
    bool lost();
    bool setDtr(bool on);
    bool setRts(bool on);
    bool cts();
    // Drops what waits in the input and output queues.
    bool purge();

private:
    explicit SerialDevice(int fd) : fd_(fd) {}
    bool modemBit(int bit, bool on);
    int fd_;
};

} // namespace platform
