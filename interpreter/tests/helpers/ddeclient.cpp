// A client of the command-server test that runs under another user id: it
// connects straight to the host's bus endpoint (the socket named on the
// command line) and says by its exit code what the host
// did with the connection: 0 the host closed it without answering, 12 the
// host kept it open (the connection was taken), 3 no connection at all.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path))
        return 2;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 3;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, argv[1], std::strlen(argv[1]) + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return 3;
    // Nothing is sent: a host that takes the connection keeps it open and
    // waits for a frame; a host that refuses it closes it at once.
    pollfd p{fd, POLLIN, 0};
    for (int waited = 0; waited < 3000; waited += 100) {
        if (::poll(&p, 1, 100) > 0) {
            char b[64];
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n <= 0)
                return 0; // closed by the host
        }
    }
    return 12;
}
