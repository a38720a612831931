// Orbalt ports through the instrument-server library QUMAORBALT32: the core
// connects to the server, lists and registers an instrument for a port, and
// drives it through the gate by its name.
#include "nettest.h"

using namespace nettest;

namespace {

constexpr int32_t kPort = 4;

class NetworkOrbalt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(core.ready()) << platform::Module::lastError();
        static platform::Module *lib = loadLibrary("QUMAORBALT32", core.LoadTCPOrbaltDllFunctions);
        ASSERT_NE(lib, nullptr) << platform::Module::lastError();
    }

    Core &core = Core::get();
};

} // namespace

TEST_F(NetworkOrbalt, RegisteredInstrumentAcquiresByName)
{
    Server server({"--rate", "20000", "--name", "ORB"});
    ASSERT_TRUE(server.running());
    const auto address = shortText(server.address());
    core.ConnectToOrbaltServer(address.data());

    char list[256] = {};
    const auto all = shortText("");
    core.OrbaltGetInstrumentsFromList(list, 0, all.data(), 0, 0, 0, 0, 0);
    EXPECT_STREQ(list, "ORB-1,ORB-2");
    const auto filter = shortText("b-2");
    core.OrbaltGetInstrumentsFromList(list, 0, filter.data(), 0, 0, 0, 0, 0);
    EXPECT_STREQ(list, "ORB-2");

    const auto instrument = shortText("ORB-2"), kind = shortText("PHA Spectrum"),
               none = shortText("");
    core.SetPortTCPOrbaltInfo(kPort, instrument.data(), address.data(), none.data());
    core.OrbaltRegisterInstrument(instrument.data(), address.data(), kind.data(), kPort);
    uint8_t connected = 0;
    ASSERT_TRUE(core.GetTCPConnected(kPort, &connected));
    EXPECT_EQ(connected, 3);

    core.ClearSpectrum(kPort, 0);
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 1);
    EXPECT_TRUE(waitFor([&] { return core.GetRealTime(kPort, 0) >= 0.1; }, 5000));
    core.StartStopAcquisition(kPort, 0, 0);
    EXPECT_EQ(core.AcquisitionStatus(kPort, 0), 0);
    char serial[256] = {};
    core.GetSerialNumber(kPort, 0, serial);
    EXPECT_STREQ(serial, "???"); // Orbalt ports have no serial number

    // The server's analysis sees the counts the host reads.
    const int32_t length = core.GetSpectrumLength(kPort, 0);
    ASSERT_EQ(length, 1024);
    const int32_t *channels = core.GetSpectrumAddress(kPort);
    ASSERT_NE(channels, nullptr);
    int64_t sum = 0;
    for (int32_t i = 100; i <= 600; ++i)
        sum += channels[i];
    EXPECT_GT(sum, 0);
    const auto counts = shortText("Counts"), other = shortText("Peaks");
    EXPECT_EQ(core.GetOrbaltAnalysisResult(instrument.data(), counts.data(), 100, 600, 0), sum);
    EXPECT_EQ(core.GetOrbaltAnalysisResult(instrument.data(), other.data(), 100, 600, 0), -1);

    // The server dies: the next command gives up at once and the port is
    // reported lost.
    server.kill();
    const int64_t start = steadyMs();
    core.StartStopAcquisition(kPort, 0, 1);
    EXPECT_LT(steadyMs() - start, 1000);
    EXPECT_FALSE(core.GetTCPConnected(kPort, nullptr));
    EXPECT_EQ(core.GetOrbaltAnalysisResult(instrument.data(), counts.data(), 0, 10, 0), -2);
}

TEST_F(NetworkOrbalt, DeregisteringDisconnectsThePort)
{
    Server server({"--name", "ORB"});
    ASSERT_TRUE(server.running());
    const auto address = shortText(server.address());
    core.ConnectToOrbaltServer(address.data());
    const auto instrument = shortText("ORB-1"), kind = shortText("MPHA Spectrum"),
               none = shortText("");
    core.SetPortTCPOrbaltInfo(kPort, instrument.data(), address.data(), none.data());
    core.OrbaltRegisterInstrument(instrument.data(), address.data(), kind.data(), kPort);
    ASSERT_TRUE(core.GetTCPConnected(kPort, nullptr));
    core.OrbaltDeregisterInstrument(instrument.data(), address.data(), kind.data(), kPort);
    EXPECT_FALSE(core.GetTCPConnected(kPort, nullptr));
    // An instrument that was never registered changes nothing.
    const auto unknown = shortText("ORB-9");
    core.OrbaltDeregisterInstrument(unknown.data(), address.data(), kind.data(), 5);
    EXPECT_FALSE(core.GetTCPConnected(5, nullptr));
}
