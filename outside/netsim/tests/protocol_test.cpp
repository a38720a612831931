// The wire format, the client link's bounded waits and the simulated
// instrument's answers (on a fake clock).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "outside/netsim/client.h"
#include "outside/netsim/instrument.h"
#include "outside/netsim/link.h"
#include "outside/netsim/protocol.h"
#include "platform/registry.h"
#include "testsupport/spectrumresponse.h"

using namespace netsim;

namespace {

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

// A listener on a free loopback port that accepts and then stays silent.
struct SilentServer {
    int listener = -1, client = -1;
    int port = 0;
    SilentServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        socklen_t len = sizeof sa;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~SilentServer()
    {
        if (client >= 0)
            ::close(client);
        ::close(listener);
    }
};

} // namespace

TEST(NetsimProtocol, FramesSurviveTheWire)
{
    SocketPair pair;
    Frame out;
    out.op = OpChannels;
    out.port = -7;
    out.reg[0] = INT64_MIN;
    out.reg[3] = 0x0102030405060708;
    out.payload = {0, 1, 2, 255};
    ASSERT_TRUE(writeFrame(pair.fd[0], out, nowMs() + 1000));
    Frame in;
    ASSERT_TRUE(readFrame(pair.fd[1], in, nowMs() + 1000));
    EXPECT_EQ(in.op, OpChannels);
    EXPECT_EQ(in.port, -7);
    EXPECT_EQ(in.reg[0], INT64_MIN);
    EXPECT_EQ(in.reg[3], 0x0102030405060708);
    EXPECT_EQ(in.payload, out.payload);
}

