// A network port through the TCP server library QUMATCP32 (the host's choice
// when the network device library is missing): the core answers times and
// status from the port record that the library fills, other commands go to
// the instrument, spectra and records travel through the library's copies.
#include <cstring>

#include "nettest.h"
#include "outside/netsim/link.h"
#include "outside/netsim/protocol.h"
#include "testsupport/children.h"

using namespace nettest;

namespace {

constexpr int32_t kTcpPort = 3;

class NetworkTcp : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        ASSERT_TRUE(core.ready()) << platform::Module::lastError();
        static platform::Module *lib = loadLibrary("QUMATCP32", core.LoadTCPDllFunctions);
        ASSERT_NE(lib, nullptr) << platform::Module::lastError();
    }
    void TearDown() override { core.DisconnectTCP(kTcpPort); }

    void connect(const Server &server)
    {
        const auto address = shortText(server.address());
        core.SetPortTCPInfo(kTcpPort, 2, address.data());
        core.ConnectTCP(kTcpPort);
    }

    // The instrument's own counts, asked directly.
    static std::vector<int32_t> instrumentCounts(const Server &server, int32_t port)
    {
        netsim::Link link;
        netsim::Frame request, reply;
        request.op = netsim::OpChannels;
        request.port = port;
        request.reg[1] = 65536;
        std::vector<int32_t> counts;
        if (link.open(server.address()) && link.call(request, reply))
            for (size_t i = 0; i + 4 <= reply.payload.size(); i += 4)
                counts.push_back(netsim::getInt32(reply.payload.data() + i));
        return counts;
    }

    Core &core = Core::get();
};

} // namespace

TEST_F(NetworkTcp, PortRecordSpectrumAndRecordsTravelThroughTheLibrary)
{
    Server server({"--rate", "20000"});
    ASSERT_TRUE(server.running());
    connect(server);
    uint8_t kind = 0;
    ASSERT_TRUE(core.GetTCPConnected(kTcpPort, &kind));
    EXPECT_EQ(kind, 2);

    // Start goes to the instrument; status and times come from the port
    // record, which only the library's copy of the port info updates.
    core.StartStopAcquisition(kTcpPort, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(kTcpPort, 0), 0);
    core.ReceiveTCPPortRecord(kTcpPort);
    EXPECT_EQ(core.AcquisitionStatus(kTcpPort, 0), 1);
    pause(60);
    core.StartStopAcquisition(kTcpPort, 0, 0);
    core.ReceiveTCPPortRecord(kTcpPort);
    EXPECT_EQ(core.AcquisitionStatus(kTcpPort, 0), 0);
    const double real = core.GetRealTime(kTcpPort, 0);
    EXPECT_GE(real, 0.05);
    EXPECT_LT(core.GetLiveTime(kTcpPort, 0), real);

    // The spectrum lands in the port's spectrum memory: the instrument's
    // port 2 (the port's NetIndex), as far as the host's length reaches.
    const int32_t length = core.GetSpectrumLength(kTcpPort, 0);
    ASSERT_GT(length, 0);
    EXPECT_EQ(core.LoadTCPSpectrum(kTcpPort), kTcpPort);
    const std::vector<int32_t> counts = instrumentCounts(server, 2);
    ASSERT_EQ(counts.size(), 1024u);
    const int32_t *memory = core.GetSpectrumAddress(kTcpPort);
    ASSERT_NE(memory, nullptr);
    const size_t compared = std::min<size_t>(static_cast<size_t>(length), counts.size());
    int64_t sum = 0;
    for (size_t i = 0; i < compared; ++i) {
        EXPECT_EQ(memory[i], counts[i]) << i;
        sum += counts[i];
    }
    EXPECT_GT(sum, 0);

    // The spectrum record goes to the instrument and comes back.
    core.SetSpecTextWindow(kTcpPort, 1, "kept on the instrument");
    core.SendTCPSpectrumRecord(kTcpPort);
    core.SetSpecTextWindow(kTcpPort, 1, "changed here");
    EXPECT_EQ(core.ReceiveTCPSpectrumRecord(kTcpPort), kTcpPort);
    int32_t window = 0;
    char text[256] = {};
    core.GetSpecTextWindow(kTcpPort, &window, text);
    EXPECT_STREQ(text, "kept on the instrument");

    core.CreateTCPServerList();
    char list[256] = {};
    core.ReadTCPServerList(list);
    EXPECT_EQ(std::string(list), "NETSIM " + server.address() + " 2");

    core.DisconnectTCP(kTcpPort);
    EXPECT_FALSE(core.GetTCPConnected(kTcpPort, &kind));
}

TEST_F(NetworkTcp, KilledServerEndsTheConnection)
{
    Server server;
    ASSERT_TRUE(server.running());
    connect(server);
    ASSERT_TRUE(core.GetTCPConnected(kTcpPort, nullptr));
    setNetworkTimeoutMs(kLongTimeoutMs);
    server.kill();
    const int64_t start = steadyMs();
    core.StartStopAcquisition(kTcpPort, 0, 1);
    EXPECT_FALSE(core.GetTCPConnected(kTcpPort, nullptr));
    EXPECT_EQ(core.LoadTCPSpectrum(kTcpPort), -1);
    core.ReceiveTCPPortRecord(kTcpPort);
    EXPECT_LT(steadyMs() - start, kAtOnceMs);
    EXPECT_NE(dailyLogs().find("Subject:QUMATCP32 Event:Connection lost P=3 AX="),
              std::string::npos);
}
