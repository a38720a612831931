#pragma once
// The runner's link to the main program: the two-line macros of the DDE topic
// "Kordelcommand", the answers of its item "Kordelanswer", the command
// history file, the one-instance lock and the start sequence.
#include "include/qumalimits.h"
#include "include/qumamessages.h"
#include "platform/bus.h"
#include "platform/dde.h"
#include "platform/process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace runner {

inline constexpr const char *kService = "winquma32";
inline constexpr const char *kTopic = "Kordelcommand";
inline constexpr const char *kAnswerItem = "Kordelanswer";
inline constexpr const char *kWindowClass = "TKordelForm";
inline constexpr const char *kMainTitleMark = "WINQUMA32";
inline constexpr int kPortMax = limits::kPorts;
inline constexpr int kHistoryMax = 25;
inline constexpr std::size_t kAnswerMax = 255;

using Macro = std::vector<std::string>;

Macro startMacro(const std::string &procedure, int port);
Macro continueMacro(int port);
Macro commandMacro(const std::string &command);
// The runner's own arguments joined by single blanks.
Macro commandLineMacro(const std::vector<std::string> &arguments);
Macro activeBatchMacro(int port);
Macro cancelBatchMacro(int port);

// The answer of "Kordelanswer" as the window shows it: at most 255
// characters, the first CR and the first LF removed, "NIL" (any case) empty.
std::string activeName(std::string answer);

// Appends a command that is not yet in the history; the oldest entry goes
// when more than kHistoryMax remain. False when the command was there.
bool addToHistory(std::vector<std::string> &history, const std::string &command);
// One command per line; a missing file gives an empty history.
std::vector<std::string> loadHistory(const std::string &file);
// CR LF lines, written through a temporary file; false when it failed or
// the name stands for no regular file its user may write, why (where
// given) saying so.
bool saveHistory(const std::string &file, const std::vector<std::string> &history,
                 std::string *why = nullptr);
// The history file in the configuration folder.
std::string historyFile();

// The user's settings key of this installation.
std::string settingsKey();

// A main program window runs (a bus target whose title holds "WINQUMA32").
bool mainProgramRuns();

// The conversation with the main program's topic.
class Link {
public:
    // False (and no link) when the main program's topic does not answer.
    bool open();
    void close() { client.reset(); }
    bool linked() const { return client && client->connected(); }
    // Queues the macro; with wait it returns once the main program ran it.
    bool send(const Macro &macro, bool wait = false);
    // The value of "Kordelanswer"; "" when there is none.
    std::string answer();

private:
    std::unique_ptr<platform::DdeClient> client;
};

// The named lock that keeps one interactive runner per user and installation.
class InstanceLock : public platform::InstanceLock {
public:
    InstanceLock() : platform::InstanceLock("kordel") {}
    // Another runner held the lock when this one was made.
    bool existed() const { return !held(); }
};

// The whole program: command-line mode with arguments, else the window.
int run(int argc, char **argv);

} // namespace runner
