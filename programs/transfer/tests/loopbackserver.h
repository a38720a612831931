#pragma once
// A reach-back server for the tests: HTTP or HTTPS on the loopback address,
// one request per connection, multipart form data taken apart; and the
// certificate authorities and server certificates it is tested with, made
// with the openssl program.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <gtest/gtest.h>

#include "testsupport/instance.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace loopback {

struct Part {
    QByteArray name, fileName, contentType, body;
};

struct Request {
    QByteArray method, path;
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    std::vector<Part> parts;
    bool encrypted = false;

    const Part *part(const QByteArray &name) const
    {
        for (const Part &p : parts)
            if (p.name == name)
                return &p;
        return nullptr;
    }
};

struct Answer {
    int status = 200;
    QByteArray reason = "OK";
    std::vector<std::pair<QByteArray, QByteArray>> headers{};
};

// The value of a header parameter ("name" in form-data; name="x").
inline QByteArray parameter(const QByteArray &header, const QByteArray &key)
{
    for (QByteArray item : header.split(';')) {
        item = item.trimmed();
        if (item.startsWith(key + "=")) {
            QByteArray v = item.mid(key.size() + 1);
            if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2)
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

inline std::vector<Part> multipart(const QByteArray &body, const QByteArray &boundary)
{
    std::vector<Part> parts;
    const QByteArray mark = "--" + boundary;
    qsizetype at = body.indexOf(mark);
    while (at >= 0) {
        at += mark.size();
        if (body.mid(at, 2) == "--")
            break;
        at += 2; // CR LF
        const qsizetype end = body.indexOf("\r\n" + mark, at);
        if (end < 0)
            break;
        const QByteArray block = body.mid(at, end - at);
        const qsizetype split = block.indexOf("\r\n\r\n");
        Part p;
        for (const QByteArray &line : block.left(split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray key = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                p.name = parameter(value, "name");
                p.fileName = parameter(value, "filename");
            } else if (key == "content-type") {
                p.contentType = value;
            }
        }
        p.body = block.mid(split + 4);
        parts.push_back(p);
        at = end + 2;
    }
    return parts;
}

class Server : public QTcpServer {
public:
    std::function<Answer(const Request &)> answer;
    std::vector<Request> requests;
    int accepted = 0;
    int tlsFailures = 0;
    bool silent = false; // reads requests and never answers

    // Plain HTTP without certificate files; else HTTPS with the chain and key.
    bool start(const QString &chainFile = {}, const QString &keyFile = {})
    {
        if (!chainFile.isEmpty()) {
            chain = QSslCertificate::fromPath(chainFile, QSsl::Pem);
            QFile k(keyFile);
            if (!k.open(QIODevice::ReadOnly))
                return false;
            key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
            if (chain.isEmpty() || key.isNull())
                return false;
        }
        return listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString &path = "/reachback") const
    {
        return QString("%1://127.0.0.1:%2%3")
            .arg(chain.isEmpty() ? "http" : "https")
            .arg(serverPort())
            .arg(path);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++accepted;
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (!chain.isEmpty()) {
            connect(socket, &QSslSocket::sslErrors, this, [this] { ++tlsFailures; });
            connect(socket, &QSslSocket::errorOccurred, this, [this, socket] {
                if (!socket->isEncrypted())
                    ++tlsFailures;
            });
            socket->setLocalCertificateChain(chain);
            socket->setPrivateKey(key);
            socket->setProtocol(QSsl::TlsV1_2OrLater);
            socket->startServerEncryption();
        }
    }

private:
    // Answers once the whole request (headers and Content-Length bytes) is there.
    void serve(QSslSocket *socket, QByteArray &buffer)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = r.headers["content-length"].toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        r.body = buffer.mid(headEnd + 4, length);
        buffer.clear();
        r.encrypted = socket->isEncrypted();
        r.parts = multipart(r.body, parameter(r.headers["content-type"], "boundary"));
        requests.push_back(r);
        if (silent)
            return;
        const Answer a = answer ? answer(r) : Answer{};
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " " + a.reason + "\r\n";
        for (const auto &[name, value] : a.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(out);
        socket->disconnectFromHost();
    }

    QList<QSslCertificate> chain;
    QSslKey key;
};

// Runs openssl with the arguments in folder; false when it failed.
inline bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("openssl", arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A certificate authority <name>.pem / <name>.key in folder.
inline bool makeAuthority(const QString &folder, const QString &name)
{
    return openssl(folder,
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
                    "-subj", "/CN=" + name + " loopback test authority"});
}

// A server certificate <name>.pem / <name>.key signed by the authority, for
// the given subject alternative names ("DNS:localhost,IP:127.0.0.1").
inline bool makeServerCertificate(const QString &folder, const QString &name,
                                  const QString &authority, const QString &altNames)
{
    QFile ext(folder + "/" + name + ".ext");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write(("subjectAltName=" + altNames +
               "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
                  .toUtf8());
    ext.close();
    return openssl(folder,
                   {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}) &&
           openssl(folder, {"x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem",
                            "-CAkey", authority + ".key", "-CAcreateserial", "-out", name + ".pem",
                            "-days", "2", "-extfile", name + ".ext"});
}

// The test certificates, made once per test process in its instance folder:
// the authorities "trusted" and "stranger"; the server certificates
// "server" (by "trusted", for localhost and 127.0.0.1), "strangers" (by
// "stranger", for 127.0.0.1) and "elsewhere" (by "trusted", for another host
// name). Each as <name>.pem and <name>.key.
inline QString certificates()
{
    static const QString folder = [] {
        const QString dir = QString::fromStdString(quma::test::instance().root) + "/certificates";
        QDir().mkpath(dir);
        const bool made =
            makeAuthority(dir, "trusted") && makeAuthority(dir, "stranger") &&
            makeServerCertificate(dir, "server", "trusted", "DNS:localhost,IP:127.0.0.1") &&
            makeServerCertificate(dir, "strangers", "stranger", "IP:127.0.0.1") &&
            makeServerCertificate(dir, "elsewhere", "trusted", "DNS:elsewhere.example");
        EXPECT_TRUE(made) << "openssl could not make the test certificates";
        return dir;
    }();
    return folder;
}

} // namespace loopback
