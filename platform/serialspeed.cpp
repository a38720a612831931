// Line speeds through the kernel's termios2: with BOTHER it takes any rate
// in baud, not only those that <termios.h> has a B constant for (14400 and
// 28800 have none). Kept apart from serialdevice.cpp because the kernel's
// termios structures clash with the C library's.
#include "platform/internal.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::detail {

bool setLineSpeed(int fd, int baud)
{
    if (baud <= 0)
        return false;
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

int lineSpeed(int fd)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<int>(t.c_ospeed);
}

} // namespace platform::detail
