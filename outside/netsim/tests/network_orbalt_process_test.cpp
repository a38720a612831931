// Orbalt ports through the instrument-server library QUMAORBALT32: the core
// connects to the server, lists and registers an instrument for a port, and
// drives it through the gate by its name; the server's answers about each
// instrument by index.
#include "nettest.h"
#include "testsupport/children.h"

using namespace nettest;

namespace {

constexpr int32_t kOrbaltPort = 4;
constexpr const char *kChannels =
    "|PHA Spectrum:spectrum|MPHA Spectrum:spectrum|Live Spectrum:nativespectrum|Dose Rate:doserate";

struct Entry {
    std::string name, registered, channels, group;
    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Entry &e)
{
    return out << e.name << " / " << e.registered << " / " << e.channels << " / " << e.group;
}

class NetworkOrbalt : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        ASSERT_TRUE(core.ready()) << platform::Module::lastError();
        static platform::Module *lib = loadLibrary("QUMAORBALT32", core.LoadTCPOrbaltDllFunctions);
        ASSERT_NE(lib, nullptr) << platform::Module::lastError();
    }

    // The server's answer about instrument index, field by field.
    Entry entry(const std::vector<unsigned char> &address, int32_t index)
    {
        std::string fields[4];
        for (int32_t field = 1; field <= 4; ++field) {
            char dest[256] = {};
            core.OrbaltGetInstrumentsFromList(dest, index, address.data(), field, 0, 0, 0, 0);
            fields[field - 1] = dest;
        }
        return {fields[0], fields[1], fields[2], fields[3]};
    }
    std::string portAddress(int32_t port)
    {
        int32_t index = 0;
        unsigned char text[256] = {};
        core.GetPortTCPInfo(port, &index, text, 255);
        return std::string(reinterpret_cast<char *>(text + 1), text[0]);
    }
    std::vector<std::string> orbaltInfo(int32_t port)
    {
        unsigned char t[3][256] = {};
        core.GetPortTCPOrbaltInfo(port, t[0], 255, t[1], 255, t[2], 255);
        std::vector<std::string> out;
        for (auto &x : t)
            out.emplace_back(reinterpret_cast<char *>(x + 1), x[0]);
        return out;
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

    const auto instrument = shortText("ORB-2"), kind = shortText("PHA Spectrum");
    core.OrbaltRegisterInstrument(address.data(), instrument.data(), kind.data(), kOrbaltPort);
    uint8_t connected = 0;
    ASSERT_TRUE(core.GetTCPConnected(kOrbaltPort, &connected));
    EXPECT_EQ(connected, 3);
    // The port took the server's address, the instrument, channel and group.
    EXPECT_EQ(portAddress(kOrbaltPort), server.address());
    EXPECT_EQ(orbaltInfo(kOrbaltPort),
              (std::vector<std::string>{"ORB-2", "PHA Spectrum", "Group 2"}));

    core.ClearSpectrum(kOrbaltPort, 0);
    core.StartStopAcquisition(kOrbaltPort, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(kOrbaltPort, 0), 1);
    EXPECT_TRUE(waitFor([&] { return core.GetRealTime(kOrbaltPort, 0) >= 0.1; }, 5000));
    core.StartStopAcquisition(kOrbaltPort, 0, 0);
    EXPECT_EQ(core.AcquisitionStatus(kOrbaltPort, 0), 0);
    char serial[256] = {};
    core.GetSerialNumber(kOrbaltPort, 0, serial);
    EXPECT_STREQ(serial, "???"); // Orbalt ports have no serial number

    // The server's analysis sees the counts the host reads.
    const int32_t length = core.GetSpectrumLength(kOrbaltPort, 0);
    ASSERT_EQ(length, 1024);
    const int32_t *channels = core.GetSpectrumAddress(kOrbaltPort);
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
    setNetworkTimeoutMs(kLongTimeoutMs);
    server.kill();
    const int64_t start = steadyMs();
    core.StartStopAcquisition(kOrbaltPort, 0, 1);
    EXPECT_LT(steadyMs() - start, kAtOnceMs);
    EXPECT_FALSE(core.GetTCPConnected(kOrbaltPort, nullptr));
    EXPECT_EQ(core.GetOrbaltAnalysisResult(instrument.data(), counts.data(), 0, 10, 0), -2);
}

