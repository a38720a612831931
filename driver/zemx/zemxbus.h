#pragma once
// The seam between the Zemx family and the cards: the five I/O controls of
// the card's kernel driver. A card is a device interface that is enumerated,
// opened and then addressed only through control requests whose buffers are
// little-endian 32-bit words. Real cards need that kernel driver; this build
// ships the simulated cards of driver/sim behind the same interface.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace drv::zemx {

// Control codes of the card's kernel driver.
constexpr uint32_t kIoctlInit = 0x222A9C;          // in: the 16-bit value 2
constexpr uint32_t kIoctlReadRegister = 0x222A84;  // in: index; out: value
constexpr uint32_t kIoctlWriteRegister = 0x222A88; // in: index, value
constexpr uint32_t kIoctlReadBlock = 0x222AA0;     // out: count words
constexpr uint32_t kIoctlWriteBlock = 0x222AA4;    // in: count words

// Host-interface register indexes.
constexpr uint32_t kRegControl = 4;
constexpr uint32_t kRegHstr = 5;
constexpr uint32_t kRegHcvr = 6;
constexpr uint32_t kRegData = 8;

class ZemxBus {
public:
    virtual ~ZemxBus() = default;
    // Number of present device interfaces of the card class.
    virtual int interfaceCount() = 0;
    // Opens interface i; a handle >= 0, or -1 when it cannot be opened.
    virtual int open(int index) = 0;
    // One control request; false when the request failed.
    virtual bool control(int handle, uint32_t code, const void *in, size_t inBytes, void *out,
                         size_t outBytes) = 0;
};

// The bus the driver uses: the one installed by setBus (tests), else the
// process's own bus (the simulated cards that driver/sim/install.h puts in
// place when the machine settings select them), else a bus with no cards (no
// kernel driver for the cards exists on this platform).
ZemxBus &bus();
// Installs a bus for the process (nullptr returns to the settings' choice at
// the next start-up). The caller keeps ownership while it is installed.
void setBus(ZemxBus *b);
// Whether a bus is installed or the process has its own.
bool hasBus();
// Gives the process its own bus (nullptr: the bus with no cards); it is kept
// until setBus.
void setOwnBus(std::unique_ptr<ZemxBus> b);

} // namespace drv::zemx
