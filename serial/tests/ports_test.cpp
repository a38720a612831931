// The port table over pseudo-terminals: open and close, the open request
// on the bus, sends, the plain line receive and a port whose device goes.
// The kernel's termios2 reads the line's exact speed; its header clashes with
// <termios.h>, which no test of this executable includes.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "include/Qumacomm32.h"
#include "platform/bus.h"
#include "serial/ports.h"

namespace {

// The instrument's end of a pseudo-terminal whose other end is COM<port>.
struct Pty {
    int master = -1;
    explicit Pty(int port)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        comm::setDevicePath(port, ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
    void hangUp()
    {
        close(master);
        master = -1;
    }
    // The line's speed as the kernel keeps it (the master reports its
    // terminal's settings).
    int speed() const
    {
        struct termios2 t {};
        return ioctl(master, TCGETS2, &t) == 0 ? static_cast<int>(t.c_ospeed) : -1;
    }
    void send(const std::string &s)
    {
        ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size()));
    }
    // Reads what the library wrote, waiting until n bytes came (real time,
    // bounded, for the pseudo-terminal to pass them on).
    std::string receive(size_t n)
    {
        std::string got;
        for (int i = 0; i < 200 && got.size() < n; ++i) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[256];
                const ssize_t r = read(master, buf, sizeof buf);
                if (r > 0)
                    got.append(buf, size_t(r));
            }
        }
        return got;
    }
};

// Waits until the reader thread has queued a line (bounded).
bool readLine(int port, char *dest)
{
    for (int i = 0; i < 200; ++i) {
        if (ReadCOMString(port, dest))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class Ports : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

TEST_F(Ports, BlockedUntilOpenedAndRefusedWhenOpenAlready)
{
    char text[16] = "ABC";
    for (int port : {1, 17, 32}) {
        EXPECT_EQ(GetCOMStat(port), -1);
        EXPECT_EQ(SendCOMString(port, text), 0);
        EXPECT_STREQ(text, "ABC");
    }
    for (int port : {0, 33, -1}) {
        EXPECT_EQ(GetCOMStat(port), 0);
        EXPECT_EQ(OpenComPort(port, 9600, 'N', 8, 1, 2), 0);
        EXPECT_EQ(SendCOMChar(port, 'x'), 0);
    }
    comm::setDevicePath(5, "/nonexistent/tty");
    EXPECT_EQ(OpenComPort(5, 9600, 'N', 8, 1, 2), 0);
    EXPECT_EQ(GetCOMStat(5), 0);

    Pty pty(3);
    EXPECT_EQ(OpenComPort(3, 9600, 'N', 8, 1, 2), 1);
    EXPECT_EQ(GetCOMStat(3), 1);
    EXPECT_EQ(OpenComPort(3, 1200, 'E', 7, 2, 2), 0);
    EXPECT_EQ(GetCOMStat(3), 0);
    CloseComPort(3);
    EXPECT_EQ(OpenComPort(3, 1200, 'E', 7, 2, 2), 1);
}

TEST_F(Ports, SendsTextWithCrAndQueuesPlainLines)
{
    Pty pty(2);
    ASSERT_EQ(OpenComPort(2, 9600, 'N', 8, 1, 2), 1);
    char text[16] = "ABC";
    EXPECT_EQ(SendCOMString(2, text), 4);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(pty.receive(4), "ABC\r");
    EXPECT_EQ(SendCOMChar(2, 0x06), 1);
    EXPECT_EQ(pty.receive(1), "\x06");

    char dest[128] = "unchanged";
    EXPECT_EQ(ReadCOMString(2, dest), 0);
    EXPECT_STREQ(dest, "unchanged");
    pty.send("x$GP1\r\nabc\r");
    ASSERT_TRUE(readLine(2, dest));
    EXPECT_STREQ(dest, "$GP1");
    ASSERT_TRUE(readLine(2, dest));
    EXPECT_STREQ(dest, "abc");

    // A line longer than the buffer keeps its first 100 characters.
    pty.send(std::string(150, 'w') + "\r");
    ASSERT_TRUE(readLine(2, dest));
    EXPECT_EQ(std::string(dest), std::string(100, 'w'));
}

TEST_F(Ports, KeepsAtMost63UnreadLines)
{
    Pty pty(4);
    ASSERT_EQ(OpenComPort(4, 9600, 'N', 8, 1, 2), 1);
    std::string burst;
    for (int i = 1; i <= 64; ++i)
        burst += "L" + std::to_string(i) + "\r";
    pty.send(burst + "end\r");
    char dest[128];
    ASSERT_TRUE(readLine(4, dest));
    // "end" arrived as the 65th line: L1 and L2 were pushed out.
    EXPECT_STREQ(dest, "L3");
}

// Every rate of the open request runs at exactly that speed, those without
// a termios constant (14400, 28800) too; any other value opens at the
// default of 9600.
TEST_F(Ports, OpensAtExactlyTheRateAskedFor)
{
    struct Case {
        int baud;
        int speed;
    };
    const Case cases[] = {{1200, 1200},   {9600, 9600},     {14400, 14400}, {28800, 28800},
                          {57600, 57600}, {115200, 115200}, {12345, 9600},  {0, 9600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        Pty pty(7);
        ASSERT_EQ(OpenComPort(7, c.baud, 'N', 8, 1, 0), 1);
        EXPECT_EQ(pty.speed(), c.speed);
        CloseComPort(7);
    }
}

TEST_F(Ports, OpenRequestOnTheBus)
{
    Pty pty(3);
    const platform::TargetId target = platform::bus().findWindow("TSerialCom", "");
    ASSERT_NE(target, 0);
    platform::Message m;
    m.msg = 0xF00E;
    m.wParam = comm::openWParam({3, 2, 4, 'N', 8, 1});
    m.lParam = comm::openLParam({3, 2, 4, 'N', 8, 1});
    ASSERT_EQ(m.wParam, 0x0203);
    ASSERT_EQ(m.lParam, 0x01084E04);
    EXPECT_EQ(platform::bus().sendMessage(target, m, 5000), 1);
    EXPECT_EQ(GetCOMStat(3), 1);
    pty.send("ok\r");
    char dest[128];
    ASSERT_TRUE(readLine(3, dest));
    EXPECT_STREQ(dest, "ok");
}

TEST_F(Ports, ReportsALostDevice)
{
    Pty pty(6);
    ASSERT_EQ(OpenComPort(6, 19200, 'O', 8, 2, 2), 1);
    EXPECT_EQ(GetCOMError(6), 0);
    pty.hangUp();
    int error = 0;
    for (int i = 0; i < 200 && error == 0; ++i) {
        error = GetCOMError(6);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(error, 1);
    char text[8] = "X";
    EXPECT_EQ(SendCOMString(6, text), 0);
}

} // namespace
