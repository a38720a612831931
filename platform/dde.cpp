#include "platform/dde.h"

#include "base/strings.h"
#include "platform/internal.h"
#include "platform/process.h"

#include <chrono>
#include <unistd.h>

namespace platform {

namespace {

// The conversation messages, numbered as the platform's DDE messages.
constexpr uint32_t kDdeInitiate = 0x03E0;
constexpr uint32_t kDdeTerminate = 0x03E1;
constexpr uint32_t kDdeAdvise = 0x03E2;
constexpr uint32_t kDdeUnadvise = 0x03E3;
constexpr uint32_t kDdeData = 0x03E5;
constexpr uint32_t kDdeRequest = 0x03E6;
constexpr uint32_t kDdePoke = 0x03E7;
constexpr uint32_t kDdeExecute = 0x03E8;

// Servers are bus targets of this class titled "<service>|<topic>" in
// lower case, so that a lookup by title ignores case.
constexpr const char *kServerClass = "#DDEServer";
constexpr const char *kClientClass = "#DDEClient";

std::string conversationTitle(const std::string &service, const std::string &topic)
{
    return base::lower(service) + "|" + base::lower(topic);
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r')
            --stop;
        lines.push_back(text.substr(pos, stop - pos));
        pos = end + 1;
    }
    return lines;
}

std::string bytesText(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

std::vector<uint8_t> textBytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

DdeServer::DdeServer(const std::string &service, const std::string &topic)
    : service_(service), topic_(topic)
{
    const std::string title = conversationTitle(service, topic);
    if (bus().findWindow(kServerClass, title))
        return;
    target_ = bus().registerTarget(
        kServerClass, title,
        ReplyHandler([this](const Message &m, Reply &r) { return handle(m, r); }));
}

DdeServer::~DdeServer()
{
    if (!target_)
        return;
    Message bye;
    bye.msg = kDdeTerminate;
    bye.wParam = target_;
    for (const auto &[client, items] : clients_)
        bus().postMessage(client, bye);
    bus().unregisterTarget(target_);
}

bool DdeServer::valid() const { return target_ != 0; }

void DdeServer::advise(const std::string &item, const std::string &value)
{
    const std::string key = base::lower(item);
    items_[key] = value;
    Message data;
    data.msg = kDdeData;
    data.wParam = target_;
    data.text = item;
    data.bytes = textBytes(value);
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->second.count(key) && !bus().postMessage(it->first, data)) {
            it = clients_.erase(it); // the client is gone
            continue;
        }
        ++it;
    }
}

