// The main program's own files onto a name that stands for no regular file
// its user may write (a FIFO, a read-only file, a link to a FIFO, a folder):
// the terminal's saved lines, the users file, the daily log, the alarm
// monitor's tones, the desktop defaults, the TCP address history and the
// instrument's INI file. Each
// is refused without waiting, with the name and the reason where the
// operator acted (a message) or in the log or trace where nobody asked, and
// nothing there is replaced. The read-only file is one root may not write
// either (marked immutable), as the tests may run as root.
#include "shellfixture.h"

#include "boxanswerer.h"

#include "app/instrument/alarmmonitor.h"
#include "app/shell/commands.h"
#include "app/shell/desktop.h"
#include "app/shell/tcpdialog.h"
#include "app/shell/terminal.h"
#include "app/shell/users.h"
#include "base/shortstring.h"
#include "platform/ui.h"
#include "testsupport/savecases.h"

#include <QtCore/QStandardPaths>

#include <sys/stat.h>

using namespace shelltest;
namespace qt = quma::test;

namespace {

struct Said {
    bool written = true;
    std::string text; // the message, log line, trace or reason that told it
};

// A writer of the main program: where it writes (empty: anywhere, under the
// given folder) and the save onto path.
struct Writer {
    const char *name;
    std::string (*fixedPath)();
    Said (*save)(const std::string &path);
    const char *file = "FILE.TXT"; // its name, where it is written anywhere
};

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

std::string dailyLog()
{
    // The log of today, as the core names it: made by a first line.
    unsigned char subject[256], event[256];
    base::putShortString(subject, "test");
    base::putShortString(event, "first line");
    WriteLogFile(subject, event);
    for (const auto &e : fs::directory_iterator(configDir()))
        if (e.path().filename().string().rfind("LOG_", 0) == 0)
            return e.path().string();
    return {};
}

const Writer kWriters[] = {
    {"terminal lines", nullptr,
     [](const std::string &path) {
         shell::TTermForm form("SaveTargets");
         platform::headlessUi().clearLog();
         const bool written = form.saveLines(QString::fromStdString(path));
         return Said{written, joined(platform::headlessUi().log())};
     }},
    {"users file", nullptr,
     [](const std::string &path) {
         shell::UserFile users(path);
         shell::UserRecord admin;
         admin.name = "ADMIN";
         admin.passwordHash = shell::hashPassword("x");
         users.records().push_back(admin);
         std::string why;
         const bool written = users.save(&why);
         return Said{written, why};
     }},
    {"daily log",
     [] {
         const std::string log = dailyLog();
         fs::remove(log);
         return log;
     },
     [](const std::string &path) {
         Viewer viewer;
         unsigned char subject[256], event[256];
         base::putShortString(subject, "test");
         base::putShortString(event, "refused line");
         WriteLogFile(subject, event);
         pump(20);
         // (Only a regular file is read back: the test would wait on a FIFO.)
         const bool written = fs::is_regular_file(path) &&
                              qt::bytesOf(path).find("refused line") != std::string::npos;
         return Said{written, joined(viewer.traces)};
     }},
    {"alarm tones",
     [] {
         // The temporary folder of this test alone (the system's is shared).
         const std::string temp = quma::test::instance().root + "/tmp";
         fs::create_directories(temp);
         qputenv("TMPDIR", QByteArray::fromStdString(temp));
         const std::string tones =
             QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString() +
             "/winQUMA32-alarmtones-" + std::to_string(QCoreApplication::applicationPid()) +
             ".wav";
         fs::remove(tones);
         return tones;
     },
     [](const std::string &) {
         const bool written = !instrument::TAlarmMonitorForm::speakerTonesFile().isEmpty();
         return Said{written, joined(logLines())};
     }},
    {"desktop defaults", nullptr,
     [](const std::string &path) {
         // The entries are there already: only the defaults are written.
         const fs::path config = fs::path(path).parent_path();
         const shell::DesktopFolders folders{config.string() + ".data", config.string()};
         std::string why;
         const bool written =
             shell::installDesktopIntegration(folders, "/opt/q/winQUMA32", "/opt/q/edit", &why);
         fs::remove_all(folders.dataHome);
         return Said{written, why};
     },
     "mimeapps.list"},
    {"TCP address history", nullptr,
     [](const std::string &path) {
         // Stored when the dialog closes, with the address it was given.
         {
             shell::TcpDialog dialog(fs::path(path).parent_path().string() + "/", 1, false);
             dialog.setTicked("10.1.2.3", false);
             dialog.close();
         }
         const bool written =
             fs::is_regular_file(path) && qt::bytesOf(path).find("10.1.2.3") != std::string::npos;
         return Said{written, joined(logLines())};
     },
     "TCPADDR.TXT"},
};

class SaveTargets : public ShellTest {};

TEST_F(SaveTargets, TheMainProgramsOwnFilesRefuseWhatIsNoWritableFile)
{
    const QByteArray tmpdir = qgetenv("TMPDIR");
    int n = 0;
    for (const Writer &w : kWriters)
        for (const qt::SaveCase c : qt::kSaveCases) {
            SCOPED_TRACE(std::string(w.name) + " onto " + qt::saveCaseName(c));
            std::string path = w.fixedPath ? w.fixedPath() : std::string();
            if (path.empty()) {
                const std::string folder =
                    quma::test::instance().root + "/savetargets" + std::to_string(++n);
                fs::create_directories(folder);
                path = folder + "/" + w.file;
            }
            ASSERT_FALSE(fs::exists(fs::symlink_status(path))) << path;
            const qt::SaveCaseNode node(c, path, qt::ReadOnly::ForRoot);
            ASSERT_TRUE(node.made());
            const Said said = w.save(path);
            EXPECT_FALSE(said.written);
            EXPECT_NE(said.text.find(path), std::string::npos) << said.text;
            EXPECT_NE(said.text.find(node.reason()), std::string::npos) << said.text;
            EXPECT_EQ(node.changes(), "");
        }
    if (tmpdir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

// The INI file sent to an instrument is copied as "Pelkaro.ini" into the
// configuration folder: onto each case there, the command says why and sends
// nothing, and what stands there stays.
TEST_F(SaveTargets, TheInstrumentsIniFileIsNotCopiedOverWhatIsNoWritableFile)
{
    shell::QumaWin &w = start();
    w.show();
    pump(50);
    const std::string source = quma::test::instance().root + "/chosen.ini";
    std::ofstream(source) << "[Settings]\r\n";
    shell::setFileChooser([&](bool, const std::string &, const std::string &,
                              const std::vector<std::string> &, int) {
        return shell::FileChoice{source, 1};
    });

    const std::string target = w.state().configDirectory + "Pelkaro.ini";
    ASSERT_EQ(fs::path(target).parent_path(), fs::path(configDir()).parent_path());
    for (const qt::SaveCase c : qt::kSaveCases) {
        SCOPED_TRACE(qt::saveCaseName(c));
        fs::remove_all(target);
        const qt::SaveCaseNode node(c, target, qt::ReadOnly::ForRoot);
        ASSERT_TRUE(node.made());
        BoxTexts boxes;
        boxes.picture = "pelkaro_ini_refused";
        const auto send = shell::MainCommands(&w).handler("SENDPELKAROINIFILE");
        ASSERT_TRUE(send);
        send();
        pump(20);
        ASSERT_EQ(boxes.texts.size(), 1u) << joined(boxes.texts) << joined(programEvents());
        EXPECT_NE(boxes.texts[0].find(target), std::string::npos) << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find(node.reason()), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(node.changes(), "");
    }
    // Where nothing stands in the way, the file is copied.
    fs::remove_all(target);
    BoxTexts boxes;
    shell::MainCommands(&w).handler("SENDPELKAROINIFILE")();
    pump(20);
    EXPECT_EQ(qt::bytesOf(target), "[Settings]\r\n");
    shell::setFileChooser({});
}

// The alarm monitor's tones go to the temporary folder of the moment, not to
// the one the program first wrote them to, which loses its file; a refusal
// is logged once while it lasts, and again when it comes back after a tone
// was written.
TEST_F(SaveTargets, AlarmTonesFollowTheTemporaryFolderAndARefusalThatComesBackIsLoggedAgain)
{
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const auto tonesIn = [](const std::string &folder) {
        fs::create_directories(folder);
        qputenv("TMPDIR", QByteArray::fromStdString(folder));
        return folder + "/winQUMA32-alarmtones-" +
               std::to_string(QCoreApplication::applicationPid()) + ".wav";
    };
    const auto refusals = [] {
        long n = 0;
        for (const std::string &l : logLines())
            n += l.find("tones not written") != std::string::npos ? 1 : 0;
        return n;
    };
    const std::string first = tonesIn(quma::test::instance().root + "/tones1");
    EXPECT_EQ(instrument::TAlarmMonitorForm::speakerTonesFile().toStdString(), first);
    const std::string second = tonesIn(quma::test::instance().root + "/tones2");
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    const long before = refusals();
    EXPECT_EQ(instrument::TAlarmMonitorForm::speakerTonesFile().toStdString(), "") << "written onto a FIFO";
    EXPECT_FALSE(fs::exists(first)) << "the tones of the folder before stayed";
    EXPECT_EQ(instrument::TAlarmMonitorForm::speakerTonesFile().toStdString(), "");
    EXPECT_EQ(refusals(), before + 1);
    fs::remove(second);
    EXPECT_EQ(instrument::TAlarmMonitorForm::speakerTonesFile().toStdString(), second);
    fs::remove(second);
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    EXPECT_EQ(instrument::TAlarmMonitorForm::speakerTonesFile().toStdString(), "");
    EXPECT_EQ(refusals(), before + 2) << "the refusal that came back";
    fs::remove(second);
    if (tmpdir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

} // namespace
