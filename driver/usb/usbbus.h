#pragma once
// The USB bulk interface through which the USB spectrometers are reached:
// devices are opened by name ("ostusb-NN"), and every transfer is one
// control call with a code, an input block and an output buffer, as the
// bulk kernel driver of the instruments offers it. A transport (the
// simulated instruments, or a back end for real devices) implements it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace drv::usb {

// Control codes of the bulk driver.
constexpr uint32_t kBulkOut = 0x222051;       // in: pipe (4 bytes); out: the bytes to send
constexpr uint32_t kBulkIn = 0x22204E;        // in: pipe (4 bytes); out: buffer to fill
constexpr uint32_t kResetPipe = 0x222035;     // in: pipe (4 bytes)
constexpr uint32_t kLastStatus = 0x22205C;    // out: 4 bytes, status of the last failed request
constexpr uint32_t kVendorRequest = 0x222014; // in: 10-byte vendor request block

// Status of a stalled endpoint.
constexpr uint32_t kStatusEndpointHalted = 0xC0000030;

// Pipes: spectrum request (OUT), commands (OUT), spectrum block (IN),
// register reads (IN).
constexpr int kPipeSpectrumRequest = 0;
constexpr int kPipeCommand = 1;
constexpr int kPipeSpectrumBlock = 2;
constexpr int kPipeRegisterRead = 3;

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // Opens a device by name; a handle above 0, or -1 when the device does
    // not exist or is already open (a device opens only once).
    virtual int64_t open(const std::string &name) = 0;
    virtual void close(int64_t handle) = 0;
    // One control call. For kBulkOut the out span holds the bytes to send;
    // otherwise it receives data and `returned` tells how many bytes came.
    virtual bool control(int64_t handle, uint32_t code, std::span<const uint8_t> in,
                         std::span<uint8_t> out, size_t &returned) = 0;
    // Asks to be told when the instrument behind an open handle changes by
    // itself (its contents or registers, a pulled plug): the transport then
    // calls the watcher, never after unwatch (or close) returned. False when
    // the transport cannot tell; the caller then has to look now and then.
    virtual bool watch(int64_t handle, std::function<void()> watcher)
    {
        (void)handle;
        (void)watcher;
        return false;
    }
    virtual void unwatch(int64_t handle) { (void)handle; }
};

// The bus of this process (nullptr: no USB devices). Tests and the
// simulation install theirs; the caller keeps ownership.
UsbBus *bus();
void setBus(UsbBus *b);

// "ostusb-NN" for device number n (two digits, leading zero).
std::string deviceName(int n);

} // namespace drv::usb
