#include "platform/registry.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::Registry;
using platform::ValueType;

namespace {

constexpr const char *kKey = "Software\\Vandrel\\winQUMA32\\home";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = quma::test::instance().root + "/reg-" + info->name();
        fs::create_directories(dir);
        file = dir + "/user.ini";
    }

    // Replaces the file as another process would: new content, new inode.
    void replaceFile(const std::string &text)
    {
        const std::string tmp = file + ".other";
        {
            std::ofstream out(tmp, std::ios::binary);
            out << text;
        }
        fs::rename(tmp, file);
    }

    std::string dir;
    std::string file;
};

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveTheFile)
{
    const std::string awkward =
        std::string("a \"quoted\" \\ path\r\nline2\t\xB0\xB5\xE4 = [x]") + '\0' + "end";
    const std::vector<uint8_t> bytes{0x00, 0xFF, 0x0A, 0x5C, 0x22};
    {
        Registry reg(file);
        ASSERT_TRUE(reg.writeDword(kKey, "TimerFrequency", 100));
        ASSERT_TRUE(reg.writeDword(kKey, "Max32", 0xFFFFFFFFu));
        ASSERT_TRUE(reg.writeQword(kKey, "Serial", 0xFEDCBA9876543210ULL));
        ASSERT_TRUE(reg.writeString(kKey, "Awkward", awkward));
        ASSERT_TRUE(reg.writeString(kKey, "Empty", ""));
        ASSERT_TRUE(reg.writeString(kKey, "Expand", "%HOME%\\x", true));
        ASSERT_TRUE(reg.writeString(kKey, "", "the default value"));
        ASSERT_TRUE(
            reg.writeString(kKey, "Hide Battery State Msg Box = \"yes\"", "name with spaces"));
        ASSERT_TRUE(reg.writeBinary(kKey, "Raw", bytes));
        ASSERT_TRUE(reg.writeBinary(kKey, "NoBytes", {}));
    }
    // Another process sees the file only: bypass this process's cache.
    const std::string copy = dir + "/copy.ini";
    fs::copy_file(file, copy);
    Registry reg(copy);
    EXPECT_EQ(reg.readDword(kKey, "TimerFrequency"), 100u);
    EXPECT_EQ(reg.readDword(kKey, "Max32"), 0xFFFFFFFFu);
    EXPECT_EQ(reg.readQword(kKey, "Serial"), 0xFEDCBA9876543210ULL);
    EXPECT_EQ(reg.readString(kKey, "Awkward"), awkward);
    EXPECT_EQ(reg.readString(kKey, "Empty"), "");
    EXPECT_EQ(reg.readString(kKey, "Expand"), "%HOME%\\x");
    EXPECT_EQ(reg.valueType(kKey, "Expand"), ValueType::ExpandString);
    EXPECT_EQ(reg.readString(kKey, ""), "the default value");
    EXPECT_EQ(reg.readString(kKey, "Hide Battery State Msg Box = \"yes\""), "name with spaces");
    EXPECT_EQ(reg.readBinary(kKey, "Raw"), bytes);
    EXPECT_EQ(reg.readBinary(kKey, "NoBytes"), std::vector<uint8_t>{});
}

