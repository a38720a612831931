// The FTP spectrum loader against a local FTP server (a child process on
// loopback): the spectrum file is found by its name in any letter case and
// lands as "ZIRU" + the address's digits + ".SPC"; a failed transfer keeps
// the spectrum's name.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/ftploader.h"
#include "include/Qumaint32.h"
#include "platform/process.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <thread>

#include <sys/resource.h>

using namespace shelltest;

namespace {

constexpr const char *kServer = R"(
import logging, os, sys, threading, time
logging.basicConfig(level=logging.ERROR)
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, portfile = sys.argv[1], sys.argv[2]
parent = os.getppid()
def watch():
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()
authorizer = DummyAuthorizer()
authorizer.add_user("instrument", "secret", root, perm="elr")
FTPHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
)";

class FtpLoaderTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        root = quma::test::instance().home + "/ftproot";
        fs::remove_all(root);
        fs::create_directories(root);
        const std::string script = quma::test::instance().home + "/ftpserver.py";
        std::ofstream(script) << kServer;
        const std::string portFile = quma::test::instance().home + "/ftp.port";
        fs::remove(portFile);
        pid = platform::startProcess("/usr/bin/python3", {script, root, portFile});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(portFile); }, 10000));
        std::ifstream(portFile) >> port;
        shell::FtpClient::setConnectTo("192.168.1.5:21:127.0.0.1:" + std::to_string(port));
        shell::FtpLoadDialog::setRetryPauseMs(0);
    }
    void TearDown() override
    {
        if (pid > 0) {
            platform::terminateProcess(pid);
            platform::waitProcess(pid, 5000);
        }
        shell::FtpClient::setConnectTo({});
        ShellTest::TearDown();
    }
    // A spectrum file of 1,024 channels written by the core.
    void writeSpectrum(const std::string &file)
    {
        SetSpectrumLength(0, 30, 1024);
        for (int c = 0; c < 1024; ++c)
            SetChannel(0, 30, c, c % 17);
        ASSERT_EQ(SaveSpectrum(30, file.c_str(), 0, 0), 0);
    }
    void fill(shell::FtpLoadDialog &d, const char *password)
    {
        QTest::keyClicks(d.findChild<QLineEdit *>("IPEdit"), "192.168.1.5");
        QTest::keyClicks(d.findChild<QLineEdit *>("UserEdit"), "instrument");
        QTest::keyClicks(d.findChild<QLineEdit *>("PasswordEdit"), password);
    }
    std::string spectrumName(int s)
    {
        char name[1024] = {0};
        GetSpectrumName(s, name);
        return name;
    }
    std::string root;
    int pid = -1;
    int port = 0;
};

} // namespace

TEST_F(FtpLoaderTest, SpectrumListedInLowerCaseArrivesUnderTheAddressDigitsAndIsLoaded)
{
    writeSpectrum(root + "/ziru.spc");
    std::ofstream(root + "/zerevuri.txt", std::ios::binary) << "Battery ok\r\n";
    std::ofstream(root + "/oldziru.spc.bak") << "x";
    SetSpectrumLength(0, 31, 1024);
    SetSpectrumName(31, "Before.spc");
    char folder[1024] = {0};
    GetSpectrumPath(31, folder);
    const std::string local = std::string(folder) + "/ZIRU19216815.SPC";
    std::ofstream(local) << "an earlier load";

    shell::FtpLoadDialog d(31);
    d.show();
    fill(d, "secret");
    shot(d, "ftploader");
    ASSERT_TRUE(d.loadClick());
    EXPECT_EQ(spectrumName(31), "ZIRU19216815.SPC");
    EXPECT_EQ(GetChannel(0, 31, 16), 16);
    EXPECT_EQ(GetChannel(0, 31, 17), 0);
    EXPECT_GT(fs::file_size(local), 100u); // the earlier copy was replaced
    EXPECT_TRUE(d.statusText().contains("Battery ok"));
    EXPECT_TRUE(fs::exists(std::string(folder) + "/ZEREVURI19216815.TXT"));
}

// A spectrum whose record holds no folder (its default folder, the program
// folder's SPECTRUM, could not be made) takes the download into that default
// folder, never into the file system's root or the working folder: where the
// folder cannot be written the load fails and says so.
TEST_F(FtpLoaderTest, ASpectrumWithoutFolderDownloadsIntoTheDefaultFolderOnly)
{
    BoxTexts boxes;
    writeSpectrum(root + "/ziru.spc");
    constexpr int spec = 33;
    bool loaded = true, atRoot = false;
    {
        const SpectrumWithoutFolder without(spec);
        char path[1024] = {0};
        GetSpectrumPath(spec, path);
        EXPECT_STREQ(path, "") << "the record keeps no folder it could not make";
        shell::FtpLoadDialog d(spec);
        d.show();
        fill(d, "secret");
        loaded = d.loadClick();
        atRoot = SpectrumWithoutFolder::removedFromRoot("ZIRU19216815.SPC");
    }
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(atRoot) << "written into the file system's root";
    EXPECT_FALSE(fs::exists("ZIRU19216815.SPC")) << "written into the working folder";
    EXPECT_TRUE(boxes.has("192.168.1.5"));
}