TEST(NetsimProtocol, LengthsOutOfBoundsAreRefusedBeforeReading)
{
    for (uint32_t length : {0u, kHeaderSize - 1, kMaxFrame + 1, 0xFFFFFFFFu}) {
        SocketPair pair;
        std::vector<uint8_t> bytes;
        putInt32(bytes, static_cast<int32_t>(length));
        bytes.resize(bytes.size() + kHeaderSize, 0);
        ASSERT_EQ(::write(pair.fd[0], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        Frame in;
        EXPECT_FALSE(readFrame(pair.fd[1], in, nowMs() + 1000)) << length;
    }
    Frame huge;
    huge.payload.resize(kMaxFrame);
    EXPECT_TRUE(encode(huge).empty());
}

TEST(NetsimProtocol, ATruncatedFrameEndsAtTheDeadline)
{
    SocketPair pair;
    Frame out;
    out.op = OpHello;
    std::vector<uint8_t> bytes = encode(out);
    bytes.resize(bytes.size() - 3);
    ASSERT_EQ(::write(pair.fd[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const int64_t start = nowMs();
    Frame in;
    EXPECT_FALSE(readFrame(pair.fd[1], in, start + 60));
    // (A read past its deadline would wait for ever: any bound shows it.)
    EXPECT_LT(nowMs() - start, 10000);
}

TEST(NetsimProtocol, Addresses)
{
    struct Case {
        const char *text;
        bool ok;
        int port;
    } cases[] = {
        {"127.0.0.1", true, kDefaultPort}, {"127.0.0.1:6000", true, 6000},
        {"LOCALHOST:1", true, 1},          {" localhost ", true, kDefaultPort},
        {"127.0.0.1:0", false, 0},         {"127.0.0.1:65536", false, 0},
        {"127.0.0.1:", false, 0},          {"127.0.0.1:12a", false, 0},
        {"somehost:80", false, 0},         {"", false, 0},
    };
    for (const Case &c : cases) {
        uint32_t ip = 0;
        int port = 0;
        EXPECT_EQ(parseAddress(c.text, ip, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.text;
            EXPECT_EQ(ip, htonl(INADDR_LOOPBACK)) << c.text;
        }
    }
}

TEST(NetsimProtocol, TextsAndPortInfo)
{
    const auto parts = splitTexts(joinTexts({"a", "", "ccc"}), 3);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "ccc"}));
    EXPECT_EQ(splitTexts(joinTexts({"x"}), 3), (std::vector<std::string>{"x", "", ""}));

    PortInfo info;
    info.realTime = 1;
    info.status = 7;
    info.integral[1] = -3;
    PortInfo back;
    ASSERT_TRUE(decodePortInfo(encodePortInfo(info), back));
    EXPECT_EQ(back.realTime, 1);
    EXPECT_EQ(back.status, 7);
    EXPECT_EQ(back.integral[1], -3);
    EXPECT_FALSE(decodePortInfo({1, 2, 3}, back));

    char dest[kTextCapacity];
    copyText(dest, std::string(300, 'x'));
    EXPECT_EQ(std::string(dest).size(), 255u);
}

TEST(NetsimLink, ASilentInstrumentTimesOutAndTheLinkCloses)
{
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeDword(kSettingsKey, "TimeoutMs", 80);
    SilentServer silent;
    Link link;
    const int64_t start = nowMs();
    // The greeting gets no answer: open fails within the time-out.
    EXPECT_FALSE(link.open("127.0.0.1:" + std::to_string(silent.port)));
    // Within the setting, not the 2,000 ms the link takes without one.
    EXPECT_LT(nowMs() - start, 1900);
    EXPECT_FALSE(link.isOpen());
    Frame request, reply;
    request.op = OpCommand;
    EXPECT_FALSE(link.call(request, reply));
    // Nobody listening at all.
    const int port = silent.port;
    ::close(silent.listener);
    silent.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_FALSE(link.open("127.0.0.1:" + std::to_string(port)));
    EXPECT_FALSE(link.open("not an address"));
}

TEST(NetsimLink, TalksToAnInstrumentAndFillsTheMirror)
{
    SilentServer listener;
    InstrumentSettings settings;
    settings.ports = 2;
    settings.length = 64;
    Instrument instrument(settings);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        const int fd = ::accept(listener.listener, nullptr, nullptr);
        Frame request;
        while (!stop && readFrame(fd, request, nowMs() + 2000))
            writeFrame(fd, instrument.handle(request), nowMs() + 2000);
        ::close(fd);
    });
    Link link;
    ASSERT_TRUE(link.open("127.0.0.1:" + std::to_string(listener.port)));
    EXPECT_EQ(link.name(), "NETSIM");
    EXPECT_EQ(link.portCount(), 2);

    Mirror mirror;
    int64_t ax = 28, bx = 0, cx = 0, dx = 0;
    EXPECT_EQ(runCommand(link, mirror, 2, {}, ax, bx, cx, dx), 0);
    EXPECT_EQ(cx, 64);
    EXPECT_EQ(ax, 28);
    ax = kCmdSpectrumAddress;
    EXPECT_EQ(runCommand(link, mirror, 2, {}, ax, bx, cx, dx), 0);
    EXPECT_EQ(reinterpret_cast<int32_t *>(cx), mirror.data());
    char serial[kTextCapacity] = {};
    ax = kCmdSerialText;
    cx = reinterpret_cast<intptr_t>(serial);
    EXPECT_EQ(runCommand(link, mirror, 2, {}, ax, bx, cx, dx), 0);
    EXPECT_STREQ(serial, "NETSIM-2");
    // A port the instrument lacks is an error answer; the link stays.
    ax = 10;
    bx = cx = dx = 5;
    EXPECT_EQ(runCommand(link, mirror, 9, {}, ax, bx, cx, dx), 0);
    EXPECT_EQ(cx, 5);
    EXPECT_TRUE(link.isOpen());

    stop = true;
    link.close();
    server.join();
    ax = 28;
    EXPECT_EQ(runCommand(link, mirror, 1, {}, ax, bx, cx, dx), -1);
}

namespace {

struct FakeInstrument {
    int64_t clock = 1000;
    Instrument instrument;
    explicit FakeInstrument(double rate = 1000, int length = 1024)
        : instrument([&] {
              InstrumentSettings s;
              s.rateCps = rate;
              s.length = length;
              s.clockMs = [this] { return clock; };
              return s;
          }())
    {
    }
    Frame command(int32_t port, int64_t ax, int64_t bx = 0, int64_t cx = 0)
    {
        Frame f;
        f.op = OpCommand;
        f.port = port;
        f.reg[0] = ax;
        f.reg[1] = bx;
        f.reg[2] = cx;
        return instrument.handle(f);
    }
    int64_t cx(int32_t port, int64_t ax) { return command(port, ax).reg[2]; }
    quma::test::ResponseShape spectrum(int32_t port)
    {
        Frame f;
        f.op = OpChannels;
        f.port = port;
        f.reg[1] = 65536;
        const Frame r = instrument.handle(f);
        std::vector<long long> counts;
        for (size_t i = 0; i + 4 <= r.payload.size(); i += 4)
            counts.push_back(getInt32(r.payload.data() + i));
        return quma::test::ResponseShape(std::move(counts));
    }
    int64_t total(int32_t port)
    {
        Frame f;
        f.op = OpChannels;
        f.port = port;
        f.reg[1] = 65536;
        const Frame r = instrument.handle(f);
        int64_t sum = 0;
        for (size_t i = 0; i + 4 <= r.payload.size(); i += 4)
            sum += getInt32(r.payload.data() + i);
        return sum;
    }
};

} // namespace

TEST(NetsimInstrument, AcquiresOnItsClockWithTimesAndPresets)
{
    FakeInstrument sim(5000);
    sim.command(1, 30);
    sim.command(1, 9, 1);
    EXPECT_EQ(sim.cx(1, 10), 1);
    sim.clock += 2000;
    EXPECT_EQ(sim.cx(1, 39), 2000000);
    const int64_t live = sim.cx(1, 40), dead = sim.cx(1, 41);
    EXPECT_EQ(live + dead, 2000000);
    EXPECT_GT(dead, 0);
    const int64_t total = sim.total(1);
    EXPECT_EQ(sim.cx(1, 1586), total);
    EXPECT_NEAR(static_cast<double>(total), 5000 * 2.0, 5000 * 2.0 * 0.15);
    // The other port did not run.
    EXPECT_EQ(sim.total(2), 0);
    EXPECT_EQ(sim.cx(2, 39), 0);

    // A real-time preset of 0.5 s stops the port at exactly 0.5 s.
    sim.command(1, 9, 0);
    sim.command(1, 30);
    EXPECT_EQ(sim.total(1), 0);
    sim.command(1, 810, 500000);
    EXPECT_EQ(sim.cx(1, 45), 500000);
    sim.command(1, 9, 1);
    sim.clock += 300;
    EXPECT_EQ(sim.cx(1, 10), 1);
    sim.clock += 5000;
    EXPECT_EQ(sim.cx(1, 10), 0);
    EXPECT_EQ(sim.cx(1, 39), 500000);
    EXPECT_EQ(sim.cx(1, 302), 1); // the preset's end is told once
    EXPECT_EQ(sim.cx(1, 302), 0);
}

// The instrument's ports answer the analogue settings of their card type as a
// detector and its amplifier do: the high voltage (5 V DAC steps, starting at
// the working voltage of 800 V) and the coarse gain (10, 15, 20, 25) scale the
// pulse heights, far below the working voltage nothing is counted, and the
// discriminators (0..255 of the converter's range) bound the counted channels.
TEST(NetsimInstrument, HighVoltageGainAndDiscriminatorsShapeTheSpectrum)
{
    FakeInstrument sim(20000, 1024);
    // Set commands (function + 256 x sub-function) with BX and CX.
    struct Setting {
        int64_t ax, bx, cx;
    };
    using Expect = quma::test::Response;
    struct Case {
        const char *name;
        std::vector<Setting> settings;
        Expect expect;
        double ratio = 1;
        int lowest = 0, highest = 0;
    } cases[] = {
        {"HV 0 V", {{269, 0, 0}}, Expect::NoCounts},
        {"HV 700 V", {{269, 700, 0}}, Expect::Scaled, std::pow(700.0 / 800.0, 7)},
        {"HV DAC code 150", {{13, 150, 0}}, Expect::Scaled, std::pow(750.0 / 800.0, 7)},
        {"coarse gain 20 for 10", {{267, 20, 0}}, Expect::Scaled, 2},
        {"coarse gain 15 for 10", {{267, 15, 0}}, Expect::Scaled, 1.5},
        {"coarse gain code 1", {{11, 1, 0}}, Expect::Scaled, 1.5},
        // 1024 channels of 0..3 MeV: 4 channels a level step.
        {"LLD 32", {{19, 0, 32}}, Expect::Window, 1, 128, 1023},
        {"ULD 63", {{19, 2, 63}}, Expect::Window, 1, 0, 255},
        {"LLD 32 and ULD 95", {{19, 0, 32}, {19, 2, 95}}, Expect::Window, 1, 128, 383},
    };
    const std::vector<Setting> restore = {{269, 800, 0}, {267, 10, 0}, {19, 0, 0}, {19, 2, 255}};
    auto apply = [&](const Setting &s) { return sim.command(1, s.ax, s.bx, s.cx); };
    // Two seconds at 20,000 counts a second.
    auto acquire = [&] {
        sim.command(1, 9, 0);
        sim.command(1, 30);
        sim.command(1, 9, 1);
        sim.clock += 2000;
        sim.command(1, 9, 0);
        return sim.spectrum(1);
    };
    EXPECT_EQ(sim.cx(1, 270), 800);
    EXPECT_EQ(sim.cx(1, 14), 160);
    EXPECT_EQ(sim.cx(1, 2062), 1275);
    EXPECT_EQ(sim.cx(1, 268), 10);
    EXPECT_EQ(sim.command(1, 20, 0).reg[2], 0);
    EXPECT_EQ(sim.command(1, 20, 2).reg[2], 255);
    const quma::test::ResponseShape start = acquire();
    ASSERT_GT(start.total, 30000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Setting &setting : c.settings)
            apply(setting);
        const quma::test::ResponseShape s = acquire();
        for (const Setting &setting : restore)
            apply(setting);
        quma::test::expectResponse(start, s, {c.expect, c.ratio, c.lowest, c.highest}, 20000,
                                   2000);
    }
    // Each set answers as its read does; a gain outside the table changes
    // nothing.
    EXPECT_EQ(apply({269, 1000, 0}).reg[2], 1000);
    EXPECT_EQ(apply({19, 2, 200}).reg[2], 200);
    EXPECT_EQ(apply({267, 12, 0}).reg[2], 10);
    EXPECT_EQ(apply({2317, 900, 0}).reg[2], 900);
    EXPECT_EQ(sim.cx(1, 2318), 900);
}

