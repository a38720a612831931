// Network port exports against fake network libraries, and the Pelkaro
// parameter calls against a recording fake driver.
#include "core/network.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/shortstring.h"
#include "core/pelkaro.h"
#include "core/records.h"
#include "include/cardtraits.h"
#include "platform/clock.h"
#include "recording_driver.h"

using coretest::RecordingDriver;
using coretest::Swi;

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

std::vector<std::string> g_calls;
int64_t g_lastAx = 0;

base::ShortString shortText(std::string_view text) { return base::ShortString(text); }

class Network : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::mapPorts(4);
        g_calls.clear();
        g_lastAx = 0;
        for (int i = 1; i <= core::kMaxPort; ++i) {
            core::TPortRecord *p = core::portRecord(i);
            p->OwnSpectrum = i;
            p->NetIndex = 0;
            p->TCPAddress[0] = 0;
        }
    }
    void TearDown() override
    {
        core::netDeviceLibrary() = {};
        core::tcpServerLibrary() = {};
        core::orbaltLibrary() = {};
    }
    platform::ScopedFakeClock clock;
};

TEST_F(Network, LostConnectionHandsTheSpectrumToTheFirstPortMappedOntoIt)
{
    core::TPortRecord *p5 = core::portRecord(5);
    core::portRecord(7)->PhysicalPort = 5;
    core::portRecord(9)->PhysicalPort = 5;
    base::putShortString(p5->OrbaltInstrument, "probe");
    core::TROIEntry &roi = core::spectrumRecord(5)->ROI[3];
    roi.Left = 10;
    roi.Right = 20;
    roi.Colour = 255;

    SetTCPConnected(5, true, 0x102);
    EXPECT_EQ(p5->PhysicalPort, 1);
    EXPECT_EQ(p5->TCPConnected, 2);
    uint8_t kind = 0;
    EXPECT_TRUE(GetTCPConnected(5, &kind));
    EXPECT_EQ(kind, 2);

    SetTCPConnected(5, false, 0);
    EXPECT_FALSE(GetTCPConnected(5, &kind));
    EXPECT_EQ(p5->OwnSpectrum, 7);
    EXPECT_EQ(p5->NetIndex, -1);
    EXPECT_EQ(p5->PhysicalPort, 0);
    EXPECT_EQ(p5->OrbaltInstrument[0], 0);
    EXPECT_EQ(core::spectrumRecord(5)->ROI[3].Right, 0);

    // Numbers outside the records change nothing and answer nothing.
    SetTCPConnected(65, true, 1);
    EXPECT_FALSE(GetTCPConnected(-1, &kind));
}

