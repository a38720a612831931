// The interpreter's links to other programs over the message bus.
#include "interpreter/links.h"

#include <algorithm>
#include <filesystem>

#include "interpreter/engine.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"

namespace kordel {

// --- DDE client links --------------------------------------------------------------

DdeLink::~DdeLink() = default;

DdeLink &ddeLink(bool aux)
{
    // Kept until the process ends (a conversation must not outlive the bus at exit).
    static DdeLink *links = new DdeLink[2];
    return links[aux ? 1 : 0];
}

bool connectDdeLink(DdeLink &link, const std::string &programDirectory, const std::string &service,
                    const std::string &topic)
{
    // The previous conversation and its item go before a new one is made.
    link.conversation.reset();
    link.connected = false;
    link.itemName.clear();
    link.itemValue.clear();
    std::string application;
    if (!programDirectory.empty()) {
        application = programDirectory;
        if (application.back() != '/' && application.back() != '\\')
            application += '/';
        application += service;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(application, ec))
            application.clear();
    }
    link.conversation = platform::DdeClient::connect(service, topic, application);
    if (!link.conversation)
        return false;
    DdeLink *l = &link;
    link.conversation->onDisconnected([l] { l->connected = false; });
    link.connected = link.conversation->connected();
    return link.connected;
}

bool ddeLinkUp(const DdeLink &link) { return link.connected && link.conversation; }

std::optional<std::string> requestDdeItem(DdeLink &link, const std::string &item, int timeoutMs)
{
    if (!link.conversation)
        return std::nullopt;
    return link.conversation->request(item, timeoutMs);
}

bool pokeDdeItem(DdeLink &link, const std::string &item, const std::string &value, int timeoutMs)
{
    return link.conversation && link.conversation->poke(item, value, timeoutMs);
}

bool executeDdeMacro(DdeLink &link, const std::string &macro, int timeoutMs)
{
    return link.conversation && link.conversation->execute(macro, true, timeoutMs);
}

void closeDdeLink(DdeLink &link)
{
    link.conversation.reset();
    link.connected = false;
    link.itemName.clear();
    link.itemValue.clear();
}

namespace {

// Binds the link's item to its conversation: the current value, then every
// value the server sets.
void followItem(DdeLink &link)
{
    if (!link.conversation || link.itemName.empty())
        return;
    link.itemValue = link.conversation->request(link.itemName).value_or(std::string());
    DdeLink *l = &link;
    link.conversation->startAdvise(
        link.itemName,
        [l](const std::string &, const std::string &value) { l->itemValue = value; });
}

} // namespace

bool changeDdeTopic(DdeLink &link, const std::string &topic)
{
    if (!link.conversation)
        return false;
    const std::string service = link.conversation->service().substr(0, 128);
    link.conversation.reset();
    link.connected = false;
    link.conversation = platform::DdeClient::connect(service, topic);
    if (!link.conversation)
        return false;
    DdeLink *l = &link;
    link.conversation->onDisconnected([l] { l->connected = false; });
    link.connected = link.conversation->connected();
    if (link.connected)
        followItem(link);
    return link.connected;
}

void setDdeItem(DdeLink &link, const std::string &item)
{
    if (link.conversation && !link.itemName.empty())
        link.conversation->stopAdvise(link.itemName);
    link.itemName = item;
    link.itemValue.clear();
    followItem(link);
}

// --- The copy-data (IPC) client ------------------------------------------------------

namespace {
// How long one message to the server may take.
constexpr int kIpcSendTimeoutMs = 5000;
} // namespace

IpcClient::IpcClient() = default;

IpcClient::~IpcClient()
{
    try {
        disconnect();
        if (self != 0)
            platform::bus().unregisterTarget(self);
    } catch (...) {
    }
}

