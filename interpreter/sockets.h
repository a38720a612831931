#pragma once
// Client sockets of the procedure commands ConnectSocket, SendSocket,
// ReceiveSocket and CloseSocket, and the collector that gathers the answer to
// the last command sent: from the echo of the command up to the text "OK:"
// (or "cal fg") that ends the answer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/handler.h"

class QAbstractSocket;

namespace kordel {

// The collector works on everything received since the command was sent, so
// an echo or an end marker that arrives split over several pieces is found
// all the same.
class AnswerCollector {
public:
    // A new command: forgets what was received and waits for its echo.
    void commandSent(std::string command);
    // Takes one piece of received text.
    void received(std::string_view piece);

    // The answer collected since the echo (less the first "OK:" once it is complete).
    std::string rcvBuf;
    // The last command sent; "last command done" once its answer is complete.
    std::string lastCmd;
    // Collecting: the echo has been seen and the answer is not complete.
    bool receiveFlag = false;

private:
    std::string pending; // received since the command, before its echo
};

// ReceiveSocket's rule: takes the first line out of rcvBuf and returns it
// trimmed ("cal fg" when the rest still holds that text).
std::string takeAnswerLine(std::string &rcvBuf);

// One client socket of the procedures.
class ProcedureSocket {
public:
    ProcedureSocket(std::string protocol, std::string address, uint16_t port);
    ~ProcedureSocket();
    ProcedureSocket(const ProcedureSocket &) = delete;
    ProcedureSocket &operator=(const ProcedureSocket &) = delete;

    // Starts the connection; false when the protocol is not tcp or udp.
    bool open();
    void close();
    // Connected, waiting at most waitMs for a connection under way.
    bool connected(int waitMs = 0);
    // Sends text followed by CR; false when it could not be sent.
    bool send(const std::string &text);
    // Hands everything received so far to the collector, waiting at most
    // waitMs for the first piece.
    void poll(int waitMs = 0);

    const std::string &address() const { return address_; }
    uint16_t port() const { return port_; }
    AnswerCollector collector;

private:
    std::string protocol_;
    std::string address_;
    uint16_t port_;
    std::unique_ptr<QAbstractSocket> socket_;
};

// The sockets of all tasks, keyed by address and port.
class SocketList {
public:
    // The socket of an address text: "address" (the first with that
    // address) or "address:port".
    ProcedureSocket *find(std::string_view address);
    ProcedureSocket *find(std::string_view address, uint16_t port);
    ProcedureSocket &add(std::string protocol, std::string address, uint16_t port);
    // Closes, removes and frees a socket; its former index, -1 when unknown.
    int remove(ProcedureSocket *socket);
    void clear();

private:
    std::vector<std::unique_ptr<ProcedureSocket>> sockets;
};

SocketList &socketList();

} // namespace kordel

// The client-socket commands: the area's command rows.
namespace kordel::sockets {

HandlerFunction doConnectSocket, doSendSocket, doReceiveSocket, doCloseSocket;

inline constexpr CommandRow kCommands[] = {
    {"ConnectSocket", doConnectSocket},
    {"SendSocket", doSendSocket},
    {"ReceiveSocket", doReceiveSocket},
    {"CloseSocket", doCloseSocket},
};

} // namespace kordel::sockets
