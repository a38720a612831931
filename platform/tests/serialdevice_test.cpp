// A serial device on a pseudo-terminal: the line's speed is set exactly,
// also where termios has no constant for the rate, and a rate that is no
// rate is refused instead of leaving the line at another speed.
#include "platform/serialdevice.h"

// The kernel's termios2 reads the exact speed back; its header clashes with
// <termios.h>, which no test of this executable includes.
#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct PseudoTerminal {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    PseudoTerminal()
    {
        grantpt(master);
        unlockpt(master);
    }
    ~PseudoTerminal() { close(master); }
    std::string device() const { return ptsname(master); }
    int speed() const
    {
        struct termios2 t {};
        return ioctl(master, TCGETS2, &t) == 0 ? static_cast<int>(t.c_ospeed) : -1;
    }
};

TEST(SerialDevice, SpeedIsSetExactlyOrRefused)
{
    struct Case {
        int baud;
        bool taken;
    };
    const Case cases[] = {{14400, true},  {28800, true}, {9600, true},  {115200, true},
                          {250000, true}, {0, false},    {-9600, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        PseudoTerminal pty;
        ASSERT_GE(pty.master, 0);
        auto device = platform::SerialDevice::open(pty.device());
        ASSERT_NE(device, nullptr);
        platform::LineSettings line;
        ASSERT_TRUE(device->configure(line)); // 9600 first
        line.baud = c.baud;
        EXPECT_EQ(device->configure(line), c.taken);
        EXPECT_EQ(pty.speed(), c.taken ? c.baud : 9600);
    }
}

} // namespace