int64_t IpcClient::hook(const platform::Message &m)
{
    if (m.msg != WM_COPYDATA)
        return 0;
    trace("Client hooked Message WMCOPYDATA");
    answerCode = m.lParam;
    const std::string textBytes(m.bytes.begin(),
                                m.bytes.begin() + long(std::min<size_t>(m.bytes.size(), 255)));
    if (answerCode == ItemAnswer) {
        const size_t blank = textBytes.find(' ');
        answeredItem = textBytes.substr(0, blank);
        answeredValue = blank == std::string::npos ? std::string() : textBytes.substr(blank + 1);
    } else if (answerCode != Connected) {
        return 0;
    }
    answerArrived = true;
    return 1;
}

int64_t IpcClient::sendCode(int64_t code, const std::string &textLine)
{
    if (self == 0) {
        self =
            platform::bus().registerTarget("TApplication", "Korddll32 IPC client",
                                           [this](const platform::Message &m) { return hook(m); });
        trace("ClientOwner=KordelMonitor Handle=" + std::to_string(self));
    }
    platform::Message m;
    m.msg = WM_COPYDATA;
    m.wParam = self;
    m.lParam = code;
    m.bytes.assign(textLine.begin(), textLine.end());
    return platform::bus().sendMessage(server, m, kIpcSendTimeoutMs).value_or(0);
}

// 1 the expected answer arrived, -3 another answer, -4 none within the time-out.
int IpcClient::waitAnswer(int64_t code, const std::string &item)
{
    platform::Clock &clock = platform::clock();
    const int64_t deadline = clock.monotonicMs() + int64_t(timeout) * 1000;
    while (!answerArrived) {
        if (clock.monotonicMs() >= deadline)
            return -4;
        platform::bus().processMessages(0);
        if (!answerArrived)
            clock.sleepMs(5);
    }
    if (answerCode != code || (code == ItemAnswer && answeredItem != item))
        return -3;
    return 1;
}

bool IpcClient::connect(const std::string &title)
{
    if (connected)
        return false;
    answerArrived = false;
    server = platform::bus().findWindow("", title);
    if (server == 0)
        return false;
    trace("Client: Sending connect request");
    if (sendCode(ConnectRequest, {}) != 1)
        return false;
    if (waitAnswer(Connected, {}) != 1)
        return false;
    connected = true;
    return true;
}

void IpcClient::disconnect()
{
    if (!connected)
        return;
    sendCode(DisconnectRequest, {});
    connected = false;
    if (onDisconnected)
        onDisconnected();
}

bool IpcClient::requestItemData(const std::string &item, std::string &value)
{
    if (!connected)
        return false;
    answerArrived = false;
    if (sendCode(RequestItem, item) != 1 || waitAnswer(ItemAnswer, item) != 1)
        return false;
    value = answeredValue;
    return true;
}

bool IpcClient::setItemData(const std::string &item, const std::string &value)
{
    if (!connected)
        return false;
    answerArrived = false;
    return sendCode(SetItem, item + " " + value) == 1;
}

bool IpcClient::executeMacro(const std::string &macro)
{
    if (!connected)
        return false;
    answerArrived = false;
    return sendCode(ExecuteMacro, macro) == 1;
}

IpcClient &ipcClient()
{
    // Lives as long as the process: its endpoint must not be torn down after
    // the message bus at exit.
    static IpcClient *client = [] {
        auto *c = new IpcClient;
        c->onDisconnected = [] { ipcConnected() = false; };
        return c;
    }();
    return *client;
}

bool &ipcConnected()
{
    static bool connected = false;
    return connected;
}

void resetLinks()
{
    for (bool aux : {false, true}) {
        DdeLink &l = ddeLink(aux);
        closeDdeLink(l);
    }
    ipcClient().disconnect();
    ipcConnected() = false;
}

void waitProcessingMessages(int ms)
{
    platform::Clock &clock = platform::clock();
    const int64_t deadline = clock.monotonicMs() + std::max(ms, 0);
    while (clock.monotonicMs() < deadline) {
        platform::bus().processMessages(0);
        clock.sleepMs(1);
    }
}

} // namespace kordel