std::optional<std::string> DdeServer::item(const std::string &item) const
{
    auto it = items_.find(base::lower(item));
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

int64_t DdeServer::handle(const Message &m, Reply &reply)
{
    const TargetId client = m.wParam;
    switch (m.msg) {
    case kDdeInitiate:
        clients_[client];
        return 1;
    case kDdeTerminate:
        clients_.erase(client);
        return 1;
    case kDdeExecute:
        return execute_ && execute_(splitLines(m.text)) ? 1 : 0;
    case kDdeRequest: {
        if (auto v = item(m.text)) {
            reply.text = *v;
            return 1;
        }
        if (request_) {
            if (auto v = request_(m.text)) {
                reply.text = *v;
                return 1;
            }
        }
        return 0;
    }
    case kDdePoke: {
        // Only the items this server offers (has set) take a poke, unless
        // its handler takes the value: pokes to names of a client's choosing
        // would otherwise be kept for the life of the server.
        const std::string value = bytesText(m.bytes);
        if (poke_ ? !poke_(m.text, value) : !item(m.text))
            return 0;
        advise(m.text, value);
        return 1;
    }
    case kDdeAdvise:
    case kDdeUnadvise: {
        auto it = clients_.find(client);
        if (it == clients_.end())
            return 0;
        const bool start = m.msg == kDdeAdvise;
        if (start)
            it->second.insert(base::lower(m.text));
        else
            it->second.erase(base::lower(m.text));
        if (adviseHandler_)
            adviseHandler_(m.text, start);
        return 1;
    }
    default:
        return 0;
    }
}

std::unique_ptr<DdeClient> DdeClient::connect(const std::string &service, const std::string &topic,
                                              const std::string &application, int startWaitMs)
{
    const std::string title = conversationTitle(service, topic);
    const bool systemTopic = base::equalsNoCase(topic, "system");
    // The System topic is there whenever the service offers any topic.
    auto findServer = [&]() -> std::pair<TargetId, bool> {
        if (TargetId t = bus().findWindow(kServerClass, title))
            return {t, false};
        if (systemTopic) {
            const std::string prefix = base::lower(service) + "|";
            for (const auto &t : bus().enumTargets())
                if (t.className == kServerClass && t.title.compare(0, prefix.size(), prefix) == 0)
                    return {t.id, true};
        }
        return {0, false};
    };
    auto [server, system] = findServer();
    if (!server && !application.empty() && ::access(application.c_str(), X_OK) == 0 &&
        startProcess(application, {}) > 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(startWaitMs);
        while (!server && std::chrono::steady_clock::now() < deadline) {
            bus().processMessages(50);
            std::tie(server, system) = findServer();
        }
    }
    if (!server)
        return nullptr;
    std::unique_ptr<DdeClient> c(new DdeClient);
    c->service_ = service;
    c->topic_ = topic;
    c->server_ = server;
    c->system_ = system;
    DdeClient *raw = c.get();
    c->self_ = bus().registerTarget(kClientClass, "",
                                    Handler([raw](const Message &m) { return raw->handle(m); }));
    if (!c->self_)
        return nullptr;
    if (!system) {
        Message hello;
        hello.msg = kDdeInitiate;
        hello.wParam = c->self_;
        const auto r = bus().sendMessage(server, hello, 10000);
        if (!r || *r == 0)
            return nullptr;
    }
    c->connected_ = true;
    return c;
}

DdeClient::~DdeClient()
{
    if (connected_ && !system_) {
        Message bye;
        bye.msg = kDdeTerminate;
        bye.wParam = self_;
        bus().postMessage(server_, bye);
    }
    if (self_)
        bus().unregisterTarget(self_);
}

bool DdeClient::execute(const std::string &macro, bool wait, int timeoutMs)
{
    if (!connected_ || system_)
        return false;
    Message m;
    m.msg = kDdeExecute;
    m.wParam = self_;
    m.text = macro;
    if (!wait)
        return bus().postMessage(server_, m);
    const auto r = bus().sendMessage(server_, m, timeoutMs);
    return r && *r != 0;
}

bool DdeClient::execute(const std::vector<std::string> &lines, bool wait, int timeoutMs)
{
    std::string macro;
    for (const auto &l : lines) {
        if (!macro.empty())
            macro += "\r\n";
        macro += l;
    }
    return execute(macro, wait, timeoutMs);
}

std::optional<std::string> DdeClient::request(const std::string &item, int timeoutMs)
{
    if (!connected_ || system_)
        return std::nullopt;
    Message m;
    m.msg = kDdeRequest;
    m.wParam = self_;
    m.text = item;
    const auto r = bus().sendMessageReply(server_, m, timeoutMs);
    if (!r || r->result == 0)
        return std::nullopt;
    return r->text;
}

bool DdeClient::poke(const std::string &item, const std::string &value, int timeoutMs)
{
    if (!connected_ || system_)
        return false;
    Message m;
    m.msg = kDdePoke;
    m.wParam = self_;
    m.text = item;
    m.bytes = textBytes(value);
    const auto r = bus().sendMessage(server_, m, timeoutMs);
    return r && *r != 0;
}

bool DdeClient::startAdvise(const std::string &item, AdviseCallback callback, int timeoutMs)
{
    if (!connected_ || system_ || !callback)
        return false;
    Message m;
    m.msg = kDdeAdvise;
    m.wParam = self_;
    m.text = item;
    const std::string key = base::lower(item);
    advise_[key] = std::move(callback);
    const auto r = bus().sendMessage(server_, m, timeoutMs);
    if (!r || *r == 0) {
        advise_.erase(key);
        return false;
    }
    return true;
}

bool DdeClient::stopAdvise(const std::string &item, int timeoutMs)
{
    const std::string key = base::lower(item);
    if (!connected_ || system_ || !advise_.erase(key))
        return false;
    Message m;
    m.msg = kDdeUnadvise;
    m.wParam = self_;
    m.text = item;
    const auto r = bus().sendMessage(server_, m, timeoutMs);
    return r && *r != 0;
}

bool DdeClient::connected() const { return connected_ && bus().isTarget(server_); }

int64_t DdeClient::handle(const Message &m)
{
    if (m.wParam != server_)
        return 0;
    switch (m.msg) {
    case kDdeData:
        if (auto it = advise_.find(base::lower(m.text)); it != advise_.end())
            it->second(m.text, bytesText(m.bytes));
        return 1;
    case kDdeTerminate:
        if (connected_) {
            connected_ = false;
            if (disconnected_)
                disconnected_();
        }
        return 1;
    default:
        return 0;
    }
}

} // namespace platform
