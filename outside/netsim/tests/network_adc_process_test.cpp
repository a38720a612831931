// A network port end to end: the core library with the network device
// library QUMATCPADC32 bound as the host binds it, the port mapped through
// "PortMapping.txt" to a simulated network instrument (a child process on
// loopback), and the normal exports driving it through the gate. Then the
// instrument dies or stalls in mid-session.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nettest.h"
#include "platform/registry.h"
#include "testsupport/children.h"

using namespace nettest;

namespace {

constexpr int32_t kPort = 1;
constexpr const char *kNetworkKey = "Software\\Vandrel\\winQUMA32\\Network";

void setTimeoutMs(uint32_t ms) { setNetworkTimeoutMs(ms); }

class NetworkAdc : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        ASSERT_TRUE(core.ready()) << platform::Module::lastError();
        static platform::Module *lib = loadLibrary("QUMATCPADC32", core.LoadTCPNetDLLFunctions);
        ASSERT_NE(lib, nullptr) << platform::Module::lastError();
        setTimeoutMs(2000);
    }
    void TearDown() override { core.DisconnectTCP(kPort); }

    // Maps kPort to the server through the port mapping file and lets the
    // core connect it, as the host does at start.
    void mapAndConnect(const Server &server)
    {
        std::ofstream(base::programDir() + "CONFIG/PortMapping.txt", std::ios::binary)
            << "p=" << kPort << ",IP=" << server.address() << "\r\n";
        uint16_t count = 0;
        core.GetPortPointer(1, 0, &count);
        core.EvaluatePortMapping();
        core.EvaluateNetworkConfiguration();
    }

    int64_t total(int32_t length)
    {
        const int32_t *channels = core.GetSpectrumAddress(kPort);
        int64_t sum = 0;
        for (int32_t i = 0; channels && i < length; ++i)
            sum += channels[i];
        return sum;
    }

    Core &core = Core::get();
};

} // namespace

TEST_F(NetworkAdc, MappedPortAcquiresAndTransfersItsSpectrum)
{
    Server server({"--rate", "20000", "--length", "2048"});
    ASSERT_TRUE(server.running());
    mapAndConnect(server);
    uint8_t kind = 0;
    ASSERT_TRUE(core.GetTCPConnected(kPort, &kind)) << dailyLogs();
    EXPECT_EQ(kind, 1);

    EXPECT_EQ(core.GetSpectrumLength(kPort, 0), 2048);
    core.ClearSpectrum(kPort, 0);
    EXPECT_EQ(total(2048), 0);
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 1);
    EXPECT_TRUE(waitFor([&] { return core.GetRealTime(kPort, 0) >= 0.3; }, 5000));
    core.StartStopAcquisition(kPort, 0, 0);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 0);

    const double real = core.GetRealTime(kPort, 0);
    const double live = core.GetLiveTime(kPort, 0);
    const double dead = core.GetDeadTime(kPort, 0);
    EXPECT_GE(real, 0.3);
    EXPECT_GT(live, 0);
    EXPECT_LT(live, real);
    EXPECT_NEAR(dead, real - live, 1e-6);
    // Stopped: the times stay.
    pause(50);
    EXPECT_EQ(core.GetRealTime(kPort, 0), real);

    // The spectrum memory the host reads holds what the instrument counted,
    // channel for channel the same as the single-channel reads.
    const int64_t counts = total(2048);
    EXPECT_NEAR(static_cast<double>(counts), 20000 * live, 0.2 * 20000 * live);
    const int32_t *channels = core.GetSpectrumAddress(kPort);
    ASSERT_NE(channels, nullptr);
    for (int32_t ch : {0, 100, 500, 1000, 1500, 2047})
        EXPECT_EQ(core.GetChannel(kPort, 0, ch), channels[ch]) << ch;

    // Registers through the gate.
    char serial[256] = {};
    core.GetSerialNumber(kPort, 0, serial);
    EXPECT_STREQ(serial, "NETSIM-1");
    EXPECT_DOUBLE_EQ(core.GetDeviceTemperature(kPort), 23.5);
    core.SetDwellExternal(kPort, 7);
    EXPECT_EQ(core.GetDwellExternal(kPort), 7);

    // A real-time preset ends the run on the instrument.
    core.ClearSpectrum(kPort, 0);
    core.PresetRealTime(kPort, 0, 0.2, 0);
    EXPECT_DOUBLE_EQ(core.GetPresetTime(kPort, 0), 0.2);
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_TRUE(waitFor([&] { return core.AcquisitionStatus(kPort, 0) == 0; }, 5000));
    EXPECT_DOUBLE_EQ(core.GetRealTime(kPort, 0), 0.2);
    EXPECT_GT(total(2048), 0);

    // Disconnecting clears the port's network state.
    core.DisconnectTCP(kPort);
    EXPECT_FALSE(core.GetTCPConnected(kPort, &kind));
}

