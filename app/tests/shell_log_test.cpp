// The main program's daily log lines, written by the real core library: an
// event longer than the log's record keeps its start and its end (the end
// of a file name and its line number), as the procedures' log lines do.
#include "shellfixture.h"

#include "app/shell/commandsimpl.h"
#include "app/shell/formplace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(ShellLog, ALongEventKeepsTheEndOfItsFileNameAndLine)
{
    const std::string file = "/opt/quma/" + std::string(300, 'f') + "/the-end-of-the-name.KDB";
    const struct Writer {
        const char *what;
        std::function<void(const std::string &)> write;
    } writers[] = {
        {"a command's line", [](const std::string &e) { shell::cmd::log(e); }},
        {"a window's line", [](const std::string &e) { shell::logEvent("winQUMA32", e); }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.what);
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(shelltest::configDir(), ec))
            if (e.path().filename().string().rfind("LOG_", 0) == 0)
                std::filesystem::remove(e.path(), ec);
        const std::string shortEvent = "LOAD refused: /opt/quma/a.spc: line 3";
        const std::string longEvent = "LOAD refused: " + file + ": line 12 (-1)";
        w.write(shortEvent);
        w.write(longEvent);
        const std::vector<std::string> events = shelltest::programEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], shortEvent);
        EXPECT_EQ(events[1].size(), 255u);
        EXPECT_EQ(events[1],
                  longEvent.substr(0, 80) + "..." + longEvent.substr(longEvent.size() - 172));
        EXPECT_TRUE(events[1].ends_with("the-end-of-the-name.KDB: line 12 (-1)")) << events[1];
    }
}

} // namespace
