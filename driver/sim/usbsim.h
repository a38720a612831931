#pragma once
// Simulated USB spectrometers behind the USB bulk interface. Each one keeps
// the register blocks of the instrument (srs 5 bytes, hws 15 words, prs 14
// words), a cumulative 1024-channel spectrum filled from the pulse-height
// generator while it runs, real and live time in 10 ms units, time and
// dwell presets, and answers the command and spectrum pipes byte for byte.
// Instruments can be unplugged and plugged again (under the same or another
// device number) while the driver runs; plugging in again restarts the
// instrument as a power cycle does.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/sim/phagen.h"
#include "driver/usb/usbbus.h"

namespace drv::sim {

class SimUsbBus final : public usb::UsbBus {
public:
    explicit SimUsbBus(GeneratorSettings generator = {});
    ~SimUsbBus() override;

    // Attaches an instrument as device number n (1..63). firmwareState is
    // srs byte 1 (27 new, 127 in operation; anything else is incompatible).
    void addDevice(int n, uint32_t serial, uint8_t firmwareState = 127);
    // Pulls the instrument of device number n: every transfer on its handle
    // fails and the status read fails too.
    void unplug(int n);
    // Plugs the instrument that was device number n in again as device
    // number to (0: the same number; a number another instrument holds is
    // refused).
    void plug(int n, int to = 0);
    // The next transfer of device n fails with a stalled endpoint.
    void stallNext(int n);

    // Inspection and set-up for tests (device number n).
    bool isRunning(int n);
    uint32_t hws(int n, int word);
    uint32_t prs(int n, int word);
    uint8_t srs(int n, int byte);
    void setSrs(int n, int byte, uint8_t value);
    void setHws(int n, int word, uint32_t value);
    void setPrs(int n, int word, uint32_t value);
    uint32_t channel(int n, int ch);
    void setChannel(int n, int ch, uint32_t value);
    int64_t countsTotal(int n);
    int resets(int n, int pipe);
    // Device resets (processor held and let run again) of device n.
    int cpuResets(int n);
    // Spectrum blocks requested from device n so far.
    int spectrumRequests(int n);
    // Commands received on the command pipe (first byte) since the last call.
    std::vector<uint8_t> takeCommands(int n);

    // usb::UsbBus
    int64_t open(const std::string &name) override;
    void close(int64_t handle) override;
    bool control(int64_t handle, uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                 size_t &returned) override;
    bool watch(int64_t handle, std::function<void()> watcher) override;
    void unwatch(int64_t handle) override;

private:
    struct Device;
    Device *find(int n);
    Device *byHandle(int64_t handle);
    void advance(Device &d);
    void restart(Device &d);
    bool commandOut(Device &d, std::span<const uint8_t> bytes);
    bool spectrumRequest(Device &d, std::span<const uint8_t> bytes);
    // Tells the watcher of the device's handle that it changed by itself.
    void changed(Device &d);

    std::mutex mutex_;
    GeneratorSettings generator_;
    std::map<int, std::unique_ptr<Device>> devices_;    // by device number
    std::map<int64_t, std::function<void()>> watchers_; // by handle
    int64_t nextHandle_ = 100;
};

// Installs simulated spectrometers when the machine settings choose them
// (section Simulation: "usb" = 1, "UsbDevices" their number, default 1,
// "UsbSerials" their serial numbers as a comma list). The bus lives for the
// process.
void installSimulatedUsb();

} // namespace drv::sim
