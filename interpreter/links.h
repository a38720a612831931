#pragma once
// The interpreter's links to other programs: private messages to the host's
// main window, the two DDE client links and the copy-data (IPC) client.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "include/qumamessages.h"
#include "interpreter/host.h"

namespace platform {
class DdeClient;
struct Message;
} // namespace platform

namespace kordel {

// How long a synchronous message to another window may take.
inline constexpr int kSendTimeoutMs = 10000;

// --- DDE client links --------------------------------------------------------------

// One of the two DDE client links (the main link and the auxiliary link).
// Each connect replaces the link's conversation; the connected switch is
// cleared when the server ends the conversation.
struct DdeLink {
    std::unique_ptr<platform::DdeClient> conversation;
    bool connected = false;
    std::string itemName;  // the link's item, named by the item commands
    std::string itemValue; // the item's value as the server last gave it
    ~DdeLink();
};

DdeLink &ddeLink(bool aux);
// Whether the link is connected (its server may have gone meanwhile).
bool ddeLinkUp(const DdeLink &link);
// Opens the link to (service, topic); the program directory + service is
// started when no server answers. Frees the previous conversation first.
bool connectDdeLink(DdeLink &link, const std::string &programDirectory, const std::string &service,
                    const std::string &topic);
// The item's value from the link's server (nullopt: no answer).
std::optional<std::string> requestDdeItem(DdeLink &link, const std::string &item,
                                          int timeoutMs = 10000);
bool pokeDdeItem(DdeLink &link, const std::string &item, const std::string &value,
                 int timeoutMs = 10000);
// Executes a macro without waiting for the server's verdict beyond its acceptance.
bool executeDdeMacro(DdeLink &link, const std::string &macro, int timeoutMs = 10000);
// Ends the conversation and forgets the item.
void closeDdeLink(DdeLink &link);
// Reopens the link to the same service with another topic; the item keeps
// its name and follows the new conversation. False (link unconnected) when
// the service does not offer the topic.
bool changeDdeTopic(DdeLink &link, const std::string &topic);
// Names the link's item: its value is read at once and then follows every
// value the server sets (an advise link).
void setDdeItem(DdeLink &link, const std::string &item);

// --- The copy-data (IPC) client ------------------------------------------------------

inline constexpr uint32_t WM_COPYDATA = 0x004A;

// The client of an outside server that offers named items and macros. Every
// message is WM_COPYDATA with the code in LParam, the text in the message's
// bytes and the client's own endpoint in WParam; the server accepts a message
// by answering 1 and sends its answers (codes 6 and 7) to that endpoint.
class IpcClient {
public:
    enum Code : int64_t {
        RequestItem = 1,
        SetItem = 2,
        ExecuteMacro = 3,
        ConnectRequest = 4,
        DisconnectRequest = 5,
        ItemAnswer = 6,
        Connected = 7,
    };
    IpcClient();
    ~IpcClient();
    IpcClient(const IpcClient &) = delete;
    IpcClient &operator=(const IpcClient &) = delete;

    // Finds the server window by its title and asks it to connect.
    bool connect(const std::string &title);
    void disconnect();
    bool requestItemData(const std::string &item, std::string &value);
    bool setItemData(const std::string &item, const std::string &value);
    bool executeMacro(const std::string &macro);
    bool isConnected() const { return connected; }

    // Seconds to wait for an answer.
    int timeout = 10;
    std::function<void()> onDisconnected;

private:
    int64_t sendCode(int64_t code, const std::string &text);
    int waitAnswer(int64_t code, const std::string &item);
    int64_t hook(const platform::Message &m);

    int64_t self = 0;
    int64_t server = 0;
    bool connected = false;
    bool answerArrived = false;
    int64_t answerCode = 0;
    std::string answeredItem, answeredValue;
};

// The interpreter's IPC client and its connected switch.
IpcClient &ipcClient();
bool &ipcConnected();

// Drops both DDE links and the IPC connection (library reset in the tests).
void resetLinks();

// Waits ms milliseconds on the monotonic clock while the calling thread's
// bus messages are handled (so a fake clock in the tests moves it on).
void waitProcessingMessages(int ms);

} // namespace kordel
