// A network port through the TCP server library QUMATCP32 (the host's choice
// when the network device library is missing): the core answers times and
// status from the port record that the library fills, other commands go to
// the instrument, spectra and records travel through the library's copies.
#include <cstring>

#include "nettest.h"
#include "outside/netsim/link.h"
#include "outside/netsim/protocol.h"

using namespace nettest;

namespace {

constexpr int32_t kPort = 3;

class NetworkTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(core.ready()) << platform::Module::lastError();
        static platform::Module *lib = loadLibrary("QUMATCP32", core.LoadTCPDllFunctions);
        ASSERT_NE(lib, nullptr) << platform::Module::lastError();
    }
    void TearDown() override { core.DisconnectTCP(kPort); }

    void connect(const Server &server)
    {
        const auto address = shortText(server.address());
        core.SetPortTCPInfo(kPort, 2, address.data());
        core.ConnectTCP(kPort);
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
    ASSERT_TRUE(core.GetTCPConnected(kPort, &kind));
    EXPECT_EQ(kind, 2);

    // Start goes to the instrument; status and times come from the port
    // record, which only the library's copy of the port info updates.
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 0);
    core.ReceiveTCPPortRecord(kPort);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 1);
    pause(60);
    core.StartStopAcquisition(kPort, 0, 0);
    core.ReceiveTCPPortRecord(kPort);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 0);
    const double real = core.GetRealTime(kPort, 0);
    EXPECT_GE(real, 0.05);
    EXPECT_LT(core.GetLiveTime(kPort, 0), real);

    // The spectrum lands in the port's spectrum memory: the instrument's
    // port 2 (the port's NetIndex), as far as the host's length reaches.
    const int32_t length = core.GetSpectrumLength(kPort, 0);
    ASSERT_GT(length, 0);
    EXPECT_EQ(core.LoadTCPSpectrum(kPort), kPort);
    const std::vector<int32_t> counts = instrumentCounts(server, 2);
    ASSERT_EQ(counts.size(), 1024u);
    const int32_t *memory = core.GetSpectrumAddress(kPort);
    ASSERT_NE(memory, nullptr);
    const size_t compared = std::min<size_t>(static_cast<size_t>(length), counts.size());
    int64_t sum = 0;
    for (size_t i = 0; i < compared; ++i) {
        EXPECT_EQ(memory[i], counts[i]) << i;
        sum += counts[i];
    }
    EXPECT_GT(sum, 0);

    // The spectrum record goes to the instrument and comes back.
    core.SetSpecTextWindow(kPort, 1, "kept on the instrument");
    core.SendTCPSpectrumRecord(kPort);
    core.SetSpecTextWindow(kPort, 1, "changed here");
    EXPECT_EQ(core.ReceiveTCPSpectrumRecord(kPort), kPort);
    int32_t window = 0;
    char text[256] = {};
    core.GetSpecTextWindow(kPort, &window, text);
    EXPECT_STREQ(text, "kept on the instrument");

    core.CreateTCPServerList();
    char list[256] = {};
    core.ReadTCPServerList(list);
    EXPECT_EQ(std::string(list), "NETSIM " + server.address() + " 2");

    core.DisconnectTCP(kPort);
    EXPECT_FALSE(core.GetTCPConnected(kPort, &kind));
}

TEST_F(NetworkTcp, KilledServerEndsTheConnection)
{
    Server server;
    ASSERT_TRUE(server.running());
    connect(server);
    ASSERT_TRUE(core.GetTCPConnected(kPort, nullptr));
    server.kill();
    const int64_t start = steadyMs();
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_FALSE(core.GetTCPConnected(kPort, nullptr));
    EXPECT_EQ(core.LoadTCPSpectrum(kPort), -1);
    core.ReceiveTCPPortRecord(kPort);
    EXPECT_LT(steadyMs() - start, 1000);
    EXPECT_NE(dailyLogs().find("Subject:QUMATCP32 Event:Connection lost P=3 AX="),
              std::string::npos);
}
