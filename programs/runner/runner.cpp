#include "programs/runner/runner.h"

#include "programs/runner/kordelform.h"

#include "base/paths.h"
#include "base/savetarget.h"
#include "base/strings.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "ui/termination.h"

#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace runner {

Macro startMacro(const std::string &procedure, int port)
{
    return {"KORDEL", procedure + " -p=" + std::to_string(port)};
}

Macro continueMacro(int port) { return {"KORDEL", "@ -p=" + std::to_string(port)}; }

Macro commandMacro(const std::string &command) { return {"KORDEL", "-c=\"" + command + "\""}; }

Macro commandLineMacro(const std::vector<std::string> &arguments)
{
    std::string line;
    for (const std::string &a : arguments) {
        if (!line.empty())
            line += ' ';
        line += a;
    }
    return {"KORDEL", line};
}

Macro activeBatchMacro(int port) { return {"ACTIVEBATCH", std::to_string(port)}; }

Macro cancelBatchMacro(int port) { return {"CANCELBATCH", std::to_string(port)}; }

std::string activeName(std::string answer)
{
    if (answer.size() > kAnswerMax)
        answer.resize(kAnswerMax);
    if (const auto cr = answer.find('\r'); cr != std::string::npos)
        answer.erase(cr, 1);
    if (const auto lf = answer.find('\n'); lf != std::string::npos)
        answer.erase(lf, 1);
    if (base::upper(answer) == "NIL")
        return {};
    return answer;
}

bool addToHistory(std::vector<std::string> &history, const std::string &command)
{
    for (const std::string &h : history)
        if (h == command)
            return false;
    history.push_back(command);
    while (int(history.size()) > kHistoryMax)
        history.erase(history.begin());
    return true;
}

std::vector<std::string> loadHistory(const std::string &file)
{
    std::vector<std::string> history;
    // Only a regular file is read: a FIFO would hold the window.
    const std::string found = base::findCaseInsensitive(file).value_or(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(found, ec))
        return history;
    std::ifstream in(found, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        history.push_back(line);
    }
    // A last line break does not start another command.
    if (!history.empty() && history.back().empty())
        history.pop_back();
    return history;
}

bool saveHistory(const std::string &file, const std::vector<std::string> &history,
                 std::string *why)
{
    std::string text;
    for (const std::string &h : history)
        text += h + "\r\n";
    std::string refused;
    const bool written =
        base::replaceSaveTarget(base::findCaseInsensitive(file).value_or(file), text, refused);
    if (why)
        *why = refused;
    return written;
}

std::string historyFile() { return base::joinPath(base::configDir(), "CMDHIST.TXT"); }

std::string settingsKey() { return ui::installationSettingsKey(); }

bool mainProgramRuns()
{
    for (const platform::TargetInfo &t : platform::bus().enumTargets())
        if (base::upper(t.title).find(kMainTitleMark) != std::string::npos)
            return true;
    return false;
}

bool Link::open()
{
    client = platform::DdeClient::connect(kService, kTopic, {}, 0);
    return client != nullptr;
}

bool Link::send(const Macro &macro, bool wait)
{
    if (!client)
        return false;
    return client->execute(macro, wait, 5000);
}

std::string Link::answer()
{
    if (!client)
        return {};
    return client->request(kAnswerItem, 5000).value_or(std::string());
}

int run(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const InstanceLock lock;
    platform::Bus &bus = platform::bus();
    if (lock.existed() && arguments.empty()) {
        if (const platform::TargetId first = bus.findWindow(kWindowClass, ""))
            bus.sendMessage(first, platform::Message{QM_RUNNER_TO_FRONT, 0, 0, {}, {}}, 5000);
        return 0;
    }
    if (!mainProgramRuns())
        return 0;
    // The window's thread runs an event loop before the link is made, so
    // that the conversation is served by it.
    std::optional<QApplication> application;
    if (arguments.empty()) {
        application.emplace(argc, argv);
        ui::endOnTerminationSignals();
    }
    Link link;
    if (!link.open()) {
        platform::SendDebugMessage("No DDE Link");
        return 0;
    }
    if (!arguments.empty()) {
        link.send(commandLineMacro(arguments));
        // Messages keep running a while, so that the main program takes the
        // macro before the conversation ends.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (auto now = std::chrono::steady_clock::now(); now < end;
             now = std::chrono::steady_clock::now())
            bus.processMessages(
                int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
        link.close();
        return 0;
    }
    KordelForm form(link);
    if (!form.prepare())
        return 0;
    form.exec();
    return 0;
}

} // namespace runner
