// Client sockets of the procedures and their socket commands.
#include "interpreter/sockets.h"

#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>

#include "base/numtext.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/text.h"
#include "platform/clock.h"

namespace kordel {

namespace {
constexpr std::string_view kDone = "last command done";
}

void AnswerCollector::commandSent(std::string command)
{
    lastCmd = std::move(command);
    rcvBuf.clear();
    pending.clear();
    receiveFlag = false;
}

void AnswerCollector::received(std::string_view piece)
{
    trace("DataAvailable, RcvBuf: " + rcvBuf + "END");
    if (!receiveFlag) {
        // The echo may arrive in pieces: it is looked for in all that came
        // since the command was sent.
        if (lastCmd.empty() || lastCmd == kDone)
            return;
        pending.append(piece);
        const size_t echo = pending.find(lastCmd);
        if (echo == std::string::npos) {
            // Keep only what may still begin the echo.
            if (pending.size() > lastCmd.size())
                pending.erase(0, pending.size() - lastCmd.size());
            return;
        }
        receiveFlag = true;
        rcvBuf = pending.substr(echo);
        pending.clear();
        trace("LastCmd found, RcvBuf:" + rcvBuf);
    } else {
        rcvBuf.append(piece);
        trace("ReceiveFlag, RcvBuf:" + rcvBuf);
    }
    if (rcvBuf.find("OK:") != std::string::npos || rcvBuf.find("cal fg") != std::string::npos) {
        receiveFlag = false;
        const size_t ok = rcvBuf.find("OK:");
        if (ok != std::string::npos)
            rcvBuf.erase(ok, 3);
        trace("Answer: " + rcvBuf);
        lastCmd = kDone;
    }
}

namespace {

bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

} // namespace

std::string takeAnswerLine(std::string &rcvBuf)
{
    std::string line;
    if (!rcvBuf.empty()) {
        const size_t p = rcvBuf.find('\r');
        if (p == std::string::npos) {
            const size_t lf = rcvBuf.find('\n');
            if (lf != std::string::npos)
                rcvBuf.erase(0, lf + 1);
        } else if (p > 0 && rcvBuf[p - 1] == '\n') {
            line = rcvBuf.substr(0, p);
            rcvBuf.erase(0, p + 1);
            trace("TempPos-1: " + line + "END");
        } else if (p + 1 < rcvBuf.size() && rcvBuf[p + 1] == '\n') {
            line = rcvBuf.substr(0, p);
            rcvBuf.erase(0, p + 2);
            trace("TempPos+1: " + line + "END");
        }
    }
    if (const size_t lf = line.find('\n'); lf != std::string::npos)
        line.erase(0, lf + 1);
    if (const size_t cr = line.find('\r'); cr != std::string::npos)
        line.erase(0, cr + 1);
    line = line.substr(0, 255);
    size_t b = 0, e = line.size();
    while (b < e && blankOrControl(line[b]))
        ++b;
    while (e > b && blankOrControl(line[e - 1]))
        --e;
    line = line.substr(b, e - b);
    if (rcvBuf.find("cal fg") != std::string::npos)
        line = "cal fg";
    return line;
}

ProcedureSocket::ProcedureSocket(std::string protocol, std::string address, uint16_t port)
    : protocol_(std::move(protocol)), address_(std::move(address)), port_(port)
{
}

ProcedureSocket::~ProcedureSocket() { close(); }

bool ProcedureSocket::open()
{
    close();
    if (text::iequals(protocol_, "tcp"))
        socket_ = std::make_unique<QTcpSocket>();
    else if (text::iequals(protocol_, "udp"))
        socket_ = std::make_unique<QUdpSocket>();
    else
        return false;
    collector = AnswerCollector{};
    socket_->connectToHost(QString::fromStdString(address_), port_);
    return true;
}

void ProcedureSocket::close()
{
    if (!socket_)
        return;
    socket_->abort();
    socket_.reset();
}

bool ProcedureSocket::connected(int waitMs)
{
    if (!socket_)
        return false;
    if (socket_->state() == QAbstractSocket::HostLookupState ||
        socket_->state() == QAbstractSocket::ConnectingState)
        socket_->waitForConnected(waitMs);
    return socket_->state() == QAbstractSocket::ConnectedState;
}

bool ProcedureSocket::send(const std::string &text)
{
    if (!connected())
        return false;
    const std::string line = text + "\r";
    if (socket_->write(line.data(), qint64(line.size())) != qint64(line.size()))
        return false;
    return socket_->waitForBytesWritten(1000) || socket_->bytesToWrite() == 0;
}

void ProcedureSocket::poll(int waitMs)
{
    if (!socket_)
        return;
    if (socket_->bytesAvailable() == 0)
        socket_->waitForReadyRead(waitMs);
    while (socket_->bytesAvailable() > 0) {
        const QByteArray data = socket_->readAll();
        trace(data.toStdString());
        collector.received(std::string_view(data.constData(), size_t(data.size())));
        socket_->waitForReadyRead(0);
    }
}

ProcedureSocket *SocketList::find(std::string_view address)
{
    const size_t colon = address.rfind(':');
    if (colon != std::string_view::npos) {
        int64_t port = 0;
        if (base::parseInt(address.substr(colon + 1), port) && port > 0 && port <= 65535)
            if (ProcedureSocket *s = find(address.substr(0, colon), uint16_t(port)))
                return s;
    }
    for (const auto &s : sockets)
        if (s->address() == address)
            return s.get();
    return nullptr;
}

ProcedureSocket *SocketList::find(std::string_view address, uint16_t port)
{
    for (const auto &s : sockets)
        if (s->address() == address && s->port() == port)
            return s.get();
    return nullptr;
}

ProcedureSocket &SocketList::add(std::string protocol, std::string address, uint16_t port)
{
    sockets.push_back(
        std::make_unique<ProcedureSocket>(std::move(protocol), std::move(address), port));
    return *sockets.back();
}

int SocketList::remove(ProcedureSocket *socket)
{
    for (size_t i = 0; i < sockets.size(); ++i)
        if (sockets[i].get() == socket) {
            sockets.erase(sockets.begin() + long(i));
            return int(i);
        }
    return -1;
}

void SocketList::clear() { sockets.clear(); }

SocketList &socketList()
{
    static SocketList list;
    return list;
}

namespace sockets {

// Time that SendSocket gives the answer to arrive.
constexpr int kAnswerWaitMs = 300;

// ConnectSocket Proto Addr Port
void doConnectSocket(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string protocol = arg.checkString();
    const std::string address = arg.checkString();
    const std::string portText = arg.checkString();
    trace("entering connectsocket");
    trace("Line: " + args);
    int64_t port = 0;
    if (!base::parseInt(portText, port) || port < 1 || port > 65535) {
        setTaskError(task, 31, portText);
        return;
    }
    BlockingCall blocking(task);
    trace("before searching for socket");
    // A second connect to the same address and port opens the socket anew.
    ProcedureSocket *socket = socketList().find(address, uint16_t(port));
    if (socket)
        socketList().remove(socket);
    trace("before creating socket");
    socket = &socketList().add(protocol, address, uint16_t(port));
    trace("socket added: " + address);
    trace("Socket before open");
    trace("proto: " + protocol + " ipaddress: " + address + " port: " + portText);
    if (!socket->open()) {
        trace("Socket: no connection");
        trace("Res<>ERR_NOERROR");
        setTaskError(task, 52, address);
        return;
    }
    trace("Connection Established");
    trace("NO ERROR");
    nextLine(task);
}

// SendSocket Addr Text: sends the command and gives its answer 300 ms.
void doSendSocket(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string address = arg.checkString();
    const std::string textLine = arg.checkString();
    BlockingCall blocking(task);
    ProcedureSocket *socket = socketList().find(address);
    if (!socket) {
        trace("SendSocket: Socket not assigned!");
        nextLine(task);
        return;
    }
    if (!socket->connected(3000)) {
        setTaskError(task, 52, socket->address());
        return;
    }
    socket->poll(0);
    socket->collector.commandSent(textLine);
    if (!socket->send(textLine)) {
        setTaskError(task, 53, args);
        return;
    }
    trace("LastCmd: " + textLine);
    platform::Clock &clock = platform::clock();
    const int64_t deadline = clock.monotonicMs() + kAnswerWaitMs;
    // The wait ends early once the answer is complete.
    while (clock.monotonicMs() < deadline && socket->collector.lastCmd == textLine) {
        socket->poll(1);
        clock.sleepMs(1);
    }
    nextLine(task);
}

// ReceiveSocket V Addr: the first line of the collected answer.
void doReceiveSocket(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string address = arg.checkString();
    BlockingCall blocking(task);
    ProcedureSocket *socket = socketList().find(address);
    if (!socket) {
        trace("Socket not assigned!");
        nextLine(task);
        return;
    }
    socket->poll(0);
    const std::string line = takeAnswerLine(socket->collector.rcvBuf);
    trace("received:" + line + "END");
    if (!writeResult(task, v, line))
        return;
    nextLine(task);
}

// CloseSocket Addr
void doCloseSocket(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string address = arg.checkString();
    BlockingCall blocking(task);
    if (ProcedureSocket *socket = socketList().find(address)) {
        const int index = socketList().remove(socket);
        trace("removing socket from list: " + std::to_string(index));
    }
    nextLine(task);
    trace("Socketclosed");
}

} // namespace sockets

} // namespace kordel
