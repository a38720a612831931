#pragma once
// Helpers of the interpreter's tests: procedure files written as records, the
// files of the configuration directory, ticks and the daily log.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "interpreter/engine.h"
#include "testsupport/program.h"

namespace kordeltest {

inline std::string configDir()
{
    std::string d = base::configDir();
    if (!d.empty() && d.back() == '/')
        d.pop_back();
    return d;
}

// 128-byte records of the given lines.
inline std::string records(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines) {
        std::string r = l;
        r.resize(126, ' ');
        out += r + "\r\n";
    }
    return out;
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// A run of kordelhost on the test's installation with the given procedure
// lines: its exit code and what it wrote to standard output.
struct HostRun : quma::test::ProgramRun {
    bool has(const std::string &part) const { return out.find(part) != std::string::npos; }
};

inline HostRun kordelhost(const std::vector<std::string> &lines)
{
    std::vector<std::string> args = {base::moduleDir() + "kordelhost", "--timeout", "60"};
    args.insert(args.end(), lines.begin(), lines.end());
    return {quma::test::runProgram(args, base::programDir() + "kordelhost.out")};
}

// Writes CONFIG/<name>.KDB.
inline void procedure(const std::string &name, const std::vector<std::string> &lines)
{
    writeFile(configDir() + "/" + name + ".KDB", records(lines));
}

// Every line of the daily logs written so far.
inline std::vector<std::string> logLines()
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(configDir())) {
        const std::string n = e.path().filename().string();
        if (n.rfind("LOG_", 0) != 0)
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
    }
    return out;
}

// Events (the text after "Event:") of the log lines that contain `part`.
inline std::vector<std::string> logEvents(const std::string &part)
{
    std::vector<std::string> out;
    for (const std::string &l : logLines()) {
        const size_t e = l.find("Event:");
        if (e != std::string::npos && l.find(part) != std::string::npos)
            out.push_back(l.substr(e + 6));
    }
    return out;
}

// The task ends of the log, in order: "Task ended: ..." for a normal end,
// "Task killed: ... Error=n ..." for an error end or a cancel.
inline std::vector<std::string> taskEnds()
{
    std::vector<std::string> out;
    for (const std::string &e : logEvents("Task "))
        if (e.rfind("Task ended: ", 0) == 0 || e.rfind("Task killed: ", 0) == 0)
            out.push_back(e);
    return out;
}

// The error number of a task end: 1 for a normal end.
inline int endErrorOf(const std::string &end)
{
    if (end.rfind("Task ended: ", 0) == 0)
        return 1;
    const size_t e = end.find("Error=");
    return e == std::string::npos ? -1 : std::stoi(end.substr(e + 6));
}

inline void removeLogs()
{
    for (const auto &e : std::filesystem::directory_iterator(configDir()))
        if (e.path().filename().string().rfind("LOG_", 0) == 0)
            std::filesystem::remove(e.path());
}

#ifdef QUMA_DEFAULT_INSTALLATION
// Copies the default installation into this test's program directory.
inline void installDefault()
{
    const std::string home = base::programDir();
    std::filesystem::copy(QUMA_DEFAULT_INSTALLATION, home,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(home + "CMakeLists.txt");
}
#endif

// Ticks until no task is left (bounded).
inline int tickUntilIdle(int maxTicks = 2000)
{
    int n = 0;
    for (; n < maxTicks; ++n) {
        kordel::schedulerTick();
        bool any = kordel::directTask() != nullptr;
        for (int p = 0; p < kordel::kPorts && !any; ++p)
            any = kordel::outermostTask(p) != nullptr;
        if (!any && kordel::numberOfTasks() == 0)
            break;
    }
    return n;
}

inline void ticks(int n)
{
    for (int i = 0; i < n; ++i)
        kordel::schedulerTick();
}

// A fresh interpreter state and configuration directory for each test.
class KordelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(base::programDir() + "CONFIG");
        kordel::resetForTests();
        removeLogs();
    }
    void TearDown() override { kordel::resetForTests(); }
};

} // namespace kordeltest
