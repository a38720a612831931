// The transfer session without a window: the listing of a folder, moving
// files into the destination with the N42 twin of a spectrum, the N42 files
// a post sends, and the instrument's side (serial number, spectra, erasing)
// against a stand-in handheld.
#include "programs/transfer/session.h"
#include "programs/transfer/logs.h"

#include "platform/clock.h"
#include "testsupport/folderfiles.h"
#include "testsupport/instance.h"
#include "testsupport/savecases.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>

namespace session_test {

namespace fs = std::filesystem;
using transfer::CancelFlags;
using transfer::TransferSession;

// Answers each command (ended by CR) at once with its scripted answer and
// the prompt; bytes that wait from before are delivered first.
class StandInHandheld : public transfer::Handheld {
public:
    std::string serial = "12-345";
    int64_t stored = 0;
    int32_t loadAnswer = 0;
    std::map<std::string, std::string> fileBytes; // written by loadAllSpectra
    std::map<std::string, std::string> answers;
    std::vector<std::string> commands;
    std::string waiting;

    std::string serialNumber() const override { return serial; }
    int64_t storedSpectra() const override { return stored; }
    int32_t loadAllSpectra(const std::string &folder) override
    {
        for (const auto &[name, bytes] : fileBytes)
            std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        return loadAnswer;
    }
    void send(uint8_t b) override
    {
        if (b != '\r') {
            line += char(b);
            return;
        }
        commands.push_back(line);
        const auto a = answers.find(line);
        waiting += (a == answers.end() ? std::string() : a->second) + "\r\n OK:  ";
        line.clear();
    }
    bool receive(uint8_t &b) override
    {
        if (waiting.empty())
            return false;
        b = uint8_t(waiting.front());
        waiting.erase(0, 1);
        return true;
    }

private:
    std::string line;
};

std::string folder(const std::string &name)
{
    const std::string dir = quma::test::instance().root + "/session-" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Empties a folder of its files (the spectra a reading leaves included).
void emptyFolder(const std::string &dir)
{
    for (const auto &e : std::filesystem::directory_iterator(dir))
        std::filesystem::remove(e.path());
}

void touch(const std::string &dir, const std::string &name, const std::string &bytes = "x")
{
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

QString q(const std::string &s) { return QString::fromStdString(s); }

class Session : public ::testing::Test {
protected:
    StandInHandheld handheld;
    CancelFlags flags;
    TransferSession session{handheld, flags, [] {}};
};

TEST(SessionListing, LogsAsTheyAreAndSpectraWithoutTheirExtension)
{
    const std::string dir = folder("listing");
    for (const char *name : {"trovenik7_Dose_Log_2024-01-31_12-00-00.txt", "TROVENIK7.TXT",
                             "Cs137.spc", "co60.SPC", "Cs137.N42", "notes.txt", ".spc",
                             "x.spc.bak", "trovenik.log"})
        touch(dir, name);
    fs::create_directories(dir + "/folder.spc");
    EXPECT_EQ(TransferSession::listing(q(dir)),
              QStringList({"Cs137", "TROVENIK7.TXT", "co60",
                           "trovenik7_Dose_Log_2024-01-31_12-00-00.txt"}));
    EXPECT_TRUE(TransferSession::listing(q(dir + "/missing")).isEmpty());
    EXPECT_TRUE(TransferSession::listing(QString()).isEmpty());
}

TEST_F(Session, MovingTakesTheSpectrumsTwinAlong)
{
    struct Case {
        const char *what;
        std::vector<std::string> temporary, destinationBefore;
        const char *name;
        bool moved;
        std::vector<std::string> temporaryAfter, destinationAfter;
    } cases[] = {
        {"spectrum and twin", {"a.spc", "a.N42", "b.spc"}, {}, "a", true, {"b.spc"},
         {"a.N42", "a.spc"}},
        {"twin in another case", {"A.SPC", "a.n42"}, {}, "A", true, {}, {"A.SPC", "a.n42"}},
        {"spectrum without twin", {"b.spc"}, {}, "b", true, {}, {"b.spc"}},
        {"a log moves alone", {"trovenik1.txt", "trovenik1.N42"}, {}, "trovenik1.txt", true,
         {"trovenik1.N42"}, {"trovenik1.txt"}},
        {"replaces the older pair", {"c.spc", "c.N42"}, {"c.spc", "c.N42", "d.spc"}, "c", true,
         {}, {"c.N42", "c.spc", "d.spc"}},
        {"a file that is gone", {"e.spc"}, {}, "f", false, {"e.spc"}, {}},
        {"a name that leaves the folder", {"g.spc"}, {}, "../g", false, {"g.spc"}, {}},
    };
    QString error;
    ASSERT_TRUE(session.makeTemporaryFolder(error)) << error.toStdString();
    const std::string temporary = session.temporaryFolder().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder(temporary);
        const std::string destination = folder("move");
        session.setDestination(q(destination));
        for (const std::string &f : c.temporary)
            touch(temporary, f, "new");
        for (const std::string &f : c.destinationBefore)
            touch(destination, f, "old");
        error.clear();
        EXPECT_EQ(session.move(c.name, error), c.moved);
        EXPECT_EQ(error.isEmpty(), c.moved) << error.toStdString();
        EXPECT_EQ(quma::test::fileNames(temporary), c.temporaryAfter);
        EXPECT_EQ(quma::test::fileNames(destination), c.destinationAfter);
        if (c.moved && c.name[0] == 'c') {
            std::ifstream in(destination + "/c.N42");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
        }
    }
    // The reason names the file the operator wanted.
    session.move("missing", error);
    EXPECT_TRUE(error.startsWith(session.destination())) << error.toStdString();
}

// A spectrum, or its N42 twin, whose name in the destination stands for no
// regular file its user may write (a FIFO, a read-only file, a link to a
// FIFO, a folder): the move is refused with the name and the reason before
// either file moves; both stay in the temporary folder, and what stood in
// the destination is as it was.
TEST_F(Session, MovingOntoWhatIsNoWritableFileIsRefusedBeforeEitherFileMoves)
{
    QString error;
    ASSERT_TRUE(session.makeTemporaryFolder(error)) << error.toStdString();
    const std::string temporary = session.temporaryFolder().toStdString();
    // The program's own folder, which the other user reaches as its owner would.
    ::chmod(temporary.c_str(), 0777);
    for (const quma::test::SaveCase c : quma::test::kSaveCases)
        for (const char *blocked : {"h.spc", "h.N42"}) {
            SCOPED_TRACE(std::string(quma::test::saveCaseName(c)) + " as " + blocked);
            emptyFolder(temporary);
            const std::string destination = folder("blocked");
            session.setDestination(q(destination));
            touch(temporary, "h.spc", "new");
            touch(temporary, "h.N42", "new");
            const quma::test::SaveCaseNode node(c, destination + "/" + blocked);
            ASSERT_TRUE(node.made());
            error.clear();
            {
                const quma::test::OtherUser nobody;
                EXPECT_FALSE(session.move("h", error));
            }
            EXPECT_TRUE(error.contains(q(node.reason()))) << error.toStdString();
            EXPECT_TRUE(error.contains(q(destination))) << error.toStdString();
            EXPECT_EQ(node.changes(), "");
            EXPECT_EQ(quma::test::fileNames(temporary),
                      (std::vector<std::string>{"h.N42", "h.spc"}));
        }
    // The logs read from the instrument are saved by the same rule.
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(std::string("a log onto ") + quma::test::saveCaseName(c));
        const quma::test::SaveCaseNode node(c, folder("log") + "/trovenik1_Dose_Log.txt");
        ASSERT_TRUE(node.made());
        std::string why;
        {
            const quma::test::OtherUser nobody;
            EXPECT_FALSE(transfer::saveLines(node.path(), {"# header", "1"}, &why));
        }
        EXPECT_NE(why.find(node.path() + " "), std::string::npos) << why;
        EXPECT_NE(why.find(node.reason()), std::string::npos) << why;
        EXPECT_EQ(node.changes(), "");
    }
}

TEST_F(Session, PostsSendTheN42TwinsOfTheChosenSpectra)
{
    const std::string destination = folder("n42");
    for (const char *name : {"a.spc", "a.N42", "b.spc", "C.SPC", "c.n42", "trovenik1.txt"})
        touch(destination, name);
    session.setDestination(q(destination));
    struct Case {
        const char *name;
        bool hasN42;
    } cases[] = {{"a", true}, {"b", false}, {"c", true}, {"C", true},
                 {"trovenik1.txt", false}, {"missing", false}};
    for (const Case &c : cases)
        EXPECT_EQ(session.hasN42(c.name), c.hasN42) << c.name;
    EXPECT_EQ(session.n42Files({"a", "b", "C", "trovenik1.txt"}),
              QStringList({q(destination + "/a.N42"), q(destination + "/c.n42")}));
    EXPECT_TRUE(session.n42Files({}).isEmpty());
}

TEST_F(Session, TheInstrumentsSerialSpectraAndTemporaryFolder)
{
    struct Case {
        const char *read, *serial;
    } cases[] = {{"12-345", "12-345"}, {"???", "0"}, {"", "0"}};
    for (const Case &c : cases) {
        handheld.serial = c.read;
        EXPECT_EQ(session.readSerial(), c.read);
        EXPECT_EQ(session.serial(), c.serial);
    }

    QString error;
    ASSERT_TRUE(session.makeTemporaryFolder(error));
    const QString first = session.temporaryFolder();
    ASSERT_TRUE(session.makeTemporaryFolder(error));
    EXPECT_EQ(session.temporaryFolder(), first) << "made once";

    handheld.stored = 2;
    handheld.fileBytes = {{"s1.spc", "1"}, {"s1.N42", "1"}};
    EXPECT_EQ(session.storedSpectra(), 2);
    EXPECT_TRUE(session.loadSpectra());
    EXPECT_EQ(TransferSession::listing(first), QStringList({"s1"}));
    handheld.loadAnswer = 1; // the instrument did not deliver
    EXPECT_FALSE(session.loadSpectra());
    // A new reading clears the logs; the spectra not moved yet are the only
    // copies (the instrument let go of them) and stay.
    std::ofstream((first + "/trovenik0_Dose_Log.txt").toStdString()) << "log";
    EXPECT_EQ(session.unmovedSpectra(), QStringList({"s1"}));
    session.clearTemporary();
    EXPECT_EQ(QDir(first).entryList(QDir::Files, QDir::Name), QStringList({"s1.N42", "s1.spc"}));
    EXPECT_EQ(session.unmovedSpectra(), QStringList({"s1"}));
}

TEST_F(Session, ErasingAsksTheInstrumentAndHearsItsAnswer)
{
    struct Case {
        const char *what, *waiting, *answer;
        bool cancelled, erased;
        std::vector<std::string> commands;
    } cases[] = {
        {"done", "", "", false, true, {"!es"}},
        {"an old answer does not count", "ERROR: unknown command\r\n OK:  ", "", false, true,
         {"!es"}},
        {"older firmware", "", "ERROR: unknown command", false, false, {"!es"}},
        {"after Quit nothing is sent", "", "", true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        handheld.commands.clear();
        handheld.waiting = c.waiting;
        handheld.answers = {{"!es", c.answer}};
        flags.cancel = c.cancelled;
        EXPECT_EQ(session.erase(), c.erased);
        EXPECT_EQ(handheld.commands, c.commands);
    }
}

TEST_F(Session, LogsArriveInTheTemporaryFolderUnderTheSerialRead)
{
    const platform::ScopedFakeClock clock; // the dialogue's waits pass at once
    handheld.answers = {
        {"dlog timer", "dlog timer 60 s"},
        {"dlog count", "dlog count 2"},
        {"dlog all", "dlog all\r\n    2 31.01.2024 11:59:00   0.100     0"
                     "\r\n    1 31.01.2024 12:00:00   0.100     0"},
        {"alg", "alg\r\n31.01.2024 08:00:00 Gamma Level 1"},
    };
    QString error;
    ASSERT_TRUE(session.makeTemporaryFolder(error));
    struct Case {
        const char *read, *prefix;
    } cases[] = {{"12-345", "trovenik12-345_"}, {"???", "trovenik0_"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.read);
        handheld.serial = c.read;
        handheld.commands.clear();
        session.clearTemporary();
        session.readSerial();
        int lines = 0;
        transfer::LogHooks hooks;
        hooks.confirm = [](int64_t) { return true; };
        const transfer::LogsResult r = session.transferLogs(hooks, [&] { ++lines; });
        EXPECT_EQ(r.dose.records, 2);
        EXPECT_GT(lines, 0);
        const QStringList shown = TransferSession::listing(session.temporaryFolder());
        ASSERT_EQ(shown.size(), 2);
        for (const QString &name : shown)
            EXPECT_TRUE(name.startsWith(c.prefix)) << name.toStdString();
        // The timer is stopped while the log is read and put back after it.
        EXPECT_EQ(handheld.commands.front(), "dlog timer");
        EXPECT_EQ(handheld.commands.back(), "dlog timer 60");
    }
}

} // namespace session_test