// A link that goes by itself is told once to the host, one closed by
// DisconnectTCP is not; a lost port is one without instrument (its own
// record answers), and a new link asks the instrument afresh.
TEST_F(Network, ALostLinkIsToldOnceAndLeavesAPortWithoutInstrument)
{
    auto &net = core::netDeviceLibrary();
    net.bound = true;
    net.OpenTCPConnection = [](int32_t port, const unsigned char *) {
        SetTCPConnected(port, true, 1);
    };
    net.CloseTCPConnection = [](int32_t port, const unsigned char *) {
        SetTCPConnected(port, false, 0);
    };
    core::TPortRecord *p3 = core::portRecord(3);
    struct Case {
        const char *name;
        bool byDisconnect;
    } cases[] = {{"lost", false}, {"disconnected", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectTCP(3);
        ASSERT_TRUE(GetTCPConnected(3, nullptr));
        EXPECT_FALSE(TakeTCPConnectionLost(3));
        p3->CardType = 'N'; // as the instrument answered
        if (c.byDisconnect)
            DisconnectTCP(3);
        else
            SetTCPConnected(3, false, 0); // the library lost the link
        EXPECT_FALSE(GetTCPConnected(3, nullptr));
        EXPECT_EQ(TakeTCPConnectionLost(3), !c.byDisconnect);
        EXPECT_FALSE(TakeTCPConnectionLost(3)) << "told once";
        EXPECT_TRUE(cards::has(p3->CardType, cards::NoInstrument)) << p3->CardType;
        ConnectTCP(3);
        EXPECT_EQ(p3->CardType, ' ') << "the instrument is asked again";
        DisconnectTCP(3);
    }
    // An instrument-server port keeps the letter it was given.
    const base::ShortString first = shortText("probe"), none = shortText("");
    SetPortTCPOrbaltInfo(3, first.data(), none.data(), none.data());
    SetTCPConnected(3, true, 3);
    EXPECT_EQ(p3->CardType, 'V');
    SetTCPConnected(3, false, 0);
    EXPECT_FALSE(TakeTCPConnectionLost(65));
}

TEST_F(Network, TextsAreCutToTheCallersMaximum)
{
    const base::ShortString address = shortText("192.168.10.20");
    SetPortTCPInfo(3, 2, address.data());
    int32_t index = 0;
    base::ShortString out;
    GetPortTCPInfo(3, &index, out.data(), 7);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(out.str(), "192.168");
    GetPortTCPInfo(3, &index, out.data(), 1000);
    EXPECT_EQ(out.str(), "192.168.10.20");

    const base::ShortString a = shortText("instrument"), b = shortText("server"),
                            c = shortText("x");
    SetPortTCPOrbaltInfo(3, a.data(), b.data(), c.data());
    EXPECT_EQ(core::portRecord(3)->CardType, 'V');
    base::ShortString o1, o2, o3;
    GetPortTCPOrbaltInfo(3, o1.data(), 4, o2.data(), -5, o3.data(), 255);
    EXPECT_EQ(o1.str(), "inst");
    EXPECT_EQ(o2.str(), "");
    EXPECT_EQ(o3.str(), "x");

    base::ShortString untouched = shortText("keep");
    GetPortTCPInfo(65, &index, untouched.data(), 100);
    EXPECT_EQ(untouched.str(), "keep");
}

TEST_F(Network, NetworkDeviceLibraryConnectsWithoutWaiting)
{
    auto &net = core::netDeviceLibrary();
    net.bound = true;
    net.OpenTCPConnection = [](int32_t port, const unsigned char *address) {
        g_calls.push_back("open " + std::to_string(port) + " " + base::getShortString(address));
    };
    net.CloseTCPConnection = [](int32_t port, const unsigned char *address) {
        g_calls.push_back("close " + std::to_string(port) + " " + base::getShortString(address));
    };
    const base::ShortString address = shortText("10.0.0.7");
    SetPortTCPInfo(2, 1, address.data());
    core::portRecord(2)->IsNetworkPort = 1;
    RecordingDriver driver;
    const int64_t before = clock->monotonicMs();

    ConnectTCP(2);
    DisconnectTCP(2);

    EXPECT_EQ(g_calls, (std::vector<std::string>{"open 2 10.0.0.7", "close 2 10.0.0.7"}));
    EXPECT_EQ(clock->monotonicMs(), before);
    EXPECT_EQ(core::portRecord(2)->IsNetworkPort, 0);
    EXPECT_EQ(driver.callsOf(30).size(), 1u); // the spectrum is cleared
}

// The TCP server library reports a connection through SetTCPConnected.
TEST_F(Network, TcpServerConnectWaitsForTheReportAndIsNotReentered)
{
    auto &tcp = core::tcpServerLibrary();
    tcp.bound = true;
    tcp.ConnectTCPPort = [](int32_t port) {
        g_calls.push_back("connect " + std::to_string(port));
        ConnectTCP(port); // from a message handled during the wait: refused
        SetTCPConnected(port, true, 1);
    };
    core::spectrumRecord(3)->Changed = 1;
    const int64_t before = clock->monotonicMs();
    ConnectTCP(3);
    EXPECT_EQ(g_calls, std::vector<std::string>{"connect 3"});
    EXPECT_LT(clock->monotonicMs() - before, 100);
    EXPECT_EQ(core::spectrumRecord(3)->Changed, 0);

    // A library that never reports: the wait ends after 5 s.
    tcp.ConnectTCPPort = [](int32_t) {};
    core::portRecord(4)->IsNetworkPort = 0;
    const int64_t start = clock->monotonicMs();
    ConnectTCP(4);
    EXPECT_GE(clock->monotonicMs() - start, core::net::kConnectWaitMs);
    EXPECT_LT(clock->monotonicMs() - start, core::net::kConnectWaitMs + 200);
}

TEST_F(Network, NetworkOnlyCommandsNeedABoundNetworkPort)
{
    RecordingDriver driver;
    EXPECT_EQ(GetDwellExternal(1), 0);
    SetDwellExternal(1, 5);
    SetLinearizationChannel(1, 2, 3);
    EXPECT_TRUE(driver.calls.empty());

    auto &net = core::netDeviceLibrary();
    net.bound = true;
    net.SWINet = [](int64_t *, int64_t *, int64_t *, int64_t *cx, int64_t *, int64_t *ax,
                    uint8_t *) -> int32_t {
        g_lastAx = *ax;
        *cx = 77;
        return 0;
    };
    core::portRecord(1)->IsNetworkPort = 1;
    EXPECT_EQ(GetDwellExternal(1), 77);
    EXPECT_EQ(g_lastAx, 32793);
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(Network, ListsAndTransfersWithoutEntries)
{
    char dest[256] = "old";
    EXPECT_EQ(GetIPEntryFromList(0, dest), 0);
    ReadTCPServerList(dest);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(LoadTCPSpectrum(6), 6);
    EXPECT_EQ(ReceiveTCPSpectrumRecord(6), 6);
    EXPECT_EQ(GetOrbaltAnalysisResult(nullptr, nullptr, 1, 2, 3), 0);

    // A library that writes a long list: the caller's 256 bytes hold its start.
    auto &tcp = core::tcpServerLibrary();
    tcp.bound = true;
    tcp.GetTCPServerList = [](char *out) { std::string(600, 's').copy(out, 600), out[600] = 0; };
    tcp.CopyTCPSpectrum = [](int32_t netIndex, int32_t length, int32_t port) {
        return netIndex * 1000000 + length * 100 + port;
    };
    char list[260];
    std::fill(std::begin(list), std::end(list), 'x');
    ReadTCPServerList(list);
    EXPECT_EQ(std::string(list).size(), 255u);
    EXPECT_EQ(list[256], 'x');
    core::portRecord(6)->NetIndex = 2;
    core::spectrumRecord(6)->Length = 1024;
    EXPECT_EQ(LoadTCPSpectrum(6), 2 * 1000000 + 1024 * 100 + 6);
}

TEST_F(Network, PelkaroParametersPassTheRegistersThrough)
{
    RecordingDriver driver;
    driver.on(1234, [](Swi &r) {
        r.bx += 1;
        r.cx += 2;
        r.dx += 3;
    });
    int64_t result = 0;
    Pelkaro_SetExtendedParameter(2, 2, 1234, 10, 20, 30, &result);
    EXPECT_EQ(result, 22);
    int64_t bx = 1, cx = 2, dx = 3;
    Pelkaro_GetExtendedParameter(2, 2, 1234, &bx, &cx, &dx);
    EXPECT_EQ(bx, 2);
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(dx, 6);

    // A busy driver: after the gate gives up, all three are 0.
    driver.busy(999);
    Pelkaro_GetExtendedParameter(2, 2, 999, &bx, &cx, &dx);
    EXPECT_EQ(bx, 0);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(dx, 0);

    SendPelkaroIniFile(3, 3);
    ASSERT_EQ(driver.callsOf(230).size(), 1u);
    EXPECT_EQ(driver.callsOf(230)[0].bx, 0);
}

} // namespace