// Names and texts with every byte value, written by one process and read
// from the file alone.
// Writing a value the file already holds, of every type, leaves the file as
// it is (same inode, no rewrite); a changed value or type is written.
TEST_F(RegistryTest, WritingTheStoredValueLeavesTheFileAlone)
{
    Registry reg(file);
    const std::vector<uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(reg.writeDword(kKey, "D", 7));
    ASSERT_TRUE(reg.writeQword(kKey, "Q", 1ULL << 40));
    ASSERT_TRUE(reg.writeString(kKey, "S", "text"));
    ASSERT_TRUE(reg.writeBinary(kKey, "B", bytes));
    const struct {
        const char *what;
        std::function<bool()> write;
        bool rewrites;
    } cases[] = {
        {"same dword", [&] { return reg.writeDword(kKey, "d", 7); }, false},
        {"same qword", [&] { return reg.writeQword(kKey, "Q", 1ULL << 40); }, false},
        {"same string", [&] { return reg.writeString(kKey, "S", "text"); }, false},
        {"same binary", [&] { return reg.writeBinary(kKey, "B", bytes); }, false},
        {"string as expandable", [&] { return reg.writeString(kKey, "S", "text", true); }, true},
        {"other dword", [&] { return reg.writeDword(kKey, "D", 8); }, true},
    };
    // A second name of the file as it was keeps its inode alive, so that a
    // rewrite cannot get the same inode number back.
    const std::string kept = file + ".kept";
    for (const auto &c : cases) {
        fs::remove(kept);
        fs::create_hard_link(file, kept);
        EXPECT_TRUE(c.write()) << c.what;
        EXPECT_EQ(!fs::equivalent(file, kept), c.rewrites) << c.what;
    }
    EXPECT_EQ(reg.readDword(kKey, "D").value_or(0), 8u);
    EXPECT_EQ(reg.readString(kKey, "S").value_or(""), "text");
}

TEST_F(RegistryTest, AnyBytesSurviveTheFile)
{
    std::mt19937 rng(12345);
    auto randomBytes = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char(rng() & 0xFF);
        return s;
    };
    std::vector<std::pair<std::string, std::string>> values;
    {
        Registry reg(file);
        for (int i = 0; i < 200; ++i) {
            values.emplace_back("n" + std::to_string(i) + "|" + randomBytes(rng() % 20),
                                randomBytes(rng() % 64));
            ASSERT_TRUE(reg.writeString(kKey, values.back().first, values.back().second));
        }
    }
    const std::string copy = dir + "/copy.ini";
    fs::copy_file(file, copy);
    Registry reg(copy);
    EXPECT_EQ(reg.valueNames(kKey).size(), values.size());
    for (const auto &[name, text] : values)
        EXPECT_EQ(reg.readString(kKey, name), text);
}

TEST_F(RegistryTest, GarbageFileGivesDefaultsAndIsReplacedByAWrite)
{
    std::mt19937 rng(7);
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += char(rng() & 0xFF);
    replaceFile(garbage);
    Registry reg(file);
    EXPECT_EQ(reg.readDword(kKey, "Value"), std::nullopt);
    EXPECT_TRUE(reg.subKeys(kKey).empty());
    ASSERT_TRUE(reg.writeDword(kKey, "Value", 9));
    EXPECT_EQ(Registry(file).readDword(kKey, "Value"), 9u);
}

TEST_F(RegistryTest, ReadsOfAnotherTypeOrMissingValuesGiveNothing)
{
    Registry reg(file);
    ASSERT_TRUE(reg.writeDword(kKey, "D", 1));
    ASSERT_TRUE(reg.writeString(kKey, "S", "1"));
    EXPECT_EQ(reg.readQword(kKey, "D"), std::nullopt);
    EXPECT_EQ(reg.readString(kKey, "D"), std::nullopt);
    EXPECT_EQ(reg.readBinary(kKey, "D"), std::nullopt);
    EXPECT_EQ(reg.readDword(kKey, "S"), std::nullopt);
    EXPECT_EQ(reg.readDword(kKey, "Missing"), std::nullopt);
    EXPECT_EQ(reg.readDword("Software\\Nowhere", "D"), std::nullopt);
    EXPECT_EQ(reg.valueType(kKey, "Missing"), std::nullopt);
    // A write of another type replaces the value.
    ASSERT_TRUE(reg.writeQword(kKey, "D", 5));
    EXPECT_EQ(reg.readDword(kKey, "D"), std::nullopt);
    EXPECT_EQ(reg.readQword(kKey, "D"), 5u);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    Registry reg(file);
    ASSERT_TRUE(reg.writeDword("Software\\Vandrel\\winQUMA32\\Home", "LanguageDLL", 1));
    ASSERT_TRUE(reg.writeDword("\\SOFTWARE\\vandrel\\WINQUMA32\\HOME\\", "languagedll", 2));
    ASSERT_TRUE(reg.writeDword("software\\\\vandrel\\winquma32\\home", "Other", 3));
    EXPECT_EQ(reg.readDword("SoftWare\\Vandrel\\winQUMA32\\home", "LANGUAGEDLL"), 2u);
    EXPECT_EQ(reg.valueNames("software\\vandrel\\winquma32\\home"),
              (std::vector<std::string>{"LanguageDLL", "Other"}));
    EXPECT_EQ(reg.subKeys("software\\vandrel\\winquma32"), std::vector<std::string>{"Home"});
}

