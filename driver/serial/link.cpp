// Serial links over the termios devices, and where COM numbers lead.
#include <cstdio>
#include <map>
#include <mutex>

#include "driver/host.h"
#include "driver/serial/serial.h"
#include "platform/serialdevice.h"

namespace drv::serial {

namespace {

// The driver's link over the platform's termios device.
class TermiosLink final : public SerialLink {
public:
    explicit TermiosLink(std::unique_ptr<platform::SerialDevice> dev) : dev_(std::move(dev)) {}

    bool configure(int baud) override
    {
        platform::LineSettings line;
        line.baud = baud;
        return dev_->configure(line);
    }
    bool setQueues(int, int) override { return true; }
    int available() override { return dev_->available(); }
    int read(uint8_t *buffer, int max) override { return dev_->read(buffer, max); }
    bool write(const uint8_t *bytes, int n) override { return dev_->write(bytes, n); }
    bool waitReadable(int ms) override { return dev_->waitReadable(ms) > 0; }
    bool setDtr(bool on) override { return dev_->setDtr(on); }
    bool setRts(bool on) override { return dev_->setRts(on); }
    bool cts() override { return dev_->cts(); }

private:
    std::unique_ptr<platform::SerialDevice> dev_;
};

std::unique_ptr<SerialLink> openTermios(const std::string &path)
{
    auto dev = platform::SerialDevice::open(path);
    if (!dev)
        return nullptr;
    return std::make_unique<TermiosLink>(std::move(dev));
}

std::mutex gMutex;
LinkFactory gFactory;
std::map<std::string, std::string> gSimulated;

std::string registered(const std::string &name)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gSimulated.find(name);
    return it == gSimulated.end() ? std::string() : it->second;
}

} // namespace

void setLinkFactory(LinkFactory factory)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFactory = std::move(factory);
}

std::unique_ptr<SerialLink> openLink(const std::string &path)
{
    LinkFactory f;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        f = gFactory;
    }
    if (path.empty())
        return nullptr;
    return f ? f(path) : openTermios(path);
}

void registerDevicePath(const std::string &name, const std::string &path)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (path.empty())
        gSimulated.erase(name);
    else
        gSimulated[name] = path;
}

std::string comDevicePath(int com)
{
    if (com <= 0)
        return {};
    const std::string name = "COM" + std::to_string(com);
    std::string sim = registered(name);
    if (!sim.empty())
        return sim;
    if (std::optional<std::string> set = host::readString("Serial", name); set && !set->empty())
        return *set;
    return "/dev/ttyS" + std::to_string(com - 1);
}

std::string probeDevicePath(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "WCEUSBSH%.3d", n);
    std::string sim = registered(name);
    if (!sim.empty())
        return sim;
    if (std::optional<std::string> set = host::readString("Serial", name); set && !set->empty())
        return *set;
    return "/dev/ttyACM" + std::to_string(n);
}

} // namespace drv::serial
