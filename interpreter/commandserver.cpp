// The DDE command server on the platform's DDE layer. The bus takes only
// peers of the same user. A macro's first line is handed to the queue as a
// direct command out of band: its text is never spliced into a queue line,
// so quotes or option words inside it change nothing.
#include "interpreter/commandserver.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"

namespace kordel {
namespace {

struct Server {
    std::unique_ptr<platform::DdeServer> dde;
    std::string result, status; // the values last handed to the items
    int64_t deadlineMs = 0;     // time-out of the running command, 0 none
};

Server &server()
{
    static Server s;
    return s;
}

void publish()
{
    Server &s = server();
    DdeItems &items = ddeItems();
    if (items.result != s.result) {
        s.result = items.result;
        s.dde->advise("Result", s.result);
    }
    if (items.status != s.status) {
        s.status = items.status;
        s.dde->advise("Status", s.status);
    }
}

bool executeMacro(const std::vector<std::string> &lines)
{
    Server &s = server();
    if (lines.empty())
        return false;
    const std::string &first = lines.front();
    if (first.find("TransferSpectrum") != std::string::npos) {
        // Every channel of spectrum 1 of port 0, one update of Result each.
        for (int channel = 0; channel < 1024; ++channel) {
            ddeItems().result = std::to_string(GetChannel(0, 1, channel) & 0xFFFFFF);
            s.result = ddeItems().result;
            s.dde->advise("Result", s.result);
        }
        return true;
    }
    DdeItems &items = ddeItems();
    if (first.size() > kCommandLineMax) {
        writeLog("KORDEL", "DDE command refused, longer than " + std::to_string(kCommandLineMax) +
                               " characters: " + first.substr(0, kCommandLineMax) + "...");
        items.result.clear();
        items.status = "ERROR";
        publish();
        return false;
    }
    items.result.clear();
    items.status = "WAITING";
    publish();
    queueDdeCommand(first);
    s.deadlineMs = platform::clock().monotonicMs() + kCommandTimeoutMs;
    return true;
}

std::string hostName()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.stem().string();
}

} // namespace

bool startCommandServer()
{
    Server &s = server();
    if (s.dde)
        return true;
    const std::string name = hostName();
    if (name.empty())
        return false;
    auto dde = std::make_unique<platform::DdeServer>(name, kCommandTopic);
    if (!dde->valid()) {
        writeLog("KORDEL", "DDE command server not available: " + name + " " + kCommandTopic);
        return false;
    }
    dde->onExecute(executeMacro);
    s.dde = std::move(dde);
    s.result = ddeItems().result;
    s.status = ddeItems().status;
    s.dde->advise("Result", s.result);
    s.dde->advise("Status", s.status);
    return true;
}

void stopCommandServer()
{
    server().dde.reset();
    server().deadlineMs = 0;
}

void serveCommandServer()
{
    Server &s = server();
    if (!s.dde)
        return;
    platform::bus().processMessages(0);
    DdeItems &items = ddeItems();
    if (items.status != "WAITING")
        s.deadlineMs = 0;
    else if (s.deadlineMs != 0 && platform::clock().monotonicMs() >= s.deadlineMs) {
        writeLog("KORDEL", "DDE command timed out");
        items.status = "ERROR";
        s.deadlineMs = 0;
    }
    publish();
}

bool commandServerSettled()
{
    const Server &s = server();
    if (!s.dde)
        return true;
    const DdeItems &items = ddeItems();
    return items.status != "WAITING" && items.result == s.result && items.status == s.status;
}

} // namespace kordel
