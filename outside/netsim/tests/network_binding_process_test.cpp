// The host's side of the network libraries: each loads by name from the
// module folder and has every entry the core binds from it; a library
// handed over in the wrong role lacks those entries, and the core then skips
// every call that would need them.
#include <cstring>

#include "nettest.h"
#include "testsupport/children.h"

using namespace nettest;

TEST(NetworkBinding, EachLibraryHasTheEntriesTheCoreBinds)
{
    quma::test::ChildProcesses children;
    struct Library {
        const char *name;
        std::vector<const char *> entries;
    } libraries[] = {
        {"QUMATCPADC32",
         {"SWINet", "OpenTCPConnection", "CloseTCPConnection", "GetIPFromMAC", "GetMACFromIP",
          "BroadcastSearch", "GetIPEntry", "TCPStart", "TCPStop"}},
        {"QUMATCP32",
         {"ConnectTCPPort", "ConnectAllTCPPorts", "DisconnectTCPPort", "CopyTCPSpectrum",
          "CopyTCPSpectrumRecord", "SWITCP", "RefreshTCPServerList", "GetTCPServerList",
          "CopyTCPPortInfo", "ReceiveTCPVelkrin", "ReceiveTCPVelkrinString", "TCPStart",
          "TCPStop"}},
        {"QUMAORBALT32",
         {"SWIOrbalt", "OpenConnectionToOrbalt", "GetInstrumentsFromList", "RegisterInstrument",
          "DeregisterInstrument", "GetInstrumentAnalysisResult", "GetInstrumentIdentification",
          "OrbaltStart", "OrbaltStop"}},
    };
    ASSERT_TRUE(Core::get().ready());
    for (const Library &lib : libraries) {
        EXPECT_EQ(platform::Module::pathFor(lib.name),
                  base::moduleDir() + "lib" + lib.name + ".so");
        auto module = platform::Module::load(lib.name);
        ASSERT_NE(module, nullptr) << lib.name << ": " << platform::Module::lastError();
        for (const char *entry : lib.entries)
            EXPECT_NE(module->symbol(entry), nullptr) << lib.name << " " << entry;
    }
}

TEST(NetworkBinding, EntriesALibraryLacksStayUnboundAndAreSkipped)
{
    quma::test::ChildProcesses children;
    Core &core = Core::get();
    ASSERT_TRUE(core.ready());
    // The instrument-server library in the network device library's role.
    platform::Module *wrong = loadLibrary("QUMAORBALT32", core.LoadTCPNetDLLFunctions);
    ASSERT_NE(wrong, nullptr);

    core.UDPBroadcastSearch();
    char entry[256];
    std::memset(entry, 'x', sizeof entry);
    EXPECT_EQ(core.GetIPEntryFromList(0, entry), 0);

    Server server;
    ASSERT_TRUE(server.running());
    const auto address = shortText(server.address());
    core.SetPortTCPInfo(6, 1, address.data());
    core.ConnectTCP(6); // no "OpenTCPConnection": nothing connects
    EXPECT_FALSE(core.GetTCPConnected(6, nullptr));

    // A port that counts as a network port gets no answer without "SWINet".
    core.SetTCPConnected(6, true, 1);
    ASSERT_TRUE(core.GetTCPConnected(6, nullptr));
    setNetworkTimeoutMs(kLongTimeoutMs);
    const int64_t start = steadyMs();
    EXPECT_EQ(core.GetRealTime(6, 0), 0.0);
    EXPECT_EQ(core.GetDwellExternal(6), 0);
    EXPECT_LT(steadyMs() - start, kAtOnceMs);
    core.DisconnectTCP(6);
    EXPECT_FALSE(core.GetTCPConnected(6, nullptr));
}