TEST_F(FtpLoaderTest, FailedTransfersKeepTheSpectrumName)
{
    BoxTexts boxes;
    // A name that merely contains the file's name is not the file.
    std::ofstream(root + "/XZIRU.SPC") << "x";
    SetSpectrumName(32, "Kept.spc");
    {
        shell::FtpLoadDialog d(32);
        d.show();
        fill(d, "secret");
        EXPECT_FALSE(d.loadClick());
    }
    EXPECT_EQ(spectrumName(32), "Kept.spc");
    EXPECT_TRUE(boxes.has("ZIRU.SPC"));
    {
        shell::FtpLoadDialog d(32);
        d.show();
        fill(d, "wrong");
        EXPECT_FALSE(d.loadClick());
    }
    EXPECT_EQ(spectrumName(32), "Kept.spc");
    EXPECT_TRUE(boxes.has("192.168.1.5"));
    EXPECT_EQ(boxes.texts.size(), 2u);
}

namespace {

// A hostile server: its listing never ends ("listing"), or the spectrum it
// lists never ends, of a size it does not tell ("file") or says is a
// terabyte ("announced").
constexpr const char *kHostileServer = R"(
import logging, os, sys, threading, time
logging.basicConfig(level=logging.CRITICAL)
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, BufferedIteratorProducer
from pyftpdlib.servers import FTPServer
root, portfile, mode = sys.argv[1], sys.argv[2], sys.argv[3]
parent = os.getppid()
def watch():
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()
def endless(chunk):
    while True:
        yield chunk
class Hostile(FTPHandler):
    def ftp_NLST(self, path):
        if mode != "listing":
            return FTPHandler.ftp_NLST(self, path)
        self.push_dtp_data(BufferedIteratorProducer(endless(b"NOISE.BAK\r\n" * 1000)),
                           isproducer=True, cmd="NLST")
        return path
    def ftp_SIZE(self, path):
        if mode == "file":
            self.respond("502 Command not implemented.")
        elif mode == "announced":
            self.respond("213 1099511627776")
        else:
            FTPHandler.ftp_SIZE(self, path)
    def ftp_RETR(self, file):
        if mode == "listing":
            return FTPHandler.ftp_RETR(self, file)
        self.push_dtp_data(BufferedIteratorProducer(endless(b"1,2,3,4,5,6,7,8\r\n" * 4000)),
                           isproducer=True, cmd="RETR")
        return file
authorizer = DummyAuthorizer()
authorizer.add_user("instrument", "secret", root, perm="elr")
Hostile.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Hostile)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
)";

class HostileFtpTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        shell::FtpLoadDialog::setRetryPauseMs(0);
    }
    void TearDown() override
    {
        shell::FtpClient::setConnectTo({});
        ShellTest::TearDown();
    }
    // Starts the hostile server in the given mode; its process id.
    int startServer(const std::string &mode)
    {
        const std::string home = quma::test::instance().home;
        const std::string root = home + "/hostile-" + mode;
        fs::create_directories(root);
        std::ofstream(root + "/ziru.spc") << "SpectrumName          : x\r\n";
        const std::string script = home + "/hostile.py";
        std::ofstream(script) << kHostileServer;
        const std::string portFile = home + "/hostile-" + mode + ".port";
        const int pid = platform::startProcess("/usr/bin/python3", {script, root, portFile, mode});
        if (pid <= 0 || !pumpUntil([&] { return fs::exists(portFile); }, 10000))
            return -1;
        int port = 0;
        std::ifstream(portFile) >> port;
        shell::FtpClient::setConnectTo("192.168.1.5:21:127.0.0.1:" + std::to_string(port));
        return pid;
    }
};

long peakKilobytes()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

// A listing or a file without end is refused with a message that says so,
// in bounded memory; the spectrum keeps its name and nothing is left in the
// spectrum folder.
TEST_F(HostileFtpTest, EndlessListingAndEndlessFileAreRefusedInBoundedMemory)
{
    struct Case {
        const char *mode;
        const char *message;
    };
    const Case cases[] = {
        {"listing", "listing is longer than 10000 names"},
        {"file", "is larger than 64 MB"},
        {"announced", "is larger than 64 MB"},
    };
    char folder[1024] = {0};
    GetSpectrumPath(33, folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        BoxTexts boxes;
        const int server = startServer(c.mode);
        ASSERT_GT(server, 0);
        SetSpectrumName(33, "Kept.spc");
        const long before = peakKilobytes();
        {
            shell::FtpLoadDialog d(33);
            d.show();
            QTest::keyClicks(d.findChild<QLineEdit *>("IPEdit"), "192.168.1.5");
            QTest::keyClicks(d.findChild<QLineEdit *>("UserEdit"), "instrument");
            QTest::keyClicks(d.findChild<QLineEdit *>("PasswordEdit"), "secret");
            EXPECT_FALSE(d.loadClick());
        }
        EXPECT_LT(peakKilobytes() - before, 32 * 1024) << "kilobytes more at the peak";
        EXPECT_TRUE(boxes.has(c.message)) << (boxes.texts.empty() ? "" : boxes.texts[0]);
        char name[1024] = {0};
        GetSpectrumName(33, name);
        EXPECT_STREQ(name, "Kept.spc");
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder, ec))
            EXPECT_EQ(e.path().filename().string().rfind("ZIRU", 0), std::string::npos) << e.path();
        platform::terminateProcess(server);
        platform::waitProcess(server, 5000);
    }
}
