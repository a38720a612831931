#pragma once
// DDE conversations on the message bus.
//
// A server offers one conversation (service, topic); names are compared
// without regard to case. A client connects to it and can execute a macro
// (lines separated by CR LF), request an item's value, poke a value into an
// item and keep an advise link on an item, which delivers every new value
// the server sets. The topic "System" of a service is there whenever the
// service offers any topic.
//
// Server handlers and client advise callbacks run on the thread that made
// the server or client (see bus.h: its event loop or processMessages).
#include "platform/bus.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class DdeServer {
public:
    // Lines of the macro, without their line ends. Return false to refuse it.
    using ExecuteHandler = std::function<bool(const std::vector<std::string> &lines)>;
    // Answer to a request of an item that has no stored value; nullopt: no data.
    using RequestHandler = std::function<std::optional<std::string>(const std::string &item)>;
    // Return false to refuse the value. Without a handler a poke stores the
    // value of an item the server offers (one it has set) and refuses others.
    using PokeHandler = std::function<bool(const std::string &item, const std::string &value)>;
    // Told when a client starts (true) or stops (false) an advise link.
    using AdviseHandler = std::function<void(const std::string &item, bool started)>;

    DdeServer(const std::string &service, const std::string &topic);
    ~DdeServer();
    DdeServer(const DdeServer &) = delete;
    DdeServer &operator=(const DdeServer &) = delete;

    // False when the bus endpoint could not be opened or another server
    // already offers this service and topic.
    bool valid() const;
    const std::string &service() const { return service_; }
    const std::string &topic() const { return topic_; }

    void onExecute(ExecuteHandler h) { execute_ = std::move(h); }
    void onRequest(RequestHandler h) { request_ = std::move(h); }
    void onPoke(PokeHandler h) { poke_ = std::move(h); }
    void onAdvise(AdviseHandler h) { adviseHandler_ = std::move(h); }

    // Sets an item's value (a server item's Text): later requests answer it
    // and every client with an advise link on the item gets the value.
    void advise(const std::string &item, const std::string &value);
    std::optional<std::string> item(const std::string &item) const;
    // Number of connected clients.
    int clientCount() const { return int(clients_.size()); }

private:
    int64_t handle(const Message &m, Reply &reply);

    std::string service_, topic_;
    TargetId target_ = 0;
    ExecuteHandler execute_;
    RequestHandler request_;
    PokeHandler poke_;
    AdviseHandler adviseHandler_;
    std::map<std::string, std::string> items_;          // by lower-case item name
    std::map<TargetId, std::set<std::string>> clients_; // client -> advised items (lower case)
};

class DdeClient {
public:
    using AdviseCallback = std::function<void(const std::string &item, const std::string &value)>;

    // Opens a conversation with the server of (service, topic). When none
    // answers and application names an executable file, that program is
    // started (no arguments) and the connection retried for up to
    // startWaitMs. nullptr when no server could be reached.
    static std::unique_ptr<DdeClient> connect(const std::string &service, const std::string &topic,
                                              const std::string &application = {},
                                              int startWaitMs = 10000);
    ~DdeClient();
    DdeClient(const DdeClient &) = delete;
    DdeClient &operator=(const DdeClient &) = delete;

    // Executes a macro. With wait, returns whether the server accepted it
    // (false also on time-out or a lost server); without, it is queued and
    // the result says only whether the server still exists.
    bool execute(const std::string &macro, bool wait = true, int timeoutMs = 10000);
    bool execute(const std::vector<std::string> &lines, bool wait = true, int timeoutMs = 10000);
    // The item's value; nullopt when the server has none or does not answer.
    std::optional<std::string> request(const std::string &item, int timeoutMs = 10000);
    bool poke(const std::string &item, const std::string &value, int timeoutMs = 10000);
    // Starts an advise link: callback gets every value the server sets.
    bool startAdvise(const std::string &item, AdviseCallback callback, int timeoutMs = 10000);
    bool stopAdvise(const std::string &item, int timeoutMs = 10000);

    // False once the server ended the conversation or disappeared.
    bool connected() const;
    // Called (on the client's thread) when the server ends the conversation.
    void onDisconnected(std::function<void()> h) { disconnected_ = std::move(h); }

    const std::string &service() const { return service_; }
    const std::string &topic() const { return topic_; }

private:
    DdeClient() = default;
    int64_t handle(const Message &m);

    std::string service_, topic_;
    TargetId server_ = 0;
    TargetId self_ = 0;
    bool connected_ = false;
    bool system_ = false; // the System topic of a service without a server of its own
    std::map<std::string, AdviseCallback> advise_; // by lower-case item name
    std::function<void()> disconnected_;
};

} // namespace platform