TEST(NetsimInstrument, RegistersAndBounds)
{
    FakeInstrument sim(1000, 256);
    EXPECT_EQ(sim.cx(1, 28), 256);
    // Lengths outside 1..65,536 are refused.
    for (int64_t bad : {0, -5, 65537})
        sim.command(1, 27, bad);
    EXPECT_EQ(sim.cx(1, 28), 256);
    sim.command(1, 27, 512);
    EXPECT_EQ(sim.cx(1, 28), 512);
    // Channels outside the spectrum read 0.
    for (int64_t channel : {-1, 512, 1 << 20})
        EXPECT_EQ(sim.command(1, 26, channel).reg[2], 0);
    sim.command(2, 32792, 7);
    EXPECT_EQ(sim.cx(2, 32793), 7);
    EXPECT_EQ(sim.cx(1, 32793), 0);
    sim.command(1, 32786, 1, 44);
    EXPECT_EQ(sim.command(1, 32787, 1).reg[2], 44);
    // An unknown command answers zeros and keeps AX.
    const Frame unknown = sim.command(1, 12345, 9, 9);
    EXPECT_EQ(unknown.reg[0], 12345);
    EXPECT_EQ(unknown.reg[2], 0);
    // Unknown ports and ops are error answers.
    EXPECT_EQ(sim.command(0, 10).op, OpError);
    EXPECT_EQ(sim.command(3, 10).op, OpError);
    Frame odd;
    odd.op = 'z';
    EXPECT_EQ(sim.instrument.handle(odd).op, OpError);
    // A channel request past the end gets no counts.
    Frame tail;
    tail.op = OpChannels;
    tail.port = 1;
    tail.reg[0] = 600;
    tail.reg[1] = 10;
    const Frame r = sim.instrument.handle(tail);
    EXPECT_EQ(r.reg[0], 512);
    EXPECT_TRUE(r.payload.empty());
}