TEST_F(NetworkOrbalt, DeregisteringDisconnectsThePort)
{
    Server server({"--name", "ORB"});
    ASSERT_TRUE(server.running());
    const auto address = shortText(server.address());
    core.ConnectToOrbaltServer(address.data());
    const auto instrument = shortText("ORB-1"), kind = shortText("MPHA Spectrum");
    core.OrbaltRegisterInstrument(address.data(), instrument.data(), kind.data(), kOrbaltPort);
    ASSERT_TRUE(core.GetTCPConnected(kOrbaltPort, nullptr));
    EXPECT_EQ(entry(address, 0), (Entry{"ORB-1", "1", kChannels, "Group 1"}));
    core.OrbaltDeregisterInstrument(address.data(), instrument.data(), kind.data(), kOrbaltPort);
    EXPECT_FALSE(core.GetTCPConnected(kOrbaltPort, nullptr));
    EXPECT_EQ(portAddress(kOrbaltPort), "");
    EXPECT_EQ(entry(address, 0).registered, "0");
    // An instrument that was never registered changes nothing.
    const auto unknown = shortText("ORB-9");
    core.OrbaltDeregisterInstrument(address.data(), unknown.data(), kind.data(), 5);
    EXPECT_FALSE(core.GetTCPConnected(5, nullptr));
}

TEST_F(NetworkOrbalt, EntriesByIndexAndRefusedRegistrations)
{
    Server server({"--name", "ORB", "--ports", "3", "--group", "Lab"});
    ASSERT_TRUE(server.running());
    const auto address = shortText(server.address());
    // The server is reached through the address given with the question,
    // without a connection made before.
    core.OrbaltDeregisterInstrument(address.data(), shortText("ORB-3").data(),
                                    shortText("PHA Spectrum").data(), kOrbaltPort);
    EXPECT_EQ(entry(address, 0), (Entry{"ORB-1", "0", kChannels, "Lab 1"}));
    EXPECT_EQ(entry(address, 2), (Entry{"ORB-3", "0", kChannels, "Lab 3"}));
    for (int32_t beyond : {3, 4, -1, 1 << 30})
        EXPECT_EQ(entry(address, beyond), (Entry{"NO INSTRUMENT", "", "", ""})) << beyond;

    // Unknown instruments and channels the instrument does not offer are
    // refused: the port stays unconnected.
    struct Case {
        const char *instrument, *channel;
    } refused[] = {
        {"ORB-7", "PHA Spectrum"}, {"ORB-1", "Gamma"}, {"ORB-1", ""}, {"", "PHA Spectrum"}};
    for (const Case &c : refused) {
        core.OrbaltRegisterInstrument(address.data(), shortText(c.instrument).data(),
                                      shortText(c.channel).data(), kOrbaltPort);
        EXPECT_FALSE(core.GetTCPConnected(kOrbaltPort, nullptr))
            << c.instrument << " " << c.channel;
    }
    EXPECT_EQ(entry(address, 0).registered, "0");

    // Two channels on one port; deregistering from another port is refused.
    for (const char *channel : {"MPHA Spectrum", "PHA Spectrum"})
        core.OrbaltRegisterInstrument(address.data(), shortText("ORB-3").data(),
                                      shortText(channel).data(), kOrbaltPort);
    ASSERT_TRUE(core.GetTCPConnected(kOrbaltPort, nullptr));
    EXPECT_EQ(orbaltInfo(kOrbaltPort),
              (std::vector<std::string>{"ORB-3", "PHA Spectrum", "Lab 3"}));
    EXPECT_EQ(entry(address, 2).registered, "1");
    EXPECT_EQ(entry(address, 1).registered, "0");
    core.OrbaltDeregisterInstrument(address.data(), shortText("ORB-3").data(),
                                    shortText("PHA Spectrum").data(), kOrbaltPort + 1);
    EXPECT_TRUE(core.GetTCPConnected(kOrbaltPort, nullptr));
    core.OrbaltDeregisterInstrument(address.data(), shortText("ORB-3").data(),
                                    shortText("PHA Spectrum").data(), kOrbaltPort);
    EXPECT_FALSE(core.GetTCPConnected(kOrbaltPort, nullptr));
    EXPECT_EQ(entry(address, 2).registered, "0");

    // A server that is gone answers "NO INSTRUMENT" at once.
    setNetworkTimeoutMs(kLongTimeoutMs);
    server.kill();
    const int64_t start = steadyMs();
    EXPECT_EQ(entry(address, 0).name, "NO INSTRUMENT");
    EXPECT_LT(steadyMs() - start, kAtOnceMs);
}
