// qumanetsim: a simulated network instrument on the loopback interface.
//
//   qumanetsim [--port N] [--port-file FILE] [--ports K] [--length L]
//              [--rate CPS] [--nuclides LIST] [--name NAME]
//              [--channels LIST] [--group TEXT] [--host 127.A.B.C]
//              [--with-parent 1]
//
// --host listens on another address of the loopback network (127.0.0.0/8)
// in place of 127.0.0.1, so that an instrument can be reached by an address
// without a port (the default port).
// --port 0 takes a free port; --port-file writes the port in use (decimal,
// written through a temporary file and a rename) once the server listens.
// SIGTERM or SIGINT ends it; with --with-parent 1 it also ends with the
// process that started it (tests, so that no instrument outlives its test).
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <list>
#include <string>
#include <thread>

#include "base/numtext.h"
#include "outside/netsim/instrument.h"
#include "outside/netsim/protocol.h"

namespace {

std::atomic<bool> stopping{false};

void onSignal(int) { stopping = true; }

// A frame that has begun to arrive must be complete within this time.
constexpr int kFrameTimeoutMs = 5000;

void serveClient(int fd, netsim::Instrument &instrument)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 200);
        if (n == 0)
            continue;
        if (n < 0)
            break;
        netsim::Frame request;
        if (!netsim::readFrame(fd, request, netsim::nowMs() + kFrameTimeoutMs))
            break; // closed, stalled or a length out of bounds: drop the client
        const netsim::Frame reply = instrument.handle(request);
        if (!netsim::writeFrame(fd, reply, netsim::nowMs() + kFrameTimeoutMs))
            break;
    }
    ::close(fd);
}

bool writePortFile(const std::string &file, int port)
{
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << port << "\n";
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: qumanetsim [--port N] [--port-file FILE] [--ports K] "
                         "[--length L] [--rate CPS] [--nuclides LIST] [--name NAME] "
                         "[--channels LIST] [--group TEXT] [--host 127.A.B.C] "
                         "[--with-parent 1]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    netsim::InstrumentSettings settings;
    int port = netsim::kDefaultPort;
    std::string portFile;
    std::string host = "127.0.0.1";
    bool withParent = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (i + 1 >= argc)
                return usage();
            const std::string value = argv[++i];
            if (arg == "--port")
                port = std::stoi(value);
            else if (arg == "--port-file")
                portFile = value;
            else if (arg == "--ports")
                settings.ports = std::stoi(value);
            else if (arg == "--length")
                settings.length = std::stoi(value);
            else if (arg == "--rate")
                settings.rateCps = base::cStrtod(value.c_str(), nullptr);
            else if (arg == "--nuclides")
                settings.nuclides = value;
            else if (arg == "--name")
                settings.name = value;
            else if (arg == "--channels")
                settings.channels = value;
            else if (arg == "--group")
                settings.group = value;
            else if (arg == "--host")
                host = value;
            else if (arg == "--with-parent")
                withParent = value == "1";
            else
                return usage();
        }
    } catch (...) {
        return usage();
    }
    in_addr hostAddress{};
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &hostAddress) != 1 ||
        (ntohl(hostAddress.s_addr) >> 24) != 127)
        return usage(); // loopback only

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    if (withParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() == 1)
            return 0; // the parent is already gone
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return 1;
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = hostAddress;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("qumanetsim");
        return 1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    settings.address = host + ":" + std::to_string(port);
    netsim::Instrument instrument(settings);
    if (!portFile.empty() && !writePortFile(portFile, port))
        return 1;

    std::list<std::thread> clients;
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            clients.emplace_back(serveClient, fd, std::ref(instrument));
    }
    ::close(listener);
    for (std::thread &t : clients)
        t.join();
    return 0;
}
