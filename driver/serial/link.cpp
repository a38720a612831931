// Serial devices through termios, and where COM numbers lead.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "driver/host.h"
#include "driver/serial/serial.h"

namespace drv::serial {

namespace {

speed_t speedOf(int baud)
{
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
    }
}

class TermiosLink final : public SerialLink {
public:
    explicit TermiosLink(int fd) : fd_(fd) {}
    ~TermiosLink() override
    {
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }

    bool configure(int baud) override
    {
        termios t{};
        if (tcgetattr(fd_, &t) != 0)
            return false;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS8;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        speed_t s = speedOf(baud);
        if (s == 0)
            return false;
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    bool setQueues(int, int) override { return true; }

    int available() override
    {
        int n = 0;
        if (ioctl(fd_, FIONREAD, &n) != 0)
            return 0;
        return n;
    }

    int read(uint8_t *buffer, int max) override
    {
        ssize_t n = ::read(fd_, buffer, static_cast<size_t>(max));
        return n > 0 ? static_cast<int>(n) : 0;
    }

    bool write(const uint8_t *bytes, int n) override
    {
        int done = 0;
        while (done < n) {
            ssize_t w = ::write(fd_, bytes + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pollfd pfd{fd_, POLLOUT, 0};
                    if (::poll(&pfd, 1, 1000) <= 0)
                        return false;
                    continue;
                }
                return false;
            }
            done += static_cast<int>(w);
        }
        return true;
    }

    bool waitReadable(int ms) override
    {
        pollfd pfd{fd_, POLLIN, 0};
        return ::poll(&pfd, 1, ms) > 0 && (pfd.revents & POLLIN);
    }

    bool setDtr(bool on) override { return modemBit(TIOCM_DTR, on); }
    bool setRts(bool on) override { return modemBit(TIOCM_RTS, on); }
    bool cts() override
    {
        int bits = 0;
        return ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CTS);
    }

private:
    bool modemBit(int bit, bool on) { return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0; }
    int fd_;
};

std::unique_ptr<SerialLink> openTermios(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Not shared: a second opener is refused, as the COM driver does.
    if (isatty(fd) == 0 || ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TermiosLink>(fd);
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
