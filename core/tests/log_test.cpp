// The daily log: file name, line layout, escaping and day change; the shared
// variables' ranges and maxima.
#include "base/datetime.h"
#include "core/log.h"
#include "core/sharedvars.h"
#include "core/startup.h"
#include "platform/clock.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "include/Qumaint32.h"

namespace {

std::string readFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shortString(const std::string &text)
{
    std::string s(1, static_cast<char>(text.size()));
    return s + text;
}

TEST(DailyLog, LineAndFileName)
{
    const double t = base::encodeDateTime(2024, 3, 5, 14, 22, 5);
    EXPECT_EQ(core::logFileName(t), core::configDir() + "/LOG_2024_03_05.TXT");
    EXPECT_EQ(core::logLine(t, "DLL", "Closerequired"),
              "05.03.2024 14:22:05 Subject:DLL Event:Closerequired\r\n");
    EXPECT_EQ(core::logLine(t, "", ""), "05.03.2024 14:22:05 Subject: Event:\r\n");
    // Control characters cannot split a line; subject and event are cut at 255.
    EXPECT_EQ(core::logLine(t, "A\rB", "x\ny\t"),
              "05.03.2024 14:22:05 Subject:A\\x0DB Event:x\\x0Ay\\x09\r\n");
    const std::string line = core::logLine(t, std::string(300, 's'), std::string(300, 'e'));
    EXPECT_EQ(line.size(), std::string("05.03.2024 14:22:05 Subject: Event:\r\n").size() + 510);
}

TEST(DailyLog, AppendsAndStartsANewFileEachDay)
{
    platform::ScopedFakeClock clock;
    const double day1 = base::encodeDateTime(2024, 3, 5, 23, 59, 59);
    clock->setNow(day1);
    const std::string file1 = core::logFileName(day1);
    std::filesystem::remove(file1);
    WriteLogFile(reinterpret_cast<const unsigned char *>(shortString("DLL").c_str()),
                 reinterpret_cast<const unsigned char *>(shortString("first").c_str()));
    core::writeLog("SETUP", "second");
    clock->advanceMs(1000);
    core::writeLog("DLL", "next day");
    EXPECT_EQ(readFile(file1), "05.03.2024 23:59:59 Subject:DLL Event:first\r\n"
                               "05.03.2024 23:59:59 Subject:SETUP Event:second\r\n");
    CloseRequired();
    EXPECT_EQ(readFile(core::logFileName(clock->now())),
              "06.03.2024 00:00:00 Subject:DLL Event:next day\r\n"
              "06.03.2024 00:00:00 Subject:DLL Event:Closerequired\r\n");
}

TEST(SharedVariables, RangesAndMaxima)
{
    core::setDllFloat(3, 5.0);
    EXPECT_EQ(core::dllFloatMaxValue(3), 5.0);
    core::setDllFloat(3, 2.0); // below the maximum: the maximum stays
    EXPECT_EQ(core::dllFloat(3), 2.0);
    EXPECT_EQ(core::dllFloatMaxValue(3), 5.0);
    core::setDllFloatMaxValue(3, 1.0); // may be lowered explicitly
    EXPECT_EQ(core::dllFloatMaxValue(3), 1.0);
    EXPECT_EQ(core::dllFloatPercentageAlarm(64), 90.0);

    for (int outside : {0, 65, -1}) {
        core::setDllFloat(outside, 7.0);
        core::setDllBoolean(outside, true);
        EXPECT_EQ(core::dllFloat(outside), 0.0);
        EXPECT_FALSE(core::dllBoolean(outside));
        char buffer[256] = "untouched";
        SetDllString(outside, "x");
        GetDllString(outside, buffer);
        EXPECT_STREQ(buffer, "untouched");
    }

    SetDllString(64, std::string(300, 'q').c_str());
    char buffer[256];
    GetDllString(64, buffer);
    EXPECT_EQ(std::string(buffer), std::string(255, 'q'));
    core::setDllBoolean(1, true);
    EXPECT_TRUE(core::dllBoolean(1));
}

} // namespace
