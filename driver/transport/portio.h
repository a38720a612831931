#pragma once
// Port I/O of the analyser cards on the PC's I/O ports. Every access is a
// command list of reads and writes in the layout that the port-I/O kernel
// driver takes (one control call, the list serving as input and output).
// The device behind it is a transport: the simulated cards of driver/sim,
// or nothing, in which case writes are ignored and reads give 0, so that no
// card is ever detected.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace drv::portio {

// Control code of the command list.
constexpr uint32_t kCommandListCode = 0x228120;

// Entry codes.
enum EntryCode : uint32_t {
    kWriteByte = 193,
    kWriteWord = 194,
    kReadByte = 129,
    kReadWord = 130,
    kReadDword = 132,
};

constexpr int kHeaderSize = 48;
constexpr int kEntrySize = 32;
constexpr uint32_t kListVersion = 0x30004;

// Header and entry field offsets.
constexpr int kHdrDevice = 0;
constexpr int kHdrVersion = 4;
constexpr int kHdrUsed = 12;
constexpr int kHdrAllotted = 16;
constexpr int kHdrSent = 20;
constexpr int kEntCode = 0;
constexpr int kEntPort = 4;
constexpr int kEntValue = 8;
constexpr int kEntCopyTo = 12;

uint32_t getU32(std::span<const uint8_t> b, size_t offset);
void putU32(std::span<uint8_t> b, size_t offset, uint32_t v);

// A command list: a 48-byte header and `allotted` 32-byte entries. The
// address an entry copies its read value to is kept beside the buffer; the
// entry holds its slot number (0: none), since a 4-byte field cannot hold
// an address of this process.
class CommandList {
public:
    explicit CommandList(int allotted = 1);

    // Appends an entry; false when every allotted entry is in use.
    bool add(uint32_t code, int address, uint32_t value = 0, uint32_t *copyTo = nullptr);
    int used() const;
    int allotted() const { return allotted_; }
    std::span<uint8_t> bytes() { return buffer_; }
    uint32_t value(int entry) const;
    // After a successful send: copies read values to their addresses.
    void copyResults();
    // Entry count back to 0 (after every send).
    void reset();

private:
    int allotted_;
    std::vector<uint8_t> buffer_;
    std::vector<uint32_t *> copyTo_;
};

// The device object of the kernel driver: one control call per list.
class Device {
public:
    virtual ~Device() = default;
    // Device value that every list carries in its header.
    virtual uint32_t deviceValue() const { return 1; }
    // Runs a control call on the buffer (input and output); false on failure.
    virtual bool control(uint32_t code, std::span<uint8_t> buffer) = 0;
    // Error routine, called with 5 after a failed list.
    virtual void error(int code) { lastError = code; }
    int lastError = 0;
};

// The device of this process: the installed one (tests), else the simulated
// cards that the start-up made, else none. The caller keeps ownership of an
// installed device.
Device *device();
void setDevice(Device *d);
// The start-up's own device (simulated cards), replaced at every start-up.
void setOwnDevice(std::unique_ptr<Device> d);

// Sends the list under the device's lock. After success copies the read
// results to their addresses; after a failure calls the error routine with
// 5 and reports false. The list's entry count is reset in every case.
bool sendList(CommandList &list);

// Single accesses, each one list of one entry. Without a device, or after a
// failed request, reads give 0.
uint8_t inByte(int address);
uint16_t inWord(int address);
uint32_t inDword(int address);
uint8_t outByte(int address, uint8_t value);
uint16_t outWord(int address, uint16_t value);

} // namespace drv::portio