TEST_F(RegistryTest, KeysAndSubKeys)
{
    Registry reg(file);
    ASSERT_TRUE(reg.writeDword("Root\\A\\Deep\\Er", "v", 1));
    ASSERT_TRUE(reg.writeDword("Root\\A-b", "v", 1));
    ASSERT_TRUE(reg.writeDword("Root\\a", "v", 1));
    ASSERT_TRUE(reg.createKey("Root\\Empty"));
    ASSERT_TRUE(reg.createKey("Root\\Empty")); // again: still succeeds
    EXPECT_EQ(reg.subKeys("Root"), (std::vector<std::string>{"A", "A-b", "Empty"}));
    EXPECT_EQ(reg.subKeys("Root\\A"), std::vector<std::string>{"Deep"});
    EXPECT_TRUE(reg.keyExists("Root\\A\\Deep")); // only a parent of a stored key
    EXPECT_TRUE(reg.keyExists("root\\empty"));
    EXPECT_FALSE(reg.keyExists("Root\\A\\De"));
    EXPECT_FALSE(reg.keyExists("Ro"));

    EXPECT_TRUE(reg.deleteValue("Root\\A", "V"));
    EXPECT_FALSE(reg.deleteValue("Root\\A", "V"));
    EXPECT_TRUE(reg.keyExists("Root\\A")); // a value-less key stays

    EXPECT_TRUE(reg.deleteKey("ROOT\\A"));
    EXPECT_FALSE(reg.keyExists("Root\\A\\Deep\\Er"));
    EXPECT_TRUE(reg.keyExists("Root\\A-b")); // a sibling with a longer name is not a sub-key
    EXPECT_FALSE(reg.deleteKey("Root\\A"));
    EXPECT_FALSE(reg.deleteKey("")); // never the whole hive
    EXPECT_EQ(reg.subKeys("Root"), (std::vector<std::string>{"A-b", "Empty"}));
}

