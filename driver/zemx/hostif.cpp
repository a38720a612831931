// The host-interface protocol of a Zemx card: register access on the
// motherboard processor and, through it, on the two processors of each
// sub-board; block transfers with their handshakes; the card lock.
#include <cstring>
#include <vector>

#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

CardLock::CardLock(Card &card, int waitMs) : card_(&card)
{
    const int64_t deadline = platform::clock().monotonicMs() + waitMs;
    while (!(owns_ = tryTake())) {
        if (platform::clock().monotonicMs() >= deadline)
            return;
        platform::clock().sleepMs(1);
    }
}

bool CardLock::tryTake()
{
    bool expected = false;
    return card_->busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

void CardLock::release()
{
    if (owns_)
        card_->busy.store(false, std::memory_order_release);
    owns_ = false;
}

namespace hi {

namespace {

bool pollUntil(Card &c, uint32_t index, uint32_t bit, bool set, int polls)
{
    // A wait with limit n reads the register at most n - 1 times.
    for (int i = 1; i < polls; ++i) {
        uint32_t v = 0;
        if (!readRegister(c, index, v))
            return false;
        if (((v & bit) != 0) == set)
            return true;
    }
    return false;
}

uint32_t readCommand(char space)
{
    switch (space) {
    case 'P':
        return 121;
    case 'X':
        return 125;
    case 'Y':
        return 129;
    default:
        return 0;
    }
}

uint32_t writeCommand(char space)
{
    switch (space) {
    case 'P':
        return 119;
    case 'X':
        return 123;
    case 'Y':
        return 127;
    default:
        return 0;
    }
}

bool commandPending(Card &c)
{
    uint32_t v = 0;
    return !readRegister(c, kRegHcvr, v) || (v & 1);
}

// Processor-0 register write that first waits for HTRQ.
bool write0(Card &c, uint32_t index, uint32_t value)
{
    if (!syncHstrHtrq(c, kLongWait))
        return false;
    return writeRegister(c, index, value);
}

} // namespace

bool readRegister(Card &c, uint32_t index, uint32_t &value)
{
    uint32_t out = 0;
    if (!bus().control(c.handle, kIoctlReadRegister, &index, 4, &out, 4))
        return false;
    value = out;
    return true;
}

bool writeRegister(Card &c, uint32_t index, uint32_t value)
{
    const uint32_t in[2] = {index, value};
    return bus().control(c.handle, kIoctlWriteRegister, in, 8, nullptr, 0);
}

bool readBlock(Card &c, uint32_t *buffer, uint32_t count)
{
    return bus().control(c.handle, kIoctlReadBlock, nullptr, 0, buffer,
                         static_cast<size_t>(count) * 4);
}

bool writeBlock(Card &c, const uint32_t *buffer, uint32_t count)
{
    return bus().control(c.handle, kIoctlWriteBlock, buffer, static_cast<size_t>(count) * 4,
                         nullptr, 0);
}

bool waitHostReady(Card &c, int polls) { return pollUntil(c, kRegHstr, 1, true, polls); }
bool syncHstrHtrq(Card &c, int polls) { return pollUntil(c, kRegHstr, 2, true, polls); }
bool syncHcvrNot1(Card &c, int polls) { return pollUntil(c, kRegHcvr, 1, false, polls); }
bool waitNotBusy(Card &c, int polls) { return pollUntil(c, kRegHstr, 8, false, polls); }

bool writeDspRegister(Card &c, int sub, int processor, uint32_t index, uint32_t value)
{
    if (sub < 0 || sub > 3)
        return false;
    const uint32_t base = 4096 + 8 * static_cast<uint32_t>(sub);
    switch (processor) {
    case 0:
        return write0(c, index, value);
    case 1: {
        uint32_t cmd = index == 4 ? 218 : index == 6 ? 219 : index == 8 ? 221 : 0;
        if (cmd == 0)
            return false;
        return writeDspRegister(c, sub, 2, kRegData, value) &&
               writeDspRegister(c, sub, 2, kRegHcvr, cmd);
    }
    case 2:
        if (index == kRegData)
            return write0(c, kRegData, base + 5) && write0(c, kRegData, 0) &&
                   write0(c, kRegData, value) && write0(c, kRegHcvr, 197);
        if (index == kRegControl || index == kRegHcvr)
            return write0(c, kRegData, index == kRegControl ? base : base + 1) &&
                   write0(c, kRegData, value) && write0(c, kRegHcvr, 131);
        return false;
    default:
        return false;
    }
}

bool readDspRegister(Card &c, int sub, int processor, uint32_t index, uint32_t &value)
{
    if (sub < 0 || sub > 3)
        return false;
    const uint32_t base = 4096 + 8 * static_cast<uint32_t>(sub);
    switch (processor) {
    case 0:
        return readRegister(c, index, value);
    case 1: {
        uint32_t cmd = index == 5 ? 220 : index == 6 ? 217 : index == 8 ? 222 : 0;
        if (cmd == 0)
            return false;
        return writeDspRegister(c, sub, 2, kRegHcvr, cmd) &&
               readDspRegister(c, sub, 2, kRegData, value);
    }
    case 2:
        if (index == kRegData)
            return write0(c, kRegData, base + 5) && write0(c, kRegData, 0) &&
                   write0(c, kRegHcvr, 199) && readRegister(c, kRegData, value);
        if (index == kRegControl || index == kRegHstr || index == kRegHcvr) {
            uint32_t a = index == kRegControl ? base : index == kRegHstr ? base + 2 : base + 1;
            return write0(c, kRegData, a) && write0(c, kRegHcvr, 133) &&
                   readRegister(c, kRegData, value);
        }
        return false;
    default:
        return false;
    }
}

// Block transfer: address and count - 1 go through the data register ahead
// of the space's command; the words follow as one block. The handshake
// time-outs inside do not stop the transfer, as the card's protocol wants.
bool transferBlock(Card &c, bool read, char space, uint32_t address, uint32_t count,
                   uint32_t *buffer)
{
    if (count == 0)
        return false;
    const uint32_t cmd = read ? readCommand(space) : writeCommand(space);
    if (cmd == 0)
        return false;
    if (commandPending(c))
        return false;
    waitHostReady(c, 1000);
    if (!writeRegister(c, kRegData, address))
        return false;
    syncHstrHtrq(c, 100);
    if (!writeRegister(c, kRegData, count - 1) || !writeRegister(c, kRegHcvr, cmd))
        return false;
    syncHcvrNot1(c, 100);
    if (!(read ? readBlock(c, buffer, count) : writeBlock(c, buffer, count)))
        return false;
    waitHostReady(c, 1000);
    return true;
}

bool transferBlockAndWait(Card &c, bool read, char space, uint32_t address, uint32_t count,
                          uint32_t *buffer)
{
    return transferBlock(c, read, space, address, count, buffer) && waitHostReady(c, 100);
}

// Block write to X with the long waits bounded: a card that never takes the
// words is reported instead of hanging the caller.
bool writeXBlock(Card &c, uint32_t address, const uint32_t *buffer, uint32_t count)
{
    if (count == 0 || commandPending(c))
        return false;
    waitHostReady(c, 1000);
    if (!writeRegister(c, kRegData, address) || !syncHstrHtrq(c, kLongWait))
        return false;
    if (!writeRegister(c, kRegData, count - 1) || !writeRegister(c, kRegHcvr, 123) ||
        !syncHcvrNot1(c, kLongWait))
        return false;
    return writeBlock(c, buffer, count);
}

bool clearXBlock(Card &c, uint32_t address, uint32_t count)
{
    if (count == 0 || commandPending(c))
        return false;
    waitHostReady(c, 1000);
    if (!writeRegister(c, kRegData, address) || !syncHstrHtrq(c, kLongWait))
        return false;
    return writeRegister(c, kRegData, count - 1) && writeRegister(c, kRegHcvr, 165) &&
           syncHcvrNot1(c, kLongWait);
}

bool readXWord(Card &c, uint32_t address, uint32_t &value)
{
    waitHostReady(c, 100);
    return writeRegister(c, kRegData, address) && writeRegister(c, kRegHcvr, 133) &&
           readRegister(c, kRegData, value);
}

bool writeXWord(Card &c, uint32_t address, uint32_t value)
{
    bool ok = writeRegister(c, kRegData, address) && writeRegister(c, kRegData, value) &&
              writeRegister(c, kRegHcvr, 131);
    waitHostReady(c, 100);
    return ok;
}

bool writeLocalWord(Card &c, char space, uint32_t address, uint32_t value)
{
    const uint32_t cmd = writeCommand(space);
    if (cmd == 0)
        return false;
    waitHostReady(c, 1000);
    bool ok = write0(c, kRegData, address) && write0(c, kRegData, 0) &&
              write0(c, kRegData, value) && write0(c, kRegHcvr, cmd);
    waitHostReady(c, 1000);
    return ok;
}

bool readDspWord(Card &c, int processor, char space, uint32_t address, uint32_t &value)
{
    const uint32_t cmd = readCommand(space);
    if (cmd == 0 || processor < 0 || processor > 2)
        return false;
    waitHostReady(c, 1000);
    bool ok = writeDspRegister(c, 0, processor, kRegData, address) &&
              writeDspRegister(c, 0, processor, kRegData, 0) &&
              writeDspRegister(c, 0, processor, kRegHcvr, cmd);
    waitHostReady(c, 1000);
    return ok && readDspRegister(c, 0, processor, kRegData, value);
}

bool readLocalWord(Card &c, char space, uint32_t address, uint32_t &value)
{
    return readDspWord(c, 0, space, address, value);
}

bool releaseBusyFlag(Card &c)
{
    if (!waitNotBusy(c, kLongWait))
        return false;
    uint32_t v = 0;
    if (!readXWord(c, 0xFFFFC5, v))
        return false;
    return writeXWord(c, 0xFFFFC5, v & ~8u);
}

bool restartDspProgram(Card &c, int cardModel)
{
    platform::Clock &clk = platform::clock();
    switch (cardModel) {
    case 'E':
    case 'P':
        clk.sleepMs(3);
        if (!writeDspRegister(c, 0, 0, kRegHcvr, 185))
            return false;
        clk.sleepMs(700);
        releaseBusyFlag(c);
        return true;
    case 'S': {
        uint32_t v = 0;
        if (!readXWord(c, 0xFFFFC5, v) || !writeXWord(c, 0xFFFFC5, v & ~8u))
            return false;
        clk.sleepMs(3);
        if (!writeDspRegister(c, 0, 0, kRegHcvr, 185))
            return false;
        clk.sleepMs(700);
        return releaseBusyFlag(c);
    }
    default:
        return false;
    }
}

namespace {

uint64_t serialAt(Card &c, uint32_t address)
{
    uint32_t words[6] = {};
    if (!transferBlock(c, true, 'X', address, 6, words))
        return 0;
    uint64_t serial = 0;
    for (int k = 0; k < 6; ++k)
        serial |= static_cast<uint64_t>(words[k] & 0xFF) << (8 * k);
    return serial;
}

} // namespace

uint64_t subboardSerial(Card &c, int sub)
{
    static constexpr uint32_t kAddress[4] = {0xD03F18, 0xD03F0C, 0xD03F24, 0xD03F30};
    if (sub < 0 || sub > 3)
        return 0;
    return serialAt(c, kAddress[sub]);
}

uint64_t motherboardSerial(Card &c) { return serialAt(c, 0xD03F00); }

} // namespace hi

} // namespace drv::zemx
