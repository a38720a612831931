// The instrument's spectrum copied into the host's spectrum memory, against
// a driver whose layout may be shorter than the instrument's spectrum and may
// change right after it answered its length: the counts go into the layout
// in place only, never into its ROI cells or the words past it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/shortstring.h"
#include "core/tests/layoutresizes.h"
#include "include/QUMATCP32.h"
#include "include/Qumaint32.h"
#include "outside/netsim/protocol.h"

namespace copyspectrum {
namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using namespace coretest::resizing;

constexpr int32_t kPort = 3;
constexpr int32_t kNetIndex = 2;
constexpr int32_t kLabel = 0x3C3C3C3C; // in the ROI cells; not a count
int32_t countOf(size_t channel) { return 1000 + static_cast<int32_t>(channel); }

// An instrument on the loopback interface that greets, and answers every
// request for channels with all of `counts`, however many were asked (a
// peer the host cannot trust to keep to its request); every other request
// gets an error. It keeps the numbers of channels asked.
class Peer {
public:
    Peer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof where;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&where), size) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&where), &size) != 0)
            return;
        port = ntohs(where.sin_port);
        server = std::thread([this] { serve(); });
    }
    ~Peer()
    {
        stopping = true;
        if (server.joinable())
            server.join();
        if (listener >= 0)
            ::close(listener);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    void send(size_t channels)
    {
        std::lock_guard hold(lock);
        counts.resize(channels);
        for (size_t i = 0; i < channels; ++i)
            counts[i] = countOf(i);
    }
    std::vector<int64_t> asked()
    {
        std::lock_guard hold(lock);
        return askedCounts;
    }

private:
    // One client at a time; every wait ends within a short poll so that
    // the destructor's join is bounded.
    void serve()
    {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            while (!stopping) {
                pollfd c{client, POLLIN, 0};
                const int ready = ::poll(&c, 1, 50);
                if (ready == 0)
                    continue;
                netsim::Frame request;
                if (ready < 0 || !netsim::readFrame(client, request, netsim::nowMs() + 5000) ||
                    !netsim::writeFrame(client, answer(request), netsim::nowMs() + 5000))
                    break;
            }
            ::close(client);
        }
    }
    netsim::Frame answer(const netsim::Frame &request)
    {
        netsim::Frame reply;
        reply.op = request.op;
        if (request.op == netsim::OpHello) {
            reply.reg[0] = 2;
            reply.setText("PEER");
        } else if (request.op == netsim::OpChannels && request.port == kNetIndex) {
            std::lock_guard hold(lock);
            askedCounts.push_back(request.reg[1]);
            reply.reg[0] = static_cast<int64_t>(counts.size());
            for (int32_t c : counts)
                netsim::putInt32(reply.payload, c);
        } else {
            reply.op = netsim::OpError;
        }
        return reply;
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread server;
    std::mutex lock;
    std::vector<int32_t> counts;
    std::vector<int64_t> askedCounts;
};

TEST(CopyTCPSpectrum, CountsGoIntoTheLocalLayoutOnly)
{
    coretest::mapPorts(4);
    LengthResizes scripted;
    Layout &layout = scripted.layout;
    layout.label = kLabel;
    Peer peer;
    const base::ShortString address(peer.address());
    SetPortTCPInfo(kPort, kNetIndex, address.data());
    ConnectTCPPort(kPort);
    ASSERT_TRUE(GetTCPConnected(kPort, nullptr))
        << "no link to the instrument at " << peer.address();

    struct Case {
        const char *name;
        int32_t before;  // the local layout before the copy
        int resizes;     // resizes right after the driver answered the length
        size_t sent;     // channels the instrument sends
        int32_t length;  // the Length the copy is given (the host's record)
        int32_t written; // channels of the local layout written
    } cases[] = {
        {"an instrument spectrum longer than the local layout", kShort, 0, 2 * kLong, 2 * kLong,
         kShort},
        {"the local layout shortened right after its length was asked", kLong, 1, kLong, kLong,
         kShort},
        {"a reply shorter than the local layout", kShort, 0, kShort / 2, 2 * kLong, kShort / 2},
        {"a reply longer than the Length asked", kShort, 0, 2 * kLong, kShort - 10, kShort - 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout at rest as a resize leaves it: counts empty, ROI cells
        // labelled.
        layout.length = c.before == kShort ? kLong : kShort;
        layout.resizes = 0;
        layout.resize();
        layout.resizes = c.resizes;
        peer.send(c.sent);
        const size_t askedBefore = peer.asked().size();

        EXPECT_EQ(CopyTCPSpectrum(kNetIndex, c.length, kPort), kPort);
        ASSERT_EQ(peer.asked().size(), askedBefore + 1) << "the instrument was not asked once";
        EXPECT_EQ(peer.asked().back(), c.length) << "the instrument asked for another length";
        EXPECT_EQ(layout.resizes, 0) << "the local length was never asked";

        const std::vector<int32_t> &w = layout.words;
        const size_t length = size_t(layout.length), written = size_t(c.written);
        EXPECT_EQ(length, size_t(kShort)) << "the layout the copy was checked in";
        size_t wrong = 0;
        for (size_t i = 0; i < written; ++i)
            wrong += w[i] != countOf(i) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "counts of the instrument not in their channels";
        EXPECT_EQ(std::count(w.begin() + written, w.begin() + length, 0), length - written)
            << "channels written beyond what the instrument sent or the copy was asked";
        EXPECT_EQ(std::count(w.begin() + length, w.begin() + 2 * length, kLabel), length)
            << "the ROI labels of the local layout written over";
        EXPECT_EQ(std::count(w.begin() + 2 * length, w.end(), 0), w.size() - 2 * length)
            << "words past the local layout written";
    }

    // A layout that changes at every answer gets nothing, and the copy
    // says so.
    layout.resizes = 1 << 30;
    peer.send(kShort);
    EXPECT_EQ(CopyTCPSpectrum(kNetIndex, kShort, kPort), -1);
    layout.resizes = 0;
    EXPECT_EQ(std::count_if(layout.words.begin(), layout.words.end(),
                            [](int32_t w) { return w >= countOf(0) && w < countOf(kShort); }),
              0)
        << "counts written into a layout that kept changing";
    DisconnectTCPPort(kPort);
}

} // namespace
} // namespace copyspectrum