TEST_F(RegistryTest, AnotherProcessWriteIsSeenAtTheNextRead)
{
    Registry reg(file);
    ASSERT_TRUE(reg.writeDword(kKey, "Value", 1));
    EXPECT_EQ(reg.readDword(kKey, "Value"), 1u);
    // Same size, same second: only the file's identity tells the change.
    replaceFile(std::string("[") + kKey + "]\n\"Value\"=dword:00000002\n");
    EXPECT_EQ(reg.readDword(kKey, "Value"), 2u);
    // A write keeps what the other process wrote.
    replaceFile(std::string("[") + kKey + "]\n\"Value\"=dword:00000003\n\"Theirs\"=\"x\"\n");
    ASSERT_TRUE(reg.writeDword(kKey, "Mine", 4));
    Registry fresh(file);
    EXPECT_EQ(fresh.readDword(kKey, "Value"), 3u);
    EXPECT_EQ(fresh.readString(kKey, "Theirs"), "x");
    EXPECT_EQ(fresh.readDword(kKey, "Mine"), 4u);
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            Registry reg(file);
            for (int i = 0; i < 25; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_TRUE(reg.writeDword(kKey, name, uint32_t(i)));
                EXPECT_EQ(reg.readDword(kKey, name), uint32_t(i));
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(Registry(file).valueNames(kKey).size(), 100u);
}

TEST_F(RegistryTest, HandWrittenFileWithWindowsLineEnds)
{
    replaceFile("; settings\r\n"
                "[Software\\ostrova\\qumadrv32wdm]\r\n"
                "\"TimerFrequency\"=dword:00000032\r\n"
                "  \"TimerMode\"=dword:1  \r\n"
                "this line is garbage\r\n"
                "\"Bad\"=dword:123456789\r\n"
                "\"Text\"=\"caf\\xe9 \\\"x\\\"\"\r\n"
                "\r\n"
                "[Software\\ostrova\\qumadrv32wdm\\Serialnumbers]\r\n"
                "\"IniPosition_001\"=qword:0000aabbccddeeff\r\n");
    Registry reg(file);
    EXPECT_EQ(reg.readDword("Software\\ostrova\\qumadrv32wdm", "TimerFrequency"), 50u);
    EXPECT_EQ(reg.readDword("Software\\ostrova\\qumadrv32wdm", "TimerMode"), 1u);
    EXPECT_EQ(reg.valueType("Software\\ostrova\\qumadrv32wdm", "Bad"), std::nullopt);
    EXPECT_EQ(reg.readString("Software\\ostrova\\qumadrv32wdm", "Text"), "caf\xE9 \"x\"");
    EXPECT_EQ(reg.readQword("Software\\ostrova\\qumadrv32wdm\\Serialnumbers", "IniPosition_001"),
              0xAABBCCDDEEFFULL);
}

TEST_F(RegistryTest, MissingOrUnreadableFileGivesDefaults)
{
    {
        Registry reg(dir + "/not/there.ini");
        EXPECT_EQ(reg.readDword(kKey, "x"), std::nullopt);
        EXPECT_FALSE(reg.keyExists(kKey));
        EXPECT_TRUE(reg.valueNames(kKey).empty());
        // The first write creates the folders and the file.
        EXPECT_TRUE(reg.writeDword(kKey, "x", 7));
        EXPECT_EQ(Registry(dir + "/not/there.ini").readDword(kKey, "x"), 7u);
    }
    // A folder where the file should be: reads give defaults, writes fail
    // and leave it alone.
    const std::string blocked = dir + "/blocked.ini";
    fs::create_directories(blocked + "/keep");
    Registry reg(blocked);
    EXPECT_EQ(reg.readDword(kKey, "x"), std::nullopt);
    EXPECT_FALSE(reg.writeDword(kKey, "x", 1));
    EXPECT_FALSE(reg.deleteKey(kKey));
    EXPECT_TRUE(fs::is_directory(blocked + "/keep"));
}

// A settings file is written only as a regular file: a link is followed
// (the file it leads to is replaced, the link stays), a FIFO is neither read
// nor replaced.
TEST_F(RegistryTest, ALinkIsFollowedAndAFifoLeftAsItIs)
{
    fs::create_directories(dir + "/real");
    const std::string target = dir + "/real/settings.ini";
    fs::create_symlink("real/settings.ini", file);
    {
        Registry reg(file);
        EXPECT_TRUE(reg.writeDword(kKey, "x", 7));
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(Registry(target).readDword(kKey, "x"), 7u);
    EXPECT_EQ(Registry(file).readDword(kKey, "x"), 7u);

    const std::string fifo = dir + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Registry reg(fifo);
    EXPECT_EQ(reg.readDword(kKey, "x"), std::nullopt);
    EXPECT_FALSE(reg.writeDword(kKey, "x", 1));
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(RegistryTest, HivesUseTheirFiles)
{
    const auto &inst = quma::test::instance();
    ::unsetenv("QUMA_USER_INI");
    ::unsetenv("QUMA_MACHINE_INI");
    EXPECT_EQ(Registry(Registry::Hive::CurrentUser).fileName(),
              inst.root + "/xdg/winQUMA32/user.ini");
    EXPECT_EQ(Registry(Registry::Hive::LocalMachine).fileName(), inst.home + "/CONFIG/machine.ini");

    ::setenv("QUMA_USER_INI", file.c_str(), 1);
    ::setenv("QUMA_MACHINE_INI", (dir + "/machine.ini").c_str(), 1);
    Registry user(Registry::Hive::CurrentUser);
    Registry machine(Registry::Hive::LocalMachine);
    ASSERT_TRUE(user.writeDword(kKey, "Where", 1));
    ASSERT_TRUE(machine.writeDword(kKey, "Where", 2));
    EXPECT_EQ(Registry(file).readDword(kKey, "Where"), 1u);
    EXPECT_EQ(Registry(dir + "/machine.ini").readDword(kKey, "Where"), 2u);
    // Others may read the machine-wide settings, never the user's.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto machineMode = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
    EXPECT_EQ(fs::status(dir + "/machine.ini").permissions() & fs::perms::all, machineMode);
    // A replaced file keeps its permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(user.writeDword(kKey, "Where", 3));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ::unsetenv("QUMA_USER_INI");
    ::unsetenv("QUMA_MACHINE_INI");
}

TEST(InstallationSection, IsTheProgramPathWithoutSeparators)
{
    const std::string home = quma::test::instance().home;
    std::string expected;
    for (char c : home)
        if (c != '/')
            expected += c;
    EXPECT_EQ(platform::installationSection(), expected);
    EXPECT_EQ(expected.find('/'), std::string::npos);
}

} // namespace

namespace {

// The warnings Qt's message handler receives while it lives.
class SettingsWarnings {
public:
    SettingsWarnings() : previous(qInstallMessageHandler(&SettingsWarnings::keep)) { texts().clear(); }
    ~SettingsWarnings() { qInstallMessageHandler(previous); }
    static std::vector<std::string> &texts()
    {
        static std::vector<std::string> kept;
        return kept;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        texts().push_back(text.toStdString());
    }
    QtMessageHandler previous;
};

// Settings files of every size: within the bound a key of tens of thousands
// of values reads whole; beyond it (very many values, one huge line, very
// many sections) the file is refused with a warning that names it, the
// defaults are used and a write leaves the file as it was.
TEST_F(RegistryTest, SettingsFilesHaveASizeBound)
{
    auto manyValues = [](int n) {
        std::string text = std::string("[") + kKey + "]\n";
        char line[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "\"V%d\"=dword:%08x\n", i, i);
            text += line;
        }
        return text;
    };
    auto manySections = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "[K" + std::to_string(i) + "]\n";
        return text + "[" + kKey + "]\n\"V0\"=dword:00000000\n";
    };
    const struct {
        const char *what;
        std::string text;
        bool read; // within the bound
    } cases[] = {
        {"40,000 values in one key", manyValues(40000), true},
        {"100,000 values in one key", manyValues(100000), false},
        {"one value of 2 MB", std::string("[") + kKey + "]\n\"V0\"=\"" +
                                  std::string(2 << 20, 'x') + "\"\n",
         false},
        {"300,000 sections", manySections(300000), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        replaceFile(c.text);
        const SettingsWarnings warnings;
        Registry reg(file);
        if (c.read) {
            EXPECT_EQ(reg.readDword(kKey, "V0"), 0u);
            EXPECT_EQ(reg.readDword(kKey, "v39999"), 39999u);
            EXPECT_EQ(reg.valueNames(kKey).size(), 40000u);
            EXPECT_TRUE(reg.writeDword(kKey, "V39999", 1));
            EXPECT_EQ(Registry(file).readDword(kKey, "V39999"), 1u);
            EXPECT_TRUE(warnings.texts().empty());
            continue;
        }
        EXPECT_EQ(reg.readDword(kKey, "V0"), std::nullopt);
        EXPECT_FALSE(reg.writeDword(kKey, "V0", 5));
        std::ifstream in(file, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.text)
            << "the file was changed";
        ASSERT_FALSE(warnings.texts().empty());
        EXPECT_NE(warnings.texts().front().find(file), std::string::npos)
            << warnings.texts().front();
        EXPECT_NE(warnings.texts().front().find("defaults are used"), std::string::npos)
            << warnings.texts().front();
    }
}

} // namespace
