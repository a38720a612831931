// Saving and evaluating "PortMapping.txt" with a fake device list.
#include "base/shortstring.h"
#include "core/gate.h"
#include "core/portmapping.h"
#include "core/records.h"
#include "fake_driver.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <vector>

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoModules);

class PortMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i <= core::kMaxPort; ++i) {
            core::TPortRecord *r = core::portRecord(i);
            r->PhysicalPort = i <= 1 ? i : -1;
            r->IsNetworkPort = 0;
            r->TCPAddress[0] = 0;
            r->SerialText[0] = 0;
        }
        std::filesystem::remove(core::portMappingFile());
    }
    void TearDown() override
    {
        core::setSerialNumberSource({});
        core::netDeviceLibrary() = {};
    }
    // The driver reports these devices, in this order (device 1 first).
    void devices(std::vector<std::string> serials)
    {
        core::setDriverPortCount(static_cast<int>(serials.size()));
        core::setSerialNumberSource([serials](int port) {
            return port >= 1 && port <= static_cast<int>(serials.size()) ? serials[port - 1]
                                                                         : std::string("0");
        });
    }
    static void writeFile(const std::string &text)
    {
        std::ofstream(core::portMappingFile(), std::ios::binary) << text;
    }
    static std::string readFile()
    {
        std::ifstream in(core::portMappingFile(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<int> physical(int upTo)
    {
        std::vector<int> v;
        for (int i = 1; i <= upTo; ++i)
            v.push_back(core::portRecord(i)->PhysicalPort);
        return v;
    }
};

TEST_F(PortMapping, SaveWritesEveryMappedPort)
{
    const std::map<int, std::string> serials = {{1, "S1"}, {2, "S2"}, {3, "0"}, {5, "S5"}};
    core::setSerialNumberSource([&](int port) {
        auto it = serials.find(port);
        return it == serials.end() ? std::string("?") : it->second;
    });
    for (int p : {1, 2, 3, 5, 6})
        core::portRecord(p)->PhysicalPort = p;
    core::TPortRecord *net = core::portRecord(6);
    net->IsNetworkPort = 1;
    base::putShortString(net->TCPAddress, "10.1.2.3");

    core::savePortMapping();
    // Port 3's serial "0" gives no line; port 4 has no device, port 5 still counts.
    EXPECT_EQ(readFile(), "p=1,sn=S1\r\np=2,sn=S2\r\np=5,sn=S5\r\np=6,IP=10.1.2.3\r\n");

    core::netDeviceLibrary().GetMACFromIP = [](const char *ip, char *mac) {
        std::strcpy(mac, std::strcmp(ip, "10.1.2.3") == 0 ? "00-11-22-33-44-55" : "");
    };
    core::savePortMapping();
    EXPECT_EQ(readFile(), "p=1,sn=S1\r\np=2,sn=S2\r\np=5,sn=S5\r\np=6,MAC=00-11-22-33-44-55\r\n");
}

TEST_F(PortMapping, OrderPutsEachDeviceOnItsChosenPositionAndAFailedWriteKeepsTheFile)
{
    const std::map<int, std::string> serials = {{1, "S1"}, {2, "S2"}, {5, "S5"}};
    core::setSerialNumberSource([&](int port) {
        auto it = serials.find(port);
        return it == serials.end() ? std::string("0") : it->second;
    });
    for (int p : {1, 2, 5})
        core::portRecord(p)->PhysicalPort = p;
    core::TPortRecord *net = core::portRecord(5);
    net->IsNetworkPort = 1;
    base::putShortString(net->TCPAddress, "10.1.2.3");
    // Positions 2 and 5 exchanged: the network instrument moves to 2.
    std::vector<int> order(core::kMaxPort);
    for (int n = 1; n <= core::kMaxPort; ++n)
        order[n - 1] = n;
    std::swap(order[1], order[4]);
    ASSERT_TRUE(core::writePortMapping(order));
    EXPECT_EQ(readFile(), "p=1,sn=S1\r\np=2,IP=10.1.2.3\r\np=5,sn=S2\r\n");

    // A file that cannot be replaced stays as it was.
    const std::string file = core::portMappingFile();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(core::writePortMapping(order));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    std::filesystem::remove(file);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(PortMapping, EvaluateDeviceLists)
{
    struct Case {
        const char *what;
        std::vector<std::string> devices;
        std::string file;
        std::vector<int> physical; // ports 1..n after evaluating
        int localPorts;
        const char *port2Serial = "";
        int port64 = -1;
    } cases[] = {
        {.what = "permuted devices",
         .devices = {"AAA", "BBB", "CCC"},
         .file = "p=1,sn=CCC\r\np=2,sn=AAA\r\np=3,sn=BBB\r\n",
         .physical = {3, 1, 2, -1},
         .localPorts = 3,
         .port2Serial = "AAA"},
        {.what = "unknown device follows the named ports",
         .devices = {"aaa", "XXX"},
         .file = "p=1,sn=AAA\r\n",
         .physical = {1, 2, -1},
         .localPorts = 2,
         .port2Serial = "XXX"},
        {.what = "missing device leaves its port without one",
         .devices = {"BBB"},
         .file = "p=1,sn=AAA\r\np=2,sn=BBB\r\n",
         .physical = {0, 1, -1},
         .localPorts = 2,
         .port2Serial = "BBB"},
        {.what = "empty serial, no comma, bad port numbers are skipped",
         .devices = {"AAA", "BBB"},
         .file = "p=7,sn=\r\np=3\r\np=99,sn=AAA\r\np=x,sn=AAA\r\nrubbish\r\np=2,sn=aaa\r\n",
         .physical = {0, 1, 2, -1},
         .localPorts = 3,
         .port2Serial = "AAA"},
        {.what = "no port left above 64 for an unknown device",
         .devices = {"XXX", "AAA"},
         .file = "p=64,sn=AAA\r\n",
         .physical = {0, 0},
         .localPorts = 64,
         .port64 = 2},
        {.what = "no lines: the driver's order",
         .devices = {"AAA", "BBB"},
         .file = "",
         .physical = {1, 2, -1},
         .localPorts = 2},
    };
    for (const Case &c : cases) {
        SetUp();
        devices(c.devices);
        writeFile(c.file);
        core::evaluatePortMapping();
        EXPECT_EQ(physical(static_cast<int>(c.physical.size())), c.physical) << c.what;
        EXPECT_EQ(core::localPortCount(), c.localPorts) << c.what;
        EXPECT_EQ(base::getShortString(core::portRecord(2)->SerialText), c.port2Serial) << c.what;
        EXPECT_EQ(core::portRecord(64)->PhysicalPort, c.port64) << c.what;
    }
}

TEST_F(PortMapping, NetworkLinesAndMissingFile)
{
    devices({"AAA"});
    core::portRecord(2)->PhysicalPort = 5;
    core::evaluatePortMapping(); // no file: the mapping stays
    EXPECT_EQ(core::portRecord(2)->PhysicalPort, 5);

    writeFile("p=1,sn=AAA\r\np=2,IP=10.0.0.9\r\np=3,MAC=AA-BB\r\n");
    core::netDeviceLibrary().GetIPFromMAC = [](const char *, char *ip) {
        std::strcpy(ip, "10.0.0.10");
    };
    core::evaluatePortMapping();
    EXPECT_EQ(physical(3), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(base::getShortString(core::portRecord(2)->TCPAddress), "10.0.0.9");
    EXPECT_EQ(base::getShortString(core::portRecord(3)->TCPAddress), "10.0.0.10");
    EXPECT_EQ(core::portRecord(3)->NetIndex, 1);
    EXPECT_EQ(core::localPortCount(), 3);
}

TEST_F(PortMapping, SaveThenEvaluateRestoresThePorts)
{
    devices({"AAA", "BBB", "CCC"});
    core::setDriverPortCount(3);
    writeFile("p=1,sn=CCC\r\np=2,sn=AAA\r\np=3,sn=BBB\r\n");
    core::evaluatePortMapping();
    core::setSerialNumberSource([](int port) {
        // GetSerialNumber(port, port) answers through the mapping.
        static const char *bySlot[] = {"", "AAA", "BBB", "CCC"};
        const int device = core::portRecord(port)->PhysicalPort;
        return device >= 1 && device <= 3 ? std::string(bySlot[device]) : std::string("0");
    });
    core::savePortMapping();
    EXPECT_EQ(readFile(), "p=1,sn=CCC\r\np=2,sn=AAA\r\np=3,sn=BBB\r\n");
}

} // namespace