TEST(NetsimInstrument, StartAllAndInstrumentNames)
{
    FakeInstrument sim(2000);
    sim.command(0, 265, 1);
    EXPECT_EQ(sim.cx(1, 10), 1);
    EXPECT_EQ(sim.cx(2, 10), 1);
    sim.clock += 1000;
    sim.command(0, 265, 0);
    EXPECT_EQ(sim.cx(2, 10), 0);

    Frame list;
    list.op = OpInstruments;
    list.setText("sim-2");
    EXPECT_EQ(sim.instrument.handle(list).text(), "NETSIM-2");
    list.setText("");
    EXPECT_EQ(sim.instrument.handle(list).text(), "NETSIM-1,NETSIM-2");

    // Commands by instrument name reach that port.
    Frame byName;
    byName.op = OpCommand;
    byName.reg[0] = 39;
    byName.setText("netsim-2");
    EXPECT_EQ(sim.instrument.handle(byName).reg[2], 1000000);
    byName.setText("OTHER-1");
    EXPECT_EQ(sim.instrument.handle(byName).op, OpError);

    Frame analysis;
    analysis.op = OpAnalysis;
    analysis.reg[0] = 0;
    analysis.reg[1] = 1023;
    analysis.payload = joinTexts({"NETSIM-2", "counts"});
    EXPECT_EQ(sim.instrument.handle(analysis).reg[0], sim.total(2));
    analysis.payload = joinTexts({"NETSIM-2", "peaks"});
    EXPECT_EQ(sim.instrument.handle(analysis).reg[0], -1);
}
