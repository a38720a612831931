#include "platform/serialdevice.h"

#include "platform/internal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// A rate the device reports back within this part of what was asked is taken
// (a UART's divider cannot give every rate to the baud).
constexpr int kSpeedTolerance = 50; // 2 %

} // namespace

int terminalSpeed(int fd) { return detail::lineSpeed(fd); }

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string &path)
{
    if (path.empty())
        return nullptr;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Not shared: a second opener is refused, as the COM driver does.
    if (isatty(fd) == 0 || ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SerialDevice>(new SerialDevice(fd));
}

SerialDevice::~SerialDevice()
{
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

bool SerialDevice::configure(const LineSettings &line)
{
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag = (t.c_cflag & ~CSIZE) | (line.dataBits == 7 ? CS7 : CS8);
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (line.parity == 'E' || line.parity == 'e')
        t.c_cflag |= PARENB;
    else if (line.parity == 'O' || line.parity == 'o')
        t.c_cflag |= PARENB | PARODD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (line.baud <= 0 || tcsetattr(fd_, TCSANOW, &t) != 0)
        return false;
    // The speed is set exactly, and a device that runs at another speed than
    // the one asked for has refused it.
    if (!detail::setLineSpeed(fd_, line.baud))
        return false;
    const int actual = detail::lineSpeed(fd_);
    return actual > 0 && std::abs(actual - line.baud) <= line.baud / kSpeedTolerance;
}

int SerialDevice::available()
{
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0)
        return 0;
    return n;
}

int SerialDevice::read(uint8_t *buffer, int max)
{
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(max));
    return n > 0 ? static_cast<int>(n) : 0;
}

bool SerialDevice::write(const uint8_t *bytes, int n)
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

int SerialDevice::waitReadable(int ms)
{
    pollfd pfd{fd_, POLLIN, 0};
    const int r = ::poll(&pfd, 1, ms);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    if (pfd.revents & POLLIN)
        return 1;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
}

bool SerialDevice::lost()
{
    pollfd pfd{fd_, 0, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool SerialDevice::modemBit(int bit, bool on)
{
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool SerialDevice::setDtr(bool on) { return modemBit(TIOCM_DTR, on); }
bool SerialDevice::setRts(bool on) { return modemBit(TIOCM_RTS, on); }

bool SerialDevice::cts()
{
    int bits = 0;
    return ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CTS);
}

bool SerialDevice::purge() { return tcflush(fd_, TCIOFLUSH) == 0; }

} // namespace platform
