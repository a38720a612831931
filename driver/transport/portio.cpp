#include "driver/transport/portio.h"

#include <cstring>
#include <mutex>

namespace drv::portio {

namespace {

std::mutex gDeviceMutex; // guards the pointers below
std::mutex gListMutex;   // the device object's lock: one list at a time
Device *gInstalled = nullptr;
std::unique_ptr<Device> gOwn;

} // namespace

uint32_t getU32(std::span<const uint8_t> b, size_t offset)
{
    uint32_t v = 0;
    if (offset + 4 <= b.size())
        std::memcpy(&v, b.data() + offset, 4);
    return v;
}

void putU32(std::span<uint8_t> b, size_t offset, uint32_t v)
{
    if (offset + 4 <= b.size())
        std::memcpy(b.data() + offset, &v, 4);
}

CommandList::CommandList(int allotted)
    : allotted_(allotted < 1 ? 1 : allotted),
      buffer_(static_cast<size_t>(kHeaderSize + kEntrySize * allotted_), 0),
      copyTo_(static_cast<size_t>(allotted_), nullptr)
{
    putU32(buffer_, kHdrVersion, kListVersion);
    putU32(buffer_, kHdrAllotted, static_cast<uint32_t>(allotted_));
}

int CommandList::used() const { return static_cast<int>(getU32(buffer_, kHdrUsed)); }

bool CommandList::add(uint32_t code, int address, uint32_t value, uint32_t *copyTo)
{
    const int n = used();
    if (n >= allotted_)
        return false;
    const size_t e = kHeaderSize + static_cast<size_t>(n) * kEntrySize;
    std::memset(buffer_.data() + e, 0, kEntrySize);
    putU32(buffer_, e + kEntCode, code);
    putU32(buffer_, e + kEntPort, static_cast<uint32_t>(address - 0x300));
    putU32(buffer_, e + kEntValue, value);
    copyTo_[static_cast<size_t>(n)] = copyTo;
    putU32(buffer_, e + kEntCopyTo, copyTo ? static_cast<uint32_t>(n + 1) : 0);
    putU32(buffer_, kHdrUsed, static_cast<uint32_t>(n + 1));
    return true;
}

uint32_t CommandList::value(int entry) const
{
    return getU32(buffer_, kHeaderSize + static_cast<size_t>(entry) * kEntrySize + kEntValue);
}

void CommandList::copyResults()
{
    const int n = used();
    for (int i = 0; i < n && i < allotted_; ++i) {
        const uint32_t slot =
            getU32(buffer_, kHeaderSize + static_cast<size_t>(i) * kEntrySize + kEntCopyTo);
        if (slot >= 1 && slot <= static_cast<uint32_t>(allotted_) && copyTo_[slot - 1])
            *copyTo_[slot - 1] = value(i);
    }
}

void CommandList::reset()
{
    putU32(buffer_, kHdrUsed, 0);
    putU32(buffer_, kHdrSent, 0);
    std::fill(copyTo_.begin(), copyTo_.end(), nullptr);
}

Device *device()
{
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    return gInstalled ? gInstalled : gOwn.get();
}

void setDevice(Device *d)
{
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    gInstalled = d;
}

void setOwnDevice(std::unique_ptr<Device> d)
{
    std::lock_guard<std::mutex> lock(gListMutex);
    std::lock_guard<std::mutex> lock2(gDeviceMutex);
    gOwn = std::move(d);
}

bool sendList(CommandList &list)
{
    std::lock_guard<std::mutex> lock(gListMutex);
    Device *dev = device();
    bool ok = false;
    if (dev) {
        putU32(list.bytes(), kHdrDevice, dev->deviceValue());
        putU32(list.bytes(), kHdrSent, 1);
        ok = dev->control(kCommandListCode, list.bytes());
        if (ok)
            list.copyResults();
        else
            dev->error(5);
    }
    list.reset();
    return ok;
}

namespace {

// One list for every single access, taken in turn (the device runs one list
// at a time anyway). Not one per thread: a thread-local object with a
// destructor would keep the library from being unloaded. An object of the
// library's own, so that it outlives the driver's threads when the library
// is unloaded.
std::mutex gSingleMutex;
CommandList gSingleList(1);

uint32_t single(uint32_t code, int address, uint32_t value)
{
    const std::lock_guard<std::mutex> lock(gSingleMutex);
    CommandList &list = gSingleList;
    uint32_t result = 0;
    const bool read = code == kReadByte || code == kReadWord || code == kReadDword;
    list.add(code, address, value, read ? &result : nullptr);
    if (!sendList(list))
        return 0;
    return read ? result : value;
}

} // namespace

uint8_t inByte(int address) { return static_cast<uint8_t>(single(kReadByte, address, 0)); }
uint16_t inWord(int address) { return static_cast<uint16_t>(single(kReadWord, address, 0)); }
uint32_t inDword(int address) { return single(kReadDword, address, 0); }
uint8_t outByte(int address, uint8_t value)
{
    return static_cast<uint8_t>(single(kWriteByte, address, value));
}
uint16_t outWord(int address, uint16_t value)
{
    return static_cast<uint16_t>(single(kWriteWord, address, value));
}

} // namespace drv::portio