TEST_F(NetworkAdc, KilledServerGivesTheTimeOutAndDisconnects)
{
    Server server({"--rate", "5000"});
    ASSERT_TRUE(server.running());
    mapAndConnect(server);
    ASSERT_TRUE(core.GetTCPConnected(kPort, nullptr));
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_TRUE(waitFor([&] { return core.GetRealTime(kPort, 0) > 0.05; }, 5000));

    setTimeoutMs(kLongTimeoutMs);
    server.kill();
    const int64_t start = steadyMs();
    EXPECT_EQ(core.GetRealTime(kPort, 0), 0.0);
    EXPECT_LT(steadyMs() - start, kAtOnceMs);
    uint8_t kind = 9;
    EXPECT_FALSE(core.GetTCPConnected(kPort, &kind));
    EXPECT_EQ(kind, 0);
    // The port is no network port any more: further calls do not wait.
    const int64_t later = steadyMs();
    core.StartStopAcquisition(kPort, 0, 0);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 0);
    EXPECT_LT(steadyMs() - later, kAtOnceMs);
    EXPECT_NE(dailyLogs().find("Subject:QUMATCPADC32 Event:Connection lost P=1 AX="),
              std::string::npos)
        << dailyLogs();
}

TEST_F(NetworkAdc, StalledServerTimesOutWithinTheSetting)
{
    Server server;
    ASSERT_TRUE(server.running());
    mapAndConnect(server);
    ASSERT_TRUE(core.GetTCPConnected(kPort, nullptr));
    setTimeoutMs(200);
    server.stop();
    const int64_t start = steadyMs();
    core.StartStopAcquisition(kPort, 0, 1);
    const int64_t took = steadyMs() - start;
    // At least the time-out, and nothing like the 30 s of a wait without it.
    EXPECT_GE(took, 150);
    EXPECT_LT(took, kAtOnceMs);
    EXPECT_FALSE(core.GetTCPConnected(kPort, nullptr));
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 0);
}

TEST_F(NetworkAdc, SearchAndPortMappingByHardwareAddress)
{
    Server server;
    ASSERT_TRUE(server.running());
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeString(kNetworkKey, "SearchAddresses", "127.0.0.1:1; " + server.address());
    core.UDPBroadcastSearch();
    char entry[256] = {};
    EXPECT_NE(core.GetIPEntryFromList(0, entry), 0);
    EXPECT_EQ(std::string(entry), server.address());
    EXPECT_EQ(core.GetIPEntryFromList(1, entry), 0);
    EXPECT_EQ(core.GetIPEntryFromList(-1, entry), 0);

    // The mapping file names the instrument by its hardware address, and
    // reading it back finds the instrument's address again.
    mapAndConnect(server);
    ASSERT_TRUE(core.GetTCPConnected(kPort, nullptr));
    core.SavePortMapping();
    std::ifstream in(base::programDir() + "CONFIG/PortMapping.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("p=1,MAC=02-00-"), std::string::npos) << text;
    core.DisconnectTCP(kPort);
    core.EvaluatePortMapping();
    core.EvaluateNetworkConfiguration();
    EXPECT_TRUE(core.GetTCPConnected(kPort, nullptr));
}
